/*
 * Checks the memory layout of a BSTR, how a null one reads, and where copies end, with prefix()
 * reading the stored length straight from memory so that it is tested apart from the functions
 * that report it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/Bstr.h"

using namespace com;

namespace {

// The four bytes before the text hold its length in bytes without the final NUL: "hello" gives 10.
std::uint32_t prefix(BSTR b)
{
    std::uint32_t p;
    std::memcpy(&p, reinterpret_cast<char*>(b) - 4, 4);
    return p;
}

TEST(Bstr, LayoutIsPrefixTextAndNul)
{
    struct Case {
        std::u16string text;
    };
    const Case cases[] = {{u""}, {u"a"}, {u"hello"}, {std::u16string(u"a\0b", 3)}, {u"\u20AC\U0001F600"}};
    for (const Case& c : cases) {
        BSTR b = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
        ASSERT_NE(b, nullptr);
        // Lengths count UTF-16 units: the last case has 3, as U+1F600 takes two.
        EXPECT_EQ(SysStringLen(b), c.text.size());
        EXPECT_EQ(SysStringByteLen(b), c.text.size() * 2);
        EXPECT_EQ(prefix(b), c.text.size() * 2);
        EXPECT_EQ(b[c.text.size()], u'\0');
        EXPECT_EQ(bstrView(b), c.text);
        SysFreeString(b);
    }
}

TEST(Bstr, NullReadsAsEmpty)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(bstrView(nullptr), u"");
    SysFreeString(nullptr);
}

TEST(Bstr, CopiesStopAtNulOrTakeTheGivenLength)
{
    BSTR whole = SysAllocString(u"ab\0cd");
    EXPECT_EQ(bstrView(whole), u"ab");
    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(bstrView(zeroed), std::u16string(3, u'\0'));
    // Must be refused before copying starts, since the source holds a single character.
    EXPECT_EQ(SysAllocStringLen(u"x", 0x7FFFFFFF), nullptr) << "byte length beyond the prefix";
    SysFreeString(whole);
    SysFreeString(zeroed);
}

} // namespace
