// Market status and the heartbeat end to end: WyvClient between a wyvsim
// service, whose status sources and heartbeat the test switches, and wyvcli
// clients.
#include "E2eFixture.h"

#include <cstdio>

using namespace wyv::test;

namespace {

const char MARKET_USERS[] =
    "user alice password=secret id=1001 group=7 broker=9 features=1 "
    "markets=X.MKTST.SFE\n";

constexpr char OFFLINE = 1, ONLINE = 2, RECOVERY = 3, DISCONNECTED = 5;

class MarketStatusEndToEnd : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        std::ofstream(m_root + "/sim/users.txt") << MARKET_USERS;
        // A short period keeps the heartbeat cases to a few seconds.
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_HEARTBEAT_PERIOD", "1"));
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_STATUS_RETRY", "1"));
    }
    CSim& start()
    {
        CSim& sim = startSim();
        EXPECT_EQ(sim.command("hb period 300"), "ok hb period 300");
        writeAddressList({sim.port});
        startGateway();
        // The first login opens the server link, and its client stays for
        // the test (the gateway stops after its last client); the nine
        // statuses settle before a client asks.
        m_opener = startCli({"--quiet"});
        EXPECT_TRUE(waitUntil([&] { return count("ideal state ONLINE, stop searching") >= 9; })) << log();
        return sim;
    }
    // The dump of a status message at the address in the state.
    // A state is a control byte: wyvcli prints it as \xNN.
    static std::string printed(char state)
    {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned char>(state));
        return text;
    }
    static std::string status(const char* kind, const char* address, char state)
    {
        return "Message: MarketOnlineStatus" + std::string(kind) + " Address: " + address + ";" + printed(state);
    }
    // Reads until a status update at the address carries the state.
    // With answers: the subscription's answer counts as well.
    static bool readState(CCli& cli, const char* address, char state, bool answers = false)
    {
        const std::string want = "MarketOnline: " + printed(state) + ";";
        const std::string update = "Message: MarketOnlineStatusUpd:0x120 Address: " + std::string(address);
        const std::string answer = "Message: MarketOnlineStatusQryResp:0x11f Address: " + std::string(address);
        const auto end = steady_clock::now() + seconds(30);
        while (steady_clock::now() < end) {
            if (!cli.readUntil(answers ? "Message: MarketOnlineStatus" : update))
                return false;
            const std::string& line = cli.lines.back();
            if ((line.rfind(update, 0) == 0 || line.rfind(answer, 0) == 0) && line.find(want) != std::string::npos)
                return true;
        }
        return false;
    }
    std::unique_ptr<CCli> m_opener;

    static bool answerState(CCli& cli, const char* address, char state)
    {
        if (!cli.readUntil("Message: MarketOnlineStatusQryResp:0x11f Address: " + std::string(address)))
            return false;
        return cli.lines.back().find("MarketOnline: " + printed(state) + ";") != std::string::npos;
    }
};

TEST_F(MarketStatusEndToEnd, QueryUpdatesAndTheSwitchToTheHub)
{
    CSim& sim = start();
    auto watcher = startCli({"--subscribe", "MarketOnlineStatusQryReq:WYVCLI.MKTST.ASX"});
    ASSERT_TRUE(answerState(*watcher, "WYVCLI.MKTST.ASX", ONLINE)) << watcher->all() << log();
    EXPECT_EQ(sim.command("mktst FEED.MKTST.ASX ONLINE 4"), "ok mktst FEED.MKTST.ASX ONLINE 1");
    ASSERT_TRUE(waitUntil([&] { return count("Online State changed") > 0; })) << log();

    // The primary goes OFFLINE while the hub stays ONLINE: the status moves there.
    sim.command("mktst FEED.MKTST.ASX OFFLINE");
    ASSERT_TRUE(readState(*watcher, "WYVCLI.MKTST.ASX", OFFLINE)) << watcher->all() << log();
    EXPECT_NE(watcher->lines.back().find("MarketClosed: 1"), std::string::npos) << watcher->lines.back();
    ASSERT_TRUE(readState(*watcher, "WYVCLI.MKTST.ASX", DISCONNECTED)) << watcher->all() << log();
    ASSERT_TRUE(readState(*watcher, "WYVCLI.MKTST.ASX", ONLINE)) << watcher->all() << log();
    EXPECT_EQ(sim.requests("MarketOnlineStatusQryReq\tHUB.MKTST.ASX"), 2u); // the query, then the subscription
    // Following the hub now: the primary's changes no longer reach the gateway.
    ASSERT_TRUE(waitUntil(
        [&] { return sim.command("mktst FEED.MKTST.ASX RECOVERY") == "ok mktst FEED.MKTST.ASX RECOVERY 0"; }));
    sim.command("mktst HUB.MKTST.ASX RECOVERY");
    ASSERT_TRUE(readState(*watcher, "WYVCLI.MKTST.ASX", RECOVERY)) << watcher->all() << log();

    auto asker = startCli({"--query", "MarketOnlineStatusQryReq:WYVCLI.MKTST.ASX"});
    EXPECT_TRUE(answerState(*asker, "WYVCLI.MKTST.ASX", RECOVERY)) << asker->all();
}

