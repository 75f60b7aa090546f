// Windows-1252 vectors pinned from python3's codecs by data/make-vectors.py.
#include <gtest/gtest.h>

#include "platform/com/AnsiText.h"
#include "tests/platform/com/Vectors.h"

using namespace com;

namespace {

TEST(AnsiText, DefaultPageMatchesPythonCodecs)
{
    EXPECT_EQ(GetACP(), CP_WINDOWS_1252);
    auto rows = test::readVectors("cp1252-vectors.txt");
    // As many rows as a byte has values.
    ASSERT_EQ(rows.size(), 256u);
    for (const auto& r : rows) {
        int byte = std::stoi(r[0]);
        // Negative for a byte the page leaves undefined. Such a byte widens to '?', which no
        // longer tells which byte it was, so the way back is not checked.
        int code = std::stoi(r[1]);
        int upper = std::stoi(r[2]);
        std::string narrow(1, static_cast<char>(byte));
        std::u16string wide = ansiToWide(narrow);
        ASSERT_EQ(wide.size(), 1u);
        BSTR direct = ansiToBstr(narrow);
        EXPECT_EQ(bstrView(direct), wide) << "byte " << byte;
        SysFreeString(direct);
        if (code < 0) {
            EXPECT_EQ(wide[0], u'?') << "undefined byte " << byte;
        } else {
            EXPECT_EQ(int(wide[0]), code) << "byte " << byte;
            EXPECT_EQ(wideToAnsi(wide), narrow) << "byte " << byte;
        }
        EXPECT_EQ(ansiUpper(narrow), std::string(1, static_cast<char>(upper))) << "byte " << byte;
    }
}

// Counted by character and not by UTF-16 unit: U+1F600 takes two units and gives one '?', and a
// surrogate without its partner gives one too.
TEST(AnsiText, UnmappableCharactersBecomeOneQuestionMarkEach)
{
    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    // "\x80" and "5" are separate literals because a hex escape swallows all hex digits that
    // follow it.
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u20AC5",
         "\x80"
         "5"},
        {u"\u0100x", "?x"},
        {u"a\U0001F600b", "a?b"},
        {u"\xD800", "?"},
        {u"\xDC00z", "?z"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wideToAnsi(c.wide), c.narrow);
}

TEST(AnsiText, PageIsOneSettingAndOnlySingleBytePagesAreTaken)
{
    EXPECT_FALSE(setAnsiCodePage(99999));
    EXPECT_FALSE(setAnsiCodePage(932)) << "multi-byte";
    // The refused calls must leave the page as it was.
    EXPECT_EQ(GetACP(), CP_WINDOWS_1252);
    ASSERT_TRUE(setAnsiCodePage(1251));
    EXPECT_EQ(GetACP(), 1251u);
    EXPECT_EQ(ansiToWide("\xC0"), u"\u0410");
    BSTR direct = ansiToBstr(std::string("\xC0\0a", 3));
    EXPECT_EQ(bstrView(direct), std::u16string_view(u"\u0410\0a", 3)) << "the page's text, NULs kept";
    SysFreeString(direct);
    EXPECT_EQ(ansiUpper("\xE0"), "\xC0") << "upper-casing follows the page";
    // Page 1251 uses byte 0xC0 for U+0410 and has no place for U+00C0.
    EXPECT_EQ(wideToAnsi(u"\u00C0"), "?");
    // The setting outlives this test, so it is put back for those that run later in the same
    // process.
    ASSERT_TRUE(setAnsiCodePage(CP_WINDOWS_1252));
    EXPECT_EQ(wideToAnsi(u"\u00C0"), "\xC0");
}

} // namespace
