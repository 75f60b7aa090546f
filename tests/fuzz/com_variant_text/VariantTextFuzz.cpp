// Text coerced to a number or a date: byte 0 chooses the target type, the
// rest is the text as UTF-16LE. Only a value of the target type, an overflow
// or a type mismatch may come back; an exact value (integer, currency, BOOL,
// DATE) written back as text reads back as itself.

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/com/Variant.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace com;

namespace {

constexpr VARTYPE kTargets[] = {VT_I1, VT_UI1, VT_I2, VT_I4, VT_I8, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL};

bool exact(VARTYPE vt) { return vt != VT_R4 && vt != VT_R8; }

bool sameValue(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
        case VT_I1: return a.cVal == b.cVal;
        case VT_UI1: return a.bVal == b.bVal;
        case VT_I2: return a.iVal == b.iVal;
        case VT_I4: return a.lVal == b.lVal;
        case VT_BOOL: return a.boolVal == b.boolVal;
        case VT_DATE: return a.date == b.date;
        default: return a.llVal == b.llVal; // I8, CY
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    VARTYPE target = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    std::u16string text((size - 1) / 2, u'\0');
    std::memcpy(text.data(), data + 1, text.size() * 2);

    VARIANT src{};
    VariantInit(&src);
    src.vt = VT_BSTR;
    src.bstrVal = bstrFrom(text);
    VARIANT out{};
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &src, 0, target);
    if (hr != S_OK && hr != DISP_E_OVERFLOW && hr != DISP_E_TYPEMISMATCH)
        wyv::fuzz::fail("unexpected result code");
    if (hr == S_OK && out.vt != target)
        wyv::fuzz::fail("value of another type");
    if (hr != S_OK && out.vt != VT_EMPTY)
        wyv::fuzz::fail("failure left a value");
    if (hr == S_OK && exact(target)) {
        VARIANT written{};
        VariantInit(&written);
        if (VariantChangeType(&written, &out, 0, VT_BSTR) != S_OK)
            wyv::fuzz::fail("value does not write as text");
        VARIANT back{};
        VariantInit(&back);
        if (VariantChangeType(&back, &written, 0, target) != S_OK || !sameValue(back, out))
            wyv::fuzz::fail("value written as text does not read back");
        VariantClear(&back);
        VariantClear(&written);
    }
    VariantClear(&out);
    VariantClear(&src);
    return 0;
}
