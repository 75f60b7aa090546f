// The real WyvClient program, started with private folders and an ephemeral
// local port: one instance per user, the -k stop switch, and the stop after
// the last local client has left.
#include "GatewayProcess.h"

#include "platform/instance/WindowChannel.h"
#include "platform/text/ErrnoText.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/sys/connection/ProxyPeer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using namespace wyv;
using namespace wyv::test;

namespace {

std::string ignored(const std::string& arguments)
{
    return "Arguments ignored: " + arguments + " (WyvClient --help lists the ones it takes)";
}

TEST_F(Gateway, ASecondInstanceIsRefusedAndMinusKStopsTheFirst)
{
    // A server that refuses: start-up logs no error.
    writeAddressList({closedLoopbackPort()});
    CChildProcess first = start();
    const int port = localPort();
    ASSERT_GT(port, 0) << log();
    EXPECT_NE(log().find("Local port: 0 (from WYV_PORT), on 127.0.0.1"), std::string::npos);
    EXPECT_NE(log().find("Data folder: " + m_root + "/wdata/ (from WYV_DATA_DIR)"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(m_root + "/wdata").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // Neither a second plain start nor look-alikes of the switch stop it; each
    // says on standard error why it ends, and names what it ignored.
    const std::string refused = "An instance of \"WyvClient\" is already running. Exiting.";
    const struct {
        std::vector<std::string> args;
        std::string said;
    } starts[] = {{{}, said({refused})},
                  {{"-K"}, said({ignored("\"-K\""), refused}, 1)},
                  {{"/k"}, said({ignored("\"/k\""), refused}, 1)},
                  {{"-k", "x"}, said({ignored("\"-k\" \"x\""), refused}, 1)}};
    for (const auto& c : starts) {
        CChildProcess second = start(c.args);
        ExitStatus status = waitFor(second, seconds(10));
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(output(second), c.said);
    }
    EXPECT_EQ(count(refused), 4u);
    // The usual end of the start the COM library makes at each Init: no error.
    EXPECT_EQ(count("INFO: " + refused), 4u) << log();
    EXPECT_EQ(count("WARN: " + ignored("\"-k\" \"x\"")), 1u);
    ExitStatus running;
    ASSERT_FALSE(first.wait(milliseconds(0), running)) << "the first instance ended";

    const auto asked = steady_clock::now();
    CChildProcess stopper = start({"-k"});
    EXPECT_EQ(waitFor(stopper, seconds(5)).code, 0);
    EXPECT_EQ(output(stopper), "");
    ExitStatus status = waitFor(first, seconds(5));
    EXPECT_LT(steady_clock::now() - asked, seconds(5));
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(output(first), said({"stopping: asked to stop (WyvClient -k)"}));
    EXPECT_NE(log().find("Ulmar exit request"), std::string::npos);
    EXPECT_EQ(readFile(m_root + "/work/Shutdown.log").find("watchdog"), std::string::npos);
    stopNow(first);

    // Nothing is running now: -k posts nothing, says so and fails, and the
    // next start is not refused.
    CChildProcess idle = start({"-k"});
    EXPECT_EQ(waitFor(idle, seconds(5)).code, 1);
    EXPECT_EQ(output(idle), said({"no running gateway of this user"}, NO_PATH));
    CChildProcess again = start();
    ExitStatus none;
    EXPECT_FALSE(again.wait(milliseconds(1500), none));
    CChildProcess stop2 = start({"-k"});
    waitFor(stop2, seconds(5));
    EXPECT_EQ(waitFor(again, seconds(5)).code, 0);
    stopNow(again);
}

// The program from a folder of its own whose address list is a pipe:
// start-up copies the list into the data folder and waits on the pipe (its
// path in `list`), then a stop is posted and logged.
class HeldStartUp : public Gateway {
protected:
    CChildProcess startHeldAndStop(std::string& list)
    {
        const std::string folder = m_root + "/program";
        const std::string program = folder + "/WyvClient";
        std::filesystem::create_directories(folder);
        std::error_code error;
        std::filesystem::create_hard_link(std::getenv("WYV_CLIENT_PROGRAM"), program, error);
        if (error)
            std::filesystem::copy_file(std::getenv("WYV_CLIENT_PROGRAM"), program, error);
        EXPECT_FALSE(error) << error.message();
        list = folder + "/IPList.xml";
        EXPECT_EQ(::mkfifo(list.c_str(), 0600), 0) << wyv::errnoText(errno);
        CChildProcess gateway = start({}, {}, program);
        {
            ScopedEnv runtime("XDG_RUNTIME_DIR", (m_root + "/rt").c_str());
            constexpr uint32_t STOP = 0x402;
            EXPECT_TRUE(waitUntil([] { return platform::postToWindowClass("WyvClientSysWnd", STOP, 0, 0); })) << log();
        }
        EXPECT_TRUE(waitUntil([&] { return log().find("Ulmar exit request") != std::string::npos; })) << log();
        return gateway;
    }
};

// A stop that reaches the tray window while start-up still runs ends the
// process once start-up is done, with nothing left running: stopping before
// start-up had started the broker and the timer thread left them running, and
// the exit watchdog ended the process.
TEST_F(HeldStartUp, AStopDuringStartUpEndsItOnceStartUpIsDone)
{
    std::string list;
    CChildProcess gateway = startHeldAndStop(list);
    ExitStatus status;
    EXPECT_FALSE(gateway.wait(milliseconds(0), status)) << "it ended before its start-up did";

    // Start-up goes on.
    int pipe = -1;
    ASSERT_TRUE(waitUntil([&] { return (pipe = ::open(list.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
    const std::string text = "<?xml version=\"1.0\"?>\n<route>\n<entry ipaddr=\"127.0.0.1\" port=\"1\"/>\n</route>\n";
    EXPECT_EQ(::write(pipe, text.data(), text.size()), ssize_t(text.size()));
    ::close(pipe);
    status = waitFor(gateway, seconds(5));
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(readFile(m_root + "/work/Shutdown.log").find("watchdog"), std::string::npos);
    EXPECT_EQ(readFile(m_root + "/wdata/IPList.xml"), text);
    stopNow(gateway);
}

// A start-up that never ends holds the stop: the exit watchdog ends the
// process with status 3 and says so in Shutdown.log, in the log and on
// standard error (the log used to end at the stop request, without a word).
TEST_F(HeldStartUp, AStopThatDoesNotEndInTimeIsLoggedAndEndsWithStatusThree)
{
    std::string list;
    CChildProcess gateway = startHeldAndStop(list);
    const ExitStatus status = waitFor(gateway, seconds(15));
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 3);
    const std::string line = "Exit watchdog: shutdown did not end within 5000 ms, exit code 3";
    EXPECT_NE(readFile(m_root + "/work/Shutdown.log").find(line), std::string::npos);
    EXPECT_EQ(count("ERROR: " + line), 1u) << log();
    EXPECT_NE(output(gateway).find("WyvClient: " + line + "\n"), std::string::npos) << output(gateway);
    stopNow(gateway);
}

// A stop while the gateway waits for its port (taken, retried for half a
// minute) ends it at once, as an orderly stop: it used to wait out the retry,
// and the exit watchdog ended it 5 s later with status 3.
TEST_F(Gateway, AStopWhileItWaitsForItsPortEndsItAtOnce)
{
    int port = 0;
    const int held = detail::boundLoopbackSocket(port);
    ASSERT_EQ(::listen(held, 1), 0);
    writeAddressList({closedLoopbackPort()});
    const std::vector<std::string> env = {"WYV_PORT=" + std::to_string(port)};
    CChildProcess gateway = start({}, env);
    EXPECT_TRUE(waitUntil([&] { return count("Retrying in 0.5 seconds.") == 1; })) << log();
    const auto asked = steady_clock::now();
    CChildProcess stopper = start({"-k"}, env);
    EXPECT_EQ(waitFor(stopper, seconds(5)).code, 0);
    const ExitStatus status = waitFor(gateway, seconds(15));
    // Well within the 5 s of the watchdog, and the 10 s of the retry.
    EXPECT_LT(steady_clock::now() - asked, milliseconds(4000));
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(readFile(m_root + "/work/Shutdown.log"), "");
    EXPECT_EQ(count("Unable to initialise WyvClient"), 0u) << log();
    ::close(held);
    stopNow(gateway);
}

TEST_F(Gateway, EndsAboutASecondAfterItsLastLocalClientLeaves)
{
    writeAddressList({closedLoopbackPort()});
    CChildProcess gateway = start();
    const int port = localPort();
    ASSERT_GT(port, 0) << log();
    // Never had a local client: it keeps running.
    ExitStatus status;
    EXPECT_FALSE(gateway.wait(milliseconds(1500), status));

    int client = connectTo(port);
    ASSERT_GE(client, 0);
    std::this_thread::sleep_for(milliseconds(200));
    ::close(client);
    // A client that returns within the second keeps it running.
    std::this_thread::sleep_for(milliseconds(300));
    client = connectTo(port);
    ASSERT_GE(client, 0);
    EXPECT_FALSE(gateway.wait(milliseconds(1500), status)) << log();

    ::close(client);
    const auto left = steady_clock::now();
    status = waitFor(gateway, seconds(5));
    const auto took = steady_clock::now() - left;
    EXPECT_GE(took, milliseconds(700));
    EXPECT_LT(took, milliseconds(3500));
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(log().find("Ulmar exit request"), std::string::npos);
    EXPECT_EQ(output(gateway),
              said({"stopping: no local client for 1 s since the last one left (NoConnectionTimeout)"}));
    stopNow(gateway);
}

// The stop after the last local client comes whichever link closes last, the
// client's or the server link (here one that a proxy refuses): a server link
// that closed after the client had left disarmed the stop, and the gateway
// ran on with nothing to serve. The proxy holds its answer until the test
// lets it go, so each order is met for sure.
TEST_F(Gateway, ItStopsAfterItsLastClientLeftWhicheverLinkClosesLast)
{
    setSetting("NoConnectionTimeout", platform::RegistryValue::dword(3));
    setSetting("LogLevel", platform::RegistryValue::dword(0));
    setSetting("LogAreaMask", platform::RegistryValue::dword(0xffffffff));
    std::ofstream(m_root + "/wdata/IPList.xml")
        << "<?xml version=\"1.0\"?>\n<route><entry ipaddr=\"192.0.2.1\" port=\"7000\"/></route>\n";
    ::chmod((m_root + "/wdata/IPList.xml").c_str(), 0600);
    const struct {
        const char* what;
        bool clientFirst;
    } cases[] = {{"the client's link closes first", true}, {"the server link closes first", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = m_root + "/proxy-" + std::to_string(c.clientFirst);
        std::filesystem::create_directories(folder);
        const std::string go = folder + "/go";
        CScriptedProxy proxy(folder, {"<WAIT:" + go + ">||HTTP/1.1 403 Forbidden\\r\\nContent-Length: 0\\r\\n\\r\\n"});
        ASSERT_GT(proxy.port(), 0);
        std::filesystem::remove(m_root + "/logs/WyvClientWin.log");
        CChildProcess gateway = start({}, {"http_proxy=http://127.0.0.1:" + std::to_string(proxy.port())});
        const int port = localPort();
        ASSERT_GT(port, 0) << log();
        const std::vector<std::string> login = {"WYV_USER=alice", "WYV_PASSWORD=secret"};
        const std::vector<std::string> cli = {"--connect", "127.0.0.1:" + std::to_string(port), "--seconds", "1"};
        if (c.clientFirst) {
            // The login waits on the proxy; the client gives up and leaves.
            CChildProcess client = start(cli, login, std::getenv("WYV_CLI"));
            EXPECT_EQ(waitFor(client, seconds(20)).code, 1) << output(client, true);
            ASSERT_TRUE(waitUntil([&] { return count("Setting no connection timeout.") == 1; })) << log();
            std::ofstream(go).close();
            EXPECT_TRUE(waitUntil([&] { return count("Clearing no connection timeout.") == 1; })) << log();
        } else {
            // A bare client stays while the proxy refuses the other's login.
            const int keeper = connectTo(port);
            ASSERT_GE(keeper, 0);
            std::ofstream(go).close();
            CChildProcess client = start(cli, login, std::getenv("WYV_CLI"));
            EXPECT_EQ(waitFor(client, seconds(20)).code, 1) << output(client, true);
            EXPECT_NE(output(client, true).find("DISC_PROXY_REFUSED"), std::string::npos) << output(client, true);
            ASSERT_TRUE(waitUntil([&] { return count("Broker Proxy failed to connect to 192.0.2.1:7000") == 1; }))
                << log();
            ::close(keeper);
        }
        const ExitStatus status = waitFor(gateway, seconds(20));
        EXPECT_EQ(status.code, 0) << log();
        EXPECT_EQ(output(gateway),
                  said({"stopping: no local client for 3 s since the last one left (NoConnectionTimeout)"}));
        stopNow(gateway);
    }
}

// A start that comes while the gateway's stop after its last client is due
// leaves a gateway serving: the running one serves on, or the new one once
// the old one has ended. It used to end at once ("already running") and the
// old one stopped a moment later, leaving nothing to serve.
TEST_F(Gateway, AStartWhileTheStopAfterTheLastClientIsDueLeavesAGatewayServing)
{
    writeAddressList({closedLoopbackPort()});
    const std::string port = std::to_string(freeLoopbackPort());
    const std::vector<std::string> env = {"WYV_PORT=" + port};
    CChildProcess first = start({}, env);
    ASSERT_EQ(localPort(), std::stoi(port)) << log();
    const int client = connectTo(std::stoi(port));
    ASSERT_GE(client, 0);
    ::close(client);
    CChildProcess second = start({}, env);
    // Well past the stop that was due.
    std::this_thread::sleep_for(milliseconds(2500));
    int late = -1;
    EXPECT_TRUE(waitUntil([&] { return (late = connectTo(std::stoi(port))) >= 0; }, seconds(10))) << log();
    ExitStatus status;
    EXPECT_TRUE(!first.wait(milliseconds(0), status) || !second.wait(milliseconds(0), status)) << log();
    if (late >= 0)
        ::close(late);
    CChildProcess stopper = start({"-k"}, env);
    waitFor(stopper, seconds(5));
    EXPECT_EQ(waitFor(first, seconds(10)).code, 0);
    EXPECT_EQ(waitFor(second, seconds(10)).code, 0);
    stopNow(first);
    stopNow(second);
}

// A start that finds the gateway stopping waits for it to end, then serves.
// The stopping process is held still so that the start meets it for sure.
TEST_F(Gateway, AStartWhileTheGatewayStopsWaitsForItToEndAndServes)
{
    writeAddressList({closedLoopbackPort()});
    const std::string port = std::to_string(freeLoopbackPort());
    const std::vector<std::string> env = {"WYV_PORT=" + port};
    CChildProcess first = start({}, env);
    ASSERT_EQ(localPort(), std::stoi(port)) << log();
    CChildProcess stopper = start({"-k"}, env);
    EXPECT_EQ(waitFor(stopper, seconds(5)).code, 0);
    ::kill(first.pid(), SIGSTOP);
    CChildProcess second = start({}, env);
    ExitStatus status;
    EXPECT_FALSE(second.wait(milliseconds(1500), status)) << output(second);
    EXPECT_EQ(output(second), "");
    ::kill(first.pid(), SIGCONT);
    EXPECT_EQ(waitFor(first, seconds(10)).code, 0);
    const std::string served = "Local clients are served on port: " + port;
    EXPECT_TRUE(waitUntil([&] { return count(served) == 2; }, seconds(10))) << log();
    const int client = connectTo(std::stoi(port));
    EXPECT_GE(client, 0);
    ::close(client);
    EXPECT_FALSE(second.wait(milliseconds(0), status)) << output(second);
    CChildProcess stop2 = start({"-k"}, env);
    waitFor(stop2, seconds(5));
    EXPECT_EQ(waitFor(second, seconds(10)).code, 0);
    stopNow(first);
    stopNow(second);
}

// A gateway whose port another program holds (a loopback socket listening
// on it) for as long as the test runs.
class TakenPort : public Gateway {
protected:
    void SetUp() override
    {
        Gateway::SetUp();
        m_held = detail::boundLoopbackSocket(m_port);
        ASSERT_EQ(::listen(m_held, 1), 0);
        writeAddressList({closedLoopbackPort()});
    }
    void TearDown() override { release(); }
    CChildProcess startOnIt() { return start({}, {"WYV_PORT=" + std::to_string(m_port)}); }
    // The other program lets the port go.
    void release()
    {
        if (m_held >= 0)
            ::close(std::exchange(m_held, -1));
    }
    int port() const { return m_port; }
    std::string where() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_port = 0;
    int m_held = -1;
};

// The gateway stays up and retries, soon at first, then less often; a person
// who started it sees why once, not at every retry, and SIGTERM ends it with
// -1.
TEST_F(TakenPort, ItIsSaidOnceWhileItRetriesAndSigtermEndsIt)
{
    CChildProcess gateway = startOnIt();
    const std::string taken =
        "Unable to accept connection on " + where() + ", error = 98 (Address already in use). Retrying in 0.5 seconds.";
    EXPECT_TRUE(waitUntil([&] { return output(gateway) == said({taken}); })) << output(gateway);
    EXPECT_EQ(count("ERROR: " + taken), 1u) << log();
    const std::string third =
        "Unable to accept connection on " + where() + ", error = 98 (Address already in use). Retrying in 2 seconds.";
    EXPECT_TRUE(waitUntil([&] { return count("WARN: " + third) == 1; })) << log();
    EXPECT_EQ(output(gateway), said({taken}));
    ExitStatus status;
    ASSERT_FALSE(gateway.wait(milliseconds(0), status)) << output(gateway);
    ::kill(gateway.pid(), SIGTERM);
    status = waitFor(gateway, seconds(5));
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 255);
    EXPECT_EQ(output(gateway), said({taken, "detected SHUTDOWN request, EXITING"}));
    stopNow(gateway);
}

// A port that another program lets go a moment after the gateway's start is
// served on at once, not after a 10 s wait.
TEST_F(TakenPort, ThatIsFreedSoonIsServedOnSoon)
{
    CChildProcess gateway = startOnIt();
    EXPECT_TRUE(waitUntil([&] { return count("Retrying in 0.5 seconds.") == 1; })) << log();
    release();
    const auto freed = steady_clock::now();
    const std::string served = "Local clients are served on port: " + std::to_string(port());
    EXPECT_TRUE(waitUntil([&] { return count(served) == 1; }, seconds(20))) << log();
    // The second retry comes 1.5 s after the first attempt.
    EXPECT_LT(steady_clock::now() - freed, milliseconds(8000)) << log();
    CChildProcess stopper = start({"-k"}, {"WYV_PORT=" + std::to_string(port())});
    EXPECT_EQ(waitFor(stopper, seconds(5)).code, 0);
    EXPECT_EQ(waitFor(gateway, seconds(10)).code, 0);
    stopNow(gateway);
}

// After its last try the gateway ends at once, not after the pause an
// orderly stop keeps, and says why it ends instead of claiming a stop
// request nobody made.
TEST_F(TakenPort, ThatStaysTakenItEndsTheGatewayAtOnceWithItsReason)
{
    CChildProcess gateway = startOnIt();
    EXPECT_TRUE(waitUntil([&] { return count(where() + ", error = 98 (Address already in use). Giving up.") == 1; },
                          seconds(90)))
        << log();
    // Well inside the 5 s an orderly stop waits before it ends.
    const ExitStatus status = waitFor(gateway, seconds(3));
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 1) << output(gateway);
    const std::string said = output(gateway);
    EXPECT_NE(said.find("WyvClient: stopping: gave up listening on " + where() +
                        ", which another program holds; no local client can reach this gateway (WYV_PORT or "
                        "LocalPort picks another port)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("WyvClient -k"), std::string::npos) << said;
    // Shutdown.log says why too.
    const std::string shutdown = readFile(m_root + "/work/Shutdown.log");
    EXPECT_NE(shutdown.find("Stop reason: stopping: gave up listening on " + where() +
                            ", which another program holds; no local client can reach this gateway (WYV_PORT or "
                            "LocalPort picks another port) (exit code 1)\r\n"),
              std::string::npos)
        << shutdown;
    stopNow(gateway);
}

// What a start that does not serve prints, and its exit status: the switches
// that only print, and a runtime folder that is not there.
TEST_F(Gateway, TheSwitchesAndAMissingRuntimeFolderAreSaidOnTheTerminal)
{
    const std::string logPath = m_root + "/logs/WyvClientWin.log";
    const std::string help =
        "Usage: WyvClient \\[-k \\| -h \\| --help \\| --version\\]\n[^]*  -k  [^]*"
        "WYV_PORT, LocalPort \\(DWORD\\)[^]*NoConnectionTimeout[^]*\nData folder: " +
        m_root + "/wdata/\n  its address list IPList.xml [^]*\nLog: " + logPath +
        "\n[^]*Shutdown.log, in the working folder, is written only\nafter a stop that went wrong[^]*";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int code;
        std::string printed; // a pattern of standard output
        std::string said;
    } cases[] = {
        {{"--help"}, {}, 0, help, ""},
        {{"-h"}, {}, 0, help, ""},
        {{"--version"}, {}, 0, "WyvClient [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
        {{},
         {"XDG_RUNTIME_DIR=" + m_root + "/nowhere"},
         2,
         "",
         said({"Cannot check for a running instance of \"WyvClient\": cannot create " + m_root +
               "/nowhere/wyv-instance: No such file or directory. Exiting."})},
    };
    for (const auto& c : cases) {
        CChildProcess child = start(c.args, c.env);
        EXPECT_EQ(waitFor(child, seconds(10)).code, c.code) << c.args.size();
        EXPECT_TRUE(std::regex_match(output(child, true), std::regex(c.printed))) << output(child, true);
        EXPECT_EQ(output(child), c.said);
        stopNow(child);
    }
    EXPECT_EQ(count("Product Version: "), 1u) << "only the start that runs writes the log";

    // A help or the version makes no folder: with none there yet, the help
    // names the default data folder and the log, and nothing is created.
    const std::string fresh = m_root + "/fresh";
    const std::vector<std::string> unmade = {"WYV_DATA_DIR=", "WYV_LOG_DIR=", "WYV_COMMON_DATA=" + fresh + "/common",
                                             "XDG_DATA_HOME=" + fresh + "/xdg"};
    for (const char* arg : {"--help", "-h", "--version"}) {
        CChildProcess child = start({arg}, unmade);
        EXPECT_EQ(waitFor(child, seconds(10)).code, 0) << arg;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << arg << " made " << fresh;
        if (std::string(arg) != "--version") {
            EXPECT_NE(output(child, true).find("\nData folder: " + fresh + "/common/Tessaron/Wendrix/Data/\n"),
                      std::string::npos)
                << output(child, true);
        }
        stopNow(child);
    }
}

// A log folder that cannot be made: the terminal hears it once, with the
// program's name, and is never pointed at the log that is not there.
TEST_F(Gateway, ALogThatCannotBeWrittenIsSaidOnceAndNotNamedAsThePlaceToLook)
{
    std::ofstream(m_root + "/file") << "not a folder\n";
    const std::string log = m_root + "/file/logs/WyvClientWin.log";
    const std::vector<std::string> env = {"WYV_LOG_DIR=" + m_root + "/file/logs"};
    CChildProcess gateway = start({}, env);
    ASSERT_TRUE(waitUntil([&] { return output(gateway).find("Failed to load IP list") != std::string::npos; }))
        << output(gateway);
    CChildProcess stopper = start({"-k"}, env);
    EXPECT_EQ(waitFor(stopper, seconds(5)).code, 0) << output(stopper);
    EXPECT_EQ(waitFor(gateway, seconds(5)).code, 0);
    const std::string said = output(gateway);
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(0u, line.find("WyvClient: ")) << line;
    EXPECT_EQ(1u, occurrences(said, log + " cannot be written (Not a directory)")) << said;
    EXPECT_EQ(std::string::npos, said.find("the log is")) << said;
    EXPECT_NE(std::string::npos, said.find("WyvClient: stopping: asked to stop (WyvClient -k)\n")) << said;
    stopNow(gateway);
}

TEST_F(Gateway, TheTrayMenusExitStopsItLikeTheStopMessage)
{
    CChildProcess gateway = start();
    ASSERT_GT(localPort(), 0) << log();
    ScopedEnv runtime("XDG_RUNTIME_DIR", (m_root + "/rt").c_str());
    // The user's right click shows the menu; a left click does nothing.
    constexpr uint32_t TRAY = 0x401, COMMAND = 0x111, RIGHT = 0x204, LEFT = 0x201;
    ASSERT_TRUE(platform::postToWindowClass("WyvClientSysWnd", TRAY, 98, LEFT));
    ASSERT_TRUE(platform::postToWindowClass("WyvClientSysWnd", TRAY, 98, RIGHT));
    ASSERT_TRUE(platform::postToWindowClass("WyvClientSysWnd", COMMAND, 887, 0));
    ExitStatus status;
    EXPECT_FALSE(gateway.wait(milliseconds(300), status)) << "another command stopped it";
    ASSERT_TRUE(platform::postToWindowClass("WyvClientSysWnd", COMMAND, 888, 0));
    status = waitFor(gateway, seconds(5));
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(log().find("ERROR: Exit request from systray"), std::string::npos) << log();
    EXPECT_EQ(log().find("Ulmar exit request"), std::string::npos);
    stopNow(gateway);
}

// A settings value of another type than its setting takes is named in words
// on standard error and in the log, and the setting keeps its default: its
// bytes read as the other type were taken ("abc" as the port 6513249) or
// passed over without a word.
TEST_F(Gateway, ASettingOfTheWrongTypeIsNamedAndPassedOver)
{
    writeAddressList({closedLoopbackPort()});
    using platform::RegistryType;
    using platform::RegistryValue;
    const struct {
        const char* name;
        RegistryValue value;
        std::string said; // after the key's words
        std::string logged;
    } cases[] = {
        // The port used instead is the variable's, which outranks the value.
        {"LocalPort", RegistryValue::text("abc"),
         "text (REG_SZ) \"abc\", not a number (REG_DWORD); ignored: port 0 (from WYV_PORT) is used instead.",
         "Local port: 0 (from WYV_PORT)"},
        {"LocalPort", RegistryValue::text("6123"),
         "text (REG_SZ) \"6123\", not a number (REG_DWORD); ignored: port 0 (from WYV_PORT) is used instead.",
         "Local port: 0 (from WYV_PORT)"},
        // A number that is no port: the whole line.
        {"LocalPort", RegistryValue::dword(70000),
         "=LocalPort 70000 is not a port; ignored: port 0 (from WYV_PORT) is used instead.",
         "Local port: 0 (from WYV_PORT)"},
        {"NoConnectionTimeout", RegistryValue::text("never"),
         "text (REG_SZ) \"never\", not a number (REG_DWORD); ignored: 1 s is used instead.", ""},
        {"LogLevel", RegistryValue{RegistryType::Binary, std::string("\0\0", 2)},
         "binary (REG_BINARY) 2 bytes, not a number (REG_DWORD); ignored: 1 is used instead.", ""},
        {"IPList", RegistryValue::dword(7),
         "number (REG_DWORD) 7, not text (REG_SZ); ignored: IPList.xml is used instead.", "Connecting to 127.0.0.1:"},
        {"DataDirectory", RegistryValue::dword(7),
         "number (REG_DWORD) 7, not text (REG_SZ); ignored: the data folder " + m_root +
             "/wdata/ (from WYV_DATA_DIR) is used instead.",
         "Data folder: " + m_root + "/wdata/ (from WYV_DATA_DIR)"},
        {"LogDirectory", RegistryValue{RegistryType::Binary, std::string("\0\0", 2)},
         "binary (REG_BINARY) 2 bytes, not text (REG_SZ); ignored: the log folder " + m_root +
             "/logs/ (from WYV_LOG_DIR) is used instead.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSetting(c.name, c.value);
        CChildProcess gateway = start();
        ASSERT_GT(localPort(), 0) << log();
        const std::string line = c.said[0] == '='
                                     ? c.said.substr(1)
                                     : "Registry value " + std::string(c.name) +
                                           " of HKEY_CURRENT_USER\\SOFTWARE\\TESSARON\\WENDRIX is " + c.said;
        EXPECT_EQ(output(gateway), said({line})) << log();
        EXPECT_EQ(count("ERROR: " + line), 1u) << log();
        EXPECT_EQ(count("6513249"), 0u);
        EXPECT_NE(log().find(c.logged), std::string::npos) << log();
        CChildProcess stopper = start({"-k"});
        waitFor(stopper, seconds(5));
        EXPECT_EQ(waitFor(gateway, seconds(5)).code, 0);
        stopNow(gateway);
        removeSetting(c.name);
        std::filesystem::remove(m_root + "/logs/WyvClientWin.log");
    }
}

TEST_F(Gateway, ANoConnectionTimeoutOfZeroKeepsItRunningWithoutClients)
{
    setSetting("NoConnectionTimeout", platform::RegistryValue::dword(0));
    CChildProcess gateway = start();
    const int port = localPort();
    ASSERT_GT(port, 0) << log();
    EXPECT_NE(log().find("no conn timeout = 0"), std::string::npos);
    int client = connectTo(port);
    ASSERT_GE(client, 0);
    ::close(client);
    ExitStatus status;
    EXPECT_FALSE(gateway.wait(milliseconds(2000), status)) << log();
    CChildProcess stopper = start({"-k"});
    waitFor(stopper, seconds(5));
    EXPECT_EQ(waitFor(gateway, seconds(5)).code, 0);
    stopNow(gateway);
}

} // namespace
