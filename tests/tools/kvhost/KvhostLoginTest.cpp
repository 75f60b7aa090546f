// kvhost's login as a person meets it: the credentials file wyvcli takes
// (user=) is read as its own, and a refusal is named with the gateway's code
// as soon as the gateway answers, with exit status 3, instead of an empty
// reason after the connect wait, as is a server that never answers (exit
// status 1); left running while the service drops its links, it logs in
// again and its security's events resume.
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"
#include "tests/support/LoopbackPorts.h"

#include <csignal>
#include <cstring>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

class KvhostLogin : public kvtest::TKvEndToEndFixture {
protected:
    static void SetUpTestSuite()
    {
        // carol may log in, but has none of the rights to market data.
        // dave is turned away by the service with a code of its own.
        static const std::string users = std::string(TraderSetup(false).Users) +
                                         "user carol password=pw id=1003 markets=ASX,CLI\n"
                                         "user dave password=pw id=1004\nrefuse dave 5\n";
        kvtest::TWyvsimSetup setup = TraderSetup(false);
        setup.Users = users.c_str();
        StartSuite(setup);
    }

    // A gateway that holds a user's session logs the next local client in as
    // that user: a test that logs in afresh stops it first (one that has had
    // no client yet does not stop by itself).
    static void StopGateway()
    {
        for (int i = 0; i < 50 && gatewayRuns(); ++i) {
            wyv::test::CChildProcess stop({std::getenv("WYV_CLIENT_PROGRAM"), "-k"});
            stop.wait(5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(gatewayRuns());
    }

    // kvhost run against a gateway of the run's own: its own runtime folder
    // (one gateway runs per user and runtime folder), data folder with the
    // address list when one is given, log folder and port; that gateway is
    // stopped afterwards.
    static void RunWithOwnGateway(const std::string& own, const std::string& addressList, const std::string& data,
                                  kvtest::TKvhostRun& run)
    {
        for (const char* folder : {"rt", "data", "log"})
            std::filesystem::create_directories(own + "/" + folder);
        std::filesystem::permissions(own + "/rt", std::filesystem::perms::owner_all);
        if (!addressList.empty())
            std::ofstream(own + "/data/IPList.xml") << addressList;
        wyv::test::ScopedEnv runtime("XDG_RUNTIME_DIR", (own + "/rt").c_str()),
            folder("WYV_DATA_DIR", (own + "/data").c_str()), logs("WYV_LOG_DIR", (own + "/log").c_str()),
            port("WYV_PORT", std::to_string(wyv::test::freeLoopbackPort()).c_str());
        RunKvhost({"--seconds", "3", "EQ100001"}, data, run);
        wyv::test::CChildProcess stop({std::getenv("WYV_CLIENT_PROGRAM"), "-k"});
        stop.wait(10000);
    }

    // A credentials file of the suite's folder.
    static std::string Credentials(const std::string& name, const std::string& text)
    {
        std::string file = *s_root + "/" + name;
        std::ofstream(file) << text;
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return file;
    }
};

// A run with nothing to follow is a usage error, said before anything starts.
TEST_F(KvhostLogin, NothingToFollowIsAUsageError)
{
    wyv::test::CChildProcess host({std::getenv("KVHOST"), "--seconds", "1"}, {}, true);
    EXPECT_EQ(host.wait(20000), 2);
    EXPECT_TRUE(wyv::test::waitUntil(
        [&] { return host.errors().find("kvhost: nothing to follow: name a SYMBOL") != std::string::npos; },
        std::chrono::seconds(10)))
        << host.errors();
}

// A user who may log in but has no right to the data: the security gets none,
// and the run says so and why, with exit status 1, instead of ending as if
// it had shown something.
TEST_F(KvhostLogin, ARunThatGotNoneOfWhatItAskedForSaysWhyAndFails)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    ASSERT_NO_FATAL_FAILURE(StopGateway());
    const std::string file = Credentials("carol-credentials", "user=carol\npassword=pw\n");
    kvtest::TKvhostRun run;
    ASSERT_NO_FATAL_FAILURE(RunKvhost({"--credentials", file, "--seconds", "3", "EQ100001"}, "kvhost-carol", run));
    EXPECT_EQ(run.Exit, 1) << run.All;
    EXPECT_TRUE(run.Has("connected")) << run.All;
    EXPECT_TRUE(run.HasStarting("EQ100001: no data in 3 s (data status ")) << run.All;
    EXPECT_TRUE(
        run.HasStarting("not served: none of what was asked for got any data in 3 s (EQ100001); the engine "
                        "said: DataItem Error: \"Insufficient Permissions\""))
        << run.All;
    // The count of the engine's other errors is the count of those printed
    // above, each once: it used to stop counting at eight.
    std::set<std::string> errors;
    for (const std::string& l : run.Lines)
        for (const char* type : {"OnLog Error ", "OnLog Serious ", "OnLog Severe "})
            if (l.rfind(type, 0) == 0)
                errors.insert(l.substr(std::strlen(type)));
    ASSERT_GE(errors.size(), 2u) << run.All;
    EXPECT_TRUE(run.Any([&](const std::string& l) {
        return l.rfind("not served: ", 0) == 0 &&
               l.find(" (and " + std::to_string(errors.size() - 1) + " more errors, in the OnLog lines above)") !=
                   std::string::npos;
    })) << errors.size()
        << " errors\n"
        << run.All;
}

// SIGINT ends a run at once and in order, as the end of its time does: the
// objects released, the engine finalised, the session's gateway left to
// stop; the status is the run's. Started as a shell starts a command in the
// background, with SIGINT ignored, it still ends on it.
TEST_F(KvhostLogin, ASigintEndsTheRunInOrder)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    ASSERT_NO_FATAL_FAILURE(StopGateway());
    wyv::test::CChildProcess reg({std::getenv("WYV_COMREG"), "register", std::getenv("KVHUB2_LIBRARY")});
    ASSERT_EQ(reg.wait(20000), 0);
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &before);
    wyv::test::CChildProcess host(
        {std::getenv("KVHOST"), "--seconds", "600", "EQ100001"},
        {"KVHOST_USERNAME=alice", "KVHOST_PASSWORD=secret", "XDG_DATA_HOME=" + *s_root + "/kvhost-sigint",
         // Time enough for its orderly stop on a loaded machine; not for one that waits 4 s for nothing.
         "WYV_STOP_GRACE_MS=3000"},
        true);
    ::sigaction(SIGINT, &before, nullptr);
    std::string line, all;
    const auto readUntil = [&](const std::string& part) {
        while (host.readLine(line, 60000)) {
            all += line + "\n";
            if (line.rfind(part, 0) == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(readUntil("EQ100001 OnValuesChange")) << all;
    ::kill(host.pid(), SIGINT);
    ASSERT_TRUE(readUntil("stopped by SIGINT")) << all;
    ASSERT_TRUE(readUntil("done")) << all;
    EXPECT_EQ(host.wait(20000), 0) << host.errors();
    // Ended in order, not cut short after its time for that.
    EXPECT_EQ(host.errors().find("kvhost: stopped by"), std::string::npos) << host.errors();
}

// A stop at any moment of a run says so, by its signal, and makes no fault
// of what it cut short: before the login completed, and once connected
// with a security that has no data yet ("no data in 600 s" and "not served"
// were false). The status is the run's: 0 once connected.
TEST_F(KvhostLogin, AStopIsNamedAndBlamesNothing)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    wyv::test::CChildProcess reg({std::getenv("WYV_COMREG"), "register", std::getenv("KVHUB2_LIBRARY")});
    ASSERT_EQ(reg.wait(20000), 0);
    const struct {
        int signal;
        const char* name;
        const char* after; // the line the stop comes after; null: as soon as kvhost takes it
    } cases[] = {
        {SIGINT, "SIGINT", nullptr},
        {SIGQUIT, "SIGQUIT", nullptr},
        {SIGTERM, "SIGTERM", "connected"},
        {SIGQUIT, "SIGQUIT", "connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after " + (c.after ? c.after : "the start"));
        ASSERT_NO_FATAL_FAILURE(StopGateway());
        // NOSUCH1 is in no list: it never has data.
        wyv::test::CChildProcess host({std::getenv("KVHOST"), "--seconds", "600", "NOSUCH1"},
                                      {"KVHOST_USERNAME=alice", "KVHOST_PASSWORD=secret",
                                       "XDG_DATA_HOME=" + *s_root + "/kvhost-stop", "WYV_STOP_GRACE_MS=3000"},
                                      true);
        std::string line, all;
        if (c.after) {
            ASSERT_TRUE(host.readUntil(c.after, line, 60000)) << line;
            ASSERT_EQ(line, c.after);
        }
        ASSERT_TRUE(host.signalOnceTaken(c.signal));
        while (host.readLine(line, 60000)) {
            all += line + "\n";
            if (line == "done")
                break;
        }
        const int status = host.wait(20000);
        EXPECT_NE(all.find(std::string("stopped by ") + c.name), std::string::npos) << all;
        EXPECT_EQ(all.find(" s (data status"), std::string::npos) << all;
        EXPECT_EQ(all.find("not served"), std::string::npos) << all;
        EXPECT_EQ(all.find("no answer to the login"), std::string::npos) << all;
        if (c.after) {
            EXPECT_EQ(status, 0) << all;
        }
        EXPECT_EQ(host.errors().find("kvhost: stopped by"), std::string::npos) << host.errors();
    }
}

// A gateway that reaches no server (here: it has no address list) refuses
// the login at once; the library tells its host nothing and logs in again
// every 10 s, and kvhost names the cause as soon as the library's log shows
// it, not after its 60 s wait.
TEST_F(KvhostLogin, AGatewayThatReachesNoServerIsNamedAtOnce)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    const std::string own = *s_root + "/no-server";
    kvtest::TKvhostRun run;
    ASSERT_NO_FATAL_FAILURE(RunWithOwnGateway(own, "", "kvhost-no-server", run));
    EXPECT_EQ(run.Exit, 1) << run.All;
    EXPECT_TRUE(
        run.Has("not connected: 0x80950004 DISC_IO_FAILURE: no server of the address list could be reached; "
                "the gateway's log " +
                own + "/log/WyvClientWin.log says why"))
        << run.All;
}

