// The broker's control messages and the kinds and replies it builds on.
#include "BusTestSupport.h"

#include "bus/broker/BrokerMessages.h"
#include "da/message/CSystemRequest.h"
#include "da/message/CSystemResponse.h"
#include "da/message/CTimerActionReq.h"
#include "da/message/MessageHandles.h"
#include "sys/message/RequestFilters.h"
#include "tests/support/TestText.h"

#include <chrono>
#include <cstring>

using namespace wyv;
using namespace wyv::test;

namespace {

// GoogleTest builds a new fixture for each test, so the families are registered before each body
// runs, also when one test is run alone.
class BrokerMessages : public ::testing::Test {
protected:
    BrokerMessages() { registerFamilies(); }
};

TEST_F(BrokerMessages, MembersLiveWithTheBufferAndNeverInItsBytes)
{
    // Counting against this baseline keeps the test independent of members held elsewhere. The
    // inner block destroys its messages before the count is compared again.
    const size_t before = liveBrokerMemberCount();
    {
        LSmartPointer<CRecorder> who(new CRecorder);
        LMessagePtr<CUnSubscriptionAll> all(CUnSubscriptionAll::createFromAddressText("*.*.ASX"));
        all->members()->requestor = who;
        all->setTimeOut(20);
        EXPECT_EQ(liveBrokerMemberCount(), before + 1);
        // One reference is held by who and the other by the requestor in the members, so the
        // members keep the requestor alive.
        EXPECT_EQ(who->refCount(), 2);

        // Fields follow the five bytes of member space: Address at 16.
        EXPECT_STREQ(reinterpret_cast<const char*>(all->bytes() + 16 + 3), "*.*.ASX");
        EXPECT_STREQ(all->getAddress(), "*.*.ASX");
        EXPECT_EQ(all->getTimeOut(), 20);
        all->updateTimeOut(7);
        EXPECT_EQ(all->getTimeOut(), 7);
        // The member space covers bytes 11 to 15, which is why the first field starts at 16.
        // Neither setting nor updating the timeout may disturb its first byte.
        EXPECT_EQ(all->bytes()[11], 0);
        const uint32_t handle = all->getMemberHandle();
        EXPECT_NE(handle, 0u);

        // A copy of the bytes (a clone, a frame off a link) carries no members.
        LMessagePtr<CUnSubscriptionAll> copy = all.clone();
        EXPECT_EQ(copy->getMemberHandle(), handle);
        // The clone has the same handle in its bytes but gets no members for it: an equal handle
        // alone is not enough, since the members belong to the original buffer.
        EXPECT_EQ(copy->members(), nullptr);
        EXPECT_STREQ(copy->getAddress(), "*.*.ASX");

        LMessagePtr<CUnSubscriptionAll> wire(CUnSubscriptionAll::createForLink("*.*.ASX"));
        // A message built for a link has all five bytes at zero, so no handle of this process
        // travels with it.
        EXPECT_EQ(hex(wire->bytes() + 11, 5), "00 00 00 00 00");
        EXPECT_EQ(wire->members(), nullptr);
        EXPECT_STREQ(wire->getAddress(), "*.*.ASX");
        EXPECT_FALSE(wire->hasTimeOut());
    }
    EXPECT_EQ(liveBrokerMemberCount(), before);
}

TEST_F(BrokerMessages, ControlKindsAndTheirAddresses)
{
    LMessagePtr<CCancelOutStandingRequests> cancel(CCancelOutStandingRequests::create());
    // A message created without an address gives an empty string here, not null, so callers can
    // compare it directly.
    EXPECT_STREQ(cancel->getAddress(), "");
    EXPECT_NE(cancel->members(), nullptr);
    LMessagePtr<CCleanCache> clean(CCleanCache::createFromAddress(address("*.*.ASX")));
    EXPECT_STREQ(clean->getAddress(), "*.*.ASX"); // right after the header: no members
    LMessagePtr<CRegisterPublisher> reg(CRegisterPublisher::create(typeDefinition(types::SECURITY_UPD)));
    EXPECT_EQ(reg->members()->eventType->getId(), types::SECURITY_UPD);
    for (uint16_t id : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 32})
        EXPECT_TRUE(isBrokerControlType(id)) << id;
    for (uint16_t id : {10, 21, 23, 31, 96})
        EXPECT_FALSE(isBrokerControlType(id)) << id;
    // A link refuses every control type but the unsubscribe-all it carries, and
    // the disk cache's requests.
    for (unsigned id = 0; id < 65536; ++id) {
        const bool linkSends = id == 16;
        // The loop variable is wider than the 16-bit type id because a uint16_t would wrap from
        // 65535 to 0 and never end the loop; hence the casts.
        const bool localControl = isBrokerControlType(static_cast<uint16_t>(id)) && !linkSends;
        // Every id is checked in both directions. For example, 16 is a control type yet must give
        // false, 20 gives true as a control type, and 72 gives true by its own term.
        EXPECT_EQ(isProcessLocalType(static_cast<uint16_t>(id)), localControl || id == 72 || id == 158 || id == 159)
            << id;
    }
    for (const CMessageTypeDef* type : {&CBrokerSubscription::getType(), &CRegisterPublisher::getType(),
                                        &CCleanCache::getType(), &CCancelOutStandingRequests::getType()})
        EXPECT_TRUE(type->isA(CBrokerMessage::getType())) << type->getName();
}

