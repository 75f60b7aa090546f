#include <gtest/gtest.h>

#include "platform/widetext/Utf16.h"

namespace {

TEST(Utf16, WellFormedTextRoundTrips)
{
    // ASCII, two-, three- and four-byte forms (the last one a surrogate pair)
    const std::u16string wide = u"A\u00e9\u20ac\U0001F600z";
    const std::string narrow = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(widetext::toUtf8(wide), narrow);
    EXPECT_EQ(widetext::fromUtf8(narrow), wide);
    EXPECT_EQ(widetext::toUtf8(u""), "");
}

TEST(Utf16, BrokenInputBecomesReplacementCharacters)
{
    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    const Case toNarrow[] = {
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"}, // lone high surrogate
        {std::u16string{char16_t(0xDC00), u'x'},
         "\xEF\xBF\xBD"
         "x"}, // lone low surrogate
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : toNarrow)
        EXPECT_EQ(widetext::toUtf8(c.wide), c.narrow);

    EXPECT_EQ(widetext::fromUtf8("\x80"), u"\uFFFD");       // a continuation byte alone
    EXPECT_EQ(widetext::fromUtf8("a\xE2\x82"), u"a\uFFFD"); // cut short at the end
}

} // namespace
