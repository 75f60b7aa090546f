// URL splitting, occurrence search and the small guards.
#include <gtest/gtest.h>

#include "broker/Kolapi/flat/KolapiUtils.h"

using namespace kolapi;

namespace {

TEST(KolapiUtils, SplitUrl)
{
    struct Case {
        const char* url = nullptr;
        const char* base = nullptr;
        TUrlParts want;
    };
    const Case cases[] = {
        {"https://dealer.example:8443/api/rif?x=1", "", {"https", "", "/api/rif?x=1", "8443", "dealer.example", ""}},
        {"http://bob:pw:x@host:81/p", "", {"http", "bob", "/p", "81", "host", "pw:x"}},
        {"http://bob@host/p", "", {"http", "bob", "/p", "", "host", ""}},
        {"tcp://host:99", "", {"tcp", "", "", "99", "host", ""}},
        {"http://host", "", {"http", "", "", "", "host", ""}},
        {"./x.html", "/a/b/c.html", {"", "", "/a/b/x.html", "", "", ""}},
        {"./x", "nobase", {"", "", "/x", "", "", ""}},
        {"../../x", "/a/b/c/d.html", {"", "", "/a/x", "", "", ""}},
        {"/abs/path", "", {"http", "", "/abs/path", "", "", ""}},
        {"http:rel", "", {"http", "", "rel", "", "", ""}},
        {"mailto:who@where", "", {"mailto", "who", "", "", "where", ""}},
        {"host:7/q", "", {"", "", "/q", "7", "host", ""}},
    };
    for (const Case& c : cases) {
        TUrlParts p;
        p.Path = c.base;
        SplitUrl(c.url, p);
        EXPECT_EQ(p.Protocol, c.want.Protocol) << c.url;
        EXPECT_EQ(p.User, c.want.User) << c.url;
        EXPECT_EQ(p.Path, c.want.Path) << c.url;
        EXPECT_EQ(p.Port, c.want.Port) << c.url;
        EXPECT_EQ(p.Host, c.want.Host) << c.url;
        EXPECT_EQ(p.Password, c.want.Password) << c.url;
    }
    TUrlParts keep;
    keep.Path = "/base";
    SplitUrl("", keep);
    EXPECT_EQ(keep.Path, "/base");
}

TEST(KolapiUtils, SmallRoutines)
{
    EXPECT_EQ(FindOccurrence(":", "a:b:c", -1), 4);
    EXPECT_EQ(FindOccurrence(":", "a:b:c", -2), 2);
    EXPECT_EQ(FindOccurrence(":", "a:b:c", -3), 0);
    EXPECT_EQ(FindOccurrence(":", "abc", 1), 4);
    EXPECT_EQ(FindOccurrence(":", "a:b:c", 2), 4);
    EXPECT_EQ(FindOccurrence(":", "a:b", 0), 0);
    std::u16string side;
    SideCodeToText(3, side);
    EXPECT_EQ(side, u"");
    SideCodeToText(2, side);
    EXPECT_EQ(side, u"S");
    EXPECT_TRUE(ByteToBoolean(0x101));
    EXPECT_FALSE(ByteToBoolean(0x100));
    EXPECT_EQ(NormalizeCheckResult(6), 0);
    EXPECT_EQ(NormalizeCheckResult(5), 5);
    EXPECT_EQ(NormalizeCheckReason(0), 0);
    EXPECT_EQ(NormalizeCheckReason(8), 8);
    char16_t src[4] = {u'a', u'b', u'c', u'd'};
    char16_t dst[3] = {u'x', u'x', u'x'};
    CopyFixedText(src, 3, dst, 1);
    EXPECT_EQ(dst[1], u'b');
    EXPECT_EQ(dst[2], u'x');
}

} // namespace
