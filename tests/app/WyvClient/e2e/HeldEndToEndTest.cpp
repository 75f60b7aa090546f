// What the service holds while clients hold it, the real WyvClient against
// wyvsim: many clients on the same addresses, some of them leaving and
// logging in again at once while the others stay, and wildcard
// subscriptions that the gateway passes to the service.
#include "FloodClient.h"

#include "da/message/MainMessageSet.h"

#include <algorithm>
#include <map>
#include <mutex>

using namespace wyv;
using namespace wyv::test;

namespace {

constexpr size_t ADDRESSES = 600;

// What one client session saw of each address: the snapshot's event number
// and the events after it.
struct CStreams {
    std::mutex lock;
    struct CStream {
        bool snapshot = false;
        uint32_t last = 0;
    };
    std::map<std::string, CStream> streams;
    size_t stale = 0; // an event at or below what the session had
    size_t events = 0;
    std::string firstStale;
};

// A client in the test's process that subscribes to quotes at count
// addresses and notes what comes of each stream; it logs in again, as
// asked, when the gateway ends its session.
class CHolder {
public:
    CHolder(int port, const std::string& prefix, size_t count)
    {
        cli::CCliOptions options;
        options.destination = "127.0.0.1:" + std::to_string(port);
        options.credentials = {"alice", "secret"};
        const auto price = uint16_t(sim::typeIdOf("PriceQryReq"));
        for (size_t i = 0; i < count; ++i)
            options.subscriptions.push_back({price, prefix + std::to_string(100000 + i) + ".EQ.ASX", {}, false});
        cli::CCliEvents events;
        auto streams = m_streams;
        // A new session gets new snapshots.
        events.login = [streams, session = m_sessionId](bool ok, uint32_t, uint64_t id, const std::string&,
                                                        const std::string&) {
            if (!ok)
                return;
            std::lock_guard<std::mutex> guard(streams->lock);
            streams->streams.clear();
            session->store(id);
        };
        const auto update = uint16_t(sim::typeIdOf("PriceUpd"));
        const auto answer = uint16_t(sim::typeIdOf("PriceQryResp"));
        events.message = [streams, update, answer](const CWyvMessage& m) {
            if (m.getTypeId() != update && m.getTypeId() != answer)
                return;
            std::lock_guard<std::mutex> guard(streams->lock);
            CStreams::CStream& s = streams->streams[m.getAddress()];
            const uint32_t n = m.getSeqNumber();
            if (m.getTypeId() == answer) {
                s.snapshot = true;
                s.last = n;
                return;
            }
            ++streams->events;
            if (s.snapshot && n <= s.last) {
                if (streams->stale++ == 0)
                    streams->firstStale =
                        std::string(m.getAddress()) + " " + std::to_string(n) + " after " + std::to_string(s.last);
            }
            s.last = std::max(s.last, n);
        };
        m_session = new cli::CCliSession(options, events);
        m_session->start();
    }
    ~CHolder() { m_session->stop(); }
    size_t snapshots()
    {
        std::lock_guard<std::mutex> guard(m_streams->lock);
        size_t n = 0;
        for (const auto& [address, s] : m_streams->streams)
            n += s.snapshot;
        return n;
    }
    std::shared_ptr<CStreams> m_streams = std::make_shared<CStreams>();
    std::shared_ptr<std::atomic<uint64_t>> m_sessionId = std::make_shared<std::atomic<uint64_t>>(0);
    LSmartPointer<cli::CCliSession> m_session;
};

class HeldE2e : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        mainMessageSetInstance();
    }
};

// One client holds the addresses throughout while others on the same
// addresses leave and log in again, one every 200 ms: the service is never
// told to end one, and no client's stream goes back behind its snapshot.
TEST_F(HeldE2e, AnAddressSomeoneHoldsIsNeverEndedAtTheService)
{
    CSim& sim = startSim({"--rate", "20"});
    writeAddressList({sim.port});
    startGateway();
    auto keeper = std::make_unique<CHolder>(m_port, "R", ADDRESSES);
    ASSERT_TRUE(waitUntil([&] { return keeper->snapshots() == ADDRESSES; }, seconds(60))) << log();
    std::vector<std::shared_ptr<CStreams>> seen{keeper->m_streams};
    std::vector<std::unique_ptr<CHolder>> movers;
    for (int i = 0; i < 8; ++i) {
        movers.push_back(std::make_unique<CHolder>(m_port, "R", ADDRESSES));
        seen.push_back(movers.back()->m_streams);
    }
    const auto end = steady_clock::now() + seconds(15);
    for (size_t i = 0; steady_clock::now() < end; ++i) {
        std::this_thread::sleep_for(milliseconds(200)); // the pace of the crowd
        auto& m = movers[i % movers.size()];
        // Every third one has its session ended by the service and logs in
        // again on the same link; the others leave and come back on a new one.
        if (i % 3 == 2 && m->m_sessionId->load() != 0) {
            sim.command("kick " + std::to_string(m->m_sessionId->load()) + " 5");
            continue;
        }
        m.reset();
        m = std::make_unique<CHolder>(m_port, "R", ADDRESSES);
        seen.push_back(m->m_streams);
    }
    EXPECT_TRUE(waitUntil(
        [&] { return std::all_of(movers.begin(), movers.end(), [](auto& m) { return m->snapshots() == ADDRESSES; }); },
        seconds(60)))
        << log().substr(0, 20000);
    size_t stale = 0, events = 0;
    std::string first;
    for (const auto& streams : seen) {
        std::lock_guard<std::mutex> guard(streams->lock);
        stale += streams->stale;
        events += streams->events;
        if (first.empty())
            first = streams->firstStale;
    }
    std::cout << seen.size() << " sessions, " << events << " events, " << stale << " at or behind what came before "
              << first << std::endl;
    EXPECT_EQ(0u, sim.linesStarting("UnSubscription\tR")) << readFile(sim.requestLog).substr(0, 20000);
    EXPECT_EQ(0u, stale) << first;
}

