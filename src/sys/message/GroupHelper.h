#pragma once
// Groups and lists inside a message body: views that write them at the end of
// a message being built and read them where they lie in a received one.
//
//   group field  u16 id (LE) | u16 length (BE) | the group's fields
//   list field   u16 id (LE) | u16 length (BE) | entries back to back
//   list entry                 u16 length (BE) | the entry's fields
//
// A length counts the bytes after it and stays below 0x7FFF, so the generic
// field reader sees a group or list as one variable field with a two-byte
// prefix. List entries are opened with the pseudo id 0xFEED, which is never
// written. While open, a length slot holds 0xD0D0.
//
// Example: list 76 with one entry holding field 72 (fixed 4) = a0..a3 and
// field 52 (fixed 2) = p0 p1:
//   4C 00 | 00 0C | 00 0A | 48 00 a0 a1 a2 a3 | 34 00 p0 p1
//
// Writers open, fill and close innermost first; nothing else may be appended
// between opening and closing. Readers never step outside their container: a
// read view whose prefix or length runs past the message's field area, and a
// list entry whose length runs past its list, are refused with
// CWyvMessageError. Views hold plain pointers into the message buffer (which
// they neither own nor keep alive) and come from the process pools. A view is
// counted without atomics: it belongs to the thread that reads or writes with
// it, as the message buffer under it does.
//
// A read view decodes its entries once, when it is bound, into a small table
// of ids and checked values, so a lookup is a search of that table and
// decodes nothing. Entries the table does not hold (past the first
// INDEX_SIZE, or from the first one that does not decode or whose text has no
// terminating null) are scanned on lookup from where the table stops, which
// finds or refuses exactly as a scan from the start does.

#include "sys/memory/PoolNew.h"
#include "sys/message/WyvMessage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace wyv {

// The fields a generated item class holds, in the order it declares them,
// with their dictionary steps: the shape most of its entries have. Empty
// (count 0) when the ids are more than an index holds or one is unknown.
struct CRowLayout {
    static constexpr size_t MAX_FIELDS = 16;
    uint16_t ids[MAX_FIELDS] = {};
    uint32_t steps[MAX_FIELDS] = {};
    uint8_t count = 0;

    // ids must be distinct.
    static CRowLayout of(const uint16_t* ids, size_t count);
};

class CGroupHelper {
public:
    static constexpr uint16_t LIST_ENTRY_ID = 0xFEED;
    static constexpr uint16_t OPEN_LENGTH = 0xD0D0;
    static constexpr uint16_t LENGTH_LIMIT = 0x7FFF; // lengths stay below
    static constexpr size_t INDEX_SIZE = CRowLayout::MAX_FIELDS;

    static void* operator new(size_t size) { return poolNew(size); }
    static void operator delete(void* memory) { poolDelete(memory); }

    // Opens a group (any id) or a list entry (LIST_ENTRY_ID) at the end of an
    // open message. CWyvMessageError, with nothing written, when the prefix
    // does not fit.
    CGroupHelper(CWyvMessage* message, uint16_t groupId);
    // A view of the group or entry whose first field is at data (the value a
    // field lookup returns for a group field, or a list's next entry).
    CGroupHelper(const CWyvMessage* message, const uint8_t* data, uint16_t groupId);
    virtual ~CGroupHelper() = default;

    // The count LSmartPointer keeps; see above.
    int32_t addRef() { return ++m_refs.count; }
    int32_t removeRef() { return --m_refs.count; }
    int32_t refCount() const { return m_refs.count; }

    // Lookups inside the entry only; the first match wins.
    bool hasField(uint16_t id) const { return findField(id) != nullptr; }
    const uint8_t* findField(uint16_t id) const
    {
        const CFieldValue* v = indexed(id);
        return v ? v->data : scanField(id);
    }
    const uint8_t* getField(uint16_t id) const // CMessageFieldException when absent
    {
        const CFieldValue* v = indexed(id);
        return v && v->data ? v->data : requireField(id);
    }
    // getField of the field at place slot of the layout this view was last
    // bound with (rebindEntry): O(1) when the entry had exactly that shape.
    const uint8_t* getFieldAt(uint16_t id, uint8_t slot) const
    {
        return m_layoutMatched ? m_indexValues[slot].data : getField(id);
    }
    CFieldValue findFieldValue(uint16_t id) const
    {
        const CFieldValue* v = indexed(id);
        return v ? *v : scanValue(id);
    }
    // The table of a read view that holds its whole entry: the entry's
    // fields in order (ids[k] with values[k]), for a reader of many fields to
    // walk once instead of looking each up. False, with nothing set, when
    // some field is left to a scan.
    bool indexedFields(const uint16_t*& ids, const CFieldValue*& values, size_t& count) const
    {
        if (!m_indexComplete)
            return false;
        ids = m_indexIds.data();
        values = m_indexValues.data();
        count = m_indexCount;
        return true;
    }
    // The data of a group or list field found by a lookup, for a read view:
    // CWyvMessageError unless its length is in the two-byte form the view reads
    // back, since the one-byte form would let the view run past the field.
    static const uint8_t* recordData(const CFieldValue& value, uint16_t id);
    // Appends to the end of the message (which must be this entry's end).
    void putField(uint16_t id, const void* value) { m_message->putField(id, value, false); }

