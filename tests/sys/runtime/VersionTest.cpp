/*
 * Checks how CVersion builds its version text and its table of key=value entries, both from the
 * program's own data and from data given by the test. The version enters the table as WyvVer
 * beside keys added by set(), and allText() joins them in key order. Without data the object stays
 * usable, with an empty table.
 */
#include "sys/runtime/Version.h"
#include "platform/folders/Folders.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

using namespace wyv;

TEST(Version, ProjectVersionIsTheFileVersion)
{
    std::string expected = WYV_EXPECTED_VERSION;
    // Pads a short project version to four numbers: 1.2 has one dot, so the loop runs twice and
    // gives 1.2.0.0.
    while (std::count(expected.begin(), expected.end(), '.') < 3)
        expected += ".0";
    CVersion* v = CVersion::instance();
    EXPECT_EQ(v, CVersion::instance());
    EXPECT_EQ(v->versionText(), expected);
    EXPECT_EQ(v->allText(), "WyvVer=" + expected);
    EXPECT_EQ(CVersion::moduleFileName(), platform::programPath());
}

TEST(Version, TableIsOrderedByKeyAndKeepsOneEntryPerKey)
{
    const CVersionData data{3, 1, 0, 27, "test"};
    CVersion v(&data);
    EXPECT_EQ(v.getMajor(), 3);
    EXPECT_EQ(v.getMinor(), 1);
    EXPECT_EQ(v.getBuild(), 0);
    EXPECT_EQ(v.getRevision(), 27);
    v.set("IFVer", "2.0");
    v.set("IFVer", "2.1");
    EXPECT_EQ(v.allText(), "IFVer=2.1;WyvVer=3.1.0.27");
    v.set("IF", "x");
    v.set("a", "lower after upper");
    // Keys are ordered by character code: IF comes before the longer IFVer, and the lower-case a
    // after the upper-case W.
    EXPECT_EQ(v.allText(), "IF=x;IFVer=2.1;WyvVer=3.1.0.27;a=lower after upper");
}

TEST(Version, MissingVersionDataIsLoggedAndReadsAllOnes)
{
    wyv::test::CTraceCapture capture("version");
    traceStream().setArea(0).setLevel(LOG_INFO);
    CVersion v(nullptr);
    // Each of the four numbers reads 65535, a 16-bit value with all bits set, so missing data
    // cannot pass for version 0.0.0.0.
    EXPECT_EQ(v.versionText(), "65535.65535.65535.65535");
    EXPECT_EQ(v.allText(), "");
    v.set("IFVer", "2.1");
    EXPECT_EQ(v.allText(), "IFVer=2.1");
    EXPECT_EQ(v.hardwareId(), (std::array<uint8_t, 8>{}));
    std::string content = capture.settle();
    EXPECT_NE(content.find("INFO: Failed to load version information. Error: No version information available for: " +
                           platform::programPath() + "\r\n"),
              std::string::npos)
        << content;
}
