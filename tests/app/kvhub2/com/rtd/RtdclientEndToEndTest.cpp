// rtdclient end to end, alone in its test process against a fresh gateway:
// the real WyvClient against wyvsim, kvhub2 registered and loaded by
// rtdclient, whose login object answers the gateway's first credential
// request.
#include <filesystem>
#include <fstream>

#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"

using namespace wyv::test;

namespace {

// The user has market-data rights (equities and options data among them).
const char USERS[] =
    "user alice password=secret id=1001 group=7 broker=9 features=0x188140E markets=ASX,CLI\n"
    "permit alice SecurityQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice PriceQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice EquityPropertyQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice SymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice CombinationSymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice MarketOnlineStatusQryReq subs=50 filter=None address=*.*.*\n";

const char SCENARIO[] = "symbol BHP.EQ.ASX BHP Group Ltd\nsymbol BHP.ISS.ASX BHP Issuer\n";

class KvRtdclientEndToEnd : public kvtest::TKvEndToEndFixture {
protected:
    static void SetUpTestSuite() { StartSuite({USERS, SCENARIO, {"MKTST.ASX", "MKTST.CLI"}, false}); }
};

// rtdclient plays the spreadsheet on the registered library in a process of
// its own, with a login object beside the server answering the gateway's
// credential request from a file: the gateway logs in to the service, the
// cells show their first values and error codes, the session lives on to
// the test topic's tick, and the password shows nowhere.
TEST_F(KvRtdclientEndToEnd, RtdclientLogsInAFreshGatewayAndReceivesAnUpdate)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "rtdclient under the address sanitizer";
    CChildProcess reg({std::getenv("WYV_COMREG"), "register", std::getenv("KVHUB2_LIBRARY")});
    ASSERT_EQ(reg.wait(20000), 0);
    const std::string credentials = *s_root + "/rtd-credentials";
    std::ofstream(credentials) << "username=alice\npassword=secret\n";
    std::filesystem::permissions(credentials, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    CChildProcess client({std::getenv("RTDCLIENT"), "--login", "kvhub2.KvMainLogin", "--login-events",
                          "{3D892774-5FE7-4BCD-9038-9D9AB419797D}", "--login-request", "204", "--credentials",
                          credentials, "--updates", "1", "--timeout-ms", "30000", "--heartbeat-ms", "1000",
                          "kvhub2.Rtd", "Security,BHP,Last", "Security,BHP,Nonsense", "Test"},
                         {"XDG_DATA_HOME=" + *s_root + "/rtdclient-data"});
    std::string line, all;
    while (client.readLine(line, 60000))
        all += line + "\n";
    EXPECT_EQ(client.wait(20000), 0) << all;
    EXPECT_NE(all.find("connect 1 null\nconnect 2 error 5\nconnect 3 3\ncredentials requested\n"), std::string::npos)
        << all;
    // The service saw the gateway log in, and the session is alice's (user 1001).
    EXPECT_NE(requestLog().find("LoginRequest\t"), std::string::npos) << requestLog();
    EXPECT_NE(requestLog().find("UserAccQryReq\tS1001.AUTH.USR\n"), std::string::npos) << requestLog();
    // The security topic was connected before the login brought the session's rights (see the
    // next test): the update is the test topic's tick, five seconds on, which a session that
    // lost its login never sees.
    EXPECT_NE(all.find("update 3 4\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("server disconnected"), std::string::npos) << all;
    EXPECT_EQ(all.find("timeout"), std::string::npos) << all;
    EXPECT_NE(all.find("heartbeat 1\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("secret"), std::string::npos) << all;
}

// With --login-ready the topics are connected once the login object reports
// the connection Connected: the security resolves through the gateway's
// lists and reference lists and shows wyvsim's last price.
TEST_F(KvRtdclientEndToEnd, RtdclientConnectsItsTopicsOnceLoggedInAndReceivesPrices)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "rtdclient under the address sanitizer";
    CChildProcess reg({std::getenv("WYV_COMREG"), "register", std::getenv("KVHUB2_LIBRARY")});
    ASSERT_EQ(reg.wait(20000), 0);
    const std::string credentials = *s_root + "/rtd-credentials";
    std::ofstream(credentials) << "username=alice\npassword=secret\n";
    CChildProcess client(
        {std::getenv("RTDCLIENT"), "--login", "kvhub2.KvMainLogin", "--login-events",
         "{3D892774-5FE7-4BCD-9038-9D9AB419797D}", "--login-request", "204", "--login-ready", "201:5", "--credentials",
         credentials, "--updates", "1", "--timeout-ms", "30000", "kvhub2.Rtd", "Security,BHP,Last"},
        {"XDG_DATA_HOME=" + *s_root + "/rtdclient-ready-data"});
    std::string line, all;
    while (client.readLine(line, 60000))
        all += line + "\n";
    EXPECT_EQ(client.wait(20000), 0) << all;
    EXPECT_NE(all.find("login ready\nconnect 1 "), std::string::npos) << all;
    EXPECT_NE(all.find("\nupdate 1 "), std::string::npos) << all;
    EXPECT_EQ(all.find("timeout"), std::string::npos) << all;
}

} // namespace
