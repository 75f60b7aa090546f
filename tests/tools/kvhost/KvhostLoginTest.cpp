// kvhost's login as a person meets it: the credentials file wyvcli takes
// (user=) is read as its own, and a wrong password is named as a refusal as
// soon as the gateway answers, with exit status 3, instead of an empty
// reason after the connect wait.
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"

#include <filesystem>
#include <fstream>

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

} // namespace
