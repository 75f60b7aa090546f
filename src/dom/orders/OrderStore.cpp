/*
 * Reduces a report entry to the fields of ORDER_STORE_FIELDS and keeps them as one run of bytes
 * that can be appended to a message as it stands. updateFromReport first notes where each wanted
 * field lies in the entry, then walks the table to write the fields out, trimming nested groups
 * and lists to their listed children. On the way it copies out the two identifiers and the two
 * one-byte states that caches sort and choose by. writeToReport later appends the finished bytes,
 * and the comparison functions at the end work on the copied identifiers alone.
 */
#include "dom/orders/OrderStore.h"

#include "dom/orders/StoreFields.h"
#include "sys/error/WyvException.h"
#include "sys/trace/TraceStream.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace wyv {

using orders::EStoreShape;
using orders::ORDER_STORE_FIELDS;

namespace {

constexpr size_t FIELD_COUNT = std::size(ORDER_STORE_FIELDS);
// Table places are held as int8_t with -1 for no place, so the table must stay small enough for
// its last index to fit.
static_assert(FIELD_COUNT < 127);

// The place of each kept id in the table; -1 for the others.
const std::array<int8_t, 65536>& placeOfId()
{
    // Built once, on the first call, with a slot for every 16-bit id, so a lookup needs no range
    // check.
    static const std::array<int8_t, 65536> places = [] {
        std::array<int8_t, 65536> p{};
        p.fill(-1);
        for (size_t i = 0; i < FIELD_COUNT; ++i)
            p[ORDER_STORE_FIELDS[i].id] = static_cast<int8_t>(i);
        return p;
    }();
    return places;
}

struct CSpan {
    const uint8_t* data = nullptr;
    size_t length = 0;
};

void appendBytes(std::vector<uint8_t>& out, const uint8_t* data, size_t n) { out.insert(out.end(), data, data + n); }

// Leaves two bytes for a length not yet known and returns the offset just after them. An offset is
// used because a pointer would dangle once the vector grows.
size_t openLength(std::vector<uint8_t>& out)
{
    out.push_back(0);
    out.push_back(0);
    return out.size();
}

// Fills in the length, high byte first, for what was appended since start: 300 bytes are written
// as 0x01 0x2C. Nested lengths must be closed innermost first, so that the outer one counts the
// inner bytes.
void closeLength(std::vector<uint8_t>& out, size_t start)
{
    const size_t n = out.size() - start;
    out[start - 2] = static_cast<uint8_t>(n >> 8);
    out[start - 1] = static_cast<uint8_t>(n);
}

// The kept children of [begin, end), first occurrence of each, in the order
// of the child table.
void appendChildren(std::vector<uint8_t>& out, const uint8_t* begin, const uint8_t* end, const uint16_t* children,
                    uint8_t count)
{
    // Spans point into the source entry, and a null data pointer means the child has not been
    // seen. At most eight children can be kept, whatever count says.
    std::array<CSpan, 8> found{};
    for (const uint8_t* p = begin; p < end;) {
        const uint8_t* next = CWyvMessage::nextField(p, end);
        const uint16_t id = CWyvMessage::fieldId(p);
        for (uint8_t k = 0; k < count && k < found.size(); ++k)
            if (children[k] == id && !found[k].data)
                found[k] = {p, static_cast<size_t>(next - p)};
        p = next;
    }
    for (uint8_t k = 0; k < count && k < found.size(); ++k)
        if (found[k].data)
            appendBytes(out, found[k].data, found[k].length);
}

std::string textOf(const CFieldValue& v)
{
    // The text ends at the first zero byte or at the field's length, whichever comes first, so
    // padding does not become part of a key.
    const char* text = reinterpret_cast<const char*>(v.data);
    return std::string(text, ::strnlen(text, v.length));
}

} // namespace

