/*
 * Checks CAddress, a dotted text address, mostly through tables of literal cases: how two
 * addresses match when a component holds a *, which texts count as well formed, and how the parts
 * around the last dots are cut out. The last test turns to the hash, for its spread over similar
 * codes and for agreement between equal texts. The tests share no state.
 */
#include "sys/message/Address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

using namespace wyv;

namespace {

struct MatchCase {
    const char* a;
    const char* b;
    bool matches;
};

TEST(Address, WildcardMatchingIsWholeComponentAndSymmetric)
{
    // Both sides need the same number of components, so three stars refuse two components as well
    // as four. Outside a star the comparison is exact: case counts, and AS is no match for ASX.
    const MatchCase cases[] = {
        {"*.*.*", "WYVCLI.MKTST.ASX", true},
        {"*.*.*", "ALLSYMB.CBSM.ASX", true},
        {"*.*.*", "MKTST.ASX", false},
        {"*.*.*", "A.B.C.D", false},
        {"*.EQ.ASX", "BHP.EQ.ASX", true},
        {"*.EQ.ASX", "BHP.EQ.NSX", false},
        {"*.EQ.ASX", "BHP.WR.ASX", false},
        {"FEED.MKTST.*", "FEED.MKTST.ASX", true},
        {"FEED.MKTST.*", "FEED.MKTST.NSX", true},
        {"*.*.ASX", ".EQ.ASX", true}, // an empty component is a component
        {"WYVCLI.MKTST.ASX", "WYVCLI.MKTST.ASX", true},
        {"WYVCLI.MKTST.ASX", "WYVCLI.MKTST.AS", false},
        {"WYVCLI.MKTST.ASX", "wyvcli.MKTST.ASX", false},
        {"*X.EQ.ASX", "BHPX.EQ.ASX", false}, // characters after a * never match
        {"BH*.EQ.ASX", "BHP.EQ.ASX", true},  // a * after a prefix takes the rest
        {"BH*.EQ.ASX", "XHP.EQ.ASX", false},
    };
    for (const MatchCase& c : cases) {
        const CAddress a(c.a), b(c.b);
        EXPECT_EQ(a.matches(b), c.matches) << c.a << " ~ " << c.b;
        EXPECT_EQ(b.matches(a), c.matches) << c.b << " ~ " << c.a;
        EXPECT_EQ(a.differs(b), !c.matches);
    }
}

TEST(Address, FormAndWildcardChecks)
{
    struct Case {
        const char* text;
        bool wellFormed;
        bool validWildcards;
    };
    // The second flag asks for wildcards that are present and usable: plain WYVCLI.MKTST.ASX is
    // well formed yet gets false, as does B*P.EQ.ASX with its star inside a component. A lone *
    // has no dot and fails both.
    const Case cases[] = {
        {"WYVCLI.MKTST.ASX", true, false}, {"SVR.DB", true, false},      {"*.*.*", true, true},
        {"*.EQ.ASX", true, true},          {"FEED.MKTST.*", true, true}, {".EQ.ASX", false, false},
        {"BHP.EQ.", false, false},         {"BHP..ASX", false, false},   {"BHP EQ.ASX", false, false},
        {"BHPEQASX", false, false},        {"*", false, false},          {"B*P.EQ.ASX", true, false},
        {"*.EQ .ASX", false, false},       {"", false, false},
    };
    for (const Case& c : cases) {
        const CAddress a(c.text);
        EXPECT_EQ(a.isWellFormed(), c.wellFormed) << c.text;
        EXPECT_EQ(a.hasValidWildcards(), c.validWildcards) << c.text;
    }
}

TEST(Address, ComponentExtraction)
{
    struct Case {
        const char* text;
        const char* prefix;
        const char* kind;
        const char* withoutLastTwo;
        const char* last;
    };
    // With a single dot nothing is left before the last two parts, so SVR.DB gives an empty text.
    // Without a dot the prefix and the last part are both the whole text, and the kind is empty.
    const Case cases[] = {
        {"WYVCLI.MKTST.ASX", "WYVCLI.MKTST", "MKTST", "WYVCLI", "ASX"},
        {"A.B.C.D", "A.B.C", "C", "A.B", "D"},
        {"SVR.DB", "SVR", "SVR", "", "DB"},
        {"NODOT", "NODOT", "", "", "NODOT"},
    };
    for (const Case& c : cases) {
        const CAddress a(c.text);
        EXPECT_EQ(a.prefix(), c.prefix) << c.text;
        EXPECT_EQ(a.kindPart(), c.kind) << c.text;
        EXPECT_EQ(a.withoutLastTwoParts(), c.withoutLastTwo) << c.text;
        EXPECT_STREQ(a.lastPart(), c.last) << c.text;
    }
    EXPECT_STREQ(afterLastDot("BHP.EQ.ASX"), "ASX");
}

TEST(Address, HashSpreadsCodesOfOneLength)
{
    // A byte sum gave anagrams one value, and these 20,000 codes 46.
    EXPECT_NE(CAddress("BHP.EQ.ASX").hash(), CAddress("HBP.EQ.ASX").hash());
    // A and C add up to 65 + 67 = 132, the same as B twice, so a sum of bytes could not tell these
    // two apart either.
    EXPECT_NE(CAddress("AC.EQ.ASX").hash(), CAddress("BB.EQ.ASX").hash());
    std::set<uint32_t> hashes, keys;
    for (int i = 0; i < 20000; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "R%05d.EQ.ASX", i);
        const uint32_t h = CAddress(text).hash();
        hashes.insert(h);
        // The shift drops the top nine of 32 bits, so this set counts distinct values of the low
        // 23. About 24 chance collisions are to be expected among 20,000 values there, hence the
        // looser bound below.
        keys.insert(h << 9); // as a keyed table puts it above a type id
    }
    EXPECT_GT(hashes.size(), 19990u);
    EXPECT_GT(keys.size(), 19950u);
    const CAddress a("BHP.EQ.ASX");
    EXPECT_EQ(a.hash(), a.computeHash());
    EXPECT_EQ(a.hash(), CAddress(std::string("BHP.EQ.ASX")).hash());
    EXPECT_NE(CAddress("").hash(), CAddress("A").hash());
    EXPECT_TRUE(CAddress("A.B") < CAddress("A.C"));
}

} // namespace
