// Where wyvcli dials without --connect (the gateway's port as the gateway
// reads it: WYV_PORT, else the user's LocalPort, else 5110; --connect
// outranks both), and what it says when the peer takes the connection but
// never answers the login.
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"
#include "tests/tools/wyvsim/ChildProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace wyv::test {
namespace {

using platform::CRegistryKey;
using platform::RegistryHive;
using platform::RegistryStatus;
using platform::RegistryValue;

constexpr const char* SETTINGS_KEY = "SOFTWARE\\TESSARON\\WENDRIX";

// A peer on a loopback port that takes connections (the kernel completes
// them) and never says a word.
class CSilentPeer {
public:
    CSilentPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
    }
    ~CSilentPeer() { ::close(m_fd); }
    CSilentPeer(const CSilentPeer&) = delete;
    CSilentPeer& operator=(const CSilentPeer&) = delete;

    int port() const { return m_port; }
    // Connections taken since the last call.
    int taken()
    {
        int n = 0;
        for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++n)
            ::close(fd);
        return n;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

void setLocalPort(std::optional<RegistryValue> value)
{
    CRegistryKey key;
    ASSERT_EQ(RegistryStatus::Ok, CRegistryKey::create(RegistryHive::CurrentUser, SETTINGS_KEY, key));
    if (value)
        ASSERT_EQ(RegistryStatus::Ok, key.write("LocalPort", *value));
    else
        key.remove("LocalPort");
}

struct CRun {
    int status = -1;
    std::string out, err;
};

CRun runCli(std::vector<std::string> args, const std::optional<int>& variable)
{
    args.insert(args.begin(), std::getenv("WYV_CLI"));
    std::vector<std::string> env = {"WYV_USER=alice", "WYV_PASSWORD=secret", "WYV_LOG_DIR=" + freshFolder("cli-logs")};
    ScopedEnv noPort("WYV_PORT", nullptr);
    if (variable)
        env.push_back("WYV_PORT=" + std::to_string(*variable));
    CChildProcess cli(args, env, true);
    cli.closeInput();
    CRun run;
    for (std::string line; cli.readLine(line, 60000);)
        run.out += line + "\n";
    run.status = cli.wait(10000);
    run.err = cli.errors();
    return run;
}

TEST(CliDestination, ThePortIsReadAsTheGatewayReadsItAndTheSilentPeerIsNamed)
{
    CSilentPeer fromVariable, fromRegistry, fromOption;
    const std::string option = "127.0.0.1:" + std::to_string(fromOption.port());
    struct Case {
        const char* what = nullptr;
        std::optional<int> variable;
        std::optional<RegistryValue> localPort;
        bool connect = false;
        CSilentPeer* dialled = nullptr;
    };
    const Case cases[] = {
        {"the variable alone", fromVariable.port(), std::nullopt, false, &fromVariable},
        {"the registry alone", std::nullopt, RegistryValue::dword(uint32_t(fromRegistry.port())), false, &fromRegistry},
        {"the variable outranks the registry", fromVariable.port(), RegistryValue::dword(uint32_t(fromRegistry.port())),
         false, &fromVariable},
        {"a variable that is not a port is passed over", 0, RegistryValue::dword(uint32_t(fromRegistry.port())), false,
         &fromRegistry},
        {"--connect outranks both", fromVariable.port(), RegistryValue::dword(uint32_t(fromRegistry.port())), true,
         &fromOption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setLocalPort(c.localPort);
        std::vector<std::string> args = {"--subscribe", "BHP.EQ.ASX", "--seconds", "1"};
        if (c.connect)
            args.insert(args.end(), {"--connect", option});
        const CRun run = runCli(args, c.variable);
        // The login went out and no answer came: said, and not a success.
        EXPECT_EQ(1, run.status) << run.out;
        EXPECT_NE(std::string::npos,
                  run.out.find("login: no answer from 127.0.0.1:" + std::to_string(c.dialled->port()) + " in "))
            << run.out;
        EXPECT_NE(std::string::npos, run.out.find("the gateway's log ")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\ntotal: 0 messages")) << run.out;
        EXPECT_EQ(1, c.dialled->taken());
        for (CSilentPeer* other : {&fromVariable, &fromRegistry, &fromOption})
            EXPECT_EQ(0, other->taken());
    }
}

// A setting the gateway would not take is passed over as the gateway passes
// it over, and said: wyvcli used to dial the default port without a word.
TEST(CliDestination, ASettingThatIsNoPortIsNamedAndPassedOver)
{
    const std::string key = "registry value LocalPort of HKEY_CURRENT_USER\\SOFTWARE\\TESSARON\\WENDRIX";
    const struct {
        std::optional<RegistryValue> localPort;
        const char* variable;
        std::string said;
    } cases[] = {
        {RegistryValue::text("6123"), nullptr,
         "wyvcli: " + key +
             " is text (REG_SZ) \"6123\", not a number (REG_DWORD); ignored: port 5110 is used instead.\n"},
        {RegistryValue::dword(70000), nullptr,
         "wyvcli: " + key + " 70000 is not a port to dial (1..65535); ignored: port 5110 is used instead.\n"},
        {std::nullopt, "WYV_PORT=x",
         "wyvcli: WYV_PORT \"x\" is not a port to dial (1..65535); ignored: port 5110 is used instead.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        setLocalPort(c.localPort);
        std::vector<std::string> args = {std::getenv("WYV_CLI"), "--seconds", "1"};
        std::vector<std::string> env = {"WYV_USER=alice", "WYV_PASSWORD=secret"};
        if (c.variable)
            env.emplace_back(c.variable);
        ScopedEnv noPort("WYV_PORT", nullptr);
        CChildProcess cli(args, env, true);
        cli.closeInput();
        for (std::string line; cli.readLine(line, 20000);) {}
        cli.wait(10000);
        // What it then dials is whatever listens on 5110 of this machine, or nothing.
        EXPECT_EQ(0u, cli.errors().find(c.said)) << cli.errors();
    }
    setLocalPort(std::nullopt);
}

// Without --seconds the wait for the login's answer is bounded too: it used
// to last until a signal came, in silence. What it waits for is said long
// before the wait ends, not only at its end.
TEST(CliDestination, ALoginWithNoAnswerSaysWhatItWaitsForAndEndsTheRunAfterThirtySeconds)
{
    CSilentPeer peer;
    const std::string destination = "127.0.0.1:" + std::to_string(peer.port());
    const auto began = std::chrono::steady_clock::now();
    CChildProcess cli({std::getenv("WYV_CLI"), "--connect", destination, "--subscribe", "BHP.EQ.ASX"},
                      {"WYV_USER=alice", "WYV_PASSWORD=secret", "WYV_LOG_DIR=" + freshFolder("cli-logs")}, true);
    cli.closeInput();
    std::string first;
    ASSERT_TRUE(cli.readLine(first, 60000));
    const auto said = std::chrono::steady_clock::now() - began;
    EXPECT_EQ("login: sent to " + destination + ", waiting for its answer; the run ends after 30 s without one", first);
    std::string out;
    for (std::string line; cli.readLine(line, 60000);)
        out += line + "\n";
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    // Said while most of the wait was still ahead.
    EXPECT_LT(said, std::chrono::seconds(15));
    EXPECT_EQ(1, cli.wait(10000)) << out;
    EXPECT_EQ(0u, out.find("login: no answer from " + destination + " in 30.")) << out;
    EXPECT_EQ(1, peer.taken());
}

// A stop while the login waits for its answer says so, by the signal it
// was, instead of blaming the peer for an answer it had no time to give.
TEST(CliDestination, AStopBeforeTheLoginsAnswerIsNamedAndBlamesNoPeer)
{
    CSilentPeer peer;
    const std::string destination = "127.0.0.1:" + std::to_string(peer.port());
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGQUIT, "SIGQUIT"}}) {
        SCOPED_TRACE(name);
        CChildProcess cli({std::getenv("WYV_CLI"), "--connect", destination},
                          {"WYV_USER=alice", "WYV_PASSWORD=secret", "WYV_LOG_DIR=" + freshFolder("cli-stop-logs")});
        cli.closeInput();
        ASSERT_TRUE(cli.signalOnceTaken(signal));
        std::string out;
        for (std::string line; cli.readLine(line, 20000);)
            out += line + "\n";
        EXPECT_EQ(1, cli.wait(10000)) << out;
        EXPECT_NE(out.find(std::string("stopped by ") + name + " before the login was answered\ntotal: "),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("login: no answer"), std::string::npos) << out;
    }
}

} // namespace
} // namespace wyv::test
