// Login request and reply: named attributes, the reply's fixed part and the
// client route entries.
#include "sys/memory/DataBlock.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/MessagePtr.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace wyv::test {
namespace {

sockaddr_in route(const char* ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    a.sin_port = htons(port);
    return a;
}

TEST(LoginMessageTest, RequestAttributesRoundTripAndRoutesStopAtFive)
{
    LMessagePtr<CControlMessage> m(createLoginRequestMessage());
    EXPECT_EQ(CWyvMessage::FLAG_SECURE, m->getFlags());
    ASSERT_TRUE(m->setUserName("alice"));
    ASSERT_TRUE(m->setProxyPass("pp"));
    ASSERT_TRUE(m->setHardwareId(0x0102030405060708ull));
    ASSERT_TRUE(m->setTransactionId(77));
    const uint8_t hash[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(m->setUserMD5Hash(hash));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i < 5, m->addRouteEntry(route("127.0.0.1", static_cast<uint16_t>(5110 + i))));
    m->seal();
    EXPECT_STREQ("alice", m->getUserName());
    EXPECT_STREQ("pp", m->getProxyPass());
    EXPECT_FALSE(m->hasPassword());
    EXPECT_EQ(nullptr, m->getPassword());
    EXPECT_EQ(0x0102030405060708ull, m->getHardwareId());
    EXPECT_EQ(77u, m->getTransactionId());
    uint8_t got[16];
    m->getUserMD5Hash(got);
    EXPECT_EQ(0, std::memcmp(hash, got, 16));
    EXPECT_EQ(0x7F000001u, m->getRouteAddress(0));
    EXPECT_EQ(5110, m->getRoutePort(0));
    EXPECT_FALSE(m->hasRouteEntry(5));
    EXPECT_NE(nullptr, m->findAttribute(18));
    EXPECT_EQ(nullptr, m->findAttribute(19));
    // Port 5110 travels little-endian: F6 13.
    const uint8_t* port = m->findAttribute(10);
    ASSERT_NE(nullptr, port);
    EXPECT_EQ(0xF6, port[2]);
    EXPECT_EQ(0x13, port[3]);
}

TEST(LoginMessageTest, AnIncompleteRouteIsFilledAgainAndTheFirstTagWins)
{
    LMessagePtr<CControlMessage> m(createLoginRequestMessage());
    ASSERT_TRUE(m->addRouteEntry(route("10.0.0.1", 1)));
    ASSERT_TRUE(m->addRouteEntry(route("10.0.0.2", 2)));
    ASSERT_TRUE(m->setRouteAddress(0x0A000003, 2));
    EXPECT_FALSE(m->hasRouteEntry(2));
    sockaddr_in out = route("1.2.3.4", 9);
    EXPECT_FALSE(m->getRouteEntry(out, 2));
    EXPECT_EQ(htons(9), out.sin_port); // unchanged
    ASSERT_TRUE(m->addRouteEntry(route("10.0.0.4", 4)));
    ASSERT_TRUE(m->getRouteEntry(out, 2));
    EXPECT_EQ(0x0A000003u, ntohl(out.sin_addr.s_addr)); // the first tag-13 attribute
    EXPECT_EQ(4, ntohs(out.sin_port));
    EXPECT_FALSE(m->setRoutePort(1, 5));
    EXPECT_FALSE(m->hasRouteAddress(-1));
}

TEST(LoginMessageTest, ReplyFixedPartReadsAlikeByPositionAndByTag)
{
    LMessagePtr<CControlMessage> m(createLoginReplyMessage(0x11223344, 0x80860005, 1));
    ASSERT_TRUE(m->setSessionId(0xAABBCCDDEEFF0011ull));
    ASSERT_TRUE(m->setPassword("Welcome"));
    m->seal();
    EXPECT_EQ(CControlMessage::LOGIN_REPLY, m->getKind());
    EXPECT_EQ(1, m->getAuthenticated());
    EXPECT_EQ(0x80860005u, m->getAuthResultCode());
    EXPECT_EQ(m->getUInt32(4), m->getAuthResultCode());
    EXPECT_EQ(0x11223344u, m->getReplyTransactionId());
    EXPECT_EQ(m->getUInt32(5), m->getReplyTransactionId());
    EXPECT_EQ(0xAABBCCDDEEFF0011ull, m->getSessionId());
    EXPECT_STREQ("Welcome", m->getPassword());
    m->setAuthResultCode(0x80860002);
    EXPECT_EQ(0x80860002u, m->getUInt32(4));
}

TEST(LoginMessageTest, TextLengthsAndTheKeepAlive)
{
    LMessagePtr<CControlMessage> m(createLoginRequestMessage());
    const std::string longest(254, 'h');
    ASSERT_TRUE(m->setHostName(longest.c_str()));
    ASSERT_TRUE(m->setVersionInfo(""));
    m->seal();
    EXPECT_EQ(255, m->findAttribute(3)[1]);
    EXPECT_EQ(1, m->findAttribute(4)[1]);
    EXPECT_EQ(longest, m->getHostName());
    LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
    keepAlive->seal();
    EXPECT_EQ(7, keepAlive->getLength());
}

} // namespace
} // namespace wyv::test
