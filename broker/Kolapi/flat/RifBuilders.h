// Rif records built from the host's flat records (the request parameters of
// the calls that take records). A builder resets the record, then sets every
// field that the flat layout carries, in declaration order: texts become the
// units before the first zero unit, a bool8 is true when nonzero, a side code
// 1 or 2 becomes "B" or "S" (anything else the empty string), a float
// widens to a double, lists become arrays (a nil list an empty one).
// Every order built gets a fresh client identifier in field 23, nested
// orders included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/rif/RifUserTypes.h"

namespace kolapi {

// 26 characters of "0123456789abcdefghijklmnopqrstuv" from 16 random bytes.
std::string GenerateUniqueName();

// Fills `record` (of d's source class) from the flat record at `flat`.
void RifFillFromFlat(const FlatRecordDesc& d, const void* flat, TRifUserTypeWrapper& record);

// A new record of class T from a flat record; none for a nil record.
template <typename T>
std::unique_ptr<T> RifFromFlat(const FlatRecordDesc& d, const void* flat)
{
    if (!flat)
        return nullptr;
    auto r = std::make_unique<T>();
    RifFillFromFlat(d, flat, *r);
    return r;
}

// Appends one element of d's source class per flat record, count records
// stored back to back; nothing for an empty or nil list.
void RifFillArrayFromFlat(const FlatRecordDesc& d, const void* items, std::int32_t count,
                          TRifCommonArrayTypeWrapper& array);

// An array of class A from count flat records stored back to back; an empty
// or nil list gives a present, empty array.
template <typename A>
std::unique_ptr<A> RifArrayFromFlat(const FlatRecordDesc& d, const void* items, std::int32_t count)
{
    auto a = std::make_unique<A>();
    RifFillArrayFromFlat(d, items, count, *a);
    return a;
}

// The linked-order groups of IssueOrder4: each entry a TFlatOCOGroup.
std::unique_ptr<TRifOCOGroupArray> RifOCOGroupsFromFlat(const TFlatOCOGroup* groups, std::int32_t count);
// IssueRfq3's record: field 14 carries a fresh unique name.
std::unique_ptr<TRifRfq3> RifRfq3FromFlat(const TFlatRfq3* rfq);

} // namespace kolapi
