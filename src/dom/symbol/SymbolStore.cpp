/*
 * Keeps symbol records as encoded list entries, found by code through a hash table and by number
 * through a lazily sorted list. put encodes a record by way of the scratch message, while
 * putWritten checks bytes that are already encoded; both hand the new allocation to place, which
 * owns it from then on. Slots and places name a record by its index in m_records, which a
 * replacement keeps. sortOrder brings m_order up to date before a walk, or from place once too
 * many outdated places have gathered.
 */
#include "dom/symbol/SymbolStore.h"

#include "da/message/CSymbolItem.h"
#include "sys/error/WyvException.h"
#include "sys/message/WyvMessage.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>

namespace wyv {

namespace {

// The SymbolItem's ids of the two fields a record's layout names.
constexpr uint16_t SECURITY_CODE = 1314;
constexpr uint16_t MKT_SPECIFIC_SYMBOL_CODE = 553;
// Records are written at the end of a scratch message first; a new one is
// taken while at least any entry a list can hold still fits.
constexpr uint16_t SCRATCH_CAPACITY = 65000;
constexpr int32_t ENTRY_ROOM = 0x8000;

uint32_t hashOf(std::string_view code) { return static_cast<uint32_t>(std::hash<std::string_view>()(code)); }

// The high byte goes first: 300 becomes 0x01 0x2C.
void storeLength(uint8_t* slot, size_t n)
{
    slot[0] = static_cast<uint8_t>(n >> 8);
    slot[1] = static_cast<uint8_t>(n);
}

// Records come from a raw operator new larger than CStoredSymbol, so destruction and release are
// separate steps instead of a plain delete.
void destroy(CStoredSymbol* record)
{
    record->~CStoredSymbol();
    ::operator delete(record);
}

} // namespace

std::string_view CStoredSymbol::code() const
{
    if (m_codeLength == 0)
        return {};
    // The code is the entry's first field: id, a one- or two-byte length, the text.
    const size_t prefix = m_codeLength + 1 < 127 ? 1 : 2;
    // The text starts after the entry's length slot, the field's id and the field's own length.
    // That length counts the closing null, so 125 characters (126 bytes) still take the one-byte
    // form and 126 characters take the two-byte form.
    return {reinterpret_cast<const char*>(entry() + 2 + 2 + prefix), m_codeLength};
}

void CStoredSymbol::appendEntry(CWyvMessage& message, bool includeMktSpecificCode) const
{
    bool fits;
    if (includeMktSpecificCode || m_mktSize == 0) {
        fits = message.append(entry(), m_size);
    } else {
        uint8_t length[2];
        storeLength(length, m_size - m_mktSize - 2);
        const size_t after = m_mktAt + m_mktSize;
        // Room for the whole entry is tested before the first piece, so a full message is not left
        // with part of one. With m_size 100, m_mktAt 40 and m_mktSize 12, the length is 86 and the
        // pieces are 2, 38 and 48 bytes, 88 in all.
        fits = message.getFreeSpace() >= static_cast<int32_t>(m_size - m_mktSize) && message.append(length, 2) &&
               message.append(entry() + 2, m_mktAt - 2) && message.append(entry() + after, m_size - after);
    }
    if (!fits)
        throw CWyvMessageError("Failed to add a symbol entry, no more room in buffer");
}

CSymbolData CStoredSymbol::decode() const
{
    // readFromItem reads from an item inside a message, so the entry is copied into a temporary
    // one sized for it; the item starts 2 bytes in, past the length slot.
    LMessagePtr<CWyvMessage> holder(wrapMessage(allocateMessage(CWyvMessage::HEADER_SIZE, m_size, true)));
    holder->append(entry(), m_size);
    CSymbolData record;
    record.readFromItem(
        CSymbolItem::createForRead(holder.buffer(), holder->getFieldsBegin() + 2, CGroupHelper::LIST_ENTRY_ID),
        LSmartPointer<CAddress>());
    return record;
}

CSymbolStore::CSymbolStore() : m_slots(16) {}

CSymbolStore::~CSymbolStore() { clear(); }

void CSymbolStore::clear()
{
    for (CStoredSymbol* record : m_records)
        destroy(record);
    m_records.clear();
    std::fill(m_slots.begin(), m_slots.end(), CSlot{});
    m_order.clear();
    m_sorted = 0;
    m_outdated = 0;
}

size_t CSymbolStore::probe(std::string_view code, uint32_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    // Ends because place and insertIfAbsent keep at least a quarter of the slots empty. With 16
    // slots, hash 31 starts at slot 15 and wraps to slot 0. Comparing the hash first spares
    // needless code comparisons.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const CSlot& slot = m_slots[i];
        if (slot.id == EMPTY || (slot.hash == hash && m_records[slot.id]->code() == code))
            return i;
    }
}

