// The gateway under a crowd, for make soak (scripts/soak; a few minutes, not
// part of the test suite): rounds of 1,000 local clients that log in at once,
// each taking its snapshot and an update, then leaving abruptly (they close
// their links without logging out), the service's link dropped before each
// round, while a few clients stay throughout. Told their sessions ended, the
// clients that stay log in again, which brings the link back before the
// round's crowd comes; they get their events again, and the gateway's open
// descriptors, threads and memory come back to their level after each round.
// A first round of the same kind sets that level. Beside it, rounds of one
// client that floods subscriptions (below).
#include "tests/app/WyvClient/e2e/E2eFixture.h"
#include "tests/app/WyvClient/e2e/FloodClient.h"
#include "tests/app/WyvClient/soak/ProcessUsage.h"
#include "tools/wyvcli/CliSession.h"
#include "tools/wyvsim/SimTypes.h"

#include "da/message/MainMessageSet.h"

#include <sys/types.h>

#include <atomic>
#include <cmath>
#include <memory>

using namespace wyv;
using namespace wyv::test;

namespace {

constexpr size_t CROWD = 1000;
constexpr size_t STAYERS = 10;
constexpr int ROUNDS = 3;
constexpr double TOLERANCE = 0.05;
const char* const ADDRESSES[] = {"BHP.EQ.ASX", "RIO.EQ.ASX", "WBC.EQ.ASX", "NAB.EQ.ASX", "CBA.EQ.ASX"};

// Within the tolerance of the level, and one unit (or `least`) at least.
bool near(size_t value, size_t level, double least = 1.0)
{
    const double slack = std::max(least, std::ceil(double(level) * TOLERANCE));
    return std::fabs(double(value) - double(level)) <= slack;
}
// The heap's own give and take after a crowd of a thousand clients (seen up
// to 2.4 MB between rounds); a leak of 2 kB a client grows past it in two.
constexpr double RESIDENT_SLACK_KB = 4096;

// One client in this process. The callbacks run on the I/O thread and may
// come after the session was stopped, so they hold the counters.
struct CCounters {
    std::atomic<bool> loggedIn{false};
    std::atomic<bool> refused{false};
    std::atomic<bool> closed{false};
    std::atomic<size_t> snapshots{0};
    std::atomic<size_t> updates{0};
};

struct CClient {
    std::shared_ptr<CCounters> counters = std::make_shared<CCounters>();
    LSmartPointer<cli::CCliSession> session;
};

class GatewaySoak : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        mainMessageSetInstance();
        m_priceQuery = uint16_t(sim::typeIdOf("PriceQryReq"));
        m_priceAnswer = uint16_t(sim::typeIdOf("PriceQryResp"));
        m_priceUpdate = uint16_t(sim::typeIdOf("PriceUpd"));
    }

    std::unique_ptr<CClient> client(const char* address)
    {
        auto made = std::make_unique<CClient>();
        cli::CCliOptions options;
        options.destination = "127.0.0.1:" + std::to_string(m_port);
        options.credentials = {"alice", "secret"};
        options.subscriptions.push_back({m_priceQuery, address, {}, false});
        cli::CCliEvents events;
        const std::shared_ptr<CCounters> c = made->counters;
        events.login = [c](bool ok, uint32_t, uint64_t, const std::string&, const std::string&) {
            (ok ? c->loggedIn : c->refused).store(true);
        };
        events.closed = [c](int, bool) { c->closed.store(true); };
        const uint16_t answer = m_priceAnswer, update = m_priceUpdate;
        events.message = [c, answer, update](const CWyvMessage& m) {
            if (m.getTypeId() == update)
                ++c->updates;
            else if (m.getTypeId() == answer)
                ++c->snapshots;
        };
        made->session = new cli::CCliSession(options, events);
        made->session->start();
        return made;
    }

    static size_t countOf(const std::vector<std::unique_ptr<CClient>>& clients, bool (*done)(const CCounters&))
    {
        size_t n = 0;
        for (const auto& c : clients)
            n += done(*c->counters) ? 1 : 0;
        return n;
    }

    // A crowd logs in at once; each takes its snapshot and an update.
    std::vector<std::unique_ptr<CClient>> crowdIn()
    {
        std::vector<std::unique_ptr<CClient>> crowd;
        for (size_t i = 0; i < CROWD; ++i)
            crowd.push_back(client(ADDRESSES[i % std::size(ADDRESSES)]));
        const bool served = waitUntil(
            [&] {
                return countOf(crowd, [](const CCounters& c) {
                           return c.snapshots.load() > 0 && c.updates.load() > 0;
                       }) == CROWD;
            },
            seconds(180), milliseconds(100));
        EXPECT_TRUE(served) << countOf(crowd, [](const CCounters& c) { return c.loggedIn.load(); }) << " logged in, "
                            << countOf(crowd, [](const CCounters& c) { return c.refused.load(); }) << " refused, "
                            << countOf(crowd, [](const CCounters& c) { return c.closed.load(); }) << " links closed, "
                            << countOf(crowd, [](const CCounters& c) { return c.snapshots.load() > 0; })
                            << " with a snapshot, "
                            << countOf(crowd, [](const CCounters& c) { return c.updates.load() > 0; })
                            << " with an update, of " << CROWD;
        return crowd;
    }

    // They close their links without logging out; the gateway sees them go.
    CUsage crowdOut(std::vector<std::unique_ptr<CClient>>& crowd, const CUsage* level)
    {
        for (auto& c : crowd)
            c->session->stop();
        crowd.clear();
        // Settled: the descriptors are back at the level (or, for the first
        // round, stopped falling), then a moment for what follows a close.
        CUsage now = usageOf(m_gateway->pid());
        size_t steady = 0;
        waitUntil(
            [&] {
                const CUsage next = usageOf(m_gateway->pid());
                steady = next.descriptors == now.descriptors ? steady + 1 : 0;
                now = next;
                return level ? near(now.descriptors, level->descriptors) : steady >= 20;
            },
            seconds(60), milliseconds(100));
        std::this_thread::sleep_for(seconds(2));
        return usageOf(m_gateway->pid());
    }

    // What the gateway logged since the log had mark bytes: past its size
    // limit the log moves to ".bak" and starts again.
    size_t logMark() const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(m_root + "/logs/WyvClientWin.log", error);
        return error ? 0 : size_t(size);
    }
    std::string logSince(size_t mark) const
    {
        const std::string now = log();
        if (now.size() >= mark)
            return now.substr(mark);
        const std::string rotated = readFile(m_root + "/logs/WyvClientWin.log.bak");
        return (rotated.size() > mark ? rotated.substr(mark) : std::string()) + now;
    }

    // The updates each stayer had; they count from here.
    std::vector<size_t> updatesOf(const std::vector<std::unique_ptr<CClient>>& clients)
    {
        std::vector<size_t> out;
        out.reserve(clients.size());
        for (const auto& c : clients)
            out.push_back(c->counters->updates.load());
        return out;
    }

    // Every stayer had an update since it had `before`.
    bool resumedSince(const std::vector<size_t>& before)
    {
        return waitUntil([&] {
            const std::vector<size_t> now = updatesOf(m_stayers);
            for (size_t i = 0; i < now.size(); ++i)
                if (now[i] <= before[i])
                    return false;
            return true;
        });
    }

    uint16_t m_priceQuery = 0, m_priceAnswer = 0, m_priceUpdate = 0;
    std::vector<std::unique_ptr<CClient>> m_stayers;
};

