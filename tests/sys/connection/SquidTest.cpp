// The tunnel through a real proxy: Debian's squid on an ephemeral loopback
// port with its Basic authenticator over an htpasswd file of the test's own,
// or with its fake NTLM authenticator, which takes any well-formed exchange.
#include "tests/sys/connection/LinkTransport.h"
#include "tests/sys/connection/RunTool.h"

#include "sys/connection/ConnectionManager.h"
#include "tests/support/SquidProxy.h"
#include "tests/support/TestEnv.h"
#include "tests/sys/message/FixtureCatalogue.h"

#include <sys/stat.h>

#include <memory>

#include <gtest/gtest.h>

namespace wyv::test {
namespace {

constexpr const char* NCSA = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char* FAKE_NTLM = "/usr/lib/squid/ntlm_fake_auth";

// A test server on loopback and a client whose link to it goes through the
// proxy with the credentials.
struct CTunnelEnds {
    LSmartPointer<CRecorder> serverOwner{new CRecorder};
    LSmartPointer<CConnectionManager> server;
    LSmartPointer<CConnectionManager> client{new CConnectionManager};
    LSmartPointer<CRecorder> owner{new CRecorder};
    LSmartPointer<CBaseConnectionHandler> link;

    CTunnelEnds(int proxyPort, const std::string& user, const std::string& password)
    {
        server = new CConnectionManager([this]() -> LSmartPointer<CBaseConnectionHandler> {
            auto* h = new CConnectionHandler;
            h->addObserver(serverOwner.raw(), false);
            return h;
        });
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_TRUE(server->openAcceptor(any));
        client->addProxy("127.0.0.1", "127.0.0.1:" + std::to_string(proxyPort), user, password);
        link = client->connect("127.0.0.1:" + std::to_string(server->acceptorPort(0)), owner.raw());
    }
    ~CTunnelEnds()
    {
        client->closeAllConnections();
        server->closeAllConnections();
    }
    // A keep-alive sent through the tunnel reaches the server as sent.
    void expectKeepAliveThrough()
    {
        LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
        ASSERT_TRUE(link->send(keepAlive));
        ASSERT_TRUE(serverOwner->waitMessages(1, 10000));
        EXPECT_EQ(keepAliveFrame(), serverOwner->received()[0]);
    }
};

class SquidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason = CSquidProxy::skipReason();
        if (reason.empty() && ::access(NCSA, X_OK) != 0)
            reason = "squid's Basic authenticator is not installed (scripts/install-deps installs it)";
        if (!reason.empty())
            GTEST_SKIP() << reason;
        fixture::registerCatalogue();
        m_squid = std::make_unique<CSquidProxy>(freshFolder("squid"));
        const std::string& dir = m_squid->dir();
        ASSERT_EQ(0, runTool({"htpasswd", "-b", "-c", "-B", dir + "/htpasswd", "alice", "se cret"}));
        ::chmod((dir + "/htpasswd").c_str(), 0644);
        ASSERT_TRUE(m_squid->start(std::string("auth_param basic program ") + NCSA + " " + dir +
                                   "/htpasswd\n"
                                   "auth_param basic realm test\nacl authed proxy_auth REQUIRED\n"
                                   "http_access allow authed\nhttp_access deny all\n"))
            << m_squid->cacheLog();
        m_port = m_squid->port();
    }
    void TearDown() override { m_squid.reset(); }

    std::unique_ptr<CSquidProxy> m_squid;
    int m_port = 0;
};

TEST_F(SquidTest, BasicCredentialsOpenTheTunnelAndWrongOnesAreRefusedTwice)
{
    struct Case {
        const char* password;
        bool up;
    };
    for (const Case c : {Case{"se cret", true}, Case{"wrong", false}}) {
        SCOPED_TRACE(c.password);
        CTunnelEnds ends(m_port, "alice", c.password);
        if (c.up) {
            ASSERT_TRUE(ends.owner->waitState(CONN_CONNECTED_NO_LOGIN, 10000));
            ends.expectKeepAliveThrough();
        } else {
            ASSERT_TRUE(ends.owner->waitState(CONN_DISCONNECTED, 10000));
            EXPECT_EQ(static_cast<int>(DISC_PROXY_AUTH), ends.owner->valueOf(CONN_DISCONNECTED));
        }
    }
}

TEST(SquidNtlmTest, NtlmExchangeOpensTheTunnel)
{
    std::string reason = CSquidProxy::skipReason();
    if (reason.empty() && ::access(FAKE_NTLM, X_OK) != 0)
        reason = "squid's fake NTLM authenticator is not installed";
    if (!reason.empty())
        GTEST_SKIP() << reason;
    fixture::registerCatalogue();
    // The fake authenticator's challenge is an older one, without target
    // information; the tunnel opens only once the three messages went over
    // one connection.
    CSquidProxy squid(freshFolder("squid-ntlm"));
    ASSERT_TRUE(squid.start(std::string("auth_param ntlm program ") + FAKE_NTLM +
                            "\nauth_param ntlm children 1\nacl authed proxy_auth REQUIRED\n"
                            "http_access allow authed\nhttp_access deny all\n"))
        << squid.cacheLog();
    CTunnelEnds ends(squid.port(), "TESTDOM\\alice", "se cret");
    ASSERT_TRUE(ends.owner->waitState(CONN_CONNECTED_NO_LOGIN, 10000))
        << "disconnect code " << ends.owner->valueOf(CONN_DISCONNECTED) << "\n"
        << squid.cacheLog();
    ends.expectKeepAliveThrough();
}

} // namespace
} // namespace wyv::test