void CSymbolStore::grow()
{
    std::vector<CSlot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const CSlot& slot : old) {
        if (slot.id == EMPTY)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].id != EMPTY)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

const CStoredSymbol* CSymbolStore::find(std::string_view code) const
{
    const CSlot& slot = m_slots[probe(code, hashOf(code))];
    return slot.id == EMPTY ? nullptr : m_records[slot.id];
}

CStoredSymbol* CSymbolStore::encode(const CSymbolData& record)
{
    if (!m_scratch || m_scratch->getFreeSpace() < ENTRY_ROOM) {
        CWyvMessage* made = allocateMessage(CWyvMessage::HEADER_SIZE, SCRATCH_CAPACITY, true);
        if (!made)
            throw std::bad_alloc();
        m_scratch = LMessagePtr<CWyvMessage>(wrapMessage(made));
    }
    CWyvMessage& scratch = *m_scratch.buffer();
    const uint8_t* start = scratch.getFieldsEnd();
    record.writeToItem(CSymbolItem::createForWrite(&scratch, CGroupHelper::LIST_ENTRY_ID), true);
    const uint8_t* end = scratch.getFieldsEnd();
    const auto size = static_cast<size_t>(end - start);

    auto* stored = new (::operator new(sizeof(CStoredSymbol) + size)) CStoredSymbol;
    uint8_t* entry = reinterpret_cast<uint8_t*>(stored + 1);
    std::memcpy(entry, start, size);
    storeLength(entry, size - 2);
    stored->m_size = static_cast<uint16_t>(size);
    // Offsets are measured from the start of the copied entry, as appendEntry uses them. The code
    // length is recorded only when the code is the first field, the one place where code() looks.
    for (const uint8_t* field = entry + 2; field < entry + size;) {
        const uint8_t* next = CWyvMessage::nextField(field, entry + size);
        const uint16_t id = CWyvMessage::fieldId(field);
        if (id == SECURITY_CODE && field == entry + 2) {
            stored->m_codeLength = static_cast<uint16_t>(record.Symbol.size());
        } else if (id == MKT_SPECIFIC_SYMBOL_CODE) {
            stored->m_mktAt = static_cast<uint16_t>(field - entry);
            stored->m_mktSize = static_cast<uint16_t>(next - field);
        }
        field = next;
    }
    if (record.UpdSeqNo.present) {
        stored->m_flags |= CStoredSymbol::HAS_SEQ;
        stored->m_seq = record.UpdSeqNo.value;
    }
    stored->m_listAction = record.ListAction;
    return stored;
}

void CSymbolStore::put(const CSymbolData& record, bool numbered) { place(encode(record), record.Symbol, numbered); }

