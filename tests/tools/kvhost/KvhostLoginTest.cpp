// kvhost's login as a person meets it: the credentials file wyvcli takes
// (user=) is read as its own, and a wrong password is named as a refusal as
// soon as the gateway answers, with exit status 3, instead of an empty
// reason after the connect wait; left running while the service drops its
// links, it logs in again and its security's events resume.
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class KvhostLogin : public kvtest::TKvEndToEndFixture {
protected:
    static void SetUpTestSuite() { StartSuite(TraderSetup(false)); }
};

TEST_F(KvhostLogin, AWrongPasswordInWyvclisFileIsNamedAsARefusal)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    const std::string file = *s_root + "/wyvcli-credentials";
    std::ofstream(file) << "user=alice\npassword=not-alices-pw\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    kvtest::TKvhostRun run;
    ASSERT_NO_FATAL_FAILURE(RunKvhost({"--credentials", file, "--seconds", "1", "EQ100001"}, "kvhost-data", run));
    const std::string refusal =
        "LastError 0 wyvgaNone: the gateway did not accept the login and gave no reason (a wrong user name or "
        "password, or no rights); the gateway's log ";
    EXPECT_EQ(run.Exit, 3) << run.All;
    EXPECT_TRUE(run.HasStarting("OnRequireWendrixUsernamePassword (answered for alice)")) << run.All;
    EXPECT_TRUE(run.HasStarting("login refused: " + refusal)) << run.All;
    EXPECT_TRUE(run.HasStarting("not connected: " + refusal)) << run.All;
    EXPECT_EQ(run.All.find("not-alices-pw"), std::string::npos) << run.All;
}

// With no other client logging in, the gateway tells the session it ended,
// the library logs in again and the engine subscribes the security again,
// once, under the new session: the service gets nothing of the ended one.
TEST_F(KvhostLogin, ASessionEndedWithTheServiceLinkLogsInAgainAndItsSecurityResumes)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    wyv::test::CChildProcess reg({std::getenv("WYV_COMREG"), "register", std::getenv("KVHUB2_LIBRARY")});
    ASSERT_EQ(reg.wait(20000), 0);
    wyv::test::CChildProcess host(
        {std::getenv("KVHOST"), "--seconds", "120", "EQ100001"},
        {"KVHOST_USERNAME=alice", "KVHOST_PASSWORD=secret", "XDG_DATA_HOME=" + *s_root + "/kvhost-relogin"});
    std::string all;
    const auto readUntil = [&](const std::string& part) {
        std::string line;
        while (host.readLine(line, 60000)) {
            all += line + "\n";
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    };
    const std::string online = "Received ConnectionStatus.  Status: Online";
    // A value the service's updates change.
    const std::string values = "EQ100001   NrTrades = ";
    ASSERT_TRUE(readUntil(online)) << all;
    ASSERT_TRUE(readUntil(values)) << all;
    const std::string requests = *s_root + "/sim/requests.log";
    const auto count = [&](const std::string& prefix) {
        std::istringstream in(wyv::test::readFile(requests));
        size_t n = 0;
        for (std::string l; std::getline(in, l);)
            n += l.rfind(prefix, 0) == 0;
        return n;
    };
    const size_t subscribed = count("SecurityQryReq\tEQ100001.EQ.ASX");
    s_sim->writeLine("close");
    ASSERT_TRUE(readUntil("Received ConnectionStatus.  Status: Offline")) << all;
    ASSERT_TRUE(readUntil(online)) << all;
    ASSERT_TRUE(readUntil(values)) << all;
    EXPECT_EQ(subscribed + 1, count("SecurityQryReq\tEQ100001.EQ.ASX")) << wyv::test::readFile(requests);
    EXPECT_EQ(0u, count("ForeignSession\t")) << wyv::test::readFile(requests);
    host.stop();
}

} // namespace
