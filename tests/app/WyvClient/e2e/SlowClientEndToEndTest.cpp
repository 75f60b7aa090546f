// Local clients that stop reading, the real WyvClient against wyvsim: the
// gateway holds a bounded number of bytes for each, and for all links
// together, then cuts them off with a line that names the link, telling each
// first that its session closed; a client beside them keeps its quotes, the
// service link stays, and the memory the queues took goes back, as it does
// after a crowd of clients that read has gone.
#include "E2eFixture.h"

#include <signal.h>

#include <fstream>

using namespace wyv;
using namespace wyv::test;

namespace {

constexpr int ADDRESSES = 200;
constexpr const char* QUEUE_BYTES = "1048576";

class SlowClientEndToEnd : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        // Room for the slow client's many subscriptions.
        permitPrices(1000);
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_QUEUE_BYTES", QUEUE_BYTES));
        // The bounds on bytes cut these clients; on a busy machine the load
        // guard (tested on its own) would cut the heaviest first.
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_LOAD_CUTS", "0"));
    }

    // Once the slow ones are cut off: the client that reads keeps its quotes
    // over the same service link, and what the queues took goes back, the
    // gateway's memory near its level. The address sanitizer holds freed
    // memory in its quarantine, so there it cannot.
    void expectTheOthersServedAndTheMemoryBack(CCli& steady, const CSim& sim, pid_t gateway, long levelKb)
    {
        const size_t before = steady.countStarting("Message: ");
        EXPECT_TRUE(steady.readUntilCount("Message: ", before + 20)) << steady.all() << log();
        EXPECT_EQ(0u, count("Broker Proxy lost connection to 127.0.0.1:" + std::to_string(sim.port))) << log();
#ifndef WYV_SANITIZE
        long kb = 0;
        EXPECT_TRUE(waitUntil([&] {
            kb = residentKb(gateway);
            return kb <= levelKb + std::max(levelKb / 10, 8192L);
        })) << "resident "
            << levelKb << " kB -> " << kb << " kB";
#else
        (void)gateway;
        (void)levelKb;
#endif
    }

    // The service at 50 quotes a second and the gateway in front of it.
    CSim& startServiceAndGateway()
    {
        CSim& sim = startSim({"--rate", "50"});
        writeAddressList({sim.port});
        startGateway();
        return sim;
    }
    // A client that prints nothing of its quotes, subscribed to ADDRESSES
    // addresses "<prefix><n>.EQ.ASX".
    std::unique_ptr<CCli> manyAddresses(const std::string& prefix)
    {
        std::vector<std::string> args = {"--quiet"};
        for (int i = 0; i < ADDRESSES; ++i)
            args.insert(args.end(), {"--subscribe", prefix + std::to_string(i) + ".EQ.ASX"});
        return startCli(args);
    }
    // Its last subscription has reached the service.
    static bool subscribed(const CSim& sim, const std::string& prefix)
    {
        return waitUntil(
            [&] { return sim.requests("PriceQryReq\t" + prefix + std::to_string(ADDRESSES - 1) + ".EQ.ASX") != 0; });
    }

    // A client with many subscriptions stops reading until the gateway cuts
    // it off (`cut` starts the line that says so); it reads again at once,
    // and is told that its session closed before its link ends.
    void expectToldOfTheCut(const std::string& cut)
    {
        CSim& sim = startServiceAndGateway();
        auto slow = manyAddresses("S");
        ASSERT_TRUE(slow->readUntil("login: ok")) << slow->all() << log();
        ASSERT_TRUE(subscribed(sim, "S")) << log();
        ASSERT_EQ(0, ::kill(slow->process->pid(), SIGSTOP));
        const bool cutOff = waitUntil([&] { return count(cut) != 0; }, seconds(120), milliseconds(50));
        ::kill(slow->process->pid(), SIGCONT);
        ASSERT_TRUE(cutOff) << log();
        EXPECT_TRUE(slow->readUntil("session closed: ", 20000)) << slow->all() << log();
        EXPECT_NE(std::string::npos, slow->lines.back().find(" code 0x80950099")) << slow->all();
        slow->finish();
    }
};