// A refusal is named with the gateway's code and its words, as wyvcli names
// it, as soon as it comes, with exit status 3: the session library used to
// drop the code and log in again, and kvhost could say only that no reason
// was given.
TEST_F(KvhostLogin, ARefusalIsNamedWithTheGatewaysCode)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    const struct {
        const char* user;
        const char* password;
        std::string refusal;
    } cases[] = {
        // The credentials file wyvcli takes (user=) is read as kvhost's own.
        {"alice", "not-alices-pw",
         "0x80860008 DENIED: wrong user name or password (Login Aborted.  Corrected Username/Password not provided)"},
        {"dave", "pw", "0x80860005 NOCACHE: the service would not take the login (Connection Failed - Login Refused)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_NO_FATAL_FAILURE(StopGateway());
        const std::string file = Credentials(std::string(c.user) + "-refused",
                                             "user=" + std::string(c.user) + "\npassword=" + c.password + "\n");
        kvtest::TKvhostRun run;
        ASSERT_NO_FATAL_FAILURE(
            RunKvhost({"--credentials", file, "--seconds", "1", "EQ100001"}, std::string("kvhost-") + c.user, run));
        EXPECT_EQ(run.Exit, 3) << run.All;
        EXPECT_TRUE(run.HasStarting("OnRequireWendrixUsernamePassword (answered for " + std::string(c.user) + ")"))
            << run.All;
        EXPECT_TRUE(run.Has("login refused: " + c.refusal)) << run.All;
        EXPECT_TRUE(run.Has("not connected: " + c.refusal)) << run.All;
        EXPECT_EQ(run.All.find(c.password), std::string::npos) << run.All;
    }
}

