// Message primitives beside the typed classes: result code names, content
// equality, transaction ids and re-addressing.
#include "tests/da/Support.h"

#include "da/message/SystemMessages.h"
#include "sys/error/WyvException.h"
#include "sys/message/MessageDump.h"
#include "sys/message/TransactionManager.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

using namespace wyv;
using namespace wyv::test;

namespace {

// Builds small messages and compares them by content, by transaction id and by raw field bytes
// after an id is overwritten or the message gets a new address. Tests on typed messages go through
// this fixture, whose SetUp registers the message families first; the result code and hex dump
// tests create no message and run without it. Setters append fields to the body, and several
// checks rest on that: order, duplicates and sizes show up in the bytes even where a getter would
// not reveal them.
class Primitives : public ::testing::Test {
protected:
    void SetUp() override { registerFamilies(); }
};

// Address and sequence number are fixed, so two calls with equal arguments give equal content.
// Host, port and direction are appended in this order, which the content test reverses by hand.
LMessagePtr<CConnectionOpened> opened(const char* host, uint16_t port, bool incoming)
{
    LMessagePtr<CConnectionOpened> m(CConnectionOpened::createFromAddressText("OPENED.NET.ADM", 0));
    m->setRemoteHost(host);
    m->setRemotePort(port);
    m->setIsIncoming(incoming);
    return m;
}

} // namespace

// Only the low byte picks the name: 257 is 0x101, so it reads as 1, and 0x110 keeps 0x10, which is
// 16 and has no name.
TEST(ResultCodes, NamesByLowByte)
{
    const std::pair<unsigned, const char*> cases[] = {
        {0, "UNKNOWN"},
        {1, "SUCCESS"},
        {2, "TIMEOUT"},
        {3, "NOPUBLISHER"},
        {4, "NOPROVIDER"},
        {5, "NOCACHE"},
        {6, "NOSERVICE"},
        {7, "NOTFOUND"},
        {8, "DENIED"},
        {9, "ALREADYEXISTS"},
        {10, "BAD MESSAGE FORMAT"},
        {11, "SERVICE UNAVAILABLE"},
        {12, "DB QUERY ERROR"},
        {13, "UNDEFINED MSG"},
        {14, "ILLEGAL_TRANSACTION"},
        {15, "RETRY_OPERATION"},
        {16, "?UNDEF?"},
        {255, "?UNDEF?"},
        {256, "UNKNOWN"},
        {257, "SUCCESS"},
        {0x110, "?UNDEF?"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(resultCodeName(code), name) << code;
    // Two spaces per level.
    EXPECT_EQ(makeIndent(3), "      ");
    EXPECT_EQ(makeIndent(0), "");
}

TEST_F(Primitives, SameContentIgnoresOrderAndTransactionIds)
{
    LMessagePtr<CConnectionOpened> a = opened("h", 5110, true);
    LMessagePtr<CConnectionOpened> b(CConnectionOpened::createFromAddressText("OPENED.NET.ADM", 0));
    b->setIsIncoming(true);
    b->setRemotePort(5110);
    b->setRemoteHost("h");
    EXPECT_TRUE(a->sameContent(*b));
    EXPECT_FALSE(a->sameContent(*opened("h", 5111, true)));
    EXPECT_FALSE(a->sameContent(*opened("hh", 5110, true)));

    // Setting the port again adds a second port field instead of replacing the first. Equal values
    // do not make up for the extra copy, whichever side holds it.
    LMessagePtr<CConnectionOpened> repeated = opened("h", 5110, true);
    repeated->setRemotePort(5110);
    EXPECT_FALSE(a->sameContent(*repeated));
    EXPECT_FALSE(repeated->sameContent(*a));

    // Two requests differ only in their transaction ids.
    LMessagePtr<CLoginQryReq> first(CLoginQryReq::createFromAddressText("A.B.C", 0));
    LMessagePtr<CLoginQryReq> second(CLoginQryReq::createFromAddressText("A.B.C", 0));
    EXPECT_NE(first->getTransactionId(), second->getTransactionId());
    EXPECT_TRUE(first->sameContent(*second));
    LMessagePtr<CConnectionClosed> otherType(CConnectionClosed::createFromAddressText("OPENED.NET.ADM", 0));
    // Both messages hold just the same address, so the type alone makes them differ.
    EXPECT_FALSE(LMessagePtr<CConnectionOpened>(CConnectionOpened::createFromAddressText("OPENED.NET.ADM", 0))
                     ->sameContent(*otherType));
}

TEST_F(Primitives, TransactionIdsInPlaceAndInOrder)
{
    EXPECT_EQ(CTransactionManager::nextAfter(0), 1u);
    EXPECT_EQ(CTransactionManager::nextAfter(41), 42u);
    // The counter wraps from its highest value to 1 and skips 0.
    EXPECT_EQ(CTransactionManager::nextAfter(0xFFFFFFFFu), 1u);

    LMessagePtr<CLoginQryReq> m(CLoginQryReq::createFromAddressText("A.B.C", 0));
    m->setUserName("u");
    // The user name lies behind the transaction id, so an unchanged size and a readable name show
    // that the four bytes were overwritten where they stood.
    const std::string before = fieldBytes(*m);
    m->setTransactionIdInPlace(0x01020304);
    EXPECT_EQ(m->getTransactionId(), 0x01020304u);
    EXPECT_EQ(fieldBytes(*m).size(), before.size());
    EXPECT_STREQ(m->getUserName(), "u");

    LMessagePtr<CConnectionOpened> event(CConnectionOpened::createFromAddressText("A.B.C", 0));
    // An event has no transaction id field; the call throws instead of adding one.
    EXPECT_THROW(event->setTransactionIdInPlace(1), CMessageFieldException);
}

TEST_F(Primitives, ReaddressKeepsTypeSequenceAndFields)
{
    LMessagePtr<CConnectionOpened> m = opened("host", 80, false);
    // The new address is longer than the old one, so the fields behind it have to move. The source
    // ends up sealed as well as the copy.
    LMessagePtr<CConnectionOpened> copy(m->readdress("CLOSED.NET.ADM.LONGER"));
    EXPECT_TRUE(m->isSealed());
    EXPECT_TRUE(copy->isSealed());
    EXPECT_TRUE(isValidMessage(copy->bytes()));
    EXPECT_STREQ(copy->getAddress(), "CLOSED.NET.ADM.LONGER");
    EXPECT_EQ(copy->getTypeId(), m->getTypeId());
    EXPECT_STREQ(copy->getRemoteHost(), "host");
    EXPECT_EQ(copy->getRemotePort(), 80);
    auto fields = wireFields(*copy);
    // The address is the first field and the one meant to differ; the rest must match in order and
    // value.
    fields.erase(fields.begin());
    auto original = wireFields(*m);
    original.erase(original.begin());
    EXPECT_EQ(fields, original);
}

TEST(HexDump, WrittenWhenItsAreaIsOnOrTheLevelIsHigh)
{
    CTraceCapture capture("hexdump", LOG_INFO); // area 0x800 is off in the default mask
    const uint8_t bytes[20] = {0x99, 0, 20, 0, 2};
    traceHexDump(bytes, sizeof bytes, LOG_INFO);  // not wanted
    traceHexDump(bytes, sizeof bytes, LOG_ERROR); // above 4: always
    const std::string log = capture.settle();
    // Twenty bytes make a row of sixteen and a row of four at offset 16. One copy of each row
    // means that only the second call wrote.
    EXPECT_EQ(countOf(log, "   0 |  99 00 14 00 02"), 1u);
    EXPECT_EQ(countOf(log, "  16 |  00 00 00 00"), 1u);
}
