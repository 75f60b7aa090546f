// What the gateway makes of a local client's login request: what it relays,
// what it remembers, and when it refuses.
#include "bus/local/LocalLogin.h"

#include "da/message/SystemMessageSet.h"
#include "sys/connection/ProxyDef.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace wyv;
using namespace wyv::test;

namespace {

constexpr uint64_t AUTH_ID = 0x1122334455667788ull;
constexpr uid_t OWNER = 1000;

TUserMD5Hash digest(uint8_t fill)
{
    TUserMD5Hash h;
    h.bytes.fill(fill);
    return h;
}

struct LoginParts {
    std::optional<TUserMD5Hash> hash;
    std::optional<uint64_t> authId;
    const char* version = nullptr;
    bool routes = false;
    bool proxy = false;
    bool unknownTags = false;
};

LMessagePtr<CWyvMessage> loginRequest(const LoginParts& parts)
{
    LMessagePtr<CWyvMessage> m(createLoginRequestMessage());
    auto& c = static_cast<CControlMessage&>(*m);
    c.setUserName("alice");
    c.setPassword("secret-password");
    c.setHostName("desk");
    c.setTransactionId(77);
    c.setHardwareId(0xABCDEF);
    if (parts.version)
        c.setVersionInfo(parts.version);
    if (parts.hash)
        c.setUserMD5Hash(parts.hash->bytes.data());
    if (parts.authId)
        c.setWinAuthId(*parts.authId);
    if (parts.proxy) {
        c.setProxyUser("proxy-user");
        c.setProxyPass("proxy-secret");
    }
    if (parts.routes) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x0A000001);
        a.sin_port = htons(99);
        c.addRouteEntry(a);
    }
    if (parts.unknownTags) {
        c.putString("extra", 35);
        c.putUInt32(5, 36);
    }
    m->seal();
    return m;
}

const CControlMessage& control(const LMessagePtr<CWyvMessage>& m) { return static_cast<const CControlMessage&>(*m); }

std::optional<TUserMD5Hash> hashOf(const LMessagePtr<CWyvMessage>& m)
{
    const uint8_t* value = exactAttribute(control(m), 34, 16);
    if (!value)
        return std::nullopt;
    TUserMD5Hash h;
    std::memcpy(h.bytes.data(), value, 16);
    return h;
}

class LocalLoginTest : public ::testing::Test {
protected:
    LocalLoginTest() : capture("login", LOG_DEBUG, 0xFFFFFFFFu) { systemMessageSetInstance(); }

    CLoginVerdict judge(const LoginParts& parts, std::optional<uid_t> peer = OWNER, CProxyDef* proxy = nullptr)
    {
        ++asked;
        return judgeLocalLogin(
            control(loginRequest(parts)), "IFVer=2.1", table,
            [this, peer] {
                ++looked;
                return peer;
            },
            proxy);
    }

    CTraceCapture capture;
    CAuthIdTable table;
    int asked = 0;
    int looked = 0;
};

TEST_F(LocalLoginTest, DigestIsRelayedAndFilesTheIdForItsOwner)
{
    CLoginVerdict first = judge({digest(1), AUTH_ID});
    ASSERT_TRUE(first.forward);
    EXPECT_EQ(hashOf(first.forward), digest(1));
    ASSERT_TRUE(table.find(AUTH_ID));
    EXPECT_EQ(table.find(AUTH_ID)->owner, OWNER);

    // The id alone, from the same user on this machine: the filed digest.
    CLoginVerdict again = judge({std::nullopt, AUTH_ID});
    ASSERT_TRUE(again.forward);
    EXPECT_EQ(hashOf(again.forward), digest(1));

    // Another digest for the id is relayed as it is; the first stays filed.
    CLoginVerdict other = judge({digest(2), AUTH_ID});
    ASSERT_TRUE(other.forward);
    EXPECT_EQ(hashOf(other.forward), digest(2));
    EXPECT_EQ(table.find(AUTH_ID)->hash, digest(1));
}

TEST_F(LocalLoginTest, IdAloneIsRefusedUnlessItsOwnerAsksFromThisMachine)
{
    judge({digest(1), AUTH_ID});
    struct Case {
        const char* what = nullptr;
        std::optional<uid_t> peer;
        std::optional<uint64_t> id;
    } cases[] = {
        {"another user", OWNER + 1, AUTH_ID},
        {"not a loopback peer", std::nullopt, AUTH_ID},
        {"an id never seen", OWNER, AUTH_ID + 1},
        {"no id and no digest", OWNER, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLoginVerdict v = judge({std::nullopt, c.id}, c.peer);
        EXPECT_FALSE(v.forward);
        EXPECT_EQ(v.transactionId, 77u);
    }
    // An id filed by a peer of unknown user never logs in alone.
    judge({digest(3), AUTH_ID + 2}, std::nullopt);
    EXPECT_FALSE(judge({std::nullopt, AUTH_ID + 2}, OWNER).forward);

    const std::string log = capture.text();
    EXPECT_NE(log.find("Login without MD5 hash"), std::string::npos);
    EXPECT_NE(log.find("Windows Authentication Id is not in the list"), std::string::npos);
    EXPECT_NE(log.find("Login without Windows Authentication Id"), std::string::npos);
    EXPECT_EQ(log.find("secret-password"), std::string::npos) << "the dump masks the password";
}

TEST_F(LocalLoginTest, RelayedRequestCarriesOnlyWhatTheServersMayHave)
{
    LSmartPointer<CProxyDef> proxy(new CProxyDef("*.*.*.*", "10.0.0.9:8080", "", ""));
    CLoginVerdict v = judge({digest(1), AUTH_ID, "client 1.0", true, true, true}, OWNER, proxy.raw());
    ASSERT_TRUE(v.forward);
    const CControlMessage& out = control(v.forward);
    EXPECT_STREQ(out.getVersionInfo(), "IFVer=2.1;client 1.0");
    EXPECT_STREQ(out.getUserName(), "alice");
    EXPECT_STREQ(out.getPassword(), "secret-password");
    EXPECT_STREQ(out.getHostName(), "desk");
    EXPECT_EQ(out.getTransactionId(), 77u);
    EXPECT_EQ(out.getHardwareId(), 0xABCDEFu);
    for (uint8_t tag : {5, 6, 9, 10, 33, 35, 36})
        EXPECT_EQ(out.findAttribute(tag), nullptr) << int(tag);
    EXPECT_EQ(proxy->getUser(), "proxy-user");
    EXPECT_EQ(proxy->getPassword(), "proxy-secret");

    CLoginVerdict plain = judge({digest(1), std::nullopt});
    ASSERT_TRUE(plain.forward);
    EXPECT_FALSE(control(plain.forward).hasVersionInfo());
}

TEST_F(LocalLoginTest, ValuesOfTheWrongLengthCountAsAbsent)
{
    LMessagePtr<CWyvMessage> m(createLoginRequestMessage());
    auto& c = static_cast<CControlMessage&>(*m);
    const uint8_t shortHash[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    c.putAttribute(shortHash, sizeof shortHash, 34);
    c.putAttribute(shortHash, 4, 33);
    m->seal();
    CLoginVerdict v = judgeLocalLogin(control(m), "IFVer=2.1", table, {}, nullptr);
    EXPECT_FALSE(v.forward);
    EXPECT_EQ(v.transactionId, 0u);
}

} // namespace
