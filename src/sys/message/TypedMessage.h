#pragma once
// What the generated typed message, item and list classes are made of: the
// factory step, the accessor primitives, the item and list templates and the
// table-driven dump. Generated classes only name ids, value types and labels;
// the behaviour lives here once.

#include "sys/message/Address.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/message/FieldValues.h"
#include "sys/message/GroupHelper.h"
#include "sys/message/MessageDump.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

namespace wyv {

// Allocates a message of the capacity, runs init on it and wraps it in a new
// data block (count 0). When init throws, the buffer goes back to the pools
// and the exception reaches the caller.
template <typename Self, typename Init>
WYV_Data_Block* buildMessage(uint16_t capacity, Init&& init)
{
    CWyvMessage* message = allocateMessage(CWyvMessage::HEADER_SIZE, capacity, true);
    try {
        init(static_cast<Self*>(message));
    } catch (...) {
        msgAllocatorFree(message);
        throw;
    }
    return wrapMessage(message);
}

// The guard of the failure replies: a result code of 1 (SUCCESS) fails the
// "Fail cannot be successful" assertion before anything is built.
void refuseSuccessfulFailure(uint8_t resultCode, const char* file, int line);

// Accessor primitives over a message's top-level fields or an entry's fields.
namespace field {

inline const uint8_t* require(const CWyvMessage& m, uint16_t id) { return m.field(id); }
inline const uint8_t* require(const CGroupHelper& g, uint16_t id) { return g.getField(id); }
inline CWyvMessage* messageOf(CWyvMessage& m) { return &m; }
inline const CWyvMessage* messageOf(const CWyvMessage& m) { return &m; }
inline CWyvMessage* messageOf(const CGroupHelper& g) { return g.getMessage(); }

template <typename V>
V decode(const uint8_t* p)
{
    if constexpr (std::is_same_v<V, bool>) {
        return p[0] != 0;
    } else if constexpr (std::is_same_v<V, const char*>) {
        return reinterpret_cast<const char*>(p);
    } else {
        static_assert(std::is_trivially_copyable_v<V>);
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

template <typename V, typename Where>
V get(const Where& where, uint16_t id)
{
    return decode<V>(require(where, id));
}

// A field of a generated item at its place in the item's ROW_FIELDS.
template <typename V>
V getAt(const CGroupHelper& g, uint16_t id, uint8_t slot)
{
    return decode<V>(g.getFieldAt(id, slot));
}

template <typename V, typename Where>
bool tryGet(const Where& where, uint16_t id, V& out)
{
    const uint8_t* p = where.findField(id);
    if (!p)
        return false;
    out = decode<V>(p);
    return true;
}

template <typename V, typename Where>
void set(Where& where, uint16_t id, const V& value)
{
    if constexpr (std::is_same_v<V, const char*>) {
        where.putField(id, value);
    } else if constexpr (std::is_same_v<V, bool>) {
        const uint8_t byte = value ? 1 : 0;
        where.putField(id, &byte);
    } else {
        where.putField(id, &value);
    }
}

// Overwrites the value of a fixed field the message already holds, in place
// (a sealed message must then be re-sealed by its owner); does nothing when
// the field is absent.
template <typename V>
void update(CWyvMessage& message, uint16_t id, const V& value)
{
    static_assert(std::is_trivially_copyable_v<V> && !std::is_same_v<V, const char*>);
    if (const uint8_t* p = message.findField(id))
        std::memcpy(const_cast<uint8_t*>(p), &value, sizeof value);
}

// A field holding a message type id.
template <typename Where>
const CMessageTypeDef& getType(const Where& where, uint16_t id)
{
    return typeDefinition(get<uint16_t>(where, id));
}
template <typename Where>
void setType(Where& where, uint16_t id, const CMessageTypeDef& type)
{
    set<uint16_t>(where, id, type.getId());
}
template <typename Where>
bool tryGetType(const Where& where, uint16_t id, const CMessageTypeDef*& out)
{
    uint16_t type = 0;
    if (!tryGet(where, id, type))
        return false;
    out = &typeDefinition(type);
    return true;
}

// A field holding an address text, handed out as a new address object.
template <typename Address, typename Where>
LSmartPointer<Address> getAddress(const Where& where, uint16_t id)
{
    return LSmartPointer<Address>(new Address(get<const char*>(where, id)));
}
template <typename Address, typename Where>
bool tryGetAddress(const Where& where, uint16_t id, LSmartPointer<Address>& out)
{
    const char* text = nullptr;
    if (!tryGet(where, id, text))
        return false;
    out = new Address(text);
    return true;
}

// Group and list fields: R is the record (item or list) class.
template <typename R, typename Where>
LSmartPointer<R> addRecord(Where& where, uint16_t id)
{
    return R::createForWrite(messageOf(where), id);
}
template <typename R, typename Where>
LSmartPointer<R> getRecord(const Where& where, uint16_t id)
{
    const CFieldValue value = where.findFieldValue(id);
    if (!value.data)
        (void)require(where, id); // the missing-field error
    return R::createForRead(messageOf(where), CGroupHelper::recordData(value, id), id);
}
template <typename R, typename Where>
bool tryGetRecord(const Where& where, uint16_t id, LSmartPointer<R>& out)
{
    const CFieldValue value = where.findFieldValue(id);
    if (!value.data)
        return false;
    out = R::createForRead(messageOf(where), CGroupHelper::recordData(value, id), id);
    return true;
}

} // namespace field

// The factories of every item and list class; the constructors are those of
// the helper (write: message and id; read: message, data and id).
template <typename Self, typename Helper>
class LRecord : public Helper {
public:
    using Helper::Helper;

    static LSmartPointer<Self> createForWrite(CWyvMessage* message, uint16_t groupId)
    {
        return LSmartPointer<Self>(new Self(message, groupId));
    }
    static LSmartPointer<Self> createForRead(const CWyvMessage* message, const uint8_t* data, uint16_t groupId)
    {
        return LSmartPointer<Self>(new Self(message, data, groupId));
    }
};

// Item classes: `class CXItem : public LGroupItem<CXItem>`.
template <typename Self>
using LGroupItem = LRecord<Self, CGroupHelper>;

// List classes: `class CXList : public LGroupList<CXList, CXItem>`.
template <typename Self, typename Item>
class LGroupList : public LRecord<Self, CListHelper> {
public:
    using LRecord<Self, CListHelper>::LRecord;
    using CGroupHelper::LIST_ENTRY_ID;

    // The next entry (the cursor moves past it); empty at the end. The view
    // handed out last is rebound to the next entry when no caller holds it
    // any more, so a walk over a list makes one view, not one per entry.
    LSmartPointer<Item> nextEntry()
    {
        const uint8_t* end = nullptr;
        const uint8_t* data = this->nextEntryData(end);
        if (!data)
            return LSmartPointer<Item>();
        if (m_entry && m_entry->refCount() == 1)
            rebind(*m_entry, data, end);
        else
            m_entry = Item::createForRead(this->getMessage(), data, LIST_ENTRY_ID);
        return m_entry;
    }
    // A new entry opened at the end of the message.
    LSmartPointer<Item> addEntry() { return Item::createForWrite(this->getMessage(), LIST_ENTRY_ID); }

    // The list line, then every entry left from the cursor on (which leaves
    // the cursor at the end).
    std::string dump(int level)
    {
        std::string text = CListHelper::dump(level);
        while (LSmartPointer<Item> entry = nextEntry())
            text += entry->dump(level);
        return text;
    }

private:
    // With the item's declared shape, when its class has one (ROW_FIELDS).
    static void rebind(Item& entry, const uint8_t* data, const uint8_t* end)
    {
        if constexpr (requires { Item::ROW_FIELDS; }) {
            static const CRowLayout layout = CRowLayout::of(Item::ROW_FIELDS, std::size(Item::ROW_FIELDS));
            entry.template rebindEntry<std::size(Item::ROW_FIELDS)>(data, end, layout);
        } else {
            entry.rebindEntry(data, end);
        }
    }

    LSmartPointer<Item> m_entry;
};

// ---- dumps -----------------------------------------------------------------------

enum class EDumpStyle : uint8_t {
    Flag,     // "1" or "0"
    Char,     // the byte as one character
    Unsigned, // decimal of `size` bytes
    Signed,   // signed decimal of `size` bytes
    Float,    // a 4-byte float in the stream's default form
    Text,     // the text
    Masked,   // never shown: eight asterisks
    Hex,      // `size` bytes as upper-case hex pairs separated by blanks
    Record,   // a nested group or list, dumped one level deeper
};

using RecordDumper = std::string (*)(CWyvMessage* message, const uint8_t* value, uint16_t id, int level);

struct CDumpField {
    const char* label; // "Name: "
    uint16_t id;
    EDumpStyle style;
    uint8_t size;
    RecordDumper record; // for Record
};

template <typename R>
std::string dumpRecord(CWyvMessage* message, const uint8_t* value, uint16_t id, int level)
{
    return R::createForRead(message, value, id)->dump(level);
}

// One line per present field, in table order, at indent(level + 1); the
// fields are looked up in [begin, end) of the message.
void appendFieldDumps(std::string& text, const CWyvMessage& message, const uint8_t* begin, const uint8_t* end,
                      const CDumpField* fields, size_t count, int level);

// base + typeLine + the fields of a message.
template <size_t N>
std::string dumpMessage(std::string base, const char* typeLine, const CWyvMessage& message,
                        const CDumpField (&fields)[N], int level)
{
    base += typeLine;
    appendFieldDumps(base, message, message.getFieldsBegin(), message.getFieldsEnd(), fields, N, level);
    return base;
}

// The group line, typeLine and the fields of an entry.
std::string dumpItemFields(const CGroupHelper& item, const char* typeLine, const CDumpField* fields, size_t count,
                           int level);
template <size_t N>
std::string dumpItem(const CGroupHelper& item, const char* typeLine, const CDumpField (&fields)[N], int level)
{
    return dumpItemFields(item, typeLine, fields, N, level);
}

} // namespace wyv
