// The real WyvClient program between a scripted local client and scripted
// servers: the server link opens on the first local login, over the address
// list with fail-over, and the host follows the link events.
#include "GatewayProcess.h"

#include "da/message/SystemMessageSet.h"
#include "sys/message/ControlMessage.h"
#include "tools/scriptedpeers/ScriptedPeers.h"

using namespace wyv;
using namespace wyv::test;
using wyv::peers::CScriptedClient;
using wyv::peers::CScriptedServer;

namespace {

// A loopback port nobody listens on.
int closedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class ServerLink : public Gateway {
protected:
    void SetUp() override
    {
        Gateway::SetUp();
        systemMessageSetInstance();
        server.addUser("alice", {"secret", 0x1122334455667788ull, 42, 7});
        // Debug lines carry the outgoing actions.
        setSetting("LogLevel", platform::RegistryValue::dword(0));
        setSetting("LogAreaMask", platform::RegistryValue::dword(0xffffffff));
    }
    // Connects the client; its first login carries no digest and is refused
    // by the gateway itself (a client may then try again on the same link).
    void connect(CScriptedClient& client)
    {
        client.login("127.0.0.1:" + std::to_string(port), "alice", "secret", ++transaction);
        bool authenticated = true;
        uint32_t code = 0;
        ASSERT_TRUE(client.waitForLogin(authenticated, code)) << log();
        EXPECT_FALSE(authenticated);
        EXPECT_EQ(code, 0x80070539u);
    }
    // A login with a password digest, which the gateway relays to the server;
    // false when no reply came.
    bool login(CScriptedClient& client, bool& authenticated, uint32_t& code)
    {
        const size_t before = client.inbox().ofKind(CControlMessage::LOGIN_REPLY).size();
        LMessagePtr<CWyvMessage> m(createLoginRequestMessage());
        auto& c = static_cast<CControlMessage&>(*m);
        c.setUserName("alice");
        c.setPassword("secret");
        c.setTransactionId(++transaction);
        const uint8_t hash[16] = {1, 2, 3};
        c.setUserMD5Hash(hash);
        if (!client.send(m) ||
            !client.inbox().waitForKind(CControlMessage::LOGIN_REPLY, before + 1, std::chrono::seconds(30)))
            return false;
        const auto& reply =
            static_cast<const CControlMessage&>(*client.inbox().ofKind(CControlMessage::LOGIN_REPLY).back());
        authenticated = reply.getAuthenticated() != 0;
        code = reply.getAuthResultCode();
        return true;
    }

    CScriptedServer server;
    int port = 0;
    uint32_t transaction = 0;
};

TEST_F(ServerLink, TheFirstLoginOpensTheLinkOverTheAddressListAndTheHostFollowsItsEvents)
{
    writeAddressList({closedPort(), server.port()});
    CChildProcess gateway = start();
    port = localPort();
    ASSERT_GT(port, 0) << log();
    // No server link before the first local login.
    EXPECT_EQ(server.linkCount(), 0u);

    CScriptedClient client;
    connect(client);
    EXPECT_EQ(server.linkCount(), 0u);
    bool authenticated = true;
    uint32_t code = 0;
    ASSERT_TRUE(login(client, authenticated, code)) << log();
    EXPECT_FALSE(authenticated);
    EXPECT_EQ(code, 0x80950004u);
    EXPECT_TRUE(waitUntil([&] { return count("Outgoing Connection Failed ") >= 1; })) << log();
    EXPECT_EQ(count("Initialising outgoing actions."), 0u);

    ASSERT_TRUE(login(client, authenticated, code)) << log();
    EXPECT_TRUE(authenticated) << std::hex << code;
    ASSERT_TRUE(waitUntil([&] { return count("Initialising outgoing actions.") == 1; })) << log();

    // A lost server link is logged and does not set up again.
    server.dropLinks();
    ASSERT_TRUE(waitUntil([&] { return count("Outgoing Connection Closed ") >= 1; })) << log();
    EXPECT_EQ(count("Initialising outgoing actions."), 1u);

    client.close();
    // The last local client gone: the gateway stops by itself.
    ExitStatus status = waitFor(gateway, seconds(10));
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(std::regex_search(log(), std::regex("Connection Closed [^\\n]* incoming"))) << log();
    stopNow(gateway);
}

} // namespace
