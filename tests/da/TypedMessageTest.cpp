// The generated typed classes: what each kind's factories write, how the
// accessors read, write and fail, and the classes that depart from the pattern.
#include "tests/da/Support.h"

#include "da/message/SystemMessages.h"
#include "sys/error/WyvException.h"
#include "testfamily/TestFamilyMessages.h"

#include <gtest/gtest.h>

using namespace wyv;
using namespace wyv::test;

namespace {

// Creates messages through their class factories and checks the fields, flags, ids and buffer
// sizes that result, then reads and writes fields through the accessors. Two views serve the
// checks: the typed getters, which answer with the first copy of a field, and the wire fields,
// which show each copy in the order written. The fixture registers the message families before a
// test creates anything. Later tests cover bodies that run full, updates in place and nested
// records.
class Typed : public ::testing::Test {
protected:
    void SetUp() override { registerFamilies(); }
};

// Field ids in wire order with repeats kept, so a test can check both which fields a factory wrote
// and their sequence.
std::vector<uint16_t> ids(const CWyvMessage& m)
{
    std::vector<uint16_t> out;
    for (const auto& [id, value] : wireFields(m))
        out.push_back(id);
    return out;
}

} // namespace

TEST_F(Typed, EachKindWritesItsBaseFields)
{
    LSmartPointer<CTestAddress> address(new CTestAddress("WYVCLI.HB.CLI"));
    LMessagePtr<CConnectionOpened> event(CConnectionOpened::createFromAddress(address, 7));
    EXPECT_EQ(event->getTypeId(), 128);
    EXPECT_EQ(event->getSeqNumber(), 7u);
    EXPECT_EQ(event->getFlags(), 0x02);
    EXPECT_EQ(ids(*event), (std::vector<uint16_t>{1}));
    EXPECT_STREQ(event->getAddress(), "WYVCLI.HB.CLI");
    // The length is that of the whole buffer, 118 bytes here, although the body holds nothing but
    // the address so far.
    EXPECT_EQ(event->getLength(), 11 + 100 + 7);

    LMessagePtr<CLoginQryReq> first(CLoginQryReq::createFromAddressText("USER.AUTH.USR", 0));
    LMessagePtr<CLoginQryReq> second(CLoginQryReq::createFromAddress(address, 0));
    EXPECT_EQ(ids(*first), (std::vector<uint16_t>{1, 3}));
    EXPECT_NE(first->getTransactionId(), 0u);
    // Request factories draw consecutive transaction ids, so this holds only while no other
    // request is created between the two. The address form and the text form share the one
    // counter.
    EXPECT_EQ(second->getTransactionId(), first->getTransactionId() + 1);

    LMessagePtr<CConnectionOpenedReq> subscription(CConnectionOpenedReq::createFromAddressText("OPENED.NET.ADM", 3));
    // A subscription request takes a transaction id like a query; the event it asks for has none.
    EXPECT_EQ(ids(*subscription), (std::vector<uint16_t>{1, 3}));

    // A response is given its transaction id instead of drawing one. The arguments are transaction
    // id 42, the address, result code 8 and sequence number 5.
    LMessagePtr<CLoginQryResp> response(CLoginQryResp::createFromAddress(42, address, 8, 5));
    EXPECT_EQ(ids(*response), (std::vector<uint16_t>{1, 3, 7}));
    EXPECT_EQ(response->getTransactionId(), 42u);
    EXPECT_EQ(response->getResultCode(), 8);
    EXPECT_FALSE(response->isSuccess());

    // A class built on another generated class carries its own type id.
    LMessagePtr<CMarketOnlineStatusQryReq> derived(CMarketOnlineStatusQryReq::createFromAddressText("A.MKTST.ASX", 0));
    EXPECT_EQ(derived->getTypeId(), 286);
    derived->setConnectionPriority(2);
    EXPECT_EQ(derived->getConnectionPriority(), 2);
    LMessagePtr<CConnectionPriorityQryReq> asBase =
        message_downcast<CConnectionPriorityQryReq>(LMessagePtr<CWyvMessage>(derived));
    // The downcast to the base class succeeds although the type id is the derived one, and the
    // base accessor finds the field set through the derived class.
    EXPECT_TRUE(asBase->hasConnectionPriority());

    // The confidential mark is a property of the class.
    LMessagePtr<testfamily::CSampleQuoteUpd> secret(testfamily::CSampleQuoteUpd::createFromAddressText("A.B.C", 0));
    EXPECT_EQ(secret->getFlags(), 0x82);
    LMessagePtr<testfamily::CSampleQuoteQryResp> secretReply(
        testfamily::CSampleQuoteQryResp::createResponseTo(LMessagePtr<CWyvMessage>(first), 1, 0));
    // The request answered here is an ordinary login query, so the 0x80 bit comes from the reply's
    // own class and not from the request. The 0x02 bit is the one a plain event has too.
    EXPECT_EQ(secretReply->getFlags(), 0x82);
}