    // Stores the number of bytes appended since opening; a logged
    // precondition failure (CWyvLogicError) at LENGTH_LIMIT or more.
    void closeGroup();
    const uint8_t* groupStart() const { return m_dataStart; }
    uint16_t groupLength() const;
    void writeGroupSize(uint16_t length);
    CWyvMessage* getMessage() const { return m_message; }
    uint16_t getGroupId() const { return m_groupId; }
    // End of the entry's fields as its length slot says, never past the
    // message's field area.
    const uint8_t* groupEnd() const { return m_readEnd ? m_readEnd : writtenEnd(); }

    // The first line of every item dump: indent(level + 1) + "Group:".
    std::string dump(int level) const;

    // Turns this read view into one of the entry whose first field is at
    // data, checked as the read constructor checks it.
    void rebindRead(const uint8_t* data);
    // The same for a list entry that a list view over this view's message
    // has just handed out with its end (nextEntryData), which checked both.
    void rebindEntry(const uint8_t* data, const uint8_t* end);
    // rebindEntry with the layout of the view's item class, which declares N
    // fields (the same layout on every call on a view): an entry of exactly
    // its shape is indexed by matching it, and getFieldAt answers from its
    // places; any other entry is decoded as by rebindEntry. Inline, as a list
    // walk calls it once an entry.
    template <size_t N>
    void rebindEntry(const uint8_t* data, const uint8_t* end, const CRowLayout& layout)
    {
        if (m_prefixSize != 2 || !m_readEnd) [[unlikely]]
            failPrecondition(__LINE__);
        if (layout.count != N ||
            !CWyvMessage::matchEntries<N>(data, end, layout.ids, layout.steps, m_indexValues.data())) {
            rebindEntry(data, end);
            return;
        }
        m_dataStart = const_cast<uint8_t*>(data);
        m_lengthSlot = m_dataStart - 2;
        m_readEnd = end;
        m_scanFrom = end;
        if (!m_layoutMatched) { // what buildIndex would have stored for these entries
            std::copy_n(layout.ids, N, m_indexIds.begin());
            m_indexCount = N;
            m_indexComplete = true;
            m_layoutMatched = true;
        }
    }

protected:
    static uint16_t loadBigEndian(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
    [[noreturn]] static void throwOutside(uint16_t groupId);
    static void failPrecondition(int line); // raises CWyvLogicError

    // A read view that holds entries, not fields (a list): checked as the
    // other read views are, but never indexed.
    struct CEntriesOnly {};
    CGroupHelper(const CWyvMessage* message, const uint8_t* data, uint16_t groupId, CEntriesOnly);

private:
    // A copy is a new view, uncounted.
    struct CLocalCount {
        int32_t count = 0;
        CLocalCount() = default;
        CLocalCount(const CLocalCount&) {}
        CLocalCount& operator=(const CLocalCount&) { return *this; }
    };

    static constexpr CFieldValue NOT_PRESENT{nullptr, 0};

    // id's value from the table: NOT_PRESENT when the table holds the whole
    // entry without it; null when only a scan can tell.
    const CFieldValue* indexed(uint16_t id) const
    {
        for (uint8_t i = 0; i < m_indexCount; ++i)
            if (m_indexIds[i] == id)
                return &m_indexValues[i];
        return m_indexComplete ? &NOT_PRESENT : nullptr;
    }
    // Scans from the end of the table (the start, for a view being written).
    const uint8_t* scanField(uint16_t id) const;
    CFieldValue scanValue(uint16_t id) const;
    const uint8_t* requireField(uint16_t id) const;
    const uint8_t* writtenEnd() const; // groupEnd of a view being written
    void bind(const uint8_t* data);
    void buildIndex();

    CWyvMessage* m_message;
    uint8_t* m_dataStart = nullptr;
    uint8_t* m_idSlot = nullptr;        // null for a list entry
    uint8_t* m_lengthSlot = nullptr;    // m_dataStart - 2
    const uint8_t* m_readEnd = nullptr; // read views: the checked end of the entry
    uint16_t m_groupId;
    uint8_t m_prefixSize; // 4 for a group, 2 for a list entry
    bool m_indexComplete = false;
    uint8_t m_indexCount = 0;
    bool m_layoutMatched = false; // the table holds the layout's fields at its places
    CLocalCount m_refs;
    const uint8_t* m_scanFrom = nullptr; // the first entry the table does not hold
    std::array<uint16_t, INDEX_SIZE> m_indexIds;
    std::array<CFieldValue, INDEX_SIZE> m_indexValues;
};

class CListHelper : public CGroupHelper {
public:
    // Opens a list field (a group with the list's id).
    CListHelper(CWyvMessage* message, uint16_t listId);
    // A view of a received list whose first entry is at data.
    CListHelper(const CWyvMessage* message, const uint8_t* data, uint16_t listId);

    bool hasMoreEntries() const { return m_cursor < groupEnd(); }
    // The first line of every list dump: indent(level + 1) + "List:\r\n".
    std::string dump(int level) const;

protected:
    // The first field of the entry at the cursor, the cursor (and entryEnd)
    // moved past the entry; null when no entry is left. CWyvMessageError when
    // the entry's length runs past the list (the cursor then stays).
    const uint8_t* nextEntryData(const uint8_t*& entryEnd)
    {
        const uint8_t* end = groupEnd();
        if (m_cursor >= end)
            return nullptr;
        if (end - m_cursor < 2 || loadBigEndian(m_cursor) > static_cast<size_t>(end - m_cursor - 2))
            throwOutside(LIST_ENTRY_ID);
        const uint8_t* data = m_cursor + 2;
        m_cursor = entryEnd = data + loadBigEndian(m_cursor);
        return data;
    }

private:
    const uint8_t* m_cursor;
};

} // namespace wyv