TEST_F(BrokerMessages, DeadlineOfTheTimedKinds)
{
    LMessagePtr<CBrokerQueryRequest> query(CBrokerQueryRequest::create());
    const uint16_t fresh = query->members()->getRemainingSeconds();
    // Remaining time is given in whole seconds, so the default of 10 may already read 9 if a
    // moment passes between creation and this call.
    EXPECT_TRUE(fresh == 10 || fresh == 9) << fresh;
    // 70000 seconds do not fit in 16 bits. The result must stop at 65535; plain truncation would
    // give 4464.
    query->members()->deadline = brokerTimeNow() + ACE_Time_Value(70000);
    EXPECT_EQ(query->members()->getRemainingSeconds(), 65535);
    query->members()->setDeadlineFromNow(3);
    // Moving the clock 4 seconds passes the 3-second deadline without sleeping. The remaining -1
    // must read as 0, not wrap to a large unsigned value.
    advanceBrokerClock(ACE_Time_Value(4));
    EXPECT_EQ(query->members()->getRemainingSeconds(), 0);
    // The clock offset outlives the test body, so it is put back for the tests that follow.
    resetBrokerClock();
}

// The nanosecond clock is the steady clock plus the tests' offset, and its
// millisecond tick is the tick clock's: the watchdog compares the two.
TEST_F(BrokerMessages, TheNanosecondClockIsTheSteadyClockPlusTheOffset)
{
    const auto steady = [] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    // The first pass runs without an offset. The second moves the clock by 2 s and 500000 µs,
    // which is 2500000000 ns.
    for (const uint64_t offset : {uint64_t{0}, uint64_t{2500000000}}) {
        if (offset)
            advanceBrokerClock(ACE_Time_Value(2, 500000));
        // The order of the five reads matters: the steady clock is read directly around the tested
        // call and the ticks around those, so each pair brackets now however long the thread is
        // held up.
        const uint64_t tickBefore = brokerTickCount();
        const uint64_t before = steady();
        const uint64_t now = brokerNanoTicks();
        const uint64_t after = steady();
        const uint64_t tickAfter = brokerTickCount();
        EXPECT_LE(before + offset, now) << offset;
        EXPECT_LE(now, after + offset) << offset;
        // One tick of tolerance on either side absorbs rounding between the two clocks.
        EXPECT_LE(tickBefore, brokerTickOf(now) + 1) << offset;
        EXPECT_LE(brokerTickOf(now), tickAfter + 1) << offset;
    }
    resetBrokerClock();
}

TEST_F(BrokerMessages, FailureRepliesRefuseSuccessAndCopyTheRequest)
{
    LMessagePtr<CWyvMessage> request = makeRequest(types::STORED_QUERY, "SVR.DB.USR");
    request->setTransactionIdInPlace(7);
    LMessagePtr<CWyvMessage> fail(CQryFailResponse::createResponseTo(request, 2, 0));
    EXPECT_EQ(fail->getTypeId(), 66);
    std::vector<uint16_t> ids;
    for (CFieldIterator it(fail.buffer()); it.next();)
        ids.push_back(it.getId());
    // Comparing the whole list fixes both which fields the reply has and their order, so an extra
    // field fails as well.
    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 3, 7}));
    EXPECT_EQ(fail->getTransactionId(), 7u);
    EXPECT_EQ(resultOf(fail), 2);

    // Result code 1 means success, as the success replies below show, so a failure reply must
    // refuse it with a logic error.
    const std::string refused = thrownText<CWyvLogicError>([&] { CFailResponse::createResponseTo(request, 1); });
    EXPECT_EQ(refused.rfind("Assert Fail cannot be successful failed on line: ", 0), 0u) << refused;
    EXPECT_NE(thrownText<CWyvLogicError>([&] { CQryFailResponse::createResponseTo(request, 1, 0); }),
              "<nothing thrown>");

    // 50 bytes of body: Address (2 + 1 + n + 1), TransactionId 6, ResultCode 3.
    const std::string fits(37, 'A'), tooLong(38, 'A');
    // With 37 letters the address takes 2 + 1 + 37 + 1 = 41 bytes, and 41 + 6 + 3 fills the 50
    // exactly; one letter more needs 51 and must throw. The smart pointer releases the message
    // that does get built.
    EXPECT_NO_THROW(LMessagePtr<CWyvMessage>(CFailResponse::createFromAddress(1, address(fits.c_str()), 6)));
    EXPECT_THROW(LMessagePtr<CWyvMessage>(CFailResponse::createFromAddress(1, address(tooLong.c_str()), 6)),
                 CWyvMessageError);

    LMessagePtr<CSuccessResponse> success(CSuccessResponse::createResponseTo(request));
    EXPECT_EQ(success->getResultCode(), 1);
    const std::string dump = success->dump(0);
    // The expected ending is 38 characters long: 20 up to the line feed, 16 for the indented name
    // and 2 for CR LF.
    EXPECT_EQ(dump.substr(dump.size() - 38), "ResultCode: SUCCESS\n SuccessResponse\r\n") << dump;
    LMessagePtr<CQrySuccessResponse> qrySuccess(CQrySuccessResponse::createResponseTo(request, 5));
    EXPECT_EQ(qrySuccess->getResultCode(), 1);
    EXPECT_EQ(qrySuccess->getSeqNumber(), 5u);
}

