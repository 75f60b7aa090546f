// The real WyvClient program, started with private folders and an ephemeral
// local port: one instance per user, the -k stop switch, and the stop after
// the last local client has left.
#include "platform/spawn/Spawn.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono;
using wyv::platform::CChildProcess;
using wyv::platform::ExitStatus;
using wyv::platform::SpawnRequest;

extern char** environ;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <typename Pred>
bool waitUntil(Pred pred, milliseconds timeout = seconds(10))
{
    const auto end = steady_clock::now() + timeout;
    while (!pred()) {
        if (steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

int connectTo(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One user's machine: its own runtime, settings, data and log folders.
class Gateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = wyv::test::freshFolder("gateway");
        for (const char* d : {"rt", "config", "state", "data", "logs", "work", "wdata"})
            std::filesystem::create_directories(m_root + "/" + d);
        std::filesystem::permissions(m_root + "/rt", std::filesystem::perms::owner_all);
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("XDG_", 0) != 0 && entry.rfind("WYV_", 0) != 0 && entry.rfind("http", 0) != 0)
                env.push_back(entry);
        }
        for (std::string s : {"XDG_RUNTIME_DIR=" + m_root + "/rt", "XDG_CONFIG_HOME=" + m_root + "/config",
                              "XDG_STATE_HOME=" + m_root + "/state", "XDG_DATA_HOME=" + m_root + "/data",
                              "WYV_DATA_DIR=" + m_root + "/wdata", "WYV_LOG_DIR=" + m_root + "/logs",
                              "WYV_COMMON_DATA=" + m_root + "/data", std::string("WYV_PORT=0")})
            env.push_back(s);
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    CChildProcess start(const std::vector<std::string>& args = {}, const std::vector<std::string>& extra = {})
    {
        SpawnRequest r;
        r.program = std::getenv("WYV_CLIENT_PROGRAM");
        r.args = args;
        r.workingFolder = m_root + "/work";
        r.env = environment(extra);
        CChildProcess child;
        std::string error;
        EXPECT_TRUE(child.start(r, error)) << error;
        return child;
    }

    std::string log() const { return readFile(m_root + "/logs/WyvClientWin.log"); }

    // The local port of the running instance, from its log.
    int localPort()
    {
        std::smatch m;
        static const std::regex line("Local clients are served on port: ([0-9]+)");
        std::string text;
        if (!waitUntil([&] {
                text = log();
                return std::regex_search(text, m, line);
            }))
            return -1;
        return std::stoi(m[1]);
    }

    static ExitStatus waitFor(CChildProcess& child, milliseconds timeout)
    {
        ExitStatus status;
        EXPECT_TRUE(child.wait(timeout, status)) << "still running after " << timeout.count() << " ms";
        return status;
    }

    static void stopNow(CChildProcess& child)
    {
        ExitStatus status;
        if (!child.wait(milliseconds(0), status)) {
            ::kill(child.pid(), SIGKILL);
            child.wait(seconds(5), status);
        }
    }

    std::string m_root;
};

TEST_F(Gateway, ASecondInstanceIsRefusedAndMinusKStopsTheFirst)
{
    CChildProcess first = start();
    const int port = localPort();
    ASSERT_GT(port, 0) << log();
    EXPECT_NE(log().find("Local port: 0 (from WYV_PORT), on 127.0.0.1"), std::string::npos);
    EXPECT_NE(log().find("Data folder: " + m_root + "/wdata/ (from WYV_DATA_DIR)"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(m_root + "/wdata").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // Neither a second plain start nor look-alikes of the switch stop it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-K"}, {"/k"}, {"-k", "x"}}) {
        CChildProcess second = start(args);
        ExitStatus status = waitFor(second, seconds(10));
        EXPECT_EQ(status.code, 0);
    }
    const std::string refused = "An instance of \"WyvClient\" is already running. Exiting.";
    size_t count = 0;
    for (size_t at = log().find(refused); at != std::string::npos; at = log().find(refused, at + 1))
        ++count;
    EXPECT_EQ(count, 4u);
    ExitStatus running;
    ASSERT_FALSE(first.wait(milliseconds(0), running)) << "the first instance ended";

    const auto asked = steady_clock::now();
    CChildProcess stopper = start({"-k"});
    EXPECT_EQ(waitFor(stopper, seconds(5)).code, 0);
    ExitStatus status = waitFor(first, seconds(5));
    EXPECT_LT(steady_clock::now() - asked, seconds(5));
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(log().find("Ulmar exit request"), std::string::npos);
    EXPECT_EQ(readFile(m_root + "/work/Shutdown.log").find("watchdog"), std::string::npos);
    stopNow(first);

    // Nothing is running now: -k posts nothing and the next start is not refused.
    CChildProcess idle = start({"-k"});
    EXPECT_EQ(waitFor(idle, seconds(5)).code, 0);
    CChildProcess again = start();
    ExitStatus none;
    EXPECT_FALSE(again.wait(milliseconds(1500), none));
    CChildProcess stop2 = start({"-k"});
    waitFor(stop2, seconds(5));
    EXPECT_EQ(waitFor(again, seconds(5)).code, 0);
    stopNow(again);
}

TEST_F(Gateway, EndsAboutASecondAfterItsLastLocalClientLeaves)
{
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
    stopNow(gateway);
}

} // namespace
