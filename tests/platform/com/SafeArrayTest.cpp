/*
 * Checks the SAFEARRAY functions through their public calls, with a few looks at the descriptor's
 * own fields. Arrays are built, filled through index vectors, read back and destroyed, and result
 * codes are compared along the way. The later tests turn to ownership: strings, variants and
 * interface pointers must be copied or counted on the way in and out, and given up on replacement
 * or destruction. Each test creates its own arrays and must drop every lock before
 * SafeArrayDestroy can succeed.
 */
#include <gtest/gtest.h>

#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"

using namespace com;

namespace {

// 3 x 2 of I4: first dimension 1..3, second -1..0.
SAFEARRAY* grid()
{
    // Each bound is {element count, lower bound}, so {3, 1} spans 1..3 and {2, -1} spans -1..0.
    SAFEARRAYBOUND bounds[] = {{3, 1}, {2, -1}};
    return SafeArrayCreate(VT_I4, 2, bounds);
}

TEST(SafeArray, BoundsAndDimensions)
{
    SAFEARRAY* a = grid();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(a), 4u);
    LONG lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), S_OK);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 0);
    // The public calls number dimensions from 1 in creation order, but the descriptor keeps them
    // reversed, so rgsabound[0] describes dimension 2.
    EXPECT_EQ(a->rgsabound[0].lLbound, -1) << "stored last dimension first";
    // Dimension numbers run from 1 to the dimension count, so 0 and 3 lie just outside a
    // two-dimensional array.
    for (UINT bad : {0u, 3u}) {
        EXPECT_EQ(SafeArrayGetLBound(a, bad, &lo), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetUBound(a, bad, &hi), DISP_E_BADINDEX);
    }
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, FirstDimensionVariesFastestAndIndicesAreChecked)
{
    SAFEARRAY* a = grid();
    for (LONG j = -1; j <= 0; ++j)
        for (LONG i = 1; i <= 3; ++i) {
            LONG at[] = {i, j};
            // Encodes both indices in the value, so a misplaced cell shows where it came from: i =
            // 2, j = -1 gives 19.
            LONG value = i * 10 + j;
            ASSERT_EQ(SafeArrayPutElement(a, at, &value), S_OK);
        }
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    const LONG* cells = static_cast<const LONG*>(data);
    // The first index moves fastest: 9, 19, 29 are i = 1..3 at j = -1, then 10, 20, 30 at j = 0.
    const LONG expected[] = {9, 19, 29, 10, 20, 30};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(cells[k], expected[k]) << k;
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);

    // Goes one step past each bound of each dimension, then to the extremes. INT32_MIN minus the
    // lower bound 1 does not fit a signed 32-bit value, so a plain signed subtraction could not
    // check it.
    const LONG bad[][2] = {{0, -1}, {4, -1}, {1, -2}, {1, 1}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const auto& at : bad) {
        LONG value = 0;
        EXPECT_EQ(SafeArrayGetElement(a, at, &value), DISP_E_BADINDEX) << at[0] << "," << at[1];
        EXPECT_EQ(SafeArrayPutElement(a, at, &value), DISP_E_BADINDEX) << at[0] << "," << at[1];
    }
    LONG at[] = {3, 0};
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(a, at, &value), S_OK);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

// Lock and AccessData share one counter, and Unlock and UnaccessData each take one off. The count
// runs 0, 1, 2, 1, 0; destroying is refused at 2 and at 1, and unlocking at 0 is an error.
TEST(SafeArray, LockCount)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 4);
    EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
    ASSERT_EQ(SafeArrayLock(a), S_OK);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    EXPECT_EQ(a->cLocks, 2u);
    // A refused destroy must leave the array intact, because the following calls go on using it.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(a), S_OK);
    EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, RefusesWhatItCannotHold)
{
    SAFEARRAYBOUND one{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_R8, 1, &one), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4 | VT_ARRAY, 1, &one), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &one), nullptr);
    // Three dimensions of 0xFFFFFFFF elements multiply to nearly 2^96, beyond 64 bits, so the size
    // must be checked for overflow before anything is allocated.
    SAFEARRAYBOUND huge[] = {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
    // Zero elements is a valid array, unlike zero dimensions. With lower bound 5 the upper bound
    // is 4, so even index 5 is out of range.
    SAFEARRAY* empty = SafeArrayCreateVector(VT_I1, 5, 0);
    ASSERT_NE(empty, nullptr);
    LONG lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(empty, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
    EXPECT_EQ(hi, lo - 1);
    char value = 0;
    LONG at = 5;
    EXPECT_EQ(SafeArrayGetElement(empty, &at, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

TEST(SafeArray, OwnedElementsAreCopiedInAndOut)
{
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG at = 0;
    BSTR first = SysAllocString(u"one");
    // For VT_BSTR the string itself is passed, not its address, whereas SafeArrayGetElement takes
    // the address of a BSTR to fill in.
    ASSERT_EQ(SafeArrayPutElement(texts, &at, first), S_OK);
    SysFreeString(first); // the array holds its own copy
    BSTR second = SysAllocString(u"two");
    ASSERT_EQ(SafeArrayPutElement(texts, &at, second), S_OK) << "replaces and frees";
    SysFreeString(second);
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(texts, &at, &got), S_OK);
    EXPECT_EQ(bstrView(got), u"two");
    // What GetElement hands out is a fresh copy that the caller must free.
    SysFreeString(got);
    at = 1;
    ASSERT_EQ(SafeArrayGetElement(texts, &at, &got), S_OK);
    EXPECT_EQ(got, nullptr) << "starts empty";
    EXPECT_EQ(SafeArrayDestroy(texts), S_OK);

    SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 1, 1);
    VARIANT v{};
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"held");
    at = 1;
    ASSERT_EQ(SafeArrayPutElement(values, &at, &v), S_OK);
    // Clearing v before reading back proves that the array does not share the string with the
    // variant that was put in.
    VariantClear(&v);
    ASSERT_EQ(SafeArrayGetElement(values, &at, &v), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(bstrView(v.bstrVal), u"held");
    VariantClear(&v);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(values, &copy), S_OK);
    // The source goes first, so the text read below can only come from strings the copy owns.
    EXPECT_EQ(SafeArrayDestroy(values), S_OK);
    ASSERT_EQ(SafeArrayGetElement(copy, &at, &v), S_OK);
    EXPECT_EQ(bstrView(v.bstrVal), u"held");
    VariantClear(&v);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

struct Counted final : IDispatch {
    // Starts at 1 for the test's own hold. Release only counts and never deletes, since the object
    // lives on the stack.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// Follows the count: putting gives 2, getting 3, releasing the result 2, and overwriting the slot
// with null 1. Putting again makes it 2, and destroying the array brings it back to 1.
TEST(SafeArray, InterfacesAreCounted)
{
    Counted object;
    SAFEARRAY* a = SafeArrayCreateVector(VT_DISPATCH, 0, 1);
    LONG at = 0;
    ASSERT_EQ(SafeArrayPutElement(a, &at, static_cast<IDispatch*>(&object)), S_OK);
    EXPECT_EQ(object.refs, 2u);
    IDispatch* got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(a, &at, &got), S_OK);
    EXPECT_EQ(object.refs, 3u);
    got->Release();
    ASSERT_EQ(SafeArrayPutElement(a, &at, nullptr), S_OK);
    EXPECT_EQ(object.refs, 1u);
    ASSERT_EQ(SafeArrayPutElement(a, &at, static_cast<IDispatch*>(&object)), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    EXPECT_EQ(object.refs, 1u);
}

} // namespace
