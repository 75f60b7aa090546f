// Any SourceIds value handed to the symbols object: byte 0 picks its form
// (low three bits) and whether the elements are drawn near the valid source
// numbers (bit 3), bytes 1-4 give the array's lower bound, the rest the
// numbers. The value converts to exactly the sources of its numbers, read
// within the array's bounds whatever the lower bound; anything else is
// refused with its text, and the array is left unlocked either way.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/kvhub2/com/market/KvSymbolSourceIds.h"
#include "app/kvhub2/com/types/TypesUnit.h"
#include "platform/com/SafeArray.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace com;

namespace {

// Builds a SourceIds value in one of eight forms, works out from the same numbers what the
// conversion must give, and compares that with KvSymbolSourceIdsOf. The expectation is a list of
// sources or one refusal text, and a non-empty text means refusal. The input's low three bits are
// cast to this enumeration, so reordering it changes what stored inputs mean. The VARIANTs only
// borrow the array, which is destroyed once, at the end.
enum Form { Plain, ByRef, Array, ArrayByRef, ArrayInVariant, PlainInVariant, Short, TwoDims };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    // All eight values of the three bits name a form: 0x0A is Array, with numbers near the valid
    // ones.
    const Form form = static_cast<Form>(data[0] & 7);
    const bool nearValid = (data[0] & 8) != 0;
    std::int32_t lower;
    std::memcpy(&lower, data + 1, 4);
    std::vector<std::int32_t> numbers;
    // Each branch moves at itself. The count stops at 64, and one to three bytes left over in the
    // four-byte branch are dropped.
    for (std::size_t at = 5; at < size && numbers.size() < 64;) {
        if (nearValid) {
            // Gives 995 to 1039: a byte of 7 becomes 1002.
            numbers.push_back(995 + data[at] % 45);
            at += 1;
        } else if (at + 4 <= size) {
            std::int32_t n;
            std::memcpy(&n, data + at, 4);
            numbers.push_back(n);
            at += 4;
        } else {
            break;
        }
    }

    const bool isArray = form == Array || form == ArrayByRef || form == ArrayInVariant || form == TwoDims;
    SAFEARRAY* array = nullptr;
    if (isArray) {
        // The second bound counts only for TwoDims. The lower bound may be any 32-bit number, so
        // the upper one can pass INT32_MAX.
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(numbers.size()), lower}, {2, 0}};
        array = SafeArrayCreate(VT_I4, form == TwoDims ? 2 : 1, bounds);
        if (!array)
            wyv::fuzz::fail("array not created");
        // Writes the storage directly, so the lower bound plays no part. With two dimensions there
        // is room for twice as many, and the numbers fill half.
        if (!numbers.empty())
            std::memcpy(array->pvData, numbers.data(), numbers.size() * 4);
    }
    // ByRef points at this variable, so it has to live until the conversion is done.
    std::int32_t single = numbers.empty() ? 0 : numbers.front();
    VARIANT inner{}, outer{};
    switch (form) {
        case Plain:
        case PlainInVariant:
            inner.vt = VT_I4;
            inner.lVal = single;
            break;
        case ByRef:
            inner.vt = VT_BYREF | VT_I4;
            inner.plVal = &single;
            break;
        case Array:
        case ArrayInVariant:
        case TwoDims:
            inner.vt = VT_ARRAY | VT_I4;
            inner.parray = array;
            break;
        case ArrayByRef:
            inner.vt = VT_BYREF | VT_ARRAY | VT_I4;
            inner.pparray = &array;
            break;
        case Short:
            inner.vt = VT_I2;
            // The number may be cut short here, which does not matter: the type alone is refused.
            inner.iVal = static_cast<std::int16_t>(single);
            break;
    }
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    const VARIANT& given = (form == ArrayInVariant || form == PlainInVariant) ? outer : inner;

    // What the value must give: its sources, or the text of its first fault.
    std::vector<std::uint8_t> expected;
    std::string refusal;
    // A scalar form stands for one number, the first, or 0 when there was none.
    const std::vector<std::int32_t> read = isArray ? numbers : std::vector<std::int32_t>{single};
    // The order of these tests decides which fault is reported when a value has several: an empty
    // TwoDims array expects the dimension text, not the length text.
    if (form == Short) {
        refusal = "Invalid SourceIds VarType: 2.  Expecting VarType: 3";
    } else if (form == TwoDims) {
        refusal = "Invalid SourceIds Dim Count: 2.  Expecting DimCount: 1";
    } else if (isArray && numbers.empty()) {
        refusal = "Invalid SourceIds Array Length: 0.  Expecting Length > 0";
    } else if (isArray && std::int64_t{lower} + std::int64_t(numbers.size()) - 1 > INT32_MAX) {
        // Summed in 64 bits so it cannot overflow: two elements from 2147483647 give an upper
        // bound of 2147483648.
        refusal = "Invalid SourceIds Array Upper Bound: " +
                  std::to_string(std::int64_t{lower} + std::int64_t(numbers.size()) - 1) +
                  ".  Expecting Upper Bound <= 2147483647";
    } else {
        for (std::int32_t n : read) {
            ulmar::TSymbolSourceId source{};
            if (!kvcom::TryKvOleEnumToSymbolSourceId(n, source)) {
                refusal = (isArray ? "Invalid kvSymbolSourceId in SourceIds array: "
                                   : "Invalid SourceIds kvSymbolSourceId: ") +
                          std::to_string(n);
                // The first bad number settles the text. Sources gathered before it are ignored,
                // since a refusal is checked first.
                break;
            }
            expected.push_back(static_cast<std::uint8_t>(source));
        }
    }

    try {
        const std::vector<std::uint8_t> got = kvcom::KvSymbolSourceIdsOf(given);
        if (!refusal.empty())
            wyv::fuzz::fail("a faulty value converted");
        if (got != expected)
            wyv::fuzz::fail("sources differ");
    } catch (const kvcom::KvException& e) {
        if (refusal.empty() || e.what() != refusal)
            wyv::fuzz::fail("wrong refusal");
    } catch (...) {
        wyv::fuzz::fail("refused without its text");
    }
    // No VariantClear on inner, which would destroy the borrowed array. Scalar forms have no array
    // and skip this.
    if (array && (array->cLocks != 0 || SafeArrayDestroy(array) != S_OK))
        wyv::fuzz::fail("array left locked");
    return 0;
}
