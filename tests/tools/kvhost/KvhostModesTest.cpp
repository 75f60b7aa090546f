// Every mode of kvhost against the service `make run-kvhub` starts: its
// user without permissions of its own, its markets zoned, wyvsim's own
// accounts and lists. Each run shows its data as values, ends with status 0
// and the engine logs no error on the way.
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>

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

// The order file shipped as the README's example places its order on the
// demo service: its lines go in once the accounts have come, the request is
// sent once valid, and the service accepts the order.
TEST_F(KvhostModes, TheExampleOrderFileIsAcceptedByTheDemoService)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    kvtest::TKvhostRun run;
    ASSERT_NO_FATAL_FAILURE(
        RunKvhost({"--seconds", "20", "--order", std::getenv("KVHOST_ORDER_EXAMPLE")}, "kvhost-order", run));
    EXPECT_EQ(run.Exit, 0) << run.All;
    for (const char* line :
         {"LoadBuy ACC1: ok", "TotalQuantity=100: ok", "LimitValue=3.80: ok", "request Valid true", "Send ok"})
        EXPECT_TRUE(run.Has(line)) << line << "\n" << run.All;
    EXPECT_FALSE(run.HasStarting("request invalid ")) << run.All;
    EXPECT_EQ(run.All.find("not ready"), std::string::npos) << run.All;
    EXPECT_TRUE(run.Any([](const std::string& l) {
        return l.rfind("response OnValuesChange ", 0) == 0 && l.find(" ResponseCode=0 ") != std::string::npos &&
               l.find(" OrderStatus=New") != std::string::npos;
    })) << run.All;
}

// What a trader reads in kvhost's lines: the service's bars near now, in
// TZ's time and named zone, their prices agreeing; each order row's columns
// named, with the symbol, side and quantities its view has and its status
// as wyvcomhost words it; kinds by name; texts quoted; prices with their
// decimals, whatever their value.
TEST_F(KvhostModes, ValuesAreNamedAndScaledAsATraderReadsThem)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    kvtest::TKvhostRun run;
    ASSERT_NO_FATAL_FAILURE(
        RunKvhost({"--seconds", "4", "--orders", "all", "--aggregations", "--history", "EQ100001", "EQ100001"},
                  "kvhost-values", run, {"TZ=Europe/Paris"}));
    EXPECT_EQ(run.Exit, 0) << run.All;
    const std::regex interval(
        " history   interval [0-9]+ date ([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}) "
        "(CET|CEST) open ([0-9.]+) high ([0-9.]+) low ([0-9.]+) close ([0-9.]+) volume [0-9]+$");
    const auto now = static_cast<long long>(::time(nullptr));
    int intervals = 0;
    for (const std::string& line : run.Lines) {
        if (line.find(" history   interval ") != std::string::npos) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(line, m, interval)) << line;
            std::tm local{};
            ASSERT_NE(::strptime(m[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &local), nullptr) << line;
            const long long utc = static_cast<long long>(::timegm(&local)) - (m[2] == "CET" ? 3600 : 7200);
            EXPECT_LE(utc, now) << line;
            EXPECT_GT(utc, now - 2LL * 86400) << line;
            const double open = std::stod(m[3]), high = std::stod(m[4]), low = std::stod(m[5]), close = std::stod(m[6]);
            EXPECT_GT(low, 0) << line;
            EXPECT_LE(low, std::min(open, close)) << line;
            EXPECT_GE(high, std::max(open, close)) << line;
            ++intervals;
        }
        // A price or a change, with its decimals also when it is 0 or whole.
        static const std::regex priced("^EQ100001   (Open|High|Low|Last|Change|BestBuyPrice|BestSellPrice) = (.*)$");
        std::smatch p;
        if (std::regex_match(line, p, priced)) {
            EXPECT_TRUE(std::regex_match(p[2].str(), std::regex("-?[0-9]+\\.[0-9]{3,4}"))) << line;
        }
    }
    EXPECT_GT(intervals, 10) << run.All;
    EXPECT_TRUE(run.HasStarting("orders all OnListChange ListChangeType=AfterAdd OrderIdx=")) << run.All;
    EXPECT_TRUE(run.Any([](const std::string& l) {
        static const std::regex row(
            "^orders all   order [0-9]+ AccountId='ACC1' OmsOrderId='S1' Symbol='[A-Z]+' "
            "Side=(Buy|Sell) Volume=[1-9][0-9]* Price=[0-9]+\\.[0-9]{3} "
            "OrderStatus=PartiallyFilled CumQuantity=[1-9][0-9]* RequestCount=[0-9]+$");
        return std::regex_match(l, row);
    })) << run.All;
    EXPECT_TRUE(
        run.HasStarting("aggregations row 0: AccountAggregationId='All' AccountAggregationType=All "
                        "AccountAggregationCode='ALL\\' "))
        << run.All;
    EXPECT_TRUE(run.Any([](const std::string& l) {
        return l.rfind("aggregations row ", 0) == 0 &&
               l.find("AccountAggregationName='SMITH ALICE'") != std::string::npos;
    })) << run.All;
    EXPECT_EQ(run.All.find("=\"\""), std::string::npos) << run.All;
}

} // namespace
