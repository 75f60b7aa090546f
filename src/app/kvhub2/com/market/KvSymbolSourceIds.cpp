/*
 * Turns a caller's variant into engine source numbers: it unwraps nested variant references,
 * refuses a base type other than VT_I4, then reads the array or the single value. Both ways end in
 * the same conversion, and an exception discards what was collected so far.
 */
#include "app/kvhub2/com/market/KvSymbolSourceIds.h"

#include <cstdint>
#include <string>

#include "app/kvhub2/com/types/TypesUnit.h"
#include "platform/com/SafeArray.h"

namespace kvcom {

using namespace ulmar;

std::vector<std::uint8_t> KvSymbolSourceIdsOf(const com::VARIANT& given)
{
    const com::VARIANT* v = &given;
    while (v->vt == (com::VT_BYREF | com::VT_VARIANT))
        v = v->pvarVal;
    // The mask strips the array and by-reference flags: 0x6003, a by-reference array of VT_I4,
    // gives 3 and passes, while a string gives 8 and is refused.
    const int type = v->vt & com::VT_TYPEMASK;
    if (type != com::VT_I4)
        throw KvException("Invalid SourceIds VarType: " + std::to_string(type) + ".  Expecting VarType: 3");
    auto convert = [](std::int32_t value, const char* text) {
        TSymbolSourceId source{};
        if (!TryKvOleEnumToSymbolSourceId(value, source))
            throw KvException(text + std::to_string(value));
        return static_cast<std::uint8_t>(source);
    };
    std::vector<std::uint8_t> out;
    if (v->vt & com::VT_ARRAY) {
        // A null array pointer counts as 0 dimensions, so it fails the next test before rgsabound
        // is read.
        com::SAFEARRAY* array = (v->vt & com::VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
        const com::UINT dims = array ? com::SafeArrayGetDim(array) : 0;
        if (dims != 1)
            throw KvException("Invalid SourceIds Dim Count: " + std::to_string(dims) + ".  Expecting DimCount: 1");
        // The length is the array's element count: an upper bound computed
        // from the lower bound would wrap round at the ends of the 32-bit range
        // and make an empty array look long (or a long one empty).
        const com::SAFEARRAYBOUND& bound = array->rgsabound[0];
        const std::int64_t length = bound.cElements;
        if (length <= 0)
            throw KvException("Invalid SourceIds Array Length: " + std::to_string(length) + ".  Expecting Length > 0");
        const std::int64_t low = bound.lLbound;
        // In 64 bits this sum cannot wrap: low 2147483647 with 1 element passes, with 2 elements
        // high is 2147483648 and is refused.
        const std::int64_t high = low + length - 1;
        if (high > INT32_MAX)
            throw KvException("Invalid SourceIds Array Upper Bound: " + std::to_string(high) +
                              ".  Expecting Upper Bound <= " + std::to_string(INT32_MAX));
        // The counter is 64-bit so that stepping past a high of INT32_MAX still ends the loop.
        for (std::int64_t i = low; i <= high; ++i) {
            const com::LONG at = static_cast<com::LONG>(i);
            std::int32_t value = 0;
            const com::HRESULT hr = com::SafeArrayGetElement(array, &at, &value);
            if (com::FAILED(hr))
                throw EOleSysError(hr);
            out.push_back(convert(value, "Invalid kvSymbolSourceId in SourceIds array: "));
        }
        return out;
    }
    // A null reference reads as 0, which must then convert like a given 0.
    const std::int32_t value = (v->vt & com::VT_BYREF) ? (v->plVal ? *v->plVal : 0) : v->lVal;
    out.push_back(convert(value, "Invalid SourceIds kvSymbolSourceId: "));
    return out;
}

} // namespace kvcom