TEST_F(SlowClientEndToEnd, AClientThatStopsReadingIsCutOffAndTheOthersKeepTheirQuotes)
{
    CSim& sim = startServiceAndGateway();
    const pid_t gateway = m_gateway->pid();

    auto steady = startCli({"--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(steady->readUntilCount("Message: ", 3)) << steady->all() << log();
    auto slow = manyAddresses("S");
    ASSERT_TRUE(slow->readUntil("login: ok")) << slow->all() << log();
    // Its subscriptions answered and their quotes flowing: the level to come back to.
    ASSERT_TRUE(subscribed(sim, "S")) << log();
    std::this_thread::sleep_for(seconds(2));
    const long levelKb = residentKb(gateway);

    ASSERT_EQ(0, ::kill(slow->process->pid(), SIGSTOP));
    const std::string cut = "Socket output queue byte limit exceeded to 127.0.0.1:";
    EXPECT_TRUE(waitUntil([&] { return log().find(cut) != std::string::npos; }, seconds(120), milliseconds(200)))
        << "the gateway never cut the client off; resident " << residentKb(gateway) << " kB from " << levelKb << " kB\n"
        << log();
    const std::string text = log();
    const size_t at = text.find(cut);
    ASSERT_NE(std::string::npos, at);
    EXPECT_NE(std::string::npos, text.find(" limit " + std::string(QUEUE_BYTES), at)) << text.substr(at, 300);

    expectTheOthersServedAndTheMemoryBack(*steady, sim, gateway, levelKb);
    ::kill(slow->process->pid(), SIGKILL);
}

// Clients that stop reading, each under its own link's bound: the gateway's
// bound on what all links hold together cuts them off, the fullest first,
// each with a line that names it, while a client that reads keeps its quotes.
TEST_F(SlowClientEndToEnd, ClientsThatNeverReadAreCutOffFullestFirstAtTheBoundOnAllLinks)
{
    constexpr int SLOW = 3;
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_QUEUE_BYTES", "268435456")); // never met here
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_HELD_BYTES", "2097152"));
    CSim& sim = startServiceAndGateway();
    const pid_t gateway = m_gateway->pid();
    auto steady = startCli({"--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(steady->readUntilCount("Message: ", 3)) << steady->all() << log();
    std::vector<std::unique_ptr<CCli>> slow;
    for (int c = 0; c < SLOW; ++c) {
        slow.push_back(manyAddresses("S" + std::to_string(c) + "_"));
        ASSERT_TRUE(slow.back()->readUntil("login: ok")) << slow.back()->all() << log();
    }
    for (int c = 0; c < SLOW; ++c)
        ASSERT_TRUE(subscribed(sim, "S" + std::to_string(c) + "_")) << log();
    std::this_thread::sleep_for(seconds(2));
    const long levelKb = residentKb(gateway);
    for (const auto& cli : slow)
        ASSERT_EQ(0, ::kill(cli->process->pid(), SIGSTOP));

    const std::string line = "bytes for their peers, past the gateway's bound of 2097152; cutting off 127.0.0.1:";
    EXPECT_TRUE(waitUntil([&] { return count(line) >= size_t(SLOW); }, seconds(120), milliseconds(200)))
        << count(line) << " cut off; resident " << residentKb(gateway) << " kB from " << levelKb << " kB\n"
        << log();
    EXPECT_EQ(size_t(SLOW), count(line)) << log();
    EXPECT_EQ(1u, count("(" + std::to_string(SLOW) + " cut off for memory so far)")) << log();
    EXPECT_EQ(0u, count("Socket output queue byte limit exceeded")) << log();
    expectTheOthersServedAndTheMemoryBack(*steady, sim, gateway, levelKb);
    for (const auto& cli : slow)
        ::kill(cli->process->pid(), SIGKILL);
}

} // namespace

namespace {

// Cut off at its link's byte bound, or at the bound on what all links hold:
// either way the client is told first, ahead of the quotes it did not read.
TEST_F(SlowClientEndToEnd, AClientCutOffAtItsLinksBoundIsToldItsSessionClosed)
{
    expectToldOfTheCut("Socket output queue byte limit exceeded to 127.0.0.1:");
}

TEST_F(SlowClientEndToEnd, AClientCutOffAtTheBoundOnAllLinksIsToldItsSessionClosed)
{
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_QUEUE_BYTES", "268435456")); // never met here
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_HELD_BYTES", "2097152"));
    expectToldOfTheCut("past the gateway's bound of 2097152; cutting off 127.0.0.1:");
}

} // namespace