// A gateway whose server takes the connection and never answers answers the
// login TIMEOUT after its own wait: kvhost says so when that answer comes,
// with exit status 1, instead of waiting out its 60 s in silence.
TEST_F(KvhostLogin, AServerThatNeverAnswersIsNamedWhenTheGatewaySaysSo)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    const std::string own = *s_root + "/silent-server";
    // Takes connections (the kernel completes them) and never says a word.
    int port = 0;
    const int silent = wyv::test::detail::boundLoopbackSocket(port);
    ASSERT_EQ(::listen(silent, 8), 0);
    kvtest::TKvhostRun run;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(RunWithOwnGateway(own,
                                              "<?xml version=\"1.0\"?>\n<route>\n<entry ipaddr=\"127.0.0.1\" port=\"" +
                                                  std::to_string(port) + "\"/>\n</route>\n",
                                              "kvhost-silent-server", run));
    ::close(silent);
    EXPECT_EQ(run.Exit, 1) << run.All;
    // What the login waits for is said while it waits, not only when the
    // answer comes 20 s later.
    const auto at = [&](const std::function<bool(const std::string&)>& match) {
        return std::find_if(run.Lines.begin(), run.Lines.end(), match) - run.Lines.begin();
    };
    const auto answered =
        at([](const std::string& l) { return l == "OnRequireWendrixUsernamePassword (answered for alice)"; });
    const auto waiting = at([](const std::string& l) {
        return l.rfind("login: sent to the gateway on 127.0.0.1:", 0) == 0 &&
               l.find(", waiting for its answer (within 20 s); the run ends after ") != std::string::npos;
    });
    const auto ended = at([](const std::string& l) { return l.rfind("not connected: ", 0) == 0; });
    EXPECT_LT(answered, waiting) << run.All;
    EXPECT_LT(waiting, ended) << run.All;
    EXPECT_TRUE(
        run.Has("not connected: 0x80860002 TIMEOUT: the gateway had no answer to the login in time: its "
                "server took the connection but did not answer (logging in again); the gateway's log " +
                own + "/log/WyvClientWin.log says why"))
        << run.All;
    // The gateway's answer, not kvhost's own 60 s wait, ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(55)) << run.All;
}

