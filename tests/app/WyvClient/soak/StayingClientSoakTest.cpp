// make soak's staying client: one wyvcli left running while the service goes
// away and comes back three ways, with no other client logging in: it closes
// its links; it is killed and started again on its port 30 s later; it is
// stopped until the gateway's idle time-out drops its link, and let go on a
// little later. Each time the gateway ends the client's session, the client
// logs in again until the service answers, and its quotes resume; the time
// from the service being back to the client's first quote is printed. No
// request of an ended session reaches the service.
#include "tests/app/WyvClient/e2e/E2eFixture.h"

#include <csignal>

using namespace wyv::test;

namespace {

const std::string QUOTE = "Message: PriceUpd:0x134 Address: BHP.EQ.ASX";

class StayingClient : public E2eFixture {
protected:
    // Reads the client's output until a line starts with prefix.
    bool readUntil(const std::string& prefix, std::chrono::seconds bound)
    {
        return m_client->readUntil(prefix, int(duration_cast<milliseconds>(bound).count()));
    }
    // From the service being back to the client's first quote after it logged
    // in again; the seconds, or a failure when it does not come.
    double resumed(steady_clock::time_point back, const std::string& what)
    {
        EXPECT_TRUE(readUntil("login: ok session ", seconds(120))) << what << "\n" << m_client->all() << log();
        EXPECT_TRUE(readUntil(QUOTE, seconds(60))) << what << "\n" << m_client->all() << log();
        const double gap = duration<double>(steady_clock::now() - back).count();
        std::cout << what << ": quotes again " << gap << " s after the service was back" << std::endl;
        return gap;
    }
    // The gateway ended the client's session and the client logs in again.
    void sessionEnded(const std::string& what, std::chrono::seconds bound)
    {
        ASSERT_TRUE(readUntil("session closed: ", bound)) << what << "\n" << m_client->all() << log();
        EXPECT_NE(std::string::npos, m_client->lines.back().find("logging in again")) << m_client->lines.back();
    }

    std::unique_ptr<CCli> m_client;
};

TEST_F(StayingClient, RecoversFromAClosedAKilledAndAStoppedServiceWithNoNewcomer)
{
    CSim* sim = &startSim({"--rate", "20"});
    const int port = sim->port;
    writeAddressList({port});
    startGateway();
    m_client = startCli({"--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(readUntil(QUOTE, seconds(30))) << m_client->all() << log();

    // The service drops its links.
    EXPECT_EQ("ok", sim->command("close").substr(0, 2));
    auto back = steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(sessionEnded("close", seconds(30)));
    EXPECT_LT(resumed(back, "close"), 60.0);
    EXPECT_EQ(0u, sim->linesStarting("ForeignSession\t")) << readFile(sim->requestLog);

    // The service dies and comes back on its port 30 s later; meanwhile the
    // client's logins find no service.
    sim->process->kill();
    ASSERT_NO_FATAL_FAILURE(sessionEnded("kill", seconds(30)));
    std::this_thread::sleep_for(seconds(30));
    sim = &startSim({"--rate", "20", "--port", std::to_string(port)});
    back = steady_clock::now();
    EXPECT_LT(resumed(back, "kill -9, restart after 30 s"), 60.0);

    // The service stops answering, even keep-alives, until the gateway's idle
    // time-out drops its link (within twice the time-out), and goes on 10 s
    // after that.
    ASSERT_EQ(0, ::kill(sim->process->pid(), SIGSTOP));
    const auto stopped = steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(sessionEnded("stop", seconds(420)));
    std::cout << "stop: the gateway dropped the link after "
              << duration_cast<seconds>(steady_clock::now() - stopped).count() << " s" << std::endl;
    std::this_thread::sleep_for(seconds(10));
    ASSERT_EQ(0, ::kill(sim->process->pid(), SIGCONT));
    back = steady_clock::now();
    EXPECT_LT(resumed(back, "SIGSTOP past the idle time-out, SIGCONT"), 60.0);
    EXPECT_EQ(0u, sim->linesStarting("ForeignSession\t")) << readFile(sim->requestLog);
    EXPECT_EQ(4u, m_client->countStarting("login: ok session ")) << m_client->all();
}

} // namespace