TEST_F(Typed, LinkLoginAndAccountClassesHaveTheirCapacities)
{
    // Body capacity of each class; the buffer adds the header and the building trailer.
    auto length = [](WYV_Data_Block* block) { return LMessagePtr<CWyvMessage>(block)->getLength() - 11 - 7; };
    const std::pair<int, int> cases[] = {
        {length(CConnectionOpened::createFromAddressText("A", 0)), 100},
        {length(CConnectionClosed::createFromAddressText("A", 0)), 100},
        {length(CConnectionFailed::createFromAddressText("A", 0)), 100},
        {length(CConnectionOpenedReq::createFromAddressText("A", 0)), 50},
        {length(CConnectionClosedReq::createFromAddressText("A", 0)), 50},
        {length(CConnectionFailedReq::createFromAddressText("A", 0)), 50},
        {length(CLoginQryReq::createFromAddressText("A", 0)), 350},
        {length(CLogoutActionReq::createFromAddressText("A", 0)), 100},
        {length(CUserAccUpd::createFromAddressText("A", 0)), 5000},
        {length(CUnSubscription::create()), 88},
        {length(CLoginQryResp::createResponseTo(LMessagePtr<CWyvMessage>(CLoginQryReq::createFromAddressText("A", 0)),
                                                1, 0)),
         1024},
        {length(CFindServiceQryResp::createFromAddressText(1, "A", 1, 0)), 300},
        {length(CUserAccQryResp::createFromAddressText(1, "A", 1, 0)), 5000},
    };
    // The row number in the failure text counts from 0 in the table above.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].first, cases[i].second) << "row " << i;
}

TEST_F(Typed, RepliesTakeWhatTheRequestCarries)
{
    LMessagePtr<CLoginQryReq> request(CLoginQryReq::createFromAddressText("USER.AUTH.USR", 4));
    LMessagePtr<CLoginQryResp> reply(CLoginQryResp::createResponseTo(request, 1, 9));
    EXPECT_EQ(ids(*reply), (std::vector<uint16_t>{1, 3, 7}));
    EXPECT_STREQ(reply->getAddress(), "USER.AUTH.USR");
    EXPECT_EQ(reply->getTransactionId(), request->getTransactionId());
    // The sequence number is the caller's 9, not the request's 4; address and transaction id are
    // copied from the request.
    EXPECT_EQ(reply->getSeqNumber(), 9u);
    EXPECT_TRUE(reply->isSuccess());
    EXPECT_FALSE(reply->hasOriginalTransactionId());

    // An OriginalTransactionId travels on to the reply.
    LMessagePtr<CLoginQryResp> carrier(CLoginQryResp::createFromAddressText(5, "A.B.C", 1, 0));
    carrier->setOriginalTransactionId(1234);
    LMessagePtr<CReadDiskCacheQryResp> onward(CReadDiskCacheQryResp::createResponseTo(carrier, 11, 0));
    // The carried id, field 55, goes in ahead of the result code, field 7.
    EXPECT_EQ(ids(*onward), (std::vector<uint16_t>{1, 3, 55, 7}));
    EXPECT_EQ(onward->getOriginalTransactionId(), 1234u);

    LMessagePtr<CConnectionOpened> noTransaction(CConnectionOpened::createFromAddressText("A.B.C", 0));
    // A null address text leaves the address field out. As an event this message lacks a
    // transaction id too, so the error naming 0x1 shows that the address is looked up first.
    LMessagePtr<CConnectionOpened> noAddress(CConnectionOpened::createFromAddressText(nullptr, 0));
    EXPECT_EQ(thrownText<CMessageFieldException>([&] { CLoginQryResp::createResponseTo(noTransaction, 1, 0); }),
              "CWyvMessage::getField - Field not found for key: 0x3");
    EXPECT_EQ(thrownText<CMessageFieldException>([&] { CLoginQryResp::createResponseTo(noAddress, 1, 0); }),
              "CWyvMessage::getField - Field not found for key: 0x1");
}

