/*
 * Checks what VariantCopy and VariantClear own and give up. Strings and arrays must be duplicated,
 * interface pointers counted, and by-reference values left to whoever holds the target. Failing
 * calls are covered too: a locked array or an unsupported type tag must be reported.
 */
#include <gtest/gtest.h>

#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"

using namespace com;

namespace {

struct Counted final : IUnknown {
    // Counts only; the object sits on the stack, so reaching zero must not delete it.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST(Variant, CopyIsDeepAndClearFreesWhatItOwns)
{
    VARIANT text{};
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"abc");
    VARIANT copy{};
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(bstrView(copy.bstrVal), u"abc");

    Counted object;
    VARIANT unk{};
    VariantInit(&unk);
    unk.vt = VT_UNKNOWN;
    unk.punkVal = &object;
    // The target still holds the "abc" copy, so VariantCopy has to free that before it takes the
    // interface and raises the count to 2.
    ASSERT_EQ(VariantCopy(&copy, &unk), S_OK) << "frees the text it held";
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(copy.vt, VT_EMPTY);

    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG at = 1;
    ASSERT_EQ(SafeArrayPutElement(array, &at, text.bstrVal), S_OK);
    VARIANT holder{};
    VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_BSTR;
    holder.parray = array;
    ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
    // The array must be a new one with its own strings; both holders are cleared below, which
    // would free a shared array twice.
    ASSERT_NE(copy.parray, array);
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &at, &got), S_OK);
    EXPECT_EQ(bstrView(got), u"abc");
    SysFreeString(got);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&holder), S_OK);
    EXPECT_EQ(VariantClear(&text), S_OK);
}

TEST(Variant, ClearRefusesLockedArraysAndUnknownTags)
{
    VARIANT holder{};
    VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_I4;
    holder.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    ASSERT_EQ(SafeArrayLock(holder.parray), S_OK);
    EXPECT_EQ(VariantClear(&holder), DISP_E_ARRAYISLOCKED);
    // The tag must survive the refusal, so that the same variant can be cleared once the array is
    // unlocked.
    EXPECT_EQ(holder.vt, VT_ARRAY | VT_I4) << "left as it was";
    ASSERT_EQ(SafeArrayUnlock(holder.parray), S_OK);
    EXPECT_EQ(VariantClear(&holder), S_OK);

    VARIANT odd{};
    VariantInit(&odd);
    // Covers an unknown number, VT_VARIANT without VT_BYREF, VT_EMPTY with VT_BYREF, and a known
    // type with an extra bit set. Clearing and copying must both refuse.
    for (VARTYPE vt : {VARTYPE(99), VARTYPE(VT_VARIANT), VARTYPE(VT_EMPTY | VT_BYREF), VARTYPE(VT_I4 | 0x8000)}) {
        odd.vt = vt;
        EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE) << vt;
        EXPECT_EQ(VariantCopy(&holder, &odd), DISP_E_BADVARTYPE) << vt;
    }
}

TEST(Variant, ReferencesAreNotOwned)
{
    BSTR text = SysAllocString(u"mine");
    VARIANT ref{};
    VariantInit(&ref);
    ref.vt = VT_BSTR | VT_BYREF;
    ref.pbstrVal = &text;
    VARIANT copy{};
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
    // Only the address is copied, so both variants point at the local variable text. Clearing them
    // leaves the string alone, and it is freed once, by its owner, at the end.
    EXPECT_EQ(copy.pbstrVal, &text);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&ref), S_OK);
    EXPECT_EQ(bstrView(text), u"mine");
    SysFreeString(text);
}

} // namespace
