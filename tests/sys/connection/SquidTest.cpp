// The tunnel through a real proxy: Debian's squid on an ephemeral loopback
// port with its Basic authenticator over an htpasswd file of the test's own,
// or with its fake NTLM authenticator, which takes any well-formed exchange.
#include "tests/sys/connection/LinkTransport.h"
#include "tests/sys/connection/RunTool.h"

#include "sys/connection/ConnectionManager.h"
#include "tests/support/TestEnv.h"
#include "tests/sys/message/FixtureCatalogue.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace wyv::test {
namespace {

constexpr const char* SQUID = "/usr/sbin/squid";
constexpr const char* NCSA = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char* FAKE_NTLM = "/usr/lib/squid/ntlm_fake_auth";

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Squid started by root drops to its own user, which must reach the folder.
bool othersCanReach(std::filesystem::path p)
{
    for (p = std::filesystem::absolute(p).parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

// Squid keeps its tables in POSIX shared memory, made by the user it drops to.
bool sharedMemoryOpenToAll()
{
    struct stat st {};
    return ::stat("/dev/shm", &st) == 0 && (st.st_mode & S_IWOTH);
}

class SquidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(SQUID, X_OK) != 0 || ::access(NCSA, X_OK) != 0)
            GTEST_SKIP() << "squid is not installed (scripts/install-deps installs it)";
        if (::geteuid() == 0 && !sharedMemoryOpenToAll())
            GTEST_SKIP() << "squid cannot run here: /dev/shm is not writable by the user it drops to";
        fixture::registerCatalogue();
        m_dir = freshFolder("squid");
        if (::geteuid() == 0 && !othersCanReach(m_dir)) {
            char scratch[] = "/tmp/wyv-squid-XXXXXX";
            ASSERT_NE(nullptr, ::mkdtemp(scratch));
            m_dir = m_scratch = scratch;
        }
        ::chmod(m_dir.c_str(), 0777); // squid drops to its own user
    }

    // Starts squid with the authentication lines; m_port stays 0 on failure.
    void start(const std::string& auth)
    {
        // The port is chosen here and may be taken in between: one retry.
        for (int attempt = 0; attempt < 2 && !m_port; ++attempt) {
            const int port = freePort();
            writeText(m_dir + "/squid.conf",
                      "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " + m_dir +
                          "/squid.pid\ncache_log " + m_dir + "/cache.log\naccess_log " + m_dir +
                          "/access.log\ncoredump_dir " + m_dir +
                          "\ncache deny all\nnetdb_filename none\npinger_enable off\nshutdown_lifetime 0 seconds\n" +
                          auth + "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n");
            const std::string conf = m_dir + "/squid.conf";
            char* argv[] = {const_cast<char*>(SQUID), const_cast<char*>("-N"), const_cast<char*>("-f"),
                            const_cast<char*>(conf.c_str()), nullptr};
            if (posix_spawn(&m_pid, SQUID, nullptr, nullptr, argv, environ) != 0)
                m_pid = -1;
            for (int i = 0; i < 300 && m_pid > 0; ++i) {
                if (accepts(port)) {
                    m_port = port;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!m_port)
                stop();
        }
    }

    void startBasic()
    {
        ASSERT_EQ(0, runTool({"htpasswd", "-b", "-c", "-B", m_dir + "/htpasswd", "alice", "se cret"}));
        ::chmod((m_dir + "/htpasswd").c_str(), 0644);
        start(std::string("auth_param basic program ") + NCSA + " " + m_dir +
              "/htpasswd\nauth_param basic realm test\n");
        ASSERT_NE(0, m_port) << readText(m_dir + "/cache.log");
    }

    void TearDown() override
    {
        stop();
        if (!m_scratch.empty())
            std::filesystem::remove_all(m_scratch);
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    std::string m_dir;
    std::string m_scratch;
    pid_t m_pid = -1;
    int m_port = 0;
};

TEST_F(SquidTest, BasicCredentialsOpenTheTunnelAndWrongOnesAreRefusedTwice)
{
    ASSERT_NO_FATAL_FAILURE(startBasic());
    struct Case {
        const char* password;
        bool up;
    };
    for (const Case c : {Case{"se cret", true}, Case{"wrong", false}}) {
        SCOPED_TRACE(c.password);
        LSmartPointer<CRecorder> serverOwner(new CRecorder);
        LSmartPointer<CConnectionManager> server(new CConnectionManager([&]() -> LSmartPointer<CBaseConnectionHandler> {
            auto* h = new CConnectionHandler;
            h->addObserver(serverOwner.raw(), false);
            return h;
        }));
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_TRUE(server->openAcceptor(any));
        LSmartPointer<CConnectionManager> client(new CConnectionManager);
        client->addProxy("127.0.0.1", "127.0.0.1:" + std::to_string(m_port), "alice", c.password);
        LSmartPointer<CRecorder> owner(new CRecorder);
        auto link = client->connect("127.0.0.1:" + std::to_string(server->acceptorPort(0)), owner.raw());
        if (c.up) {
            ASSERT_TRUE(owner->waitState(CONN_CONNECTED_NO_LOGIN, 10000));
            LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
            ASSERT_TRUE(link->send(keepAlive));
            ASSERT_TRUE(serverOwner->waitMessages(1, 10000));
            EXPECT_EQ(keepAliveFrame(), serverOwner->received()[0]);
        } else {
            ASSERT_TRUE(owner->waitState(CONN_DISCONNECTED, 10000));
            EXPECT_EQ(static_cast<int>(DISC_PROXY_AUTH), owner->valueOf(CONN_DISCONNECTED));
        }
        client->closeAllConnections();
        server->closeAllConnections();
    }
}

TEST_F(SquidTest, NtlmExchangeOpensTheTunnel)
{
    if (::access(FAKE_NTLM, X_OK) != 0)
        GTEST_SKIP() << "squid's fake NTLM authenticator is not installed";
    // The fake authenticator's challenge is an older one, without target
    // information; the tunnel opens only once the three messages went over
    // one connection.
    start(std::string("auth_param ntlm program ") + FAKE_NTLM + "\nauth_param ntlm children 1\n");
    ASSERT_NE(0, m_port) << readText(m_dir + "/cache.log");
    LSmartPointer<CRecorder> serverOwner(new CRecorder);
    LSmartPointer<CConnectionManager> server(new CConnectionManager([&]() -> LSmartPointer<CBaseConnectionHandler> {
        auto* h = new CConnectionHandler;
        h->addObserver(serverOwner.raw(), false);
        return h;
    }));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_TRUE(server->openAcceptor(any));
    LSmartPointer<CConnectionManager> client(new CConnectionManager);
    client->addProxy("127.0.0.1", "127.0.0.1:" + std::to_string(m_port), "TESTDOM\\alice", "se cret");
    LSmartPointer<CRecorder> owner(new CRecorder);
    auto link = client->connect("127.0.0.1:" + std::to_string(server->acceptorPort(0)), owner.raw());
    ASSERT_TRUE(owner->waitState(CONN_CONNECTED_NO_LOGIN, 10000))
        << "disconnect code " << owner->valueOf(CONN_DISCONNECTED) << "\n"
        << readText(m_dir + "/access.log");
    LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
    ASSERT_TRUE(link->send(keepAlive));
    ASSERT_TRUE(serverOwner->waitMessages(1, 10000));
    EXPECT_EQ(keepAliveFrame(), serverOwner->received()[0]);
    client->closeAllConnections();
    server->closeAllConnections();
}

} // namespace
} // namespace wyv::test