TEST_F(GatewaySoak, CrowdsComeAndGoWhileTheServiceLinkIsLostAndBack)
{
    const auto started = steady_clock::now();
    const auto elapsed = [&] {
        return std::to_string(duration_cast<seconds>(steady_clock::now() - started).count()) + " s";
    };
    CSim& sim = startSim({"--rate", "2"});
    writeAddressList({sim.port});
    startGateway();
    std::vector<std::unique_ptr<CClient>>& stayers = m_stayers;
    for (size_t i = 0; i < STAYERS; ++i)
        stayers.push_back(client(ADDRESSES[i % std::size(ADDRESSES)]));
    ASSERT_TRUE(waitUntil([&] {
        return countOf(stayers, [](const CCounters& c) { return c.updates.load() > 0; }) == STAYERS;
    })) << log();

    auto first = crowdIn();
    const CUsage level = crowdOut(first, nullptr);
    std::cout << "level (at " << elapsed() << "): " << describe(level) << std::endl;

    const std::string lost = "Broker Proxy lost connection to 127.0.0.1:" + std::to_string(sim.port);
    CUsage warm;
    for (int round = 1; round <= ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t mark = logMark();
        ASSERT_EQ("ok", sim.command("close").substr(0, 2));
        ASSERT_TRUE(
            waitUntil([&] { return logSince(mark).find(lost) != std::string::npos; }, seconds(60), milliseconds(200)))
            << lost;
        std::this_thread::sleep_for(milliseconds(500)); // what the lost link carried has come
        // With no other client logging in, the stayers, told their sessions
        // ended, log in again; that brings the link back.
        EXPECT_TRUE(resumedSince(updatesOf(stayers))) << "a client that stayed got no event after the link was lost";

        const std::vector<size_t> before = updatesOf(stayers);
        auto crowd = crowdIn();
        EXPECT_TRUE(resumedSince(before)) << "a client that stayed got no event while a crowd came";

        const CUsage after = crowdOut(crowd, &level);
        std::cout << "round " << round << " (at " << elapsed() << "): " << describe(after) << std::endl;
        EXPECT_TRUE(near(after.descriptors, level.descriptors)) << describe(after) << " against " << describe(level);
        EXPECT_TRUE(near(after.threads, level.threads)) << describe(after) << " against " << describe(level);
        // Memory against the first round with a lost link: what its first
        // loss and return keep (the heap's arenas after the clean-up, the new
        // link's buffers) is no growth; from then on it stays.
        if (round == 1)
            warm = after;
        else
            EXPECT_TRUE(near(after.residentKb, warm.residentKb, RESIDENT_SLACK_KB))
                << describe(after) << " against " << describe(warm);
    }
    for (auto& c : stayers)
        c->session->stop();
}

