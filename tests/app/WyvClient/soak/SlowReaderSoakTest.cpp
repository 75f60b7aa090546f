// The gateway beside a client that never reads, for make soak: rounds of a
// client that subscribes to thousands of addresses and then stops reading
// (its process stopped), at the gateway's own byte bound. Each is cut off
// with the line that names its link, the clients that stay keep their
// quotes throughout, and the gateway's memory and descriptors come back to
// their level after each round. A first round of the same kind sets that
// level (the cache keeps what the client asked for).
#include "tests/app/WyvClient/e2e/E2eFixture.h"
#include "tests/app/WyvClient/soak/ProcessUsage.h"
#include "tools/wyvcli/CliSession.h"
#include "tools/wyvsim/SimTypes.h"

#include "da/message/MainMessageSet.h"

#include <signal.h>

#include <atomic>
#include <memory>

using namespace wyv;
using namespace wyv::test;

// Named: the soak's files share one unit in the build.
namespace slowreader {

constexpr int ROUNDS = 3;
constexpr int ADDRESSES = 3000;
constexpr size_t STAYERS = 3;

// A client in this process that counts its quotes (on the I/O thread).
struct CStayer {
    std::shared_ptr<std::atomic<size_t>> updates = std::make_shared<std::atomic<size_t>>(0);
    LSmartPointer<cli::CCliSession> session;
};

class SlowReaderSoak : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        mainMessageSetInstance();
        writeOwnerOnly(m_root + "/sim/users.txt",
                       "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX\n"
                       "permit alice PriceQryReq subs=5000 filter=None address=*.EQ.ASX\n");
    }

    std::unique_ptr<CStayer> stayer(const char* address)
    {
        auto made = std::make_unique<CStayer>();
        cli::CCliOptions options;
        options.destination = "127.0.0.1:" + std::to_string(m_port);
        options.credentials = {"alice", "secret"};
        options.subscriptions.push_back({uint16_t(sim::typeIdOf("PriceQryReq")), address, {}, false});
        cli::CCliEvents events;
        const auto updates = made->updates;
        const uint16_t update = uint16_t(sim::typeIdOf("PriceUpd"));
        events.message = [updates, update](const CWyvMessage& m) {
            if (m.getTypeId() == update)
                ++*updates;
        };
        made->session = new cli::CCliSession(options, events);
        made->session->start();
        return made;
    }

    static bool allGained(const std::vector<std::unique_ptr<CStayer>>& stayers, const std::vector<size_t>& from,
                          size_t by)
    {
        for (size_t i = 0; i < stayers.size(); ++i)
            if (stayers[i]->updates->load() < from[i] + by)
                return false;
        return true;
    }
    static std::vector<size_t> countsOf(const std::vector<std::unique_ptr<CStayer>>& stayers)
    {
        std::vector<size_t> out;
        out.reserve(stayers.size());
        for (const auto& s : stayers)
            out.push_back(s->updates->load());
        return out;
    }

    // Within a tenth of the level, and 8 MB or a descriptor at least.
    static bool near(const CUsage& now, const CUsage& level)
    {
        return now.descriptors <= level.descriptors + std::max<size_t>(1, level.descriptors / 10) &&
               now.residentKb <= level.residentKb + std::max(8192L, level.residentKb / 10);
    }
};

TEST_F(SlowReaderSoak, ClientsThatNeverReadAreCutOffAndTheOthersKeepTheirQuotes)
{
    CSim& sim = startSim({"--rate", "10"});
    writeAddressList({sim.port});
    startGateway();
    const pid_t gateway = m_gateway->pid();
    const char* addresses[] = {"BHP.EQ.ASX", "RIO.EQ.ASX", "WBC.EQ.ASX"};
    std::vector<std::unique_ptr<CStayer>> stayers;
    for (size_t i = 0; i < STAYERS; ++i)
        stayers.push_back(stayer(addresses[i]));
    ASSERT_TRUE(waitUntil([&] { return allGained(stayers, std::vector<size_t>(STAYERS, 0), 1); })) << log();

    std::vector<std::string> args = {"--quiet"};
    for (int i = 0; i < ADDRESSES; ++i)
        args.insert(args.end(), {"--subscribe", "S" + std::to_string(i) + ".EQ.ASX"});
    const std::string cut = "Socket output queue byte limit exceeded to 127.0.0.1:";
    CUsage level;
    for (int round = 0; round <= ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t cutsBefore = count(cut);
        auto slow = startCli(args);
        ASSERT_TRUE(slow->readUntil("login: ok")) << slow->all();
        // What the gateway takes of the burst is at the service (past the
        // requests a link may have waiting, it refuses the rest).
        ASSERT_TRUE(waitUntil([&] { return sim.linesStarting("PriceQryReq\tS") >= LINK_REQUESTS_IN_FLIGHT; },
                              seconds(60), milliseconds(200)));
        std::this_thread::sleep_for(seconds(2));
        const auto before = countsOf(stayers);
        ASSERT_EQ(0, ::kill(slow->process->pid(), SIGSTOP));
        EXPECT_TRUE(waitUntil([&] { return count(cut) > cutsBefore; }, seconds(180), milliseconds(500)))
            << "not cut off; " << describe(usageOf(gateway));
        EXPECT_TRUE(waitUntil([&] { return allGained(stayers, before, 5); })) << "a client that stays lost its quotes";
        ::kill(slow->process->pid(), SIGKILL);
        slow->process->wait(10000);
        CUsage now;
        if (round == 0) {
            std::this_thread::sleep_for(seconds(5));
            level = now = usageOf(gateway);
        }
        const bool back = waitUntil(
            [&] {
                now = usageOf(gateway);
                return near(now, level);
            },
            seconds(60), milliseconds(500));
        std::cout << "round " << round << ": " << describe(now) << " (level " << describe(level) << ")" << std::endl;
        EXPECT_TRUE(back) << describe(now) << " against " << describe(level);
    }
    EXPECT_EQ(0u, count("Broker Proxy lost connection to 127.0.0.1:" + std::to_string(sim.port)));
    for (auto& s : stayers)
        s->session->stop();
}

} // namespace slowreader
