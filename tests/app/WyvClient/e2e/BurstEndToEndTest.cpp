// One local client's burst of subscriptions, the real WyvClient against
// wyvsim: the burst is refused past the link's bound of requests in flight,
// the upstream subscriptions nobody holds once it leaves are let go down to
// the bound of unheld ones, the service link stays up, and a client that
// comes next is served.
#include "FloodClient.h"

#include "da/message/MainMessageSet.h"

using namespace wyv;
using namespace wyv::test;

namespace {

constexpr size_t BURST = 20000;

class BurstE2e : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        mainMessageSetInstance();
        // On a busy machine the burst's backlog crosses the gateway's ceiling,
        // and its guard (tested on its own) would cut the flooder off before
        // its answers are counted.
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_LOAD_CUTS", "0"));
    }
    LSmartPointer<cli::CCliSession> flood(size_t count, const std::shared_ptr<CFloodCounts>& counts)
    {
        return startFlood(m_port, "F", count, counts);
    }
    static long upstreamFloodSubscriptions(const CSim& sim) { return upstreamSubscriptions(sim, "F"); }
};

TEST_F(BurstE2e, ABurstOfSubscriptionsFromOneClientLeavesTheOthersServed)
{
    CSim& sim = startSim({"--rate", "2"});
    writeAddressList({sim.port});
    startGateway();
    const std::string update = "Message: PriceUpd:0x134 Address: BHP.EQ.ASX";
    auto stayer = startCli({"--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(stayer->readUntil(update)) << stayer->all() << log();

    auto counts = std::make_shared<CFloodCounts>();
    LSmartPointer<cli::CCliSession> flooder = flood(BURST, counts);
    ASSERT_TRUE(waitUntil([&] { return counts->loggedIn.load(); })) << log();
    // Every request is answered, and the account: past the bound of requests
    // in flight in words.
    EXPECT_TRUE(waitUntil([&] { return counts->answers.load() >= BURST + 1; }, seconds(60))) << counts->answers.load();
    const size_t busy = counts->refusedBusy.load();
    const long made = upstreamFloodSubscriptions(sim);
    EXPECT_GT(busy, 0u);
    EXPECT_EQ(size_t(made) + busy, BURST);
    // A line for the first refusal and one for each thousand after it, which
    // the gateway's log thread may write after the answers went.
    const std::string refused = "Request refused (RETRY_OPERATION) from 127.0.0.1:";
    EXPECT_TRUE(waitUntil([&] { return count(refused) == (busy - 1) / 1000 + 1; })) << count(refused) << " lines";
    flooder->stop();
    ASSERT_TRUE(waitUntil([&] { return counts->closed.load(); }));
    std::cout << "flood: " << BURST - busy << " subscriptions made, " << busy << " refused RETRY_OPERATION"
              << std::endl;

    const auto joined = steady_clock::now();
    auto newcomer = startCli({"--subscribe", "RIO.EQ.ASX"});
    EXPECT_TRUE(newcomer->readUntil("Message: PriceUpd:0x134 Address: RIO.EQ.ASX", 20000))
        << newcomer->all() << log().substr(0, 20000);
    std::cout << "newcomer served after " << duration_cast<milliseconds>(steady_clock::now() - joined).count() << " ms"
              << std::endl;
    const size_t before = stayer->countStarting(update);
    EXPECT_TRUE(stayer->readUntilCount(update, before + 2)) << stayer->all();

    // The flooder's gone: past the bound of unheld ones the oldest are let go.
    const long bound = 1000;
    if (made > bound) {
        EXPECT_TRUE(waitUntil([&] { return upstreamFloodSubscriptions(sim) == bound; }, seconds(60)))
            << upstreamFloodSubscriptions(sim);
        EXPECT_TRUE(waitUntil([&] { return count("cached subscriptions nobody holds") == 1; })) << log();
    }
    const std::string text = log();
    EXPECT_EQ(0u, occurrences(text, "Hard limit error"));
    EXPECT_EQ(0u, occurrences(text, "discarding requests"));
    EXPECT_EQ(0u, occurrences(text, "Broker Proxy lost connection"));
}

} // namespace
