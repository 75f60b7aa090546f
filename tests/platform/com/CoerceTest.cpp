/*
 * Checks VariantChangeType with a table of conversions, and then with in-place calls, references
 * and objects. A V describes a value in plain C++ types; make() turns it into a VARIANT, and
 * expectValue() compares a result with another V. Text made this way is a BSTR owned by its
 * VARIANT, so the tests clear it unless a conversion has already replaced it. Failures matter as
 * much as results: besides the error code, the table and the in-place test check that the
 * destination is left unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/Dispatch.h"

using namespace com;

namespace {

// A value of a case: the tag and whichever field it uses.
struct V {
    VARTYPE vt;
    // A CY counts ten-thousandths: 12345 is 1.2345, and 15000 is 1.5.
    std::int64_t i = 0;    // integers, BOOL, ERROR, CY (scaled)
    // A DATE counts days from 1899-12-30, and its fraction is the time of day counted forward even
    // for negative days: -1.25 is 1899-12-29 at 06:00, a quarter into day -1.
    double d = 0;          // R4, R8, DATE
    std::u16string s = {}; // BSTR
};

V I(VARTYPE vt, std::int64_t i) { return {vt, i}; }
V R(VARTYPE vt, double d) { return {vt, 0, d}; }
V S(std::u16string s) { return {VT_BSTR, 0, 0, std::move(s)}; }

// Tags without a case below, such as VT_EMPTY, VT_NULL and the invalid 0x7F, keep the tag and get
// no payload. That is how the table feeds in a source tag that does not exist.
VARIANT make(const V& v)
{
    VARIANT out{};
    VariantInit(&out);
    out.vt = v.vt;
    switch (v.vt) {
        case VT_I1: out.cVal = static_cast<char>(v.i); break;
        case VT_UI1: out.bVal = static_cast<std::uint8_t>(v.i); break;
        case VT_I2: out.iVal = static_cast<std::int16_t>(v.i); break;
        case VT_I4: out.lVal = static_cast<LONG>(v.i); break;
        case VT_I8: out.llVal = v.i; break;
        case VT_BOOL: out.boolVal = static_cast<VARIANT_BOOL>(v.i); break;
        // 0x80020004 is a positive number in the 64-bit field, and the cast turns it into the
        // negative SCODE with the same bits.
        case VT_ERROR: out.scode = static_cast<SCODE>(v.i); break;
        case VT_CY: out.cyVal.int64 = v.i; break;
        // 0.1 becomes the nearest float here, and the table still wants "0.1" as its text, not the
        // longer digits that float shows as a double.
        case VT_R4: out.fltVal = static_cast<float>(v.d); break;
        case VT_R8: out.dblVal = v.d; break;
        case VT_DATE: out.date = v.d; break;
        // Allocates, so the caller has to clear the VARIANT.
        case VT_BSTR: out.bstrVal = bstrFrom(v.s); break;
        default: break;
    }
    return out;
}

void expectValue(const VARIANT& got, const V& want, const std::string& where)
{
    // A fatal failure leaves this helper but not its caller. It keeps the switch from reading a
    // union member that does not belong to the actual tag.
    ASSERT_EQ(got.vt, want.vt) << where;
    switch (want.vt) {
        // Plain char is unsigned on some platforms, where -128 would otherwise read as 128.
        case VT_I1: EXPECT_EQ(static_cast<signed char>(got.cVal), want.i) << where; break;
        case VT_UI1: EXPECT_EQ(got.bVal, want.i) << where; break;
        case VT_I2: EXPECT_EQ(got.iVal, want.i) << where; break;
        case VT_I4: EXPECT_EQ(got.lVal, want.i) << where; break;
        case VT_I8: EXPECT_EQ(got.llVal, want.i) << where; break;
        case VT_BOOL: EXPECT_EQ(got.boolVal, want.i) << where; break;
        case VT_CY: EXPECT_EQ(got.cyVal.int64, want.i) << where; break;
        // Narrowed in the same way as in make(), since 0.1 as a float and 0.1 as a double do not
        // compare equal.
        case VT_R4: EXPECT_EQ(got.fltVal, static_cast<float>(want.d)) << where; break;
        case VT_R8: EXPECT_EQ(got.dblVal, want.d) << where; break;
        case VT_DATE: EXPECT_EQ(got.date, want.d) << where; break;
        case VT_BSTR: EXPECT_EQ(std::u16string(bstrView(got.bstrVal)), want.s) << where; break;
        default: break;
    }
}

struct Case {
    V from;
    // An unknown tag such as 99, or VT_VARIANT without VT_BYREF, has to give DISP_E_BADVARTYPE. A
    // real tag that has no conversion, such as VT_ERROR, gives DISP_E_TYPEMISMATCH.
    VARTYPE to = VT_EMPTY;
    HRESULT hr = S_OK;
    // Compared only when the conversion succeeds; rows that expect an error leave it as {}.
    V want;
    USHORT flags = 0;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ties go to the even neighbour: 255.5 becomes 256 and overflows VT_UI1, while 255.4 fits.
// Currency text rounds by the same rule in units of 0.0001: "0.00005" is half a unit and gives 0,
// "0.00015" is 1.5 units and gives 2, and "0.000051" is past the half and gives 1. BOOL -1 becomes
// 255 as VT_UI1, although VT_I4 -1 overflows there. A date out of range is DISP_E_OVERFLOW when it
// comes as a number and DISP_E_TYPEMISMATCH when it comes as text.
const Case kCases[] = {
    // integer ranges
    {I(VT_I4, 255), VT_UI1, S_OK, I(VT_UI1, 255)},
    {I(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, {}},
    {I(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, {}},
    {I(VT_I2, -128), VT_I1, S_OK, I(VT_I1, -128)},
    {I(VT_I2, -129), VT_I1, DISP_E_OVERFLOW, {}},
    {I(VT_I4, 40000), VT_I2, DISP_E_OVERFLOW, {}},
    {I(VT_I8, 2147483648LL), VT_I4, DISP_E_OVERFLOW, {}},
    {I(VT_I8, INT64_MIN), VT_R8, S_OK, R(VT_R8, -9223372036854775808.0)},
    // reals to integers: halves to even, NaN and range overflow
    {R(VT_R8, 2.5), VT_I4, S_OK, I(VT_I4, 2)},
    {R(VT_R8, 3.5), VT_I4, S_OK, I(VT_I4, 4)},
    {R(VT_R8, -2.5), VT_I2, S_OK, I(VT_I2, -2)},
    {R(VT_R8, 255.4), VT_UI1, S_OK, I(VT_UI1, 255)},
    {R(VT_R8, 255.5), VT_UI1, DISP_E_OVERFLOW, {}},
    {R(VT_R8, 1e10), VT_I4, DISP_E_OVERFLOW, {}},
    {R(VT_R8, kNaN), VT_I4, DISP_E_OVERFLOW, {}},
    {R(VT_R8, 9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, {}},
    {R(VT_R8, 1e39), VT_R4, DISP_E_OVERFLOW, {}},
    // currency
    {I(VT_CY, 15000), VT_I4, S_OK, I(VT_I4, 2)},
    {I(VT_CY, 25000), VT_I4, S_OK, I(VT_I4, 2)},
    {I(VT_CY, -15000), VT_I4, S_OK, I(VT_I4, -2)},
    {I(VT_CY, 12345), VT_BSTR, S_OK, S(u"1.2345")},
    {I(VT_CY, -5000), VT_BSTR, S_OK, S(u"-0.5")},
    {I(VT_CY, INT64_MIN), VT_BSTR, S_OK, S(u"-922337203685477.5808")},
    {R(VT_R8, 1.23456), VT_CY, S_OK, I(VT_CY, 12346)},
    {I(VT_I8, INT64_MAX / 10000 + 1), VT_CY, DISP_E_OVERFLOW, {}},
    {R(VT_R8, 1e15), VT_CY, DISP_E_OVERFLOW, {}},
    // BOOL is -1 or 0
    {I(VT_BOOL, -1), VT_I4, S_OK, I(VT_I4, -1)},
    {I(VT_BOOL, -1), VT_UI1, S_OK, I(VT_UI1, 255)},
    {I(VT_BOOL, -1), VT_BSTR, S_OK, S(u"-1")},
    {I(VT_BOOL, -1), VT_BSTR, S_OK, S(u"True"), VARIANT_ALPHABOOL},
    {I(VT_BOOL, 0), VT_BSTR, S_OK, S(u"False"), VARIANT_ALPHABOOL},
    {I(VT_I4, 7), VT_BOOL, S_OK, I(VT_BOOL, -1)},
    {R(VT_R8, 0.1), VT_BOOL, S_OK, I(VT_BOOL, -1)},
    {I(VT_I4, 0), VT_BOOL, S_OK, I(VT_BOOL, 0)},
    // text to numbers
    {S(u"  42 "), VT_I4, S_OK, I(VT_I4, 42)},
    {S(u"+42"), VT_I4, S_OK, I(VT_I4, 42)},
    {S(u"-128"), VT_I1, S_OK, I(VT_I1, -128)},
    {S(u"-129"), VT_I1, DISP_E_OVERFLOW, {}},
    {S(u"9223372036854775807"), VT_I8, S_OK, I(VT_I8, INT64_MAX)},
    {S(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, {}},
    {S(u"1.5e3"), VT_I4, S_OK, I(VT_I4, 1500)},
    {S(u"2.5"), VT_I4, S_OK, I(VT_I4, 2)},
    {S(u".5"), VT_R8, S_OK, R(VT_R8, 0.5)},
    {S(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
    {S(u"1e-400"), VT_R8, S_OK, R(VT_R8, 0.0)},
    {S(u"3.4e39"), VT_R4, DISP_E_OVERFLOW, {}},
    {S(u"1.23456"), VT_CY, S_OK, I(VT_CY, 12346)},
    {S(u"0.00005"), VT_CY, S_OK, I(VT_CY, 0)},
    {S(u"0.00015"), VT_CY, S_OK, I(VT_CY, 2)},
    {S(u"0.000051"), VT_CY, S_OK, I(VT_CY, 1)},
    {S(u"-922337203685477.5808"), VT_CY, S_OK, I(VT_CY, INT64_MIN)},
    {S(u"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, {}},
    {S(u"123456789012.3457"), VT_CY, S_OK, I(VT_CY, 1234567890123457)},
    {S(u"1.5E3"), VT_CY, S_OK, I(VT_CY, 15000000)},
    {S(u"1E-400"), VT_R8, S_OK, R(VT_R8, 0.0)},
    {S(u"true"), VT_BOOL, S_OK, I(VT_BOOL, -1)},
    {S(u"FALSE"), VT_BOOL, S_OK, I(VT_BOOL, 0)},
    {S(u"2"), VT_BOOL, S_OK, I(VT_BOOL, -1)},
    {S(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {S(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {S(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {S(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {S(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {S(u"."), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {S(u"nan"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {S(u"\u0661"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {S(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    // numbers to text
    {R(VT_R8, 0.1), VT_BSTR, S_OK, S(u"0.1")},
    {R(VT_R8, 1.0 / 3), VT_BSTR, S_OK, S(u"0.333333333333333")},
    {R(VT_R4, 0.1), VT_BSTR, S_OK, S(u"0.1")},
    {R(VT_R8, 1e20), VT_BSTR, S_OK, S(u"1E+20")},
    {R(VT_R8, -2.5), VT_BSTR, S_OK, S(u"-2.5")},
    {I(VT_I8, INT64_MIN), VT_BSTR, S_OK, S(u"-9223372036854775808")},
    {I(VT_UI1, 200), VT_BSTR, S_OK, S(u"200")},
    {I(VT_I1, -5), VT_BSTR, S_OK, S(u"-5")},
    // DATE and text, DATE range
    {R(VT_DATE, 36526.5), VT_BSTR, S_OK, S(u"2000-01-01 12:00:00")},
    {R(VT_DATE, 36526), VT_BSTR, S_OK, S(u"2000-01-01")},
    {R(VT_DATE, 0.25), VT_BSTR, S_OK, S(u"06:00:00")},
    {R(VT_DATE, -1.25), VT_BSTR, S_OK, S(u"1899-12-29 06:00:00")},
    {S(u"2000-01-01 12:00:00"), VT_DATE, S_OK, R(VT_DATE, 36526.5)},
    {S(u"1899-12-29 06:00"), VT_DATE, S_OK, R(VT_DATE, -1.25)},
    {S(u"06:00"), VT_DATE, S_OK, R(VT_DATE, 0.25)},
    {S(u"0100-01-01"), VT_DATE, S_OK, R(VT_DATE, -657434)},
    {S(u"2000-02-30"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {S(u"2000-01-01 24:00"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {S(u"0099-12-31"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {S(u"2000-01-01T12:00"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {S(u"36526.5"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {I(VT_I4, 36526), VT_DATE, S_OK, R(VT_DATE, 36526)},
    {R(VT_R8, 3e6), VT_DATE, DISP_E_OVERFLOW, {}},
    {R(VT_R8, -700000), VT_DATE, DISP_E_OVERFLOW, {}},
    {R(VT_DATE, 36526.75), VT_R8, S_OK, R(VT_R8, 36526.75)},
    // empty, null, error, tags
    {{VT_EMPTY}, VT_I4, S_OK, I(VT_I4, 0)},
    {{VT_EMPTY}, VT_BSTR, S_OK, S(u"")},
    {{VT_EMPTY}, VT_DATE, S_OK, R(VT_DATE, 0)},
    {{VT_NULL}, VT_I4, DISP_E_TYPEMISMATCH, {}},
    {{VT_NULL}, VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    {{VT_NULL}, VT_EMPTY, S_OK, {VT_EMPTY}},
    {I(VT_I4, 5), VT_NULL, DISP_E_TYPEMISMATCH, {}},
    {I(VT_ERROR, 0x80020004), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {I(VT_I4, 5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
    {I(VT_I4, 5), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
    {I(VT_I4, 5), VT_I4 | VT_ARRAY, DISP_E_TYPEMISMATCH, {}},
    {{0x7F}, VT_I4, DISP_E_BADVARTYPE, {}},
    {I(VT_I4, 5), 99, DISP_E_BADVARTYPE, {}},
    {I(VT_I4, 5), VT_VARIANT, DISP_E_BADVARTYPE, {}},
};

TEST(Coerce, Table)
{
    for (const Case& c : kCases) {
        VARIANT src = make(c.from);
        VARIANT dest{};
        VariantInit(&dest);
        // Rows have no names, so a failure is identified by its values; text appears by its length
        // only.
        std::string where = "from vt " + std::to_string(c.from.vt) + " i=" + std::to_string(c.from.i) +
                            " d=" + std::to_string(c.from.d) + " s.size=" + std::to_string(c.from.s.size()) +
                            " to vt " + std::to_string(c.to);
        HRESULT hr = VariantChangeType(&dest, &src, c.flags, c.to);
        EXPECT_EQ(hr, c.hr) << where;
        // The value is looked at only after the expected code. Otherwise dest must still be the
        // VT_EMPTY it started as.
        if (SUCCEEDED(hr) && hr == c.hr)
            expectValue(dest, c.want, where);
        else
            EXPECT_EQ(dest.vt, VT_EMPTY) << where;
        VariantClear(&dest);
        // The source with the invalid tag 0x7F owns nothing, so skipping it leaks nothing.
        if (src.vt != 0x7F)
            VariantClear(&src);
    }
}

TEST(Coerce, InPlaceFreesTheOldTextAndFailureLeavesTheValue)
{
    VARIANT v = make(S(u"17"));
    // Source and destination are one VARIANT, so the text has to be read before its BSTR is freed.
    // Afterwards v is a plain integer and needs no clearing.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    expectValue(v, I(VT_I4, 17), "in place");
    VARIANT text = make(S(u"x"));
    VARIANT dest = make(S(u"kept"));
    // dest already owns a BSTR here, which a failed conversion may neither free nor replace.
    EXPECT_EQ(VariantChangeType(&dest, &text, 0, VT_I4), DISP_E_TYPEMISMATCH);
    expectValue(dest, S(u"kept"), "unchanged on failure");
    VariantClear(&dest);
    VariantClear(&text);
}

TEST(Coerce, ReadsThroughReferences)
{
    LONG n = 300;
    VARIANT ref{};
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    // Only points at the local n and owns nothing, so ref is never cleared.
    ref.plVal = &n;
    VARIANT out{};
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    expectValue(out, S(u"300"), "byref I4");
    VariantClear(&out);
    // The range check applies to the value behind the pointer: 300 does not fit into a byte.
    EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_UI1), DISP_E_OVERFLOW);

    VARIANT inner = make(S(u"2.5"));
    VARIANT vref{};
    VariantInit(&vref);
    // Followed to the inner VARIANT, whose own tag then decides the conversion: its text "2.5" is
    // parsed as a number.
    vref.vt = VT_VARIANT | VT_BYREF;
    vref.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(&out, &vref, 0, VT_R8), S_OK);
    expectValue(out, R(VT_R8, 2.5), "byref variant");
    // inner owns the text and vref merely points to it, so just this one is cleared.
    VariantClear(&inner);

    ref.plVal = nullptr;
    // A null reference has to come back as an error and must not be followed.
    EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_I4), E_INVALIDARG);
}

// An object whose value property is 7.
struct Valued final : IDispatch {
    // Starts at 1 for the test's own hold on the object.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            // The pointer handed out carries a reference of its own, which the caller has to
            // release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts: the object lives on the test's stack, so nothing is deleted at zero.
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // With names and type information refused, a conversion can reach the value only through the
    // fixed DISPID_VALUE.
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        // Answers just a property read of DISPID_VALUE without arguments, so a conversion that
        // asks in another way fails.
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || params->cArgs != 0)
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_I4;
        result->lVal = 7;
        return S_OK;
    }
};

TEST(Coerce, ObjectsGiveTheirValuePropertyAndKeepTheirCount)
{
    Valued object;
    VARIANT v{};
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    // Stored without AddRef, so v holds no counted reference. Clearing v would take the count one
    // too low.
    v.pdispVal = &object;
    VARIANT out{};
    VariantInit(&out);
    // Takes two steps: the property gives the integer 7, which is then converted to text.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), S_OK);
    expectValue(out, S(u"7"), "value property");
    VariantClear(&out);
    // The flag forbids asking for the value property, which leaves nothing to convert.
    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&object));
    // One reference is the test's and one belongs to out. A reference kept by one of the
    // conversions above would show up here as well.
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&out);
    EXPECT_EQ(object.refs, 1u);
}

} // namespace
