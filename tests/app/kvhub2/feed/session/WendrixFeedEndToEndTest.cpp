// The gateway feed end to end: the real WyvClient against wyvsim, WyvComApi
// loaded through the COM runtime, and both feed services driven by the test
// pump as the data manager drives them.
#include "tests/app/WyvComApi/ComFixture.h"
#include "tests/app/kvhub2/support/FeedPump.h"

#include <cmath>
#include <regex>

using namespace ulmar;
using namespace wyv::test;
using ulmar::test::TFeedPump;

namespace {

constexpr std::int64_t ConnectionItem = 100;
constexpr std::uint8_t IndexSource = 11;

// The library's fixture's users, with the rights to the market data asked for here.
const char FEED_USERS[] =
    "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX,CLI\n"
    "permit alice SecurityQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice PriceQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice TradeQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice EquityPropertyQryReq subs=50 filter=None address=*.*.*\n";

// The instruments the service answers with, and pushes.
const char SCENARIO[] =
    "instrument BHP.EQ.ASX open=45.00 high=45.50 low=44.80 close=44.90 volume=120000 trades=300 "
    "ticks=45.10,45.20,45.15\n"
    "instrument RIO.EQ.ASX open=120.00 close=119.00 ticks=120.50\n";

class WendrixFeedEndToEnd : public ComFixture {
protected:
    static void SetUpTestSuite()
    {
        ComFixture::SetUpTestSuite();
        const std::string port = SimPort();
        delete s_sim;
        writeOwnerOnly(*s_root + "/sim/users.txt", FEED_USERS);
        std::ofstream(*s_root + "/sim/scenario.txt") << SCENARIO;
        RestartSim(port);
    }
    static TDataDefinition_WendrixExtConnection Alice()
    {
        TDataDefinition_WendrixExtConnection d;
        d.ApplicationId = "Host";
        d.Version = "2.0";
        d.UserName = "alice";
        d.Password = "secret";
        d.ProxyUserName = "";
        d.ProxyPassword = "proxy-secret";
        return d;
    }
    // The port wyvsim listens on, read back from the address list the fixture wrote.
    static std::string SimPort()
    {
        std::smatch m;
        const std::string list = readFile(*s_root + "/data/IPList.xml");
        return std::regex_search(list, m, std::regex("port=\"([0-9]+)\"")) ? m[1].str() : "";
    }
    static void RestartSim(const std::string& port)
    {
        s_sim =
            new CChildProcess({std::getenv("WYV_SIM"), "--users", *s_root + "/sim/users.txt", "--port", port, "--log",
                               *s_root + "/sim/requests.log", "--scenario", *s_root + "/sim/scenario.txt"});
        std::string line;
        ASSERT_TRUE(s_sim->readUntil("wyvsim: listening on 127.0.0.1:", line)) << line;
    }
    std::vector<std::string> Logged()
    {
        for (auto& e : services.TakeLog())
            lines.push_back(e.Text);
        return lines;
    }
    bool HasSecurity(std::int64_t id, std::size_t after = 0)
    {
        const auto got = pump.Of(id, dmtSecurity);
        for (std::size_t i = after; i < got.size(); ++i)
            if (got[i]->ErrorCode == 0)
                return true;
        return false;
    }
    static std::size_t Count(const std::string& text, const std::string& what)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    TServices services;
    TFeedPump pump{services};
    std::vector<std::string> lines;
};

TEST_F(WendrixFeedEndToEnd, LogsInSharesASubscriptionSurvivesAServiceLossAndTimesOut)
{
    services.SetWendrixLogging(true); // the protocol trace too must hold no password
    pump.Connect(Alice(), ConnectionItem);
    ASSERT_TRUE(pump.PumpUntil([&] { return pump.Raw.StateMachine().Gateway().State() == gsOnline; }))
        << testing::PrintToString(Logged());
    EXPECT_EQ(pump.CredentialsGiven, 1);
    EXPECT_GT(services.GatewaySessionId(), 0);

    // Two items whose definitions differ but read one gateway subscription
    // (a source whose securities are served by their prices).
    pump.Subscribe(pump.Raw, 1, TDataDefinition_Security("BHP", IndexSource), ServiceIdWendrixRawConnection,
                   "BHP.EQ.ASX", IndexSource);
    pump.Subscribe(pump.Raw, 2, TDataDefinition_Security("BHP", 1), ServiceIdWendrixRawConnection, "BHP.EQ.ASX",
                   IndexSource);
    EXPECT_EQ(pump.Raw.StateMachine().Subscriptions().PhysicalCount(), 1u);
    ASSERT_TRUE(pump.PumpUntil([&] { return HasSecurity(1) && HasSecurity(2); })) << testing::PrintToString(Logged());
    // The scenario's values, each item with its own message.
    for (std::int64_t id : {1, 2}) {
        const auto& first = static_cast<const TDataMessage_Security&>(*pump.Of(id, dmtSecurity).front());
        EXPECT_DOUBLE_EQ(first.Get<double>(siOpen), 45.0);
        // The first tick, or a later one when the service ticked before the snapshot was read.
        const double last = first.Get<double>(siLast);
        EXPECT_TRUE(std::abs(last - 45.1) < 1e-9 || std::abs(last - 45.2) < 1e-9 || std::abs(last - 45.15) < 1e-9)
            << last;
    }
    EXPECT_NE(pump.Of(1, dmtSecurity).front(), pump.Of(2, dmtSecurity).front());

    // The service goes away and comes back: offline to both, then a new registration.
    const std::string port = SimPort();
    delete s_sim;
    s_sim = nullptr;
    ASSERT_TRUE(pump.PumpUntil([&] {
        return !pump.Of(1, dmtOnlineState).empty() && !pump.Of(2, dmtOnlineState).empty();
    })) << testing::PrintToString(Logged());
    const std::size_t seen1 = pump.Of(1, dmtSecurity).size(), seen2 = pump.Of(2, dmtSecurity).size();
    RestartSim(port);
    ASSERT_TRUE(
        pump.PumpUntil([&] { return HasSecurity(1, seen1) && HasSecurity(2, seen2); }, std::chrono::seconds(60)))
        << testing::PrintToString(Logged());
    // Both items registered again and were answered; whether the gateway asks
    // the returned service again or answers from its cache is the gateway's
    // business (the new request ids are the unit tests').
    EXPECT_GE(Count(requestLog(), "PriceQryReq\tBHP.EQ.ASX"), 1u);

    // A response that never comes.
    s_sim->writeLine("silence on");
    std::string reply; // the request below must find the service silent
    ASSERT_TRUE(s_sim->readUntil("ok silence", reply)) << reply;
    pump.Subscribe(pump.Raw, 3, TDataDefinition_Security("RIO", IndexSource), ServiceIdWendrixRawConnection,
                   "RIO.EQ.ASX", IndexSource);
    pump.Pass();
    pump.Shift = 400.0 / 86400.0;
    ASSERT_TRUE(pump.PumpUntil([&] { return !pump.Of(3, dmtSecurity).empty(); }));
    EXPECT_EQ(pump.Of(3, dmtSecurity).back()->ErrorText, "Wendrix: Response not on time, try again [NIR]");
    s_sim->writeLine("silence off");

    const auto all = Logged();
    EXPECT_EQ(std::count(all.begin(), all.end(), "FeedSvc Wendrix: Wendrix Raw Successful Gateway Login"), 1);
    for (const auto& line : all) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

} // namespace