void COrderStore::updateFromReport(const CGroupHelper& item)
{
    const uint8_t* begin = item.groupStart();
    const uint8_t* end = item.groupEnd();
    const auto& places = placeOfId();
    // One slot per table row. Filling the slots first and writing afterwards gives table order
    // from a single walk of the entry; a repeated field keeps its first occurrence.
    std::array<CSpan, FIELD_COUNT> slots{};
    for (const uint8_t* p = begin; p < end;) {
        const uint8_t* next = CWyvMessage::nextField(p, end);
        const int8_t place = places[CWyvMessage::fieldId(p)];
        if (place >= 0 && !slots[place].data)
            slots[place] = {p, static_cast<size_t>(next - p)};
        p = next;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(end - begin));
    for (size_t i = 0; i < FIELD_COUNT; ++i) {
        const CSpan& s = slots[i];
        if (!s.data)
            continue;
        const auto& f = ORDER_STORE_FIELDS[i];
        const uint8_t* entryEnd = s.data + s.length;
        if (f.shape == EStoreShape::Value) {
            // A plain value is copied whole, id included, so it needs no new length.
            appendBytes(bytes, s.data, s.length);
            const CFieldValue v = CWyvMessage::fieldValuePointer(s.data, entryEnd);
            if (f.id == FIELD_CL_ORD_ID) {
                m_clOrdID = textOf(v);
                m_hasClOrdID = true;
            } else if (f.id == FIELD_STR_ORDER_ID) {
                m_strOrderID = textOf(v);
                m_hasStrOrderID = true;
            } else if (f.id == FIELD_EXEC_TYPE && v.length == 1) {
                m_execType = v.data[0];
            } else if (f.id == FIELD_ORD_STATUS && v.length == 1) {
                m_ordStatus = v.data[0];
            }
            continue;
        }
        const CFieldValue v = CWyvMessage::fieldValuePointer(s.data, entryEnd);
        // Dropping children changes the size, so the id is copied alone and the length is worked
        // out again.
        appendBytes(bytes, s.data, 2); // the id
        const size_t start = openLength(bytes);
        if (f.shape == EStoreShape::Group) {
            appendChildren(bytes, v.data, v.data + v.length, f.children, f.childCount);
        } else {
            const uint8_t* listEnd = v.data + v.length;
            for (const uint8_t* q = v.data; q < listEnd;) {
                if (listEnd - q < 2)
                    throw CWyvMessageError("A list entry runs past its list");
                const size_t n = static_cast<size_t>((q[0] << 8) | q[1]);
                // Checked before q moves, so q + 2 + n cannot pass listEnd. With 10 bytes left, an
                // entry may claim at most 8.
                if (static_cast<size_t>(listEnd - q - 2) < n)
                    throw CWyvMessageError("A list entry runs past its list");
                const size_t entry = openLength(bytes);
                appendChildren(bytes, q + 2, q + 2 + n, f.children, f.childCount);
                closeLength(bytes, entry);
                q += 2 + n;
            }
        }
        closeLength(bytes, start);
    }
    // The bytes are replaced only after the whole table has been written, so a throw above leaves
    // the previous m_bytes in place.
    m_bytes = std::move(bytes);
    if (!m_hasClOrdID) {
        WYV_TRACE(0x1, LOG_ERROR) << "OrderStore: ClOrdID should be defined in ExecRepot" << CTraceStream::endLine;
    }
}

void COrderStore::writeToReport(CGroupHelper& item) const
{
    if (!item.getMessage()->append(m_bytes.data(), m_bytes.size())) {
        char id[8];
        std::snprintf(id, sizeof id, "%x", item.getGroupId());
        throw CWyvMessageError(std::string("Failed to add data group data, no more room in buffer for: 0x") + id);
    }
}

bool OrderKeyLess(const COrderStore& a, const COrderStore& b)
{
    // StrOrderID decides only if both sides have it. A record with StrOrderID 5 and ClOrdID B, set
    // against one with only ClOrdID A, is compared as B with A.
    if (a.hasStrOrderID() && b.hasStrOrderID())
        return a.strOrderID() < b.strOrderID();
    return a.clOrdID() < b.clOrdID();
}

bool ClOrdIDLess(const COrderStore& a, const COrderStore& b) { return a.clOrdID() < b.clOrdID(); }

bool sameOrder(const COrderStore& a, const COrderStore& b)
{
    // Must choose the key by the same test as OrderKeyLess, or the two would disagree on which
    // records are equal.
    if (a.hasStrOrderID() && b.hasStrOrderID())
        return a.strOrderID() == b.strOrderID();
    return a.clOrdID() == b.clOrdID();
}

} // namespace wyv