// A wildcard subscription that no local publisher serves goes to the
// service; it is ended there once the last client that holds it has gone,
// not before.
TEST_F(HeldE2e, AWildcardSubscriptionIsEndedAtTheServiceWhenItsLastClientGoes)
{
    CSim& sim = startSim();
    writeAddressList({sim.port});
    startGateway();
    // Keeps the gateway running once the clients have gone.
    auto opener = startCli({"--quiet"});
    ASSERT_TRUE(opener->readUntil("login: ok session ")) << opener->all() << log();
    const std::string pattern = "CLI.MKTST.*";
    const std::string made = "MarketOnlineStatusQryReq\t" + pattern, ended = "UnSubscription\t" + pattern;
    std::vector<std::unique_ptr<CCli>> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(startCli({"--subscribe", "MarketOnlineStatusQryReq:" + pattern}));
        ASSERT_TRUE(clients.back()->readUntil("login: ok session ")) << clients.back()->all() << log();
        ASSERT_TRUE(waitUntil([&] { return sim.requests(made) == size_t(i + 1); })) << readFile(sim.requestLog);
    }
    clients[0]->process->stop();
    clients[0]->finish(2000);
    ASSERT_TRUE(waitUntil([&] { return count("unsubsall: *.*.*") == 1; })) << log();
    // The second holds it: nothing goes to the service. A newcomer's account
    // is asked for behind what the first's leave let go.
    auto probe = startCli({"--quiet"});
    ASSERT_TRUE(probe->readUntil("login: ok session ")) << probe->all() << log();
    ASSERT_TRUE(waitUntil([&] { return sim.linesStarting("UserAccQryReq\t") == 4; })) << readFile(sim.requestLog);
    EXPECT_EQ(0u, sim.requests(ended)) << readFile(sim.requestLog);
    clients[1]->process->stop();
    clients[1]->finish(2000);
    EXPECT_TRUE(waitUntil([&] { return sim.requests(ended) == 1; })) << readFile(sim.requestLog) << log();
    EXPECT_TRUE(waitUntil([&] { return count("Wildcard subscription ended at the server: " + pattern) == 1; }))
        << log();
}

// A client whose session the service ends logs in again on its link and
// subscribes again while its first subscription still waits for its
// snapshot; that one times out later (the gateway gives it 20 s). Its
// time-out belongs to the earlier round and ends nothing: the client's new
// subscription goes on bringing quotes. It used to end there.
TEST_F(HeldE2e, ATimeOutOfASubscriptionMadeBeforeALoginAgainNeverEndsTheOneMadeAfter)
{
    const std::string quote = "Message: PriceUpd:0x134 Address: LATE.EQ.ASX";
    CSim& sim = startSim({"--rate", "10"});
    writeAddressList({sim.port});
    startGateway();
    ASSERT_EQ("ok lag 30000", sim.command("lag 30000")); // past the gateway's time-out
    auto cli = startCli({"--subscribe", "LATE.EQ.ASX"});
    ASSERT_TRUE(cli->readUntil("login: ok session ")) << cli->all() << log();
    const std::string session = cli->lines.back().substr(18, cli->lines.back().find(' ', 18) - 18);
    // Its subscription has gone to the service, which holds the snapshot.
    ASSERT_TRUE(waitUntil([&] { return readFile(sim.requestLog).find("LATE.EQ.ASX") != std::string::npos; })) << log();
    ASSERT_EQ("ok lag 0", sim.command("lag 0"));
    ASSERT_EQ("ok kick " + session, sim.command("kick " + session + " 5"));
    ASSERT_TRUE(cli->readUntilCount("login: ok session ", 2)) << cli->all() << log();
    ASSERT_TRUE(waitUntil([&] { return count("Request Timeout for") > 0; }, seconds(40))) << log();
    // Quotes still come well after the time-out.
    ASSERT_TRUE(cli->readUntil(quote)) << cli->all() << log();
    std::this_thread::sleep_for(seconds(2));
    const size_t before = cli->countStarting(quote);
    EXPECT_TRUE(cli->readUntilCount(quote, before + 10)) << cli->all() << log();
    EXPECT_EQ(0u, cli->countStarting("subscription ended: LATE")) << cli->all();
}

} // namespace