TEST_F(Typed, AccessorsReadWhatWasSetAndReportAbsence)
{
    LMessagePtr<CLoginQryResp> m(CLoginQryResp::createFromAddressText(1, "A.B.C", 1, 0));
    EXPECT_FALSE(m->hasReply());
    const char* reply = "unchanged";
    EXPECT_FALSE(m->tryGetReply(reply));
    // A failed try leaves the caller's variable as it was, so a default set beforehand survives.
    EXPECT_STREQ(reply, "unchanged");
    // The plain getter throws when the field is absent; 0x47 is the field id.
    EXPECT_EQ(thrownText<CMessageFieldException>([&] { m->getAuthResultCode(); }),
              "CWyvMessage::getField - Field not found for key: 0x47");

    // An empty string still counts as a present field, and 0xFFFFFFFF is an ordinary value, not a
    // mark for absence.
    m->setReply("");
    m->setAuthResultCode(0xFFFFFFFF);
    m->setAuthResultCode(3); // a second copy that readers never see
    m->setAuthenticated(true);
    m->setSessionId(TSessionId(0x01020304, 0x0506));
    EXPECT_STREQ(m->getReply(), "");
    EXPECT_EQ(m->getAuthResultCode(), 0xFFFFFFFFu);
    EXPECT_TRUE(m->getAuthenticated());
    TSessionId session;
    ASSERT_TRUE(m->tryGetSessionId(session));
    EXPECT_EQ(session, TSessionId(0x01020304, 0x0506));
    // The session id was set last, so it is the last wire field. Its 32-bit part comes first, low
    // byte first, then the 16-bit part, then two zero bytes: eight in all.
    EXPECT_EQ(wireFields(*m).back().second, "04 03 02 01 06 05 00 00");
    // A default session id has its 48 used bits all set and the upper 16 clear.
    EXPECT_EQ(TSessionId().asNumber(), 0x0000FFFFFFFFFFFFull);

    // Both names of id 324 read and write the one field; the first copy answers.
    LMessagePtr<CMarketOnlineStatusUpd> status(CMarketOnlineStatusUpd::createFromAddressText("A.B.C", 0));
    status->setMarketTimeZone(-600);
    status->setMarketTimeZoneOffset(60);
    // The -600 was written first under one name and the 60 second under the other, so both getters
    // return -600.
    EXPECT_EQ(status->getMarketTimeZoneOffset(), -600);
    EXPECT_EQ(status->getMarketTimeZone(), -600);
    EXPECT_EQ(ids(*status), (std::vector<uint16_t>{1, 324, 324}));
    status->setMarketTime(TTime(-5));
    EXPECT_EQ(status->getMarketTime(), TTime(-5));
}

TEST_F(Typed, AFullBodyRefusesTheFieldAndKeepsTheRest)
{
    LMessagePtr<CLoginQryReq> m(CLoginQryReq::createFromAddressText("USER.AUTH.USR", 0));
    m->setUserName("alice");
    const uint16_t used = m->getUsedLength();
    // The text alone is as long as the whole 350-byte body, part of which is already taken, so it
    // cannot fit.
    const std::string large(350, 'p');
    EXPECT_EQ(thrownText<CWyvMessageError>([&] { m->setVersionInfo(large.c_str()); }),
              "Failed to add data to base message in putField() for: 0x58. Maybe the message size definition was "
              "too small?");
    EXPECT_STREQ(m->getUserName(), "alice");
    EXPECT_GT(m->getUsedLength(), used); // the id and prefix stay, as the frame layer leaves them

    // Filling the body to the last byte works; one byte more does not.
    LMessagePtr<CFindServiceQryResp> exact(CFindServiceQryResp::createFromAddressText(1, nullptr, 1, 0));
    const int32_t free = exact->getFreeSpace();
    // Four bytes go to the field's id and length prefix and one to the terminating zero. With 100
    // bytes free, the text would be 95 characters: 4 + 95 + 1 = 100.
    const std::string fits(static_cast<size_t>(free - 4 - 1), 's');
    exact->setServerName(fits.c_str());
    EXPECT_EQ(exact->getFreeSpace(), 0);
    // Created with the same arguments, so it starts with the same free space as the message just
    // filled.
    LMessagePtr<CFindServiceQryResp> over(CFindServiceQryResp::createFromAddressText(1, nullptr, 1, 0));
    const std::string tooLong(fits.size() + 1, 's');
    EXPECT_THROW(over->setServerName(tooLong.c_str()), CWyvMessageError);
}

