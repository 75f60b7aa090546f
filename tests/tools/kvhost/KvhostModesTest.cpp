// Every mode of kvhost against the service `make run-kvhub` starts: its
// user without permissions of its own, its markets zoned, wyvsim's own
// accounts and lists. Each run shows its data as values, ends with status 0
// and the engine logs no error on the way.
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"

namespace {

class KvhostModes : public kvtest::TKvEndToEndFixture {
protected:
    static void SetUpTestSuite()
    {
        kvtest::TWyvsimSetup setup;
        setup.Users = "user alice password=secret id=1001 group=1 broker=1 features=0x188140E markets=FIX.MKTST.ASX\n";
        setup.Scenario =
            "zone FEED.MKTST.ASX AUS-East 600\n"
            "zone FEED.MKTST.CLI AUS-East 600\n"
            "zone FEED.MKTST.HST AUS-East 600\n"
            "zone FEED.NWSST.AUS AUS-East 600\n";
        StartSuite(setup);
    }
};

TEST_F(KvhostModes, EachModeShowsItsDataWithoutAnError)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    struct Case {
        std::vector<std::string> args;
        const char* shows; // the start of a line of its data
    } cases[] = {
        {{"EQ100001"}, "EQ100001   Last = "},
        {{"--accounts"}, "accounts row 0: "},
        {{"--aggregations"}, "aggregations row 1: "},
        {{"--holdings", "ACC1"}, "holdings ACC1 row 0: "},
        {{"--orders", "ACC1"}, "orders ACC1   order 0 "},
        {{"--orders", "all"}, "orders all   order 0 "},
        {{"--sales", "EQ100001"}, "EQ100001 trade "},
        {{"--depth", "EQ100001"}, "EQ100001 depth "},
        {{"--history", "EQ100001"}, "EQ100001 history   interval 0 "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args{"--seconds", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        kvtest::TKvhostRun run;
        ASSERT_NO_FATAL_FAILURE(RunKvhost(args, "kvhost-mode" + std::to_string(n++), run));
        EXPECT_EQ(run.Exit, 0) << run.All;
        EXPECT_TRUE(run.HasStarting(c.shows)) << run.All;
        // Values read as values: no raw NUL of a code never set, no day 0
        // of a date never set.
        EXPECT_EQ(run.All.find('\0'), std::string::npos) << run.All;
        EXPECT_EQ(run.All.find("1899-12-30"), std::string::npos) << run.All;
        // Price history comes without the service's dilution marks.
        EXPECT_EQ(run.All.find(" close 2147483.647"), std::string::npos) << run.All;
        // The engine's lines are Info or Debug only.
        EXPECT_FALSE(run.Any([](const std::string& l) {
            return l.rfind("OnLog ", 0) == 0 && l.rfind("OnLog Info ", 0) != 0 && l.rfind("OnLog Debug ", 0) != 0;
        })) << run.All;
    }
}

} // namespace
