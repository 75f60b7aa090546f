// What the list records share: the cursor over a list whose length is read at
// each step, the list's index error, the IKvRec declarations and a whole
// number as a Currency.
#pragma once

#include <cstdint>
#include <string>

#include "app/kvhub2/com/types/TypesUnit.h"
#include "platform/com/Variant.h"

namespace kvcom {

// An index outside its list.
class EListError : public ulmar::EUlmarConnectionException {
public:
    explicit EListError(std::int32_t index)
        : ulmar::EUlmarConnectionException("List index out of bounds (" + std::to_string(index) + ")")
    {
    }
};

// A Currency beyond its range.
class EInvalidCurrency : public ulmar::EUlmarConnectionException {
public:
    EInvalidCurrency() : ulmar::EUlmarConnectionException("Invalid floating point operation") {}
};

// Steps on one; true while the index stays inside the list.
inline bool KvCursorNext(std::int32_t& index, std::int32_t count)
{
    if (index < -1)
        index = -1;
    if (index >= count)
        return false;
    ++index;
    return index < count;
}

// Steps back one; true while the index stays inside the list.
inline bool KvCursorPrev(std::int32_t& index, std::int32_t count)
{
    if (index > count)
        index = count;
    if (index < 0)
        return false;
    --index;
    return index >= 0;
}

// A record's Values: Null for a field outside the record's (has), else what
// value puts in *out, inside the object's failure path.
template <class Obj, class Field, class Has, class Value>
com::HRESULT KvRecValues(Obj& obj, Field field, com::VARIANT* out, Has has, Value value)
{
    if (!out)
        return com::E_POINTER;
    com::VariantInit(out);
    return obj.Frame([&] {
        if (!has(field)) {
            out->vt = com::VT_NULL;
            return;
        }
        value();
    });
}

// The whole number v as a Currency (count v × 10,000).
inline com::CY KvWholeToCy(std::int64_t v)
{
    constexpr std::int64_t limit = 922337203685477;
    if (v > limit || v < -limit)
        throw EInvalidCurrency();
    return com::CY{v * 10000};
}

} // namespace kvcom
