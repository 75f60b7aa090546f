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
// they neither own nor keep alive) and come from the process pools.
//
// A read view decodes its entries once, on its first lookup, into a small
// table of ids and entry starts, so each later lookup decodes only the entry
// it wants. An entry the table cannot hold (more than INDEX_SIZE of them, or
// one that does not decode) sends the lookup back to a scan from the start,
// which finds or refuses exactly as before.

#include "sys/memory/PoolNew.h"
#include "sys/message/WyvMessage.h"
#include "sys/smartptr/RefCounter.h"

#include <array>
#include <cstdint>
#include <string>

namespace wyv {

class CGroupHelper : public CRefCounter {
public:
    static constexpr uint16_t LIST_ENTRY_ID = 0xFEED;
    static constexpr uint16_t OPEN_LENGTH = 0xD0D0;
    static constexpr uint16_t LENGTH_LIMIT = 0x7FFF; // lengths stay below
    static constexpr size_t INDEX_SIZE = 16;

    static void* operator new(size_t size) { return poolNew(size); }
    static void operator delete(void* memory) { poolDelete(memory); }

    // Opens a group (any id) or a list entry (LIST_ENTRY_ID) at the end of an
    // open message. CWyvMessageError, with nothing written, when the prefix
    // does not fit.
    CGroupHelper(CWyvMessage* message, uint16_t groupId);
    // A view of the group or entry whose first field is at data (the value a
    // field lookup returns for a group field, or a list's next entry).
    CGroupHelper(const CWyvMessage* message, const uint8_t* data, uint16_t groupId);

    // Lookups inside the entry only; the first match wins.
    bool hasField(uint16_t id) const { return findField(id) != nullptr; }
    const uint8_t* findField(uint16_t id) const;
    const uint8_t* getField(uint16_t id) const; // CMessageFieldException when absent
    CFieldValue findFieldValue(uint16_t id) const;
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
    const uint8_t* groupEnd() const;

    // The first line of every item dump: indent(level + 1) + "Group:".
    std::string dump(int level) const;

    // Turns this read view into one of the entry whose first field is at
    // data, checked as the read constructor checks it.
    void rebindRead(const uint8_t* data);

private:
    // Where a scan for id starts: its entry when indexed, null when the
    // whole entry is indexed without it, else the start of the data.
    const uint8_t* scanStart(uint16_t id) const;
    void buildIndex() const;

    CWyvMessage* m_message;
    uint8_t* m_dataStart;
    uint8_t* m_idSlot;     // null for a list entry
    uint8_t* m_lengthSlot; // m_dataStart - 2
    const uint8_t* m_readEnd = nullptr; // read views: the checked end of the entry
    uint16_t m_groupId;
    uint8_t m_prefixSize; // 4 for a group, 2 for a list entry
    mutable bool m_indexed = false;
    mutable bool m_indexComplete = false;
    mutable uint8_t m_indexCount = 0;
    mutable std::array<uint16_t, INDEX_SIZE> m_indexIds;
    mutable std::array<const uint8_t*, INDEX_SIZE> m_indexEntries;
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
    // The first field of the entry at the cursor, the cursor moved past the
    // entry; null when no entry is left. CWyvMessageError when the entry's
    // length runs past the list (the cursor then stays).
    const uint8_t* nextEntryData();

private:
    const uint8_t* m_cursor;
};

} // namespace wyv