TEST_F(MarketStatusEndToEnd, HeartbeatHealthFollowsTheServersBeats)
{
    CSim& sim = start();
    auto watcher = startCli({"--subscribe", "HeartBeatQryReq:WYVCLI.HB.CLI"});
    const std::string beat = "Message: HeartBeatUpd:0x11d Address: WYVCLI.HB.CLI";
    auto readHealth = [&](const char* health) {
        const auto end = steady_clock::now() + seconds(20);
        while (steady_clock::now() < end) {
            if (!watcher->readUntil(beat))
                return false;
            if (watcher->lines.back().find(std::string("HealthIndicator: ") + health) != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(readHealth("1")) << watcher->all() << log();
    // The log says when the source goes silent, within the heartbeat's own
    // period, as it says when it is back.
    const std::string offline = "FEED.HB.CLI health changed: offline", online = "FEED.HB.CLI health changed: online";
    EXPECT_EQ(0u, count(offline)) << log();
    EXPECT_EQ(sim.command("hb stop"), "ok hb stop");
    ASSERT_TRUE(readHealth("0")) << watcher->all() << log();
    EXPECT_TRUE(waitUntil([&] { return count(offline) == 1; }, seconds(10))) << log();
    const size_t onlineBefore = count(online);
    EXPECT_EQ(sim.command("hb start"), "ok hb start");
    ASSERT_TRUE(readHealth("1")) << watcher->all() << log();
    EXPECT_TRUE(waitUntil([&] { return count(online) == onlineBefore + 1; }, seconds(10))) << log();
    EXPECT_LT(log().find(offline), log().rfind(online)) << log();
}

// The service is killed and started again: the heartbeat reports the feed
// lost once, and once the service is back its subscription's answer counts
// as a beat, so the period after it, with no beat come yet, raises no alarm.
TEST_F(MarketStatusEndToEnd, TheServiceBackAfterAKillRaisesNoFalseAlarm)
{
    // Two seconds: room to start the service's beats between two periods.
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_HEARTBEAT_PERIOD", "2"));
    CSim* sim = &start();
    auto watcher = startCli({"--subscribe", "HeartBeatQryReq:WYVCLI.HB.CLI"});
    const std::string beat = "Message: HeartBeatUpd:0x11d Address: WYVCLI.HB.CLI";
    const auto readHealth = [&](const char* health, int ms) {
        const auto end = steady_clock::now() + milliseconds(ms);
        while (steady_clock::now() < end) {
            if (!watcher->readUntil(beat, int(duration_cast<milliseconds>(end - steady_clock::now()).count()) + 1))
                return false;
            if (watcher->lines.back().find(std::string("HealthIndicator: ") + health) != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(readHealth("1", 20000)) << watcher->all() << log();
    const std::string offline = "FEED.HB.CLI health changed: offline", online = "FEED.HB.CLI health changed: online";
    const int port = sim->port;
    sim->process->kill();
    ASSERT_TRUE(waitUntil([&] { return count(offline) == 1; })) << log();
    // Back on its port, silent until told: the heartbeat has only the answer.
    sim = &startSim({"--port", std::to_string(port)});
    EXPECT_EQ(sim->command("hb stop"), "ok hb stop");
    EXPECT_EQ(sim->command("hb period 300"), "ok hb period 300");
    ASSERT_TRUE(waitUntil([&] { return count(online) == 2; })) << log();
    // The next period keeps the health the answer gave.
    ASSERT_TRUE(readHealth("1", 5000)) << watcher->all() << log();
    EXPECT_EQ(sim->command("hb start"), "ok hb start");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(readHealth("1", 5000)) << watcher->all() << log();
    EXPECT_EQ(1u, count(offline)) << log();
}

TEST_F(MarketStatusEndToEnd, ALostServerLinkShowsDisconnectedUntilItIsBack)
{
    CSim& sim = start();
    auto watcher = startCli({"--subscribe", "MarketOnlineStatusQryReq:WYVCLI.NWSST.AUS"});
    ASSERT_TRUE(answerState(*watcher, "WYVCLI.NWSST.AUS", ONLINE)) << watcher->all() << log();
    ASSERT_TRUE(waitUntil([&] { return sim.requests("HeartBeatQryReq\tFEED.HB.CLI") == 1; })) << log();
    sim.command("close");
    ASSERT_TRUE(readState(*watcher, "WYVCLI.NWSST.AUS", DISCONNECTED)) << watcher->all() << log();
    // The lost link also ended the client's session. A login dials again; the
    // status shows the service's state once more, and the heartbeat
    // subscribes again.
    sim.command("mktst FEED.NWSST.AUS OFFLINE");
    sim.command("mktst HUB.NWSST.AUS OFFLINE");
    auto again = startCli({"--subscribe", "MarketOnlineStatusQryReq:WYVCLI.NWSST.AUS"});
    ASSERT_TRUE(readState(*again, "WYVCLI.NWSST.AUS", OFFLINE, true)) << again->all() << log();
    EXPECT_TRUE(waitUntil([&] { return sim.requests("HeartBeatQryReq\tFEED.HB.CLI") >= 2; })) << log();
}

// The first client's login opens the server link, so its subscription meets
// the gateway while the status objects are being made: it still follows the
// status. The status changes once its answer is in: on a loaded machine the
// statuses settle before the subscription comes, and an answer that holds
// the change already has no update after it.
TEST_F(MarketStatusEndToEnd, ASubscriptionMadeBeforeTheServerLinkFollowsTheStatus)
{
    CSim& sim = startSim();
    EXPECT_EQ(sim.command("hb period 300"), "ok hb period 300");
    writeAddressList({sim.port});
    startGateway();
    auto early = startCli({"--subscribe", "MarketOnlineStatusQryReq:WYVCLI.MKTST.ASX"});
    ASSERT_TRUE(early->readUntil("Message: MarketOnlineStatusQryResp:0x11f Address: WYVCLI.MKTST.ASX"))
        << early->all() << log();
    ASSERT_TRUE(waitUntil([&] { return count("ideal state ONLINE, stop searching") >= 9; })) << log();
    sim.command("mktst FEED.MKTST.ASX OFFLINE");
    sim.command("mktst HUB.MKTST.ASX OFFLINE");
    ASSERT_TRUE(readState(*early, "WYVCLI.MKTST.ASX", OFFLINE)) << early->all() << log();
}

TEST_F(MarketStatusEndToEnd, AnAllowedMarketCreatesItsStatusOnce)
{
    start();
    auto first = startCli({"--query", "MarketOnlineStatusQryReq:CLI.MKTST.SFE"});
    ASSERT_TRUE(waitUntil([&] { return count("Created Market Online status CLI.MKTST.SFE") == 1; })) << log();
    auto second = startCli({"--query", "MarketOnlineStatusQryReq:CLI.MKTST.SFE"});
    ASSERT_TRUE(answerState(*second, "CLI.MKTST.SFE", ONLINE)) << second->all() << log();
    ASSERT_TRUE(answerState(*first, "CLI.MKTST.SFE", ONLINE)) << first->all() << log();
    // Each login registers the market again and creates nothing; its
    // registration is handled before its session's query. The log holds a
    // line that repeats the one before it until a different one comes: the
    // clients' leaving writes some.
    first.reset();
    second.reset();
    ASSERT_TRUE(waitUntil([&] { return count("RegisterFixActionReq request address: X.MKTST.SFE") == 3; })) << log();
    EXPECT_EQ(count("Created Market Online status CLI.MKTST.SFE with remote address FEED.MKTST.SFE and alt address "
                    "HUB.MKTST.SFE"),
              1u);
}

// A second client's query of a summary or movers address is answered from
// the cache the first client's subscription made: the service sees one
// request. A movers answer carries its 20 positions.
TEST_F(MarketStatusEndToEnd, AggregateQueriesOfASecondClientComeFromTheCache)
{
    CSim& sim = start();
    struct Case {
        const char* request;
        const char* address;
        const char* answer;
    };
    const Case cases[] = {
        {"VolumeMarketMoversQryReq", "TOP.MKTMVR.ASX", "Message: VolumeMarketMoversQryResp"},
        {"OptionSeriesTradeSummaryQryReq", "OPT.MKTSUM.ASX", "Message: OptionSeriesTradeSummaryQryResp"},
    };
    for (const Case& c : cases) {
        const std::string line = queryAfterSubscription(c.request, c.address, c.answer);
        if (line.empty())
            return;
        EXPECT_NE(line.find("ResultCode: SUCCESS"), std::string::npos) << line;
        if (std::string(c.request) == "VolumeMarketMoversQryReq") {
            EXPECT_EQ(occurrences(line, "Position: "), 20u) << line;
        }
        EXPECT_EQ(sim.requests(std::string(c.request) + "\t" + c.address), 1u) << log();
    }
}

// A market in RECOVERY serves no new cache: a new movers subscription there
// is answered NOCACHE; back ONLINE, the caches of the market are cleaned once,
// caching resumes and the market's symbol cache asks the service again.
TEST_F(MarketStatusEndToEnd, RecoveryRefusesNewCachesAndOnlineCleansThemOnce)
{
    CSim& sim = start();
    auto symbols = startCli({"--quiet", "--subscribe", "SymbolQryReq:ALLSYMB.EQSM.ASX"});
    ASSERT_TRUE(waitUntil([&] { return count("total items in cache now, from server") >= 1; })) << log();
    const auto symbolQueries = [&] {
        std::istringstream in(readFile(sim.requestLog));
        size_t n = 0;
        for (std::string l; std::getline(in, l);)
            n += l.rfind("SymbolQryReq\tALLSYMB.EQSM.ASX\t", 0) == 0;
        return n;
    };
    const size_t asked = symbolQueries();
    EXPECT_EQ(asked, 1u);
    const size_t cleaned = count("Trigger cache clean for ASX");
    sim.command("mktst HUB.MKTST.ASX RECOVERY");
    sim.command("mktst FEED.MKTST.ASX RECOVERY");
    ASSERT_TRUE(waitUntil([&] { return count("Online State changed: RECOVERY") >= 1; })) << log();
    auto refused = startCli({"--subscribe", "VolumeMarketMoversQryReq:NEW.MKTMVR.ASX"});
    ASSERT_TRUE(refused->readUntil("Message: QryFailResponse:0x42 Address: NEW.MKTMVR.ASX")) << refused->all() << log();
    EXPECT_NE(refused->lines.back().find("NOCACHE"), std::string::npos) << refused->lines.back();

    sim.command("mktst HUB.MKTST.ASX ONLINE");
    sim.command("mktst FEED.MKTST.ASX ONLINE");
    ASSERT_TRUE(waitUntil([&] { return count("Trigger cache clean for ASX") == cleaned + 1; })) << log();
    auto served = startCli({"--subscribe", "VolumeMarketMoversQryReq:NEW.MKTMVR.ASX"});
    ASSERT_TRUE(served->readUntil("Message: VolumeMarketMoversQryResp")) << served->all() << log();
    EXPECT_EQ(count("Trigger cache clean for ASX"), cleaned + 1);
    EXPECT_TRUE(waitUntil([&] { return symbolQueries() == asked + 1; })) << readFile(sim.requestLog) << log();
}

} // namespace
