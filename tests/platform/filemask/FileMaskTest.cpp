/*
 * Checks wildcard matching through both entry points, the one-shot MatchesMask and a TFileMask
 * built once and asked repeatedly. A table pairs masks with texts and expected answers, and
 * further tests cover malformed masks and long texts.
 */
#include "platform/filemask/FileMask.h"

#include <gtest/gtest.h>

namespace {

struct TCase {
    const char16_t* Mask;
    const char16_t* Text;
    bool Match;
};

std::string Narrow(const char16_t* s)
{
    std::string out;
    for (; *s != 0; ++s)
        out += *s < 0x80 ? static_cast<char>(*s) : '#';
    return out;
}

TEST(FileMask, StarQuestionMarkSetsAndNegatedSets)
{
    const TCase cases[] = {
        {u"", u"", true},
        {u"", u"a", false},
        {u"*", u"", true},
        {u"*", u"anything", true},
        {u"al*", u"alice", true},
        {u"al*", u"ALBERT", true},
        {u"al*", u"bob", false},
        {u"*ce", u"alice", true},
        {u"*ce", u"alicex", false},
        {u"a*e*e", u"abeceedee", true},
        {u"a**b", u"ab", true},
        {u"?", u"", false},
        {u"?", u"x", true},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"a?c", u"abbc", false},
        {u"[abc]x", u"Bx", true},
        {u"[abc]x", u"dx", false},
        {u"[a-c]*", u"carol", true},
        {u"[a-c]*", u"dave", false},
        {u"[c-a]*", u"bob", true},
        {u"[!a-c]*", u"dave", true},
        {u"[!a-c]*", u"bob", false},
        {u"[]]", u"]", true},
        {u"[!]]", u"x", true},
        {u"[a-]", u"-", true},
        {u"1[0-9][0-9]", u"142", true},
        {u"1[0-9][0-9]", u"14", false},
        {u"*[0-9]", u"user7", true},
        {u"\u00e9*", u"\u00c9cole", true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(filemask::MatchesMask(c.Text, c.Mask), c.Match)
            << "mask " << Narrow(c.Mask) << " text " << Narrow(c.Text);
    }
}

TEST(FileMask, AnUnclosedSetIsInvalidAndMatchesNothing)
{
    for (const char16_t* mask : {u"[abc", u"a[!", u"x[a-"}) {
        filemask::TFileMask m(mask);
        EXPECT_FALSE(m.Valid()) << Narrow(mask);
        EXPECT_FALSE(m.Matches(u"abc")) << Narrow(mask);
        EXPECT_FALSE(m.Matches(u"")) << Narrow(mask);
    }
    EXPECT_TRUE(filemask::TFileMask(u"[a]").Valid());
}

TEST(FileMask, AStarBacksUpFarEnoughOnLongTexts)
{
    // The first star has to give the second room to reach the final b. In the failing case, trying
    // each pair of star positions would cost about 5000 * 5000 / 2, or 12.5 million attempts.
    std::u16string text(5000, u'a');
    text += u'b';
    EXPECT_TRUE(filemask::MatchesMask(text, u"*a*b"));
    EXPECT_FALSE(filemask::MatchesMask(text, u"*a*c"));
}

} // namespace
