// The real WyvClient program between a scripted local client and scripted
// servers: the server link opens on the first local login, over the address
// list with fail-over, and the host follows the link events.
#include "GatewayProcess.h"

#include "da/message/SystemMessageSet.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/TypedMessage.h"
#include "tests/support/LoopbackPorts.h"
#include "tools/scriptedpeers/ScriptedPeers.h"

#include <ifaddrs.h>
#include <net/if.h>

using namespace wyv;
using namespace wyv::test;
using wyv::peers::CScriptedClient;
using wyv::peers::CScriptedServer;

namespace {

// An IPv4 address of this machine outside the loopback net; empty if none.
std::string nonLoopbackAddress()
{
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return {};
    std::string found;
    for (ifaddrs* i = all; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        if ((ntohl(a.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN];
        found = ::inet_ntop(AF_INET, &a, text, sizeof text);
    }
    ::freeifaddrs(all);
    return found;
}

constexpr uint64_t AUTH_ID = 0x5151;
constexpr uint16_t STORED_QUERY = 104; // DAStoredQueryReq
constexpr uint16_t QRY_FAIL_RESPONSE = 66;
constexpr uint8_t DENIED = 8;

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
    // The login request a client sends once its link is open.
    struct CLogin {
        const char* user = "alice";
        const char* password = "secret";
        bool digest = true;  // with a password digest, which the gateway relays
        uint64_t authId = 0; // an authentication id too, when not 0
    };
    // A login with a password digest, which the gateway relays to the server;
    // false when no reply came.
    bool login(CScriptedClient& client, bool& authenticated, uint32_t& code)
    {
        return login(client, {}, authenticated, code);
    }
    bool login(CScriptedClient& client, const CLogin& how, bool& authenticated, uint32_t& code)
    {
        const size_t before = client.inbox().ofKind(CControlMessage::LOGIN_REPLY).size();
        LMessagePtr<CWyvMessage> m(createLoginRequestMessage());
        auto& c = static_cast<CControlMessage&>(*m);
        c.setUserName(how.user);
        c.setPassword(how.password);
        c.setTransactionId(++transaction);
        const uint8_t hash[16] = {1, 2, 3};
        if (how.digest)
            c.setUserMD5Hash(hash);
        if (how.authId)
            c.setWinAuthId(how.authId);
        if (!client.send(m) ||
            !client.inbox().waitForKind(CControlMessage::LOGIN_REPLY, before + 1, std::chrono::seconds(30)))
            return false;
        const auto& reply =
            static_cast<const CControlMessage&>(*client.inbox().ofKind(CControlMessage::LOGIN_REPLY).back());
        authenticated = reply.getAuthenticated() != 0;
        code = reply.getAuthResultCode();
        return true;
    }

    // The session id of the client's last login reply.
    static uint64_t sessionOf(CScriptedClient& client)
    {
        const auto& reply =
            static_cast<const CControlMessage&>(*client.inbox().ofKind(CControlMessage::LOGIN_REPLY).back());
        return reply.hasSessionId() ? reply.getSessionId() : 0;
    }

    CScriptedServer server;
    int port = 0;
    uint32_t transaction = 0;
};

TEST_F(ServerLink, TheFirstLoginOpensTheLinkOverTheAddressListAndTheHostFollowsItsEvents)
{
    writeAddressList({closedLoopbackPort(), server.port()});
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

// The id alone logs in only the OS user whose login filed it, and only from
// the loopback: a peer at another address of this machine is refused.
TEST_F(ServerLink, AnIdOnlyLoginIsAcceptedFromTheSameUserOnTheLoopbackOnly)
{
    writeAddressList({server.port()});
    // Every address listens, so a client can come from a non-loopback one.
    CChildProcess gateway = start({}, {"WYV_LISTEN_ALL=1"});
    port = localPort();
    ASSERT_GT(port, 0) << log();

    CScriptedClient first;
    connect(first);
    bool authenticated = false;
    uint32_t code = 0;
    ASSERT_TRUE(login(first, {.authId = AUTH_ID}, authenticated, code)) << log();
    ASSERT_TRUE(authenticated) << std::hex << code;

    CScriptedClient same;
    connect(same);
    ASSERT_TRUE(login(same, {.digest = false, .authId = AUTH_ID}, authenticated, code)) << log();
    EXPECT_TRUE(authenticated) << std::hex << code;
    // Not an id the gateway knows: refused like a login without credentials.
    ASSERT_TRUE(login(same, {.digest = false, .authId = AUTH_ID + 1}, authenticated, code)) << log();
    EXPECT_FALSE(authenticated);
    EXPECT_EQ(code, 0x80070539u);

    const std::string address = nonLoopbackAddress();
    if (address.empty()) {
        stopNow(gateway);
        GTEST_SKIP() << "this machine has no IPv4 address outside the loopback net";
    }
    CScriptedClient remote;
    remote.login(address + ":" + std::to_string(port), "alice", "secret", ++transaction);
    ASSERT_TRUE(remote.waitForLogin(authenticated, code)) << log();
    ASSERT_TRUE(login(remote, {.digest = false, .authId = AUTH_ID}, authenticated, code)) << log();
    EXPECT_FALSE(authenticated);
    EXPECT_EQ(code, 0x80070539u);
    stopNow(gateway);
}

// A session belongs to the link whose login opened it: another client naming
// it in a request gets DENIED, and the request never reaches the server.
TEST_F(ServerLink, ARequestNamingAnotherLinksSessionIsDenied)
{
    server.addUser("bob", {"bobs", 0x99aabbccddeeff00ull, 43, 7});
    writeAddressList({server.port()});
    CChildProcess gateway = start();
    port = localPort();
    ASSERT_GT(port, 0) << log();
    CScriptedClient owner, intruder;
    bool authenticated = false;
    uint32_t code = 0;
    connect(owner);
    ASSERT_TRUE(login(owner, authenticated, code)) << log();
    ASSERT_TRUE(authenticated) << std::hex << code;
    const uint64_t session = sessionOf(owner);
    ASSERT_NE(session, 0u);
    connect(intruder);
    ASSERT_TRUE(login(intruder, {.user = "bob", .password = "bobs"}, authenticated, code)) << log();
    ASSERT_TRUE(authenticated) << std::hex << code;
    ASSERT_NE(sessionOf(intruder), session);

    LMessagePtr<CWyvMessage> q(buildMessage<CRequestMessage>(200, [&](CRequestMessage* r) {
        r->initText(typeDefinition(STORED_QUERY), "A.DB.TEST", 0);
        r->setTransactionIdInPlace(70);
        r->putField(CResponseMessage::FIELD_SESSION_ID, &session);
    }));
    ASSERT_TRUE(intruder.send(q));
    ASSERT_TRUE(intruder.inbox().waitForType(QRY_FAIL_RESPONSE, 1, std::chrono::seconds(30))) << log();
    const auto& denied = static_cast<const CResponseMessage&>(*intruder.inbox().ofType(QRY_FAIL_RESPONSE).front());
    EXPECT_EQ(denied.getResultCode(), DENIED);
    EXPECT_EQ(denied.getTransactionId(), 70u);
    EXPECT_TRUE(server.inbox().ofType(STORED_QUERY).empty());
    stopNow(gateway);
}

} // namespace
