// The gateway end to end: WyvClient between wyvsim services and wyvcli local
// clients, every one a real process on loopback (and a client of the
// test's own where it must act on what it hears).
#include "E2eFixture.h"

#include "tools/wyvcli/CliSession.h"
#include "tools/wyvsim/SimTypes.h"

#include "da/message/MainMessageSet.h"

using namespace wyv;
using namespace wyv::test;

namespace {

using GatewayEndToEnd = E2eFixture;

// Two clients send the same requests with the same transaction ids; each gets
// its own snapshot and every part of its multi-part answer, a request outside
// its permissions is answered DENIED, and events reach the subscribers of
// their address only. Every frame a client receives decodes with a valid
// checksum.
TEST_F(GatewayEndToEnd, SameTransactionIdsMultiPartDeniedAndFanOut)
{
    CSim& sim = startSim({"--rate", "50", "--parts", "3"});
    writeAddressList({sim.port});
    startGateway();

    const std::vector<std::string> bhp = {"--subscribe", "BHP.EQ.ASX",
                                          "--query",     "HistoricalTradeQryReq:BHP.EQ.ASX",
                                          "--subscribe", "TradeQryReq:BHP.EQ.ASX"};
    auto first = startCli(bhp);
    auto second = startCli(bhp);
    auto other = startCli({"--subscribe", "BHP.EQ.CXA", "--subscribe", "CBA.EQ.ASX"});
    const std::string update = "Message: PriceUpd:0x134 Address: ";
    for (CCli* cli : {first.get(), second.get()})
        ASSERT_TRUE(cli->readUntil(update + "BHP.EQ.ASX")) << cli->all() << log();
    ASSERT_TRUE(other->readUntil(update + "CBA.EQ.ASX")) << other->all() << log();
    // A few more events each, then the clients stop.
    for (CCli* cli : {first.get(), second.get()})
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(cli->readUntil(update + "BHP.EQ.ASX")) << cli->all();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(other->readUntil(update + "CBA.EQ.ASX")) << other->all();
    // Every part of the multi-part answer and the refusals before they stop.
    for (CCli* cli : {first.get(), second.get()}) {
        ASSERT_TRUE(cli->readUntilCount("Message: HistoricalTradeQryResp:0x15b Address: BHP.EQ.ASX", 3)) << cli->all();
        ASSERT_TRUE(cli->readUntilCount("Message: QryFailResponse:0x42 Address: BHP.EQ.ASX; ResultCode: DENIED", 1))
            << cli->all();
    }
    ASSERT_TRUE(other->readUntilCount("Message: QryFailResponse:0x42 Address: BHP.EQ.CXA; ResultCode: DENIED", 1))
        << other->all();
    for (CCli* cli : {first.get(), second.get(), other.get()}) {
        cli->process->stop();
        cli->finish(2000);
    }

    for (CCli* cli : {first.get(), second.get()}) {
        EXPECT_EQ(1u, cli->countStarting("Message: PriceQryResp:0x136 Address: BHP.EQ.ASX; ResultCode: SUCCESS"))
            << cli->all();
        EXPECT_EQ(3u, cli->countStarting("Message: HistoricalTradeQryResp:0x15b Address: BHP.EQ.ASX")) << cli->all();
        EXPECT_EQ(1u, cli->countStarting("Message: QryFailResponse:0x42 Address: BHP.EQ.ASX; ResultCode: DENIED"))
            << cli->all();
        EXPECT_EQ(0u, cli->countStarting(update + "CBA.EQ.ASX")) << cli->all();
        EXPECT_EQ(0u, cli->countStarting("Message: TradeUpd:0x137")) << cli->all();
    }
    EXPECT_EQ(0u, other->countStarting(update + "BHP.EQ.ASX")) << other->all();
    EXPECT_EQ(0u, other->countStarting("Message: HistoricalTradeQryResp")) << other->all();
    // A filter type the gateway does not know refuses the subscription.
    EXPECT_EQ(0u, other->countStarting(update + "BHP.EQ.CXA")) << other->all();
    EXPECT_EQ(0u, sim.requests("PriceQryReq\tBHP.EQ.CXA"));
    EXPECT_EQ(1u, other->countStarting("Message: QryFailResponse:0x42 Address: BHP.EQ.CXA; ResultCode: DENIED"))
        << other->all();
    // The service saw both clients' requests; the denied one never left.
    EXPECT_EQ(2u, sim.requests("HistoricalTradeQryReq\tBHP.EQ.ASX"));
    EXPECT_EQ(0u, sim.requests("TradeQryReq\tBHP.EQ.ASX"));

    expectDecoded({first.get(), second.get(), other.get()});
}

// A lost server link unsubscribes what it carried, cancels its outstanding
// requests and logs its user out; a local client subscribed to the link
// events sees the close.
TEST_F(GatewayEndToEnd, ALostServerLinkCleansUpAndLocalClientsSeeTheStatusEvent)
{
    CSim& sim = startSim({"--rate", "50"});
    writeAddressList({sim.port});
    startGateway();
    auto cli = startCli({"--subscribe", "ConnectionClosedReq:CLOSED.NET.ADM", "--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(cli->readUntil("Message: PriceUpd:0x134 Address: BHP.EQ.ASX")) << cli->all() << log();
    EXPECT_EQ("ok", sim.command("close").substr(0, 2));
    ASSERT_TRUE(cli->readUntil("Message: ConnectionClosed:")) << cli->all() << log();
    ASSERT_TRUE(waitUntil([&] {
        return count("Broker Proxy lost connection to 127.0.0.1:" + std::to_string(sim.port)) == 1;
    })) << log();
    EXPECT_EQ(1u, count("Unsubscribeall for 127.0.0.1:" + std::to_string(sim.port))) << log();
    cli->process->stop();
    cli->finish(2000);
    expectDecoded({cli.get()});
}

// A client that leaves without logging out takes its account with it: the
// gateway stops following that session's account upstream at once, not when
// an unused cache would expire, while the account of a client that stays is
// still followed.
TEST_F(GatewayEndToEnd, AClientThatLeavesEndsItsAccountUpstream)
{
    CSim& sim = startSim({"--rate", "20"});
    writeAddressList({sim.port});
    startGateway();
    const std::string update = "Message: PriceUpd:0x134 Address: BHP.EQ.ASX";
    const std::string ok = "login: ok session ";
    const auto accountOf = [&](CCli& cli) {
        EXPECT_TRUE(cli.readUntil(ok)) << cli.all() << log();
        const std::string& line = cli.lines.back();
        return "S" + line.substr(ok.size(), line.find(' ', ok.size()) - ok.size()) + ".AUTH.USR";
    };
    auto stays = startCli({"--subscribe", "BHP.EQ.ASX"});
    const std::string kept = accountOf(*stays);
    auto leaves = startCli({"--subscribe", "BHP.EQ.ASX"});
    const std::string ended = accountOf(*leaves);
    // An update comes once the session's account is known.
    for (CCli* cli : {stays.get(), leaves.get()})
        ASSERT_TRUE(cli->readUntil(update)) << cli->all() << log();
    EXPECT_EQ(1u, sim.requests("UserAccQryReq\t" + ended)) << readFile(sim.requestLog);

    leaves->process->kill();
    EXPECT_TRUE(waitUntil([&] { return sim.requests("UnSubscription\t" + ended) == 1; }, seconds(10)))
        << readFile(sim.requestLog) << log();
    const size_t before = stays->countStarting(update);
    ASSERT_TRUE(stays->readUntilCount(update, before + 2)) << stays->all() << log();
    EXPECT_EQ(0u, sim.requests("UnSubscription\t" + kept)) << readFile(sim.requestLog);
    EXPECT_EQ(0u, sim.requests("UnSubscription\tBHP.EQ.ASX")) << readFile(sim.requestLog);
    // An ordinary leave: nothing in the log looks like trouble.
    EXPECT_EQ(0u, count("No service provider found to revoke")) << log();
}

// The service's link lost while a client stays subscribed, by the service
// dropping its links or by a crash and a restart on the same port: the
// gateway ends the client's session, the client logs in again, which brings
// the link back, and subscribes again under its new session, a cached
// address and one the gateway passes on alike; nothing of the ended session
// goes to the service. The client that stayed and a new one on the cached
// address get its events.
class LostServiceLink : public E2eFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(LostServiceLink, QuotesResumeForTheClientThatStayedAndANewOne)
{
    const bool restart = GetParam();
    CSim* sim = &startSim({"--rate", "20"});
    writeAddressList({sim->port});
    startGateway();
    const std::string update = "Message: PriceUpd:0x134 Address: BHP.EQ.ASX";
    const std::string snapshot = "Message: PriceQryResp:0x136 Address: BHP.EQ.ASX; ResultCode: SUCCESS";
    const std::string status = "Message: MarketOnlineStatusUpd:0x120 Address: CLI.MKTST.ASX";
    const std::string statusRequest = "MarketOnlineStatusQryReq\tCLI.MKTST.ASX";
    auto stayed = startCli({"--subscribe", "BHP.EQ.ASX", "--subscribe", "MarketOnlineStatusQryReq:CLI.MKTST.ASX"});
    ASSERT_TRUE(stayed->readUntil(update)) << stayed->all() << log();
    ASSERT_TRUE(waitUntil([&] { return sim->requests(statusRequest) == 1; })) << readFile(sim->requestLog);
    const std::string lost = "Broker Proxy lost connection to 127.0.0.1:" + std::to_string(sim->port);
    if (restart) {
        const int port = sim->port;
        sim->process->kill();
        ASSERT_TRUE(waitUntil([&] { return count(lost) == 1; })) << log();
        sim = &startSim({"--rate", "20", "--port", std::to_string(port)});
    } else {
        EXPECT_EQ("ok", sim->command("close").substr(0, 2));
        ASSERT_TRUE(waitUntil([&] { return count(lost) == 1; })) << log();
    }
    // No other client logs in: the one that stayed logs in again itself.
    const size_t before = stayed->countStarting(update);
    ASSERT_TRUE(stayed->readUntil("session closed: ")) << stayed->all() << log();
    ASSERT_TRUE(stayed->readUntil("login: ok session ")) << stayed->all() << log();
    ASSERT_TRUE(stayed->readUntilCount(update, before + 1)) << stayed->all() << log();
    const size_t resumed = stayed->countStarting(update);

    auto joined = startCli({"--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(joined->readUntil(snapshot)) << joined->all() << log();
    ASSERT_TRUE(joined->readUntil(update)) << joined->all() << log();
    ASSERT_TRUE(stayed->readUntilCount(update, resumed + 1)) << stayed->all() << log();
    // Once on each link the service had, each time under a session of that link.
    const size_t links = restart ? 1u : 2u;
    EXPECT_EQ(links, sim->requests("PriceQryReq\tBHP.EQ.ASX")) << readFile(sim->requestLog);
    ASSERT_TRUE(waitUntil([&] { return sim->requests(statusRequest) == links; })) << readFile(sim->requestLog);
    sim->command("mktst CLI.MKTST.ASX OFFLINE");
    EXPECT_TRUE(stayed->readUntil(status)) << stayed->all() << log();
    EXPECT_EQ(0u, sim->linesStarting("ForeignSession\t")) << readFile(sim->requestLog);
    // An ordinary recovery: the sessions that ended with the link are said
    // once, at INFO, and no ERROR line comes of it.
    EXPECT_EQ(1u, count("INFO: The following session has been removed - Session ID: ")) << log();
    EXPECT_EQ(0u, count("ERROR: Session ")) << log();
}

INSTANTIATE_TEST_SUITE_P(ClosedOrRestarted, LostServiceLink, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Restarted" : "Closed"; });

// Logins caught in a cut: after a loss the service takes the link again but
// answers no login on it before the link is cut once more. Every client
// waiting there is answered at once (the service's link came up: it is asked
// to log in again), never with the login's time-out, and gets in once the
// service answers again.
class LoginsInACut : public E2eFixture {};

TEST_F(LoginsInACut, AreAnsweredAtOnceAndGetInOnceTheServiceAnswers)
{
    CSim& sim = startSim({"--rate", "5"});
    writeAddressList({sim.port});
    startGateway();
    std::vector<std::unique_ptr<CCli>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(startCli({"--subscribe", "BHP.EQ.ASX"}));
        ASSERT_TRUE(clients.back()->readUntil("Message: PriceUpd:0x134 Address: BHP.EQ.ASX"))
            << clients.back()->all() << log();
    }
    EXPECT_EQ("ok silence on", sim.command("silence on"));
    EXPECT_EQ("ok close 1", sim.command("close"));
    for (auto& c : clients)
        ASSERT_TRUE(c->readUntil("session closed: ")) << c->all() << log();
    // The new link's first login reached the service, the others wait behind it.
    ASSERT_TRUE(waitUntil([&] { return sim.linesStarting("LoginRequest\t") == clients.size() + 1; }))
        << readFile(sim.requestLog);
    EXPECT_EQ("ok silence off", sim.command("silence off"));
    EXPECT_EQ("ok close 1", sim.command("close"));
    for (auto& c : clients) {
        ASSERT_TRUE(c->readUntil("login: ok session ")) << c->all() << log();
        // Each try it was refused names the code that asks it to try again.
        for (const std::string& line : c->lines) {
            if (line.rfind("relogin: ", 0) == 0) {
                EXPECT_NE(std::string::npos, line.find("RETRY_OPERATION")) << line;
            }
        }
        EXPECT_EQ(0u, c->countStarting("login: refused")) << c->all();
    }
    EXPECT_EQ(0u, sim.linesStarting("ForeignSession\t")) << readFile(sim.requestLog);
}

// A client whose account answer was still on its way when the service's
// link went: its session ended with the link, and it hears so (SessionClosed)
// as the clients whose accounts had come do, logs in again and gets its
// account on the new link.
TEST_F(LoginsInACut, AClientWaitingForItsAccountHearsItsSessionEndedAndLogsInAgain)
{
    CSim& sim = startSim({"--rate", "5"});
    writeAddressList({sim.port});
    startGateway();
    mainMessageSetInstance();
    struct CSeen {
        std::atomic<int> logins{0}, closed{0};
        std::atomic<uint64_t> session{0};
        std::atomic<size_t> accounts{0};
    };
    auto seen = std::make_shared<CSeen>();
    cli::CCliOptions options;
    options.destination = "127.0.0.1:" + std::to_string(m_port);
    options.credentials = {"alice", "secret"};
    // Sent once its account is known: under the new session, not the ended one.
    constexpr int ADDRESSES = 5;
    for (int i = 0; i < ADDRESSES; ++i)
        options.subscriptions.push_back(
            {uint16_t(sim::typeIdOf("PriceQryReq")), "UW" + std::to_string(i) + ".EQ.ASX", {}, false});
    cli::CCliEvents events;
    // From the first login's answer on, the service drops what it sends: the
    // account answer of that session never comes.
    events.login = [seen, &sim](bool ok, uint32_t, uint64_t session, const std::string&, const std::string&) {
        seen->session.store(session);
        if (ok && seen->logins.fetch_add(1) == 0) {
            EXPECT_EQ("ok silence on", sim.command("silence on"));
        }
    };
    // Told it may log in again (not taken over).
    events.sessionClosed = [seen](uint64_t, uint32_t, bool again) { seen->closed += again; };
    const auto account = uint16_t(sim::typeIdOf("UserAccQryResp"));
    events.message = [seen, account](const CWyvMessage& m) { seen->accounts += m.getTypeId() == account; };
    LSmartPointer<cli::CCliSession> client(new cli::CCliSession(options, events));
    client->start();
    ASSERT_TRUE(waitUntil([&] { return seen->logins.load() == 1; })) << log();
    const std::string query = "UserAccQryReq\tS" + std::to_string(seen->session.load()) + ".AUTH.USR";
    ASSERT_TRUE(waitUntil([&] { return sim.requests(query) == 1; })) << readFile(sim.requestLog);
    EXPECT_EQ("ok silence off", sim.command("silence off"));
    EXPECT_EQ("ok close 1", sim.command("close"));
    EXPECT_TRUE(waitUntil([&] { return seen->closed.load() == 1; })) << log();
    EXPECT_TRUE(waitUntil([&] { return seen->logins.load() == 2 && seen->accounts.load() == 1; }))
        << seen->logins.load() << " logins, " << seen->accounts.load() << " account answers\n"
        << log();
    EXPECT_TRUE(waitUntil([&] { return sim.linesStarting("PriceQryReq\tUW") == size_t(ADDRESSES); }))
        << readFile(sim.requestLog);
    client->stop();
    EXPECT_EQ(0u, sim.linesStarting("ForeignSession\t")) << readFile(sim.requestLog);
}

class FailOver : public E2eFixture {
protected:
    // The gateway over [closed port, live service]; a bare connection keeps
    // it running between the logins.
    void start(std::vector<std::string> simOptions)
    {
        sim = &startSim(std::move(simOptions));
        closed = closedLoopbackPort();
        writeAddressList({closed, sim->port});
        startGateway();
        keeper = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, ::connect(keeper, reinterpret_cast<sockaddr*>(&a), sizeof a));
    }
    void TearDown() override
    {
        ::close(keeper);
        E2eFixture::TearDown();
    }
    // One client's login through the gateway: the start of its answer line.
    void login(const std::string& expected)
    {
        auto cli = startCli({"--count", "1"});
        EXPECT_TRUE(cli->readUntil("login: ")) << cli->all() << log();
        EXPECT_EQ(expected, cli->lines.back().substr(0, expected.size())) << cli->all() << log();
        cli->process->stop();
    }
    // A login that stays until its account answer, which carries the pushed
    // list, has come (or the link it came on is gone): a client that leaves
    // at once has its account query cancelled.
    void loginForTheAccount()
    {
        auto cli = startCli({"--count", "1"});
        EXPECT_TRUE(cli->readUntil("login: ")) << cli->all() << log();
        const std::string ok = "login: ok session ";
        EXPECT_EQ(ok, cli->lines.back().substr(0, ok.size())) << cli->all() << log();
        cli->readUntil("UserAccQryResp");
        cli->process->stop();
    }
    void loseTheServerLink()
    {
        const size_t before = count("Outgoing Connection Closed ");
        EXPECT_EQ("ok", sim->command("close").substr(0, 2));
        ASSERT_TRUE(waitUntil([&] { return count("Outgoing Connection Closed ") > before; })) << log();
    }

    CSim* sim = nullptr;
    int closed = 0;
    int keeper = -1;
};

const std::string REFUSED = "login: refused 0x80950004";
const std::string OK = "login: ok session ";

// The first login meets the closed port and is refused 0x80950004, the next
// logs in on the second entry. A lost link tries its current entry again;
// when that fails too the cycle moves on, past the end of the list back to
// its first entry.
TEST_F(FailOver, TheCycleOverTheAddressListWraps)
{
    start({"--push", "none"});
    login(REFUSED);
    login(OK);
    const int live = sim->port;
    sim->process->stop();
    ASSERT_TRUE(waitUntil([&] { return count("Outgoing Connection Closed ") >= 1; })) << log();
    login(REFUSED); // the second entry, gone
    login(REFUSED); // the first entry, still closed
    // The service back on its port: the cycle has wrapped to it.
    startSim({"--push", "none", "--port", std::to_string(live)});
    ASSERT_EQ(live, m_sims.back()->port);
    login(OK);
    // The log is written behind the gateway, in order: once the last link's
    // line is in, so is every failure before it.
    ASSERT_TRUE(waitUntil([&] {
        return count("Broker Proxy Connection (out) established with: 127.0.0.1:" + std::to_string(live)) == 2;
    })) << log();
    EXPECT_EQ(3u, count("Connection failed to ")) << log();
}

// A pushed list that holds the current entry replaces the saved one.
TEST_F(FailOver, APushedListWithTheCurrentEntryIsSaved)
{
    start({});
    login(REFUSED);
    loginForTheAccount();
    ASSERT_TRUE(waitUntil([&] { return count("Saving new IP list: 1 ips.") >= 1; })) << log();
    // The line is logged before the file is written: wait for the file.
    std::string saved;
    const auto holds = [&](int port) {
        return saved.find("port=\"" + std::to_string(port) + "\"") != std::string::npos;
    };
    EXPECT_TRUE(waitUntil([&] {
        saved = readFile(addressListPath());
        return holds(sim->port) && !holds(closed);
    })) << saved;
}

// A pushed list without the current entry drops the link, which connects
// again over the new list.
TEST_F(FailOver, APushedListWithoutTheCurrentEntryDropsTheLink)
{
    const int elsewhere = closedLoopbackPort();
    start({"--push", "127.0.0.1:" + std::to_string(elsewhere)});
    login(REFUSED);
    loginForTheAccount();
    ASSERT_TRUE(waitUntil([&] { return count("Outgoing Connection Closed ") >= 1; })) << log();
    login(REFUSED);
    EXPECT_TRUE(waitUntil([&] {
        return count("Connection failed to 127.0.0.1:" + std::to_string(elsewhere) +
                     ", error = 111 (Connection refused)") == 1;
    })) << log();
}

} // namespace