TEST_F(BrokerMessages, SystemRequestKinds)
{
    LMessagePtr<CTimerActionReq> timer(CTimerActionReq::createFromAddressText("GEN.TMR.ADM", 0));
    // A timer ID that was never set is no default 0: the getter throws, while the try form reports
    // false.
    EXPECT_THROW(timer->getTimerID(), CMessageFieldException);
    uint32_t id = 0;
    EXPECT_FALSE(timer->tryGetTimerID(id));
    timer->setTimerID(42);
    EXPECT_EQ(timer->getTimerID(), 42u);
    EXPECT_NE(timer->dump(0).find(" TimerActionReq\r\n  TimerID: 42\r\n"), std::string::npos) << timer->dump(0);
    EXPECT_TRUE(CTimerActionReq::getType().isA(CActionRequest::getType()));
    LMessagePtr<CSystemRequest> system(CSystemRequest::createFromAddressText("GEN.SYS.ADM", 0));
    EXPECT_NE(system->dump(0).find(" SystemRequest\r\n"), std::string::npos);
    LMessagePtr<CSystemResponse> reply(CSystemResponse::createResponseTo(system, 1));
    EXPECT_TRUE(reply->getMessageType().isA(CActionResponse::getType()));
}

TEST_F(BrokerMessages, QueryResponseClosingFieldsAlwaysFitTheirReserve)
{
    LMessagePtr<CQueryResponse> response(CQrySuccessResponse::createResponseTo(makeRequest(5, "A.B.C")));
    // Both reserves are made before the filling starts, since getFreeSpace leaves reserved bytes
    // out and the loop below would otherwise use them up.
    response->reservePartialResponse();
    response->reserveIncrement();
    // Fill the free space up to the reserve with 4-byte fields (6 bytes each).
    uint32_t value = 1;
    while (response->getFreeSpace() >= 6)
        response->putField(30, &value);
    EXPECT_LT(response->getFreeSpace(), 6);
    // At most 5 free bytes are left here, so the closing fields depend on the space set aside for
    // them.
    EXPECT_NO_THROW(response->setPartialResponse(1, true));
    EXPECT_NO_THROW(response->setIncrement(true, true));
    EXPECT_EQ(response->getPartialResponse(), 1);
    EXPECT_TRUE(response->hasIncrement());

    LMessagePtr<CQueryResponse> plain(CQrySuccessResponse::createResponseTo(makeRequest(5, "A.B.C")));
    plain->reserveIncrement();
    const int32_t reserved = plain->getFreeSpace();
    plain->setIncrement(false, true);
    EXPECT_FALSE(plain->hasIncrement());
    // A false increment is expressed by leaving the field out, so its 3 reserved bytes come back
    // as free space.
    EXPECT_EQ(plain->getFreeSpace(), reserved + 3);
    EXPECT_EQ(plain->getLongResultCode(), 0u);
    plain->setLongResultCode(0);
    // Zero is not stored: an absent field already reads as 0, so the two cases cannot be told
    // apart by the getter.
    EXPECT_FALSE(plain->hasField(196));
    plain->setLongResultCode(0x80860005u);
    EXPECT_EQ(plain->getLongResultCode(), 0x80860005u);
}

TEST_F(BrokerMessages, SubscriptionFilterTravelsAsItsDescriptionOnly)
{
    LMessagePtr<CSubscription> subscription =
        message_downcast<CSubscription>(makeRequest(types::SECURITY_QRY, "BHP.EQ.ASX"));
    CPriceHistCacheFilter filter;
    subscription->setSubsFilter(filter);
    EXPECT_TRUE(subscription->hasSubsFilter());
    EXPECT_STREQ(reinterpret_cast<const char*>(subscription->field(6)), "Price History Request Filter");
    // Only the description text is in the message, so a filter was set and hasSubsFilter is true,
    // yet no filter object can be had from it.
    EXPECT_TRUE(subscription->getSubsFilter().isNull());
    // Starts non-null so that the check below can show a failed try leaves the caller's pointer as
    // it was.
    LSmartPointer<IFilter> kept(new CPriceHistCacheFilter);
    EXPECT_FALSE(subscription->tryGetSubsFilter(kept));
    EXPECT_FALSE(kept.isNull());
    EXPECT_FALSE(subscription->hasSubscribe());
    subscription->setSubscribe(true);
    EXPECT_TRUE(subscription->getSubscribe());
}

} // namespace