// kvhub2 without its time-zone database (here: a copy of the library in a
// tree whose etc/ lacks it) would show the markets' times wrong without a
// word: the connect fails, kvhost says why, exit status 1.
TEST_F(KvhostLogin, AMissingTimeZoneDatabaseIsAnErrorTheHostReports)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    const std::string tree = *s_root + "/no-tzdb";
    std::filesystem::create_directories(tree + "/lib");
    const std::string library = tree + "/lib/libkvhub2.so";
    std::filesystem::copy_file(std::getenv("KVHUB2_LIBRARY"), library,
                               std::filesystem::copy_options::overwrite_existing);
    wyv::test::CChildProcess reg({std::getenv("WYV_COMREG"), "register", library});
    ASSERT_EQ(reg.wait(20000), 0);
    wyv::test::CChildProcess host(
        {std::getenv("KVHOST"), "--seconds", "1", "EQ100001"},
        {"KVHOST_USERNAME=alice", "KVHOST_PASSWORD=secret", "XDG_DATA_HOME=" + *s_root + "/kvhost-no-tzdb"});
    std::string all;
    for (std::string line; host.readLine(line, 60000);)
        all += line + "\n";
    EXPECT_EQ(host.wait(20000), 1) << all;
    EXPECT_NE(all.find("\nnot connected: Cannot find the time-zone database TZDB.xml in " + tree +
                       "/etc/: the markets' local times cannot be worked out without it\n"),
              std::string::npos)
        << all;
    // The suite's other runs load the build's library again.
    wyv::test::CChildProcess back({std::getenv("WYV_COMREG"), "register", std::getenv("KVHUB2_LIBRARY")});
    EXPECT_EQ(back.wait(20000), 0);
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
