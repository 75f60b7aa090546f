/*
 * Turns engine field identifiers, kvField values and field names into one another, supplies the
 * fixed field list of each record kind, and packs lists, bytes and 64-bit numbers into COM values.
 * Identifier lookups rest on one rule: a row's position in its table is the engine identifier and
 * its OleEnum is the kvField value, so one direction indexes and the other searches. Record lists
 * are built on first use and then shared by const reference. The variant writers create their
 * array first and hand it to the variant last, so a failed allocation leaves the caller's variant
 * as it was.
 */
#include "app/kvhub2/com/types/FieldTables.h"

#include <cstring>

#include "app/kvhub2/com/types/TypesUnit.h"
#include "kvtlb/kvhub2.h"
#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"

namespace kvcom {

namespace {

// Output follows row order, so position i in the list belongs to engine identifier i. The table's
// length comes from its type, so the table must be visible as a real array and not as a pointer.
template <std::size_t N>
void kvFieldsOf(const TKvInfo (&table)[N], TFieldArray& fields)
{
    fields.clear();
    for (const TKvInfo& row : table)
        fields.push_back(row.OleEnum);
}

// Reverse lookup by linear search: the matching row's index, cast to T, is the identifier. If
// several rows carry the same field, the lowest row wins. On a miss id keeps its old value, so
// callers must test the result. A smaller rows argument hides the tail of a table from the search.
template <typename T, std::size_t N>
bool inverseOf(const TKvInfo (&table)[N], std::int32_t field, T& id, std::size_t rows = N)
{
    for (std::size_t i = 0; i < rows; ++i) {
        if (table[i].OleEnum == field) {
            id = static_cast<T>(i);
            return true;
        }
    }
    return false;
}

// Folds only the letters a to z, independent of the locale; other bytes must match exactly.
// Comparing lengths first keeps the loop inside both strings and stops a prefix from counting as a
// match.
bool equalsIgnoringCase(const std::string& a, const char* b)
{
    std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

[[noreturn]] void raiseOleError(com::HRESULT hr) { throw EOleSysError(hr); }

// Only negative results are failures; success codes other than S_OK, such as S_FALSE, pass.
void checkOle(com::HRESULT hr)
{
    if (hr < 0)
        raiseOleError(hr);
}

// Creates a one-dimensional array with lower bound 0; a count of zero gives an empty array, not a
// null pointer. The caller owns the result until it is destroyed or given to a variant.
com::SAFEARRAY* newVector(com::VARTYPE vt, std::size_t count)
{
    com::SAFEARRAY* array = com::SafeArrayCreateVector(vt, 0, static_cast<com::ULONG>(count));
    if (!array)
        raiseOleError(com::E_OUTOFMEMORY);
    return array;
}

// Ownership of the array moves to the variant, whose later clearing destroys it. The variant must
// already be initialized, because VariantClear reads its type to free the old content. The vt
// passed here must be the element type the array was created with.
void putArray(com::VARIANT& out, com::VARTYPE vt, com::SAFEARRAY* array)
{
    com::VariantClear(&out);
    out.vt = static_cast<com::VARTYPE>(com::VT_ARRAY | vt);
    out.parray = array;
}

} // namespace

void AllKvFields(TFieldArray& fields)
{
    fields.clear();
    for (const TFieldKvInfo& row : FieldKvInfos)
        fields.push_back(row.Field);
}

// There is no return after the assertion, so control must not come back from it. The name and
// display lookups index with this result and therefore share the precondition that the field has a
// row; for text supplied by a caller, TryKvNameToKvField reports a miss instead.
std::size_t KvFieldToKvInfoIndex(std::int32_t field)
{
    for (std::size_t i = 0; i < FieldKvInfoCount; ++i)
        if (FieldKvInfos[i].Field == field)
            return i;
    ulmar::AssertionFailure("../../../com/FieldTables.cpp", __LINE__);
}

std::string KvFieldToKvName(std::int32_t field) { return FieldKvInfos[KvFieldToKvInfoIndex(field)].Name; }

std::string KvFieldToKvDisplay(std::int32_t field) { return FieldKvInfos[KvFieldToKvInfoIndex(field)].Display; }

// Searches the Name column, not Display, and ignores ASCII case. The first matching row wins, and
// field is left unchanged when nothing matches.
bool TryKvNameToKvField(const std::string& name, std::int32_t& field)
{
    for (const TFieldKvInfo& row : FieldKvInfos) {
        if (equalsIgnoringCase(name, row.Name)) {
            field = row.Field;
            return true;
        }
    }
    return false;
}

void SecurityFieldIdKvFields(TFieldArray& fields) { kvFieldsOf(SecurityFieldKvInfos, fields); }
void OrderViewDataFieldIdKvFields(TFieldArray& fields) { kvFieldsOf(OrderViewData_TFieldIdKvInfos, fields); }
void OrderRequestFieldIdKvFields(TFieldArray& fields) { kvFieldsOf(OrderRequestFieldIdKvInfos, fields); }
void HoldingFieldIdKvFields(TFieldArray& fields) { kvFieldsOf(HoldingFieldIdKvInfos, fields); }
// Lists the whole table, including the rows that TryKvFieldToDataArrayElemField leaves out of its
// search, so not every position in this list maps back to its own identifier.
void DataArrayElemFieldKvFields(TFieldArray& fields) { kvFieldsOf(DataArrayElemFieldKvInfos, fields); }

// The identifier is used directly as a row number, after passing through checkedRow with the
// table's row count.
std::int32_t OrderViewDataFieldIdToKvField(ulmar::TOrderViewDataFieldId id)
{
    return OrderViewData_TFieldIdKvInfos[checkedRow(id, OrderViewData_TFieldIdKvInfosCount)].OleEnum;
}

std::int32_t OrderRequestFieldIdToKvField(ulmar::TOrderRequestFieldId id)
{
    return OrderRequestFieldIdKvInfos[checkedRow(id, OrderRequestFieldIdKvInfosCount)].OleEnum;
}

bool TryKvFieldToSecurityFieldId(std::int32_t field, ulmar::TSecurityFieldId& id)
{
    return inverseOf(SecurityFieldKvInfos, field, id);
}

// Three fields are answered before the table is consulted, so they give these identifiers whatever
// the rows say. For example, kvField_Price gives ovfiLimitPrice without a search.
// OrderViewDataFieldIdToKvField reads only the table, so a change to a row does not alter these
// three answers.
bool TryKvFieldToOrderViewDataFieldId(std::int32_t field, ulmar::TOrderViewDataFieldId& id)
{
    switch (field) {
        case kvtlb::kvField_Volume: id = ulmar::ovfiTotalQuantity; return true;
        case kvtlb::kvField_Price: id = ulmar::ovfiLimitPrice; return true;
        case kvtlb::kvField_ExecutionInstructions: id = ulmar::ovfiNotes; return true;
        default: return inverseOf(OrderViewData_TFieldIdKvInfos, field, id);
    }
}

// Only two fields are fixed here. Unlike in the order view lookup, kvField_Volume goes through the
// table search.
bool TryKvOleEnumToOrderRequestFieldId(std::int32_t field, ulmar::TOrderRequestFieldId& id)
{
    switch (field) {
        case kvtlb::kvField_Price: id = ulmar::orfiLimitValue; return true;
        case kvtlb::kvField_ExecutionInstructions: id = ulmar::orfiNotes; return true;
        default: return inverseOf(OrderRequestFieldIdKvInfos, field, id);
    }
}

bool TryKvFieldToHoldingFieldId(std::int32_t field, ulmar::THoldingFieldId& id)
{
    return inverseOf(HoldingFieldIdKvInfos, field, id);
}

// The 33 is a number of rows, so rows 0 to 32 are searched. Inserting or removing a row before
// that point means changing this number too.
bool TryKvFieldToDataArrayElemField(std::int32_t field, ulmar::TDataArrayElemField& id)
{
    // The gateway-only rows behind row 32 carry kvField_Name without being its field.
    return inverseOf(DataArrayElemFieldKvInfos, field, id, 33);
}

// Bit i stands for table row i, and the set type is sized by the same row count, so each set bit
// has a row. The list comes out in ascending identifier order, not in the order the bits were set.
void OrderRequestFieldIdSetToKvFields(const TOrderRequestFieldIdSet& set, TFieldArray& fields)
{
    fields.clear();
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set.test(i))
            fields.push_back(OrderRequestFieldIdKvInfos[i].OleEnum);
}

// Stops at the first field without an identifier and leaves the bits set so far: with three fields
// of which the second is unknown, the result is false and the set holds only the first. Use the
// set only after true. Repeated fields collapse into one bit, and an empty list succeeds with an
// empty set.
bool TryKvFieldsToOrderRequestFieldIdSet(const TFieldArray& fields, TOrderRequestFieldIdSet& set)
{
    set.reset();
    for (std::int32_t field : fields) {
        ulmar::TOrderRequestFieldId id;
        if (!TryKvOleEnumToOrderRequestFieldId(field, id))
            return false;
        set.set(id);
    }
    return true;
}

// As in the other record lists, the local static is initialized once, on the first call, even with
// concurrent callers, and the returned reference stays valid for later use. The order of the ids
// is part of the result.
const TFieldArray& DepthOrderRecFields()
{
    static const TFieldArray fields{kvtlb::kvField_MarketOrderId, kvtlb::kvField_PositionOfOrderInMarket,
                                    kvtlb::kvField_BrokerId,      kvtlb::kvField_Price,
                                    kvtlb::kvField_Volume,        kvtlb::kvField_UndisclosedQuantity,
                                    kvtlb::kvField_XRef};
    return fields;
}

const TFieldArray& DepthPriceRecFields()
{
    static const TFieldArray fields{kvtlb::kvField_Price, kvtlb::kvField_TotalQuantity, kvtlb::kvField_OrderCount};
    return fields;
}

const TFieldArray& CourseOfSalesRecFields()
{
    static const TFieldArray fields{276, 126, 9,   127, 125, 128, 129, 124, 116,
                                    117, 118, 120, 121, 122, 328, 329, 330, 331};
    return fields;
}

const TFieldArray& PriceHistoryRecFields()
{
    static const TFieldArray fields{115, 4, 5, 6, 7, 9};
    return fields;
}

const TFieldArray& EndOfDayHistoryRecFields()
{
    static const TFieldArray fields{115, 4, 5, 6, 7, 9, 145, 140, 141, 142, 143, 144, 16, 34, 10, 14, 71};
    return fields;
}

const TFieldArray& BrokerRecFields()
{
    static const TFieldArray fields{kvtlb::kvField_BrokerId, kvtlb::kvField_BrokerName, kvtlb::kvField_BrokerShortName};
    return fields;
}

const TFieldArray& NewsItemRecFields()
{
    static const TFieldArray fields{130, 131, 132, 133, 134, 135, 136, 137, 138};
    return fields;
}

// The leading 0 is an ordinary entry, not a terminator; the holding and order lists contain it as
// well.
const TFieldArray& SymbolRecFields()
{
    static const TFieldArray fields{0, 316, 44, 294, 295, 296, 297, 277, 37, 38, 39, 41, 298, 299, 300, 293};
    return fields;
}

const TFieldArray& AccountRecFields()
{
    static const TFieldArray fields{148, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224,
                                    258, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234};
    return fields;
}

const TFieldArray& HoldingRecFields()
{
    static const TFieldArray fields{148, 170, 235, 0,   193, 236, 237, 238, 239, 240,
                                    241, 242, 243, 244, 245, 246, 247, 248, 249, 250};
    return fields;
}

const TFieldArray& AdviserHoldingRecFields()
{
    // The holding and account lists have one id in common, 148, at the front of both. Skipping the
    // account id while appending gives 20 + 21 = 41 entries with the holding part unchanged in
    // front.
    static const TFieldArray fields = [] {
        TFieldArray out = HoldingRecFields();
        for (std::int32_t id : AccountRecFields())
            if (id != kvtlb::kvField_AccountId)
                out.push_back(id);
        return out;
    }();
    return fields;
}

const TFieldArray& AccountAggregationRecFields()
{
    static const TFieldArray fields{322, 323, 324, 325, 326, 327};
    return fields;
}

const TFieldArray& OrderDataFields()
{
    static const TFieldArray fields = {148, 340, 169, 173, 258, 174, 168, 175, 160, 180, 181, 163, 161, 158, 192, 166,
                                       165, 167, 346, 348, 177, 151, 347, 150, 159, 178, 162, 179, 182, 152, 126, 149,
                                       164, 155, 0,   193, 172, 171, 157, 170, 271, 156, 339, 337, 336, 154, 153};
    return fields;
}

const TFieldArray& OrderRecFields()
{
    // Built from the inside out, since each call puts its field at the front: RequestRecs before
    // the 47 data fields makes 48, then RequestCount before those makes 49.
    static const TFieldArray fields = [] {
        TFieldArray f;
        PrefixFieldArray(kvtlb::kvField_RequestRecs, OrderDataFields(), f);
        TFieldArray out;
        PrefixFieldArray(kvtlb::kvField_RequestCount, f, out);
        return out;
    }();
    return fields;
}

namespace {

// Relies on the ids from kvField_BuyNumberOfTrades to kvField_ActivityHasTotals being consecutive:
// the loop takes every number between them, both ends included. For 91 to 113 that is 23 ids, or
// 24 entries with the key.
TFieldArray activityRow(std::int32_t key)
{
    TFieldArray fields{key};
    for (std::int32_t id = kvtlb::kvField_BuyNumberOfTrades; id <= kvtlb::kvField_ActivityHasTotals; ++id)
        fields.push_back(id);
    return fields;
}

} // namespace

const TFieldArray& StockActivityItemRecFields()
{
    static const TFieldArray fields = activityRow(kvtlb::kvField_Symbol);
    return fields;
}

const TFieldArray& BrokerActivityItemRecFields()
{
    static const TFieldArray fields = activityRow(kvtlb::kvField_BrokerId);
    return fields;
}

// The result is assembled in a local vector and moved out at the end, so out may be the same
// vector as rest. The concatenating and merging helpers allow the same for both of their inputs.
void PrefixFieldArray(std::int32_t field, const TFieldArray& rest, TFieldArray& out)
{
    TFieldArray result{field};
    result.insert(result.end(), rest.begin(), rest.end());
    out = std::move(result);
}

void ConcatFieldArrays(const TFieldArray& a, const TFieldArray& b, TFieldArray& out)
{
    TFieldArray result(a);
    result.insert(result.end(), b.begin(), b.end());
    out = std::move(result);
}

// Keeps A as it is, then adds the elements of B that A lacks, in B's order. For example, {1, 2}
// merged with {2, 3, 3} gives {1, 2, 3, 3}.
void MergeFieldArrays(const TFieldArray& a, const TFieldArray& b, TFieldArray& out)
{
    // B's elements are compared with A's only: a value repeated in B and absent from A stays repeated.
    TFieldArray result(a);
    for (std::int32_t field : b) {
        bool inA = false;
        for (std::int32_t x : a)
            inA = inA || x == field;
        if (!inA)
            result.push_back(field);
    }
    out = std::move(result);
}

void IntArrayToVariant(const std::vector<std::int32_t>& values, com::VARIANT& out)
{
    com::SAFEARRAY* array = newVector(com::VT_I4, values.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(array->pvData, values.data(), values.size() * sizeof(std::int32_t));
    putArray(out, com::VT_I4, array);
}

// Same copy as in IntArrayToVariant, but the bare array is returned, so the caller must destroy it
// or pass on its ownership.
com::SAFEARRAY* FieldArrayToSafeArray(const TFieldArray& fields)
{
    com::SAFEARRAY* array = newVector(com::VT_I4, fields.size());
    if (!fields.empty())
        std::memcpy(array->pvData, fields.data(), fields.size() * sizeof(std::int32_t));
    return array;
}

// A null array is reported as having 0 dimensions. The checks look at element size and not element
// type, so VT_UI4 is accepted as well as VT_I4. They run before the lock and before fields is
// touched, so a rejected array leaves the list unchanged.
void SafeArrayToFieldArray(com::SAFEARRAY* array, TFieldArray& fields)
{
    if (!array)
        throw KvException("Invalid Field SafeArray Dim: 0");
    com::UINT dims = com::SafeArrayGetDim(array);
    if (dims != 1)
        throw KvException("Invalid Field SafeArray Dim: " + std::to_string(dims));
    com::UINT size = com::SafeArrayGetElemsize(array);
    if (size != 4)
        throw KvException("Invalid Field SafeArray Element Size: " + std::to_string(size));
    // The lock keeps pvData valid while the elements are copied. From here on each path must
    // unlock exactly once, including when assign runs out of memory.
    checkOle(com::SafeArrayLock(array));
    try {
        com::LONG low = 0, high = -1;
        checkOle(com::SafeArrayGetLBound(array, 1, &low));
        checkOle(com::SafeArrayGetUBound(array, 1, &high));
        // A lower bound near the top of the 32-bit range wraps the upper bound:
        // the count the array holds decides how many elements there are.
        std::size_t count = array->rgsabound[0].cElements;
        const auto* data = static_cast<const std::int32_t*>(array->pvData);
        fields.assign(data, data + count);
    } catch (...) {
        // The unlock result is ignored here so that the original exception is the one that reaches
        // the caller.
        com::SafeArrayUnlock(array);
        throw;
    }
    checkOle(com::SafeArrayUnlock(array));
}

// Each element is a newly made BSTR that belongs to the array and is freed with it.
void StringArrayToVariant(const std::vector<std::string>& texts, com::VARIANT& out)
{
    com::SAFEARRAY* array = newVector(com::VT_BSTR, texts.size());
    auto* data = static_cast<com::BSTR*>(array->pvData);
    for (std::size_t i = 0; i < texts.size(); ++i)
        data[i] = com::bstrFrom(com::ansiToWide(texts[i]));
    putArray(out, com::VT_BSTR, array);
}

// Copies by length, so zero bytes inside the string are kept.
com::SAFEARRAY* StreamToSafeArray(const std::string& bytes)
{
    com::SAFEARRAY* array = newVector(com::VT_UI1, bytes.size());
    if (!bytes.empty())
        std::memcpy(array->pvData, bytes.data(), bytes.size());
    return array;
}

void StreamToVariant(const std::string& bytes, com::VARIANT& out)
{
    putArray(out, com::VT_UI1, StreamToSafeArray(bytes));
}

// A currency holds its number times 10000 in 64 bits, so 5 is stored as 50000. The largest value
// that fits is 922337203685477, stored as 9223372036854770000; one more would overflow when scaled
// and is returned as the text "922337203685478". Callers must therefore expect either VT_CY or
// VT_BSTR.
void Int64ToVariant(com::VARIANT& out, std::int64_t value)
{
    constexpr std::int64_t limit = 922337203685477; // the 64-bit limits over 10000
    com::VariantClear(&out);
    if (value >= -limit && value <= limit) {
        out.vt = com::VT_CY;
        out.cyVal.int64 = value * com::CY_SCALE;
    } else {
        std::string text = std::to_string(value);
        out.vt = com::VT_BSTR;
        // Widening char by char is correct because the text holds only digits and perhaps a minus
        // sign, all ASCII.
        out.bstrVal = com::bstrFrom(std::u16string(text.begin(), text.end()));
    }
}

// A null container, a missing connection point or a failed enumeration gives an empty list, not an
// error.
std::vector<com::IUnknown*> GetEventSinks(com::IConnectionPointContainer* container, const com::IID& iid)
{
    std::vector<com::IUnknown*> sinks;
    com::IConnectionPoint* point = nullptr;
    if (!container || container->FindConnectionPoint(iid, &point) < 0 || !point)
        return sinks;
    com::IEnumConnections* connections = nullptr;
    if (point->EnumConnections(&connections) >= 0 && connections) {
        com::CONNECTDATA data{};
        com::ULONG fetched = 0;
        // Asks for one connection at a time and stops at anything but a full S_OK fetch. The
        // reference that Next returns in pUnk is not released here: it passes to the caller with
        // the pointer, and so outlives the enumerator and the connection point released below.
        while (connections->Next(1, &data, &fetched) == com::S_OK && fetched == 1) {
            if (data.pUnk)
                sinks.push_back(data.pUnk);
        }
        connections->Release();
    }
    point->Release();
    return sinks;
}

} // namespace kvcom