bool CSymbolStore::putWritten(const uint8_t* fields, const uint8_t* end, bool numbered)
{
    // The fields writeFields writes, in its order; size 0: a text.
    struct CStep {
        uint16_t id;
        uint8_t size;
    };
    static constexpr CStep ORDER[] = {{SECURITY_CODE, 0},
                                      {1313, 0},
                                      {394, 0},
                                      {556, 0},
                                      {1316, 0},
                                      {319, 0},
                                      {544, 0},
                                      {399, 0},
                                      {MKT_SPECIFIC_SYMBOL_CODE, 0},
                                      {420, 2},
                                      {1034, 1},
                                      {297, 4},
                                      {13, 4},
                                      {320, 1},
                                      {293, 4},
                                      {4647, 4},
                                      {4648, 4},
                                      {327, 1}};
    constexpr size_t BOOLS[] = {10, 13}, SEQ = 15, ACTION = 17;
    CStoredSymbol header;
    size_t next = 0;
    for (const uint8_t* p = fields; p < end;) {
        // Two bytes of id and at least one of value, so value[0] may be read below.
        if (end - p < 3)
            return false;
        const uint16_t id = wire::load16(p);
        // next only moves forward, so a repeated, misplaced or unknown id runs off the table and
        // is refused. After 420 (index 9), an id of 394 (index 2) is no longer found.
        while (next < std::size(ORDER) && ORDER[next].id != id)
            ++next;
        if (next == std::size(ORDER))
            return false;
        const size_t step = next++;
        const uint8_t* value = p + 2;
        size_t n = ORDER[step].size;
        if (n == 0) {
            const bool shortForm = value[0] & 0x80;
            if (!shortForm && end - value < 2)
                return false;
            n = shortForm ? value[0] & 0x7F : static_cast<size_t>((value[0] << 8) | value[1]);
            value += shortForm ? 1 : 2;
            // The form must match the length: 0x85 announces 5 bytes, four characters and the
            // null, while 0x00 0x05 says the same in the long form and is refused. The tests run
            // left to right, so value[n - 1] is read only once n is known to be at least 2 and
            // within the entry.
            if (shortForm != (n < 127) || n < 2 || static_cast<size_t>(end - value) < n || value[n - 1] != 0 ||
                std::memchr(value, 0, n - 1))
                return false;
            if (step == 0)
                header.m_codeLength = static_cast<uint16_t>(n - 1);
            else if (ORDER[step].id == MKT_SPECIFIC_SYMBOL_CODE)
                header.m_mktAt = static_cast<uint16_t>(p - fields + 2),
                header.m_mktSize = static_cast<uint16_t>(value + n - p);
        } else {
            if (static_cast<size_t>(end - value) < n)
                return false;
            if ((step == BOOLS[0] || step == BOOLS[1]) && value[0] > 1)
                return false;
            if (step == ACTION && value[0] == 0)
                return false;
            if (step == SEQ) {
                header.m_flags |= CStoredSymbol::HAS_SEQ;
                header.m_seq = wire::load32(value);
            }
            if (step == ACTION)
                header.m_listAction = value[0];
        }
        p = value + n;
    }
    const size_t size = static_cast<size_t>(end - fields) + 2;
    // This also covers the 16-bit lengths and offsets narrowed above: none can have wrapped once
    // the whole entry fits. Nothing is allocated before this point.
    if (size > 0xFFFF)
        return false;
    auto* stored = new (::operator new(sizeof(CStoredSymbol) + size)) CStoredSymbol(header);
    uint8_t* entry = reinterpret_cast<uint8_t*>(stored + 1);
    storeLength(entry, size - 2);
    std::memcpy(entry + 2, fields, size - 2);
    stored->m_size = static_cast<uint16_t>(size);
    place(stored, stored->code(), numbered);
    return true;
}