TEST_F(Typed, UnSubscriptionHasItsOwnFactoriesAndAccessors)
{
    LMessagePtr<CUnSubscription> bare(CUnSubscription::create());
    EXPECT_EQ(bare->getTypeId(), 10);
    EXPECT_EQ(bare->getSeqNumber(), 0u);
    EXPECT_FALSE(bare->hasField(CWyvMessage::FIELD_ADDRESS));
    EXPECT_EQ(bare->getLength(), 11 + 88 + 7);

    LSmartPointer<CTestAddress> address(new CTestAddress("X.EQ.ASX"));
    LMessagePtr<CUnSubscription> m(CUnSubscription::createFromAddress(address));
    EXPECT_STREQ(m->getAddress(), "X.EQ.ASX");
    // Unlike the requests above, an unsubscription gets no transaction id from its factory.
    EXPECT_FALSE(m->hasField(CWyvMessage::FIELD_TRANSACTION_ID));
    m->setSubsType(CConnectionOpened::getType());
    m->setSubsAddress(address);
    m->setTimeOut(30);
    // Compares addresses, not contents: the getter must return the one registered type object.
    EXPECT_EQ(&m->getSubsType(), &CConnectionOpened::getType());
    EXPECT_EQ(m->getSubsAddress<CTestAddress>()->str(), "X.EQ.ASX");
    EXPECT_FALSE(m->hasSubsFilter());
    uint16_t timeout = 0;
    EXPECT_TRUE(m->tryGetTimeOut(timeout));
    EXPECT_EQ(timeout, 30);

    // updateTimeOut rewrites the value in place and never appends a field.
    const uint16_t used = m->getUsedLength();
    m->updateTimeOut(5);
    EXPECT_EQ(m->getTimeOut(), 5);
    EXPECT_EQ(m->getUsedLength(), used);
    // With no timeout field present the update does nothing, where setting a transaction id in
    // place would throw.
    bare->updateTimeOut(5);
    EXPECT_FALSE(bare->hasTimeOut());

    // The request base class is built directly, with a body of 40 bytes, to check that its own
    // updateTimeOut follows the same rule: no effect while the field is absent, an overwrite once
    // it is there.
    LMessagePtr<CRequestMessage> request(buildMessage<CRequestMessage>(
        40, [](CRequestMessage* r) { r->initText(CRequestMessage::getType(), "A.B.C", 0); }));
    request->updateTimeOut(9);
    EXPECT_FALSE(request->tryGetTimeOut(timeout));
    const uint16_t ten = 10;
    // Puts the field in by id as a raw 16-bit value, which the update below then changes from 10
    // to 9.
    request->putField(CRequestMessage::FIELD_TIME_OUT, &ten);
    request->updateTimeOut(9);
    EXPECT_TRUE(request->tryGetTimeOut(timeout));
    EXPECT_EQ(timeout, 9);
}

TEST_F(Typed, RecordsUnderSharedFieldsAndIds)
{
    // The tick-by-symbol response carries the session list under the field of
    // the create-session response: the same bytes but the type.
    auto fill = [](auto& m) {
        // Records nest as a list holding items. The item is closed before the list that contains
        // it, since the inner group ends inside the outer one.
        LSmartPointer<CSessionList> list = m->addDACreateSessionQryData();
        LSmartPointer<CSessionItem> item = list->addEntry();
        item->setAppDownloadURL("http://d");
        item->setAppForcedMajorVer(2);
        item->closeGroup();
        list->closeGroup();
    };
    LMessagePtr<CDAQueryTickBySymbolResp> tick(CDAQueryTickBySymbolResp::createFromAddressText(1, "A.B.C", 1, 0));
    LMessagePtr<CDACreateSessionQryResp> create(CDACreateSessionQryResp::createFromAddressText(1, "A.B.C", 1, 0));
    fill(tick);
    fill(create);
    EXPECT_EQ(fieldBytes(*tick), fieldBytes(*create));
    // Reads back through the tick response, whose list answers to the accessor named for the other
    // message. The first nextEntry call yields the first item.
    LSmartPointer<CSessionItem> item = tick->getDACreateSessionQryData()->nextEntry();
    EXPECT_STREQ(item->getAppDownloadURL(), "http://d");
    EXPECT_STREQ(reinterpret_cast<const char*>(item->getField(28)), "http://d"); // id 28 ("Note" by id)
    EXPECT_FALSE(item->hasAppWhatsNewURL());

    LSmartPointer<CSessionList> list;
    EXPECT_TRUE(tick->tryGetDACreateSessionQryData(list));
    EXPECT_TRUE(list);
    LMessagePtr<CDAGetUserRouteQryResp> route(CDAGetUserRouteQryResp::createFromAddressText(1, "A.B.C", 1, 0));
    LSmartPointer<CRemoteIpAddrList> none;
    // With no such record in the message, the try returns false and the smart pointer stays empty.
    EXPECT_FALSE(route->tryGetClientRoute(none));
    EXPECT_FALSE(none);
}
