// The user file of the simulated service: statements, defaults and the
// errors a malformed file gives.
#include "tools/wyvsim/SimTypes.h"
#include "tools/wyvsim/SimUsers.h"

#include "da/message/MainMessageSet.h"

#include <gtest/gtest.h>

namespace wyv::sim {
namespace {

class SimUsersTest : public ::testing::Test {
protected:
    void SetUp() override { mainMessageSetInstance(); }
};

Digest digestOf(const char* hex)
{
    Digest d{};
    for (size_t i = 0; i < 16; ++i)
        d[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return d;
}

TEST_F(SimUsersTest, DigestIsOfTheUpperCasedNameAndThePassword)
{
    // printf 'ALICEsecret' | md5sum
    EXPECT_EQ(digestOf("99f6c011f01aa7a79615d23eb54317e3"), loginDigest("alice", "secret"));
    EXPECT_EQ(loginDigest("ALICE", "secret"), loginDigest("Alice", "secret"));
    EXPECT_NE(loginDigest("alice", "Secret"), loginDigest("alice", "secret"));
}

TEST_F(SimUsersTest, ReadsUsersPermissionsAndRefusals)
{
    CSimUsers users;
    std::string error;
    ASSERT_TRUE(
        users.parse("user alice md5=99f6c011f01aa7a79615d23eb54317e3 id=0x10 group=7 broker=9 "
                    "features=2147483649 markets=ASX,,CXA  # a comment\n"
                    "\n"
                    "permit alice PriceQryReq subs=5 filter=None address=*.EQ.ASX params=p\n"
                    "permit alice 346 allowed=0\n"
                    "user bob password=x\n"
                    "refuse bob 5\n",
                    error))
        << error;
    ASSERT_EQ(2u, users.size());
    const CSimUser* alice = users.find("alice", loginDigest("alice", "secret"));
    ASSERT_NE(nullptr, alice);
    EXPECT_EQ(alice, users.findByDigest(loginDigest("alice", "secret")));
    EXPECT_EQ(nullptr, users.find("alice", loginDigest("alice", "wrong")));
    EXPECT_EQ(nullptr, users.find("carol", loginDigest("alice", "secret")));
    EXPECT_EQ(16u, alice->userId);
    EXPECT_EQ(7, alice->groupId);
    EXPECT_EQ(9, alice->brokerNumber);
    EXPECT_EQ(0x80000001u, alice->featureMask);
    EXPECT_EQ((std::vector<std::string>{"ASX", "CXA"}), alice->markets);
    ASSERT_EQ(2u, alice->permissions.size());
    EXPECT_EQ(static_cast<uint32_t>(typeIdOf("PriceQryReq")), alice->permissions[0].messageId);
    EXPECT_EQ(5u, alice->permissions[0].subscriptions);
    EXPECT_EQ("*.EQ.ASX", alice->permissions[0].address);
    EXPECT_EQ("p", alice->permissions[0].params);
    EXPECT_EQ(346u, alice->permissions[1].messageId);
    EXPECT_FALSE(alice->permissions[1].allowed);
    EXPECT_EQ(0, alice->refuseCode);

    const CSimUser* bob = users.findByDigest(loginDigest("bob", "x"));
    ASSERT_NE(nullptr, bob);
    EXPECT_EQ(5, bob->refuseCode);
    // Without permit lines a user may subscribe to everything, and its
    // price history passes the gateway's dilution filter.
    ASSERT_EQ(2u, bob->permissions.size());
    EXPECT_EQ(0u, bob->permissions[0].messageId);
    EXPECT_EQ("None", bob->permissions[0].filterType);
    EXPECT_EQ("*.*.*", bob->permissions[0].address);
    EXPECT_EQ(369u, bob->permissions[1].messageId);
    EXPECT_EQ("PH", bob->permissions[1].filterType);
}

TEST_F(SimUsersTest, MalformedStatementsNameTheirLineAndReplaceNothing)
{
    CSimUsers users;
    std::string error;
    ASSERT_TRUE(users.parse("user keep password=x\n", error));
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"user a\n", "1: user a has neither md5= nor password="},
        {"user a md5=abc\n", "1: md5 is 32 hex digits"},
        {"user a password=x id=-1\n", "1: bad id=-1"},
        {"user a password=x group=65536\n", "1: bad group=65536"},
        {"user a password=x colour=red\n", "1: unknown option colour"},
        {"user a password=x\nuser a password=y\n", "2: user a twice"},
        {"user a password=x stray\n", "1: not key=value: stray"},
        {"refuse a 5\n", "1: refuse before user a"},
        {"user a password=x\nrefuse a 0\n", "2: refuse NAME CODE (1..255)"},
        {"user a password=x\npermit a NoSuchReq\n", "2: unknown message type NoSuchReq"},
        {"user a password=x\npermit a 5 allowed=2\n", "2: allowed is 0 or 1"},
        {"grant a\n", "1: unknown statement grant"},
        {"user\n", "1: a statement names a user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(users.parse(c.text, error));
        EXPECT_EQ(c.error, error);
    }
    EXPECT_EQ(1u, users.size());
    EXPECT_NE(nullptr, users.findByDigest(loginDigest("keep", "x")));
    EXPECT_FALSE(users.load("/nonexistent/users.txt", error));
    EXPECT_EQ("cannot read /nonexistent/users.txt: No such file or directory", error);
}

} // namespace
} // namespace wyv::sim