void CSymbolStore::place(CStoredSymbol* made, std::string_view code, bool numbered)
{
    // Growing comes before probe because it replaces m_slots and would leave the slot reference
    // dangling. Sixteen slots take 12 records; the thirteenth doubles them (13 * 4 = 52 > 48).
    if ((m_records.size() + 1) * 4 > m_slots.size() * 3)
        grow();
    const uint32_t hash = hashOf(code);
    CSlot& slot = m_slots[probe(code, hash)];
    if (slot.id == EMPTY) {
        slot = {static_cast<uint32_t>(m_records.size()), hash};
        m_records.push_back(made);
    } else {
        CStoredSymbol*& held = m_records[slot.id];
        // The replacement inherits the place in m_order, which must be read before the old record
        // is destroyed. The record number stays, so the slot and the places remain valid.
        made->m_flags |= held->m_flags & CStoredSymbol::NUMBERED;
        made->m_numberedAs = held->m_numberedAs;
        destroy(held);
        held = made;
    }
    if (!numbered || !made->hasUpdSeqNo())
        return;
    const bool placed = made->m_flags & CStoredSymbol::NUMBERED;
    if (placed && made->m_numberedAs == made->m_seq)
        return;
    // The old place is not searched for, just counted. A record moved from 100 to 105 leaves {100,
    // id} behind until sortOrder sees that m_numberedAs is 105.
    m_outdated += placed;
    m_order.push_back({made->m_seq, slot.id});
    made->m_flags |= CStoredSymbol::NUMBERED;
    made->m_numberedAs = made->m_seq;
    // Places outdated by updates between answers are dropped before they
    // outgrow the records.
    if (m_outdated > 1024 && m_outdated > m_records.size())
        sortOrder();
}

bool CSymbolStore::insertIfAbsent(const CSymbolData& record)
{
    if ((m_records.size() + 1) * 4 > m_slots.size() * 3)
        grow();
    const uint32_t hash = hashOf(record.Symbol);
    CSlot& slot = m_slots[probe(record.Symbol, hash)];
    if (slot.id != EMPTY)
        return false;
    // Encoding waits until the code is known to be absent, and comes before the slot is filled, so
    // an exception leaves no slot naming a record that was never stored. The record gets no place,
    // so forEachDescending does not visit it until a numbered put.
    CStoredSymbol* made = encode(record);
    slot = {static_cast<uint32_t>(m_records.size()), hash};
    m_records.push_back(made);
    return true;
}

void CSymbolStore::sortOrder()
{
    if (m_sorted == m_order.size() && m_outdated == 0)
        return;
    const auto less = [this](const CPlace& a, const CPlace& b) {
        // Equal numbers are ordered by code. Replacing a record keeps its code and record number,
        // so the sorted part stays sorted between calls.
        if (a.seq != b.seq)
            return a.seq < b.seq;
        return a.id != b.id && m_records[a.id]->code() < m_records[b.id]->code();
    };
    const auto middle = m_order.begin() + static_cast<std::ptrdiff_t>(m_sorted);
    // A list arrives by descending number: its places need only turning round.
    if (std::is_sorted(std::make_reverse_iterator(m_order.end()), std::make_reverse_iterator(middle), less))
        std::reverse(middle, m_order.end());
    else
        std::sort(middle, m_order.end(), less);
    std::inplace_merge(m_order.begin(), middle, m_order.end(), less);
    // A record's place is the one under the number it was last placed with;
    // a number placed twice leaves two equal places side by side.
    auto out = m_order.begin();
    for (auto it = m_order.begin(); it != m_order.end(); ++it) {
        const CStoredSymbol& record = *m_records[it->id];
        if (!(record.m_flags & CStoredSymbol::NUMBERED) || record.m_numberedAs != it->seq)
            continue;
        if (out != m_order.begin() && (out - 1)->seq == it->seq && (out - 1)->id == it->id)
            continue;
        *out++ = *it;
    }
    m_order.erase(out, m_order.end());
    m_sorted = m_order.size();
    m_outdated = 0;
}

std::unordered_map<std::string, CSymbolData> CSymbolStore::decodeAll() const
{
    std::unordered_map<std::string, CSymbolData> all;
    // Codes are distinct, so emplace drops no record.
    for (const CStoredSymbol* record : m_records)
        all.emplace(std::string(record->code()), record->decode());
    return all;
}

} // namespace wyv