// Rounds of one client that sends 20,000 subscriptions to distinct addresses
// at once and leaves a few seconds later, while a few clients stay: each
// round the stayers keep their events, a newcomer is served, what the service
// holds for the flooder drops to the bound of unheld cache objects (the
// oldest let go first), and the gateway's descriptors, threads and memory
// come back to their level, which the first round sets.
TEST_F(GatewaySoak, AClientThatFloodsSubscriptionsLeavesTheOthersServed)
{
    constexpr size_t BURST = 20000;
    constexpr long UNHELD_BOUND = 1000;
    CSim& sim = startSim({"--rate", "2"});
    writeAddressList({sim.port});
    startGateway();
    std::vector<std::unique_ptr<CClient>> stayers;
    for (size_t i = 0; i < STAYERS; ++i)
        stayers.push_back(client(ADDRESSES[i % std::size(ADDRESSES)]));
    ASSERT_TRUE(waitUntil([&] {
        return countOf(stayers, [](const CCounters& c) { return c.updates.load() > 0; }) == STAYERS;
    })) << log();

    CUsage level;
    for (int round = 0; round <= ROUNDS; ++round) {
        SCOPED_TRACE("flood round " + std::to_string(round));
        const std::string prefix = "R" + std::to_string(round) + "X";
        auto counts = std::make_shared<CFloodCounts>();
        LSmartPointer<cli::CCliSession> flooder = startFlood(m_port, prefix, BURST, counts);
        ASSERT_TRUE(waitUntil([&] { return counts->loggedIn.load(); })) << log();
        EXPECT_TRUE(waitUntil([&] { return counts->answers.load() >= BURST; }, seconds(60)))
            << counts->answers.load() << " answers";
        std::this_thread::sleep_for(seconds(2 + round % 3));
        flooder->stop();
        ASSERT_TRUE(waitUntil([&] { return counts->closed.load(); }));
        const std::vector<size_t> before = updatesOf(stayers);

        const auto joined = steady_clock::now();
        auto newcomer = client("RIO.EQ.ASX");
        EXPECT_TRUE(waitUntil([&] { return newcomer->counters->updates.load() > 0; }, seconds(20)))
            << "a newcomer after the flood got no update";
        std::cout << "round " << round << ": " << BURST - counts->refusedBusy.load() << " made, "
                  << counts->refusedBusy.load() << " refused; newcomer served after "
                  << duration_cast<milliseconds>(steady_clock::now() - joined).count() << " ms" << std::endl;
        newcomer->session->stop();
        EXPECT_TRUE(waitUntil([&] {
            const std::vector<size_t> now = updatesOf(stayers);
            for (size_t i = 0; i < now.size(); ++i)
                if (now[i] <= before[i])
                    return false;
            return true;
        })) << "a client that stayed got no event after the flood";

        // This round's and the earlier rounds' together.
        const auto held = [&] {
            long all = 0;
            for (int r = 0; r <= round; ++r)
                all += upstreamSubscriptions(sim, "R" + std::to_string(r) + "X");
            return all;
        };
        EXPECT_TRUE(waitUntil([&] { return held() <= UNHELD_BOUND; }, seconds(60))) << held() << " held upstream";
        std::this_thread::sleep_for(seconds(2));
        const CUsage after = usageOf(m_gateway->pid());
        std::cout << "round " << round << ": " << describe(after) << ", " << held() << " held upstream" << std::endl;
        if (round == 0) {
            level = after;
            continue;
        }
        EXPECT_TRUE(near(after.descriptors, level.descriptors)) << describe(after) << " against " << describe(level);
        EXPECT_TRUE(near(after.threads, level.threads)) << describe(after) << " against " << describe(level);
        EXPECT_TRUE(near(after.residentKb, level.residentKb)) << describe(after) << " against " << describe(level);
    }
    EXPECT_EQ(0u, count("Hard limit error"));
    EXPECT_EQ(0u, count("Broker Proxy lost connection"));
    for (auto& c : stayers)
        c->session->stop();
}

} // namespace
