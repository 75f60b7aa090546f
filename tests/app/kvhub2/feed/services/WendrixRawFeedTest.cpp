// The raw feed service against a stand-in session: login, registrations,
// responses and updates to data items, sharing, gateway loss, time-outs,
// bad frames, the service table and the communicator's send order.
#include "app/kvhub2/feed/services/WendrixRaw.h"
#include "app/kvhub2/feed/services/WendrixRefSymbols.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "da/message/CVolumeMarketMoversQryResp.h"
#include "da/message/CVolumeMarketMoversUpd.h"
#include "app/kvhub2/model/AccountDefinitions.h"
#include "app/kvhub2/model/SymbolSources.h"
#include "tests/app/kvhub2/support/WyvTestSupport.h"
#include "tests/app/kvhub2/support/TypedFrames.h"
#include "tests/app/kvhub2/support/FakeSession.h"

using namespace ulmar;
using namespace ulmar::test;

namespace {

enum : int { fAddress = 1, fTransactionId = 3, fResultCode = 7, fLastPrice = 16, fPriceGroup = 361 };
enum : int {
    tQryFail = 66,
    tSecurityQryReq = 338,
    tSecurityQryResp = 339,
    tPriceUpd = 308,
    tUnsubscribe = 10,
    tMarketOnlineStatusQryReq = 286,
    tTradeQryReq = 312
};

constexpr double T0 = 46000.5;
constexpr double Second = 1.0 / 86400.0;

class WendrixRawFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        feed.SetClock([this] { return now; });
        feed.BindApiFeedSvc(session);
    }
    TDataMessages Exercise() { return feed.Exercise(now); }
    void GoOnline(std::int64_t sessionId = 4711)
    {
        session.Status(1);
        session.Status(2, sessionId);
        Exercise();
    }
    void SubscribeSecurity(std::int64_t id, const char* symbol = "BHP", std::uint8_t source = 16)
    {
        feed.Subscribe(static_cast<std::int32_t>(id * 10), TDataDefinition_Security(symbol, source),
                       ServiceIdWendrixRawConnection, "BHP.EQ.ASX", 16, false, id);
    }
    const TFeedSvc_Wendrix_Subscriptions& Subs() const { return feed.StateMachine().Subscriptions(); }
    // The request id of the physical subscription of that type at the address.
    std::int32_t RequestIdOf(std::uint8_t type, const std::string& address = "BHP.EQ.ASX") const
    {
        for (int p : Subs().AllIndex())
            if (Subs().Physical(p).SubscriptionType == type && Subs().Physical(p).Address == address)
                return Subs().Physical(p).RequestId;
        return -1;
    }
    TBytes SecurityResponse(std::int32_t requestId, int lastPrice, std::uint8_t result = 1)
    {
        return RawMessage(tSecurityQryResp, TBodyBuilder()
                                                .Text(fAddress, "BHP.EQ.ASX")
                                                .U32(fTransactionId, static_cast<std::uint32_t>(requestId))
                                                .U8(fResultCode, result)
                                                .Group(fPriceGroup, TBodyBuilder().U32(fLastPrice, lastPrice))
                                                .Bytes());
    }
    TBytes PriceUpdate(int lastPrice, std::uint32_t sequence)
    {
        return RawMessage(tPriceUpd,
                          TBodyBuilder()
                              .Text(fAddress, "BHP.EQ.ASX")
                              .Group(fPriceGroup, TBodyBuilder().U32(fLastPrice, lastPrice))
                              .Bytes(),
                          sequence);
    }
    std::vector<std::string> LogTexts()
    {
        std::vector<std::string> out;
        for (auto& e : services.TakeLog())
            out.push_back(e.Text);
        return out;
    }
    static std::size_t CountOf(const std::vector<std::string>& lines, const std::string& line)
    {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    static std::vector<std::int64_t> ItemsOf(const TDataMessages& messages, std::uint8_t type)
    {
        std::vector<std::int64_t> out;
        for (const auto& m : messages)
            if (m->DataMessageType == type)
                out.push_back(m->DataItemId);
        return out;
    }

    double now = T0;
    TServices services;
    FakeSession session;
    TFeedSvc_WendrixRaw feed{services};
};

TEST_F(WendrixRawFeedTest, OnlineStoresTheSessionAndLogsTheLoginOnce)
{
    SubscribeSecurity(1);
    EXPECT_TRUE(session.TakeSentTypes().empty()); // nothing goes out before the gateway is online
    GoOnline(4711);
    EXPECT_EQ(services.GatewaySessionId(), 4711);
    EXPECT_EQ(feed.StateMachine().Gateway().State(), gsOnline);
    EXPECT_EQ(session.TakeSentTypes(), std::vector<int>{tSecurityQryReq});

    session.Status(0);
    Exercise();
    EXPECT_EQ(services.GatewaySessionId(), -1);
    GoOnline(4712);
    EXPECT_EQ(services.GatewaySessionId(), 4712);
    EXPECT_EQ(CountOf(LogTexts(), "FeedSvc Wendrix: Wendrix Raw Successful Gateway Login"), 1u);

    // A disconnect the session handles itself queues no status change.
    session.lastError = UserActionHandleDisconnectUnknownError;
    session.Status(0);
    Exercise();
    EXPECT_EQ(feed.StateMachine().Gateway().State(), gsOnline);
}

// The reference-symbol feed asks the gateway for each reference list as a
// symbol list of the list's market, under the gateway service of that
// market; another source it answers itself, with an error.
TEST_F(WendrixRawFeedTest, TheReferenceFeedAsksEachReferenceListUnderItsMarketsService)
{
    TFeedSvc_WendrixRefSymbols reference(services, feed);
    GoOnline();
    const struct {
        std::uint8_t Source;
        const char* Address;
        std::uint8_t Service;
    } lists[] = {{8, "ALLSYMB.EQSM.ASXREF", 5},
                 {9, "ALLSYMB.WRSM.CLIREF", 6},
                 {10, "ALLSYMB.OPSM.CLIREF", 6},
                 {12, "ALLSYMB.EQSM.ASXISS", 5},
                 {17, "ALLSYMB.EQSM.NSXREF", 19}};
    std::int64_t id = 0;
    for (const auto& l : lists) {
        SCOPED_TRACE(l.Address);
        ++id;
        reference.Subscribe(static_cast<std::int32_t>(id), TDataDefinition_Symbols(l.Source), 20, "", l.Source, false,
                            id);
        int found = -1;
        for (int p : Subs().AllIndex())
            if (Subs().Physical(p).Address == l.Address)
                found = p;
        ASSERT_GE(found, 0);
        EXPECT_EQ(Subs().Physical(found).SubscriptionType, wyvstSymbol);
        EXPECT_EQ(feed.StateMachine().GatewayServices().Record(Subs().Physical(found).ServiceIdx).ServiceId, l.Service);
    }
    EXPECT_TRUE(reference.IsSourceSupported(20));
    EXPECT_FALSE(reference.IsSourceSupported(5));
    reference.Subscribe(7, TDataDefinition_Symbols(3), 20, "", 3, false, 77);
    const TDataMessages answered = reference.Exercise(now);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0]->DataItemId, 77);
    EXPECT_TRUE(answered[0]->Error);
    EXPECT_EQ(answered[0]->ErrorText, "Reference SymbolSource not supported: ASX Realtime Equities");
}

// A reference list takes the gateway's security name as the symbol's name,
// and only the option and warrant lists its terms.
TEST(ReferenceSymbolsTest, AReferenceListTakesTheNameAndItsKindsTerms)
{
    TSymbolsDataArray_WendrixOptionWarrant gateway;
    const int i = gateway.Append("XYZ");
    gateway.SetWendrixSecurityName(i, "Xyz Ltd");
    gateway.SetWendrixSecurityAddress(i, "XYZ.EQ.ASX");
    gateway.SetCallOrPut(i, 1);
    gateway.SetExpiryDate(i, 46000);
    gateway.SetExercisePrice(i, 360000);
    gateway.SetContractSize(i, 100);
    const struct {
        std::uint8_t Source;
        std::vector<int> Fields;
    } cases[] = {{8, {sfName}},
                 {12, {sfName}},
                 {10, {sfName, sfCallOrPut, sfExpiryDate, sfExercisePrice, sfContractMultiplier}},
                 {9, {sfName, sfExpiryDate, sfExercisePrice, sfWarrantsPerShare}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Source));
        const auto reference = ReferenceSymbolsOf(c.Source, gateway);
        ASSERT_EQ(reference->Count(), 1);
        const TSymbolElement& e = reference->Element(0);
        EXPECT_EQ(e.Symbol, "XYZ");
        for (int f = sfName; f <= sfWendrixSecurityAddress; ++f)
            EXPECT_EQ(reference->HasField(0, f), std::count(c.Fields.begin(), c.Fields.end(), f) == 1) << f;
        EXPECT_EQ(e.Name, "Xyz Ltd");
        EXPECT_EQ(e.ContractMultiplier, c.Source == 10 ? 100 : 0);
        EXPECT_EQ(e.WarrantsPerShare, c.Source == 9 ? 100 : 0);
    }
}

TEST_F(WendrixRawFeedTest, TwoItemsShareOnePhysicalAndEachGetsItsOwnMessage)
{
    GoOnline();
    SubscribeSecurity(1);
    SubscribeSecurity(2, "BHP", 1); // another definition, the same gateway subscription
    ASSERT_EQ(Subs().PhysicalCount(), 1u);
    // The second item's joining registers the subscription again, so both get a snapshot.
    EXPECT_EQ(session.TakeSentTypes(), (std::vector<int>{tSecurityQryReq, tUnsubscribe, tSecurityQryReq}));

    session.Deliver(SecurityResponse(RequestIdOf(wyvstSecurity), 2500));
    TDataMessages got = Exercise();
    ASSERT_EQ(ItemsOf(got, dmtSecurity), (std::vector<std::int64_t>{1, 2}));
    EXPECT_NE(got[0].get(), got[1].get());
    for (const auto& m : got) {
        const auto& s = static_cast<const TDataMessage_Security&>(*m);
        EXPECT_EQ(s.FeedSubscriptionNr, m->DataItemId * 10);
        EXPECT_DOUBLE_EQ(s.Get<double>(siLast), 2.5);
        EXPECT_FALSE(s.Preliminary);
    }

    session.Deliver(PriceUpdate(2600, 9));
    got = Exercise();
    ASSERT_EQ(ItemsOf(got, dmtSecurity), (std::vector<std::int64_t>{1, 2}));
    EXPECT_NE(got[0].get(), got[1].get());
    EXPECT_EQ(Subs().Physical(Subs().AllIndex().front()).LastSequenceNumber, 9u);
}

TEST_F(WendrixRawFeedTest, AShortFullBookUpdateReachesTheShortAndTheFullBook)
{
    enum : int { tOrderBookShortFullUpd = 341, tOrderBookShortUpd = 323 };
    GoOnline();
    feed.Subscribe(10, TDataDefinition_Depth("BHP", 16, true), ServiceIdWendrixRawConnection, "BHP.EQ.ASX", 16, false,
                   1);
    feed.Subscribe(20, TDataDefinition_Depth("BHP", 16, false), ServiceIdWendrixRawConnection, "BHP.EQ.ASX", 16, false,
                   2);
    ASSERT_EQ(Subs().PhysicalCount(), 2u);
    for (auto [type, response] : {std::pair<std::uint8_t, int>{wyvstOrderBookShort, 325}, {wyvstOrderBookFull, 328}})
        session.Deliver(RawMessage(response, TBodyBuilder()
                                                 .Text(fAddress, "BHP.EQ.ASX")
                                                 .U32(fTransactionId, static_cast<std::uint32_t>(RequestIdOf(type)))
                                                 .U8(fResultCode, 1)
                                                 .Bytes()));
    ASSERT_EQ(ItemsOf(Exercise(), dmtDepth), (std::vector<std::int64_t>{1, 2}));
    const auto update = [](int type, std::uint32_t sequence) {
        return RawMessage(type, TBodyBuilder().Text(fAddress, "BHP.EQ.ASX").Bytes(), sequence);
    };
    session.Deliver(update(tOrderBookShortFullUpd, 5));
    TDataMessages got = Exercise();
    ASSERT_EQ(ItemsOf(got, dmtDepth), (std::vector<std::int64_t>{2, 1})) << testing::PrintToString(LogTexts());
    EXPECT_NE(got[0].get(), got[1].get());
    // A plain short update stays the short book's.
    session.Deliver(update(tOrderBookShortUpd, 6));
    EXPECT_EQ(ItemsOf(Exercise(), dmtDepth), (std::vector<std::int64_t>{1}));
}

TEST_F(WendrixRawFeedTest, AMarketMoversListGetsTheCodesOfTheMoversMessage)
{
    wyv::mainMessageSetInstance(); // the typed messages' catalogue
    GoOnline();
    feed.Subscribe(30, TDataDefinition_MarketMoversSymbolList(1, 2, 1), ServiceIdWendrixRawConnection, "", 0, false, 3);
    const std::int32_t request = RequestIdOf(wyvstVolumeMarketMovers, "EQVOLMC.MKTMVR.ASX");
    ASSERT_GT(request, 0);
    wyv::LMessagePtr<wyv::CVolumeMarketMoversQryResp> response(wyv::CVolumeMarketMoversQryResp::createFromAddressText(
        static_cast<std::uint32_t>(request), "EQVOLMC.MKTMVR.ASX", 1, 0));
    session.Deliver(test::SealedBytes(response));
    Exercise();
    wyv::LMessagePtr<wyv::CVolumeMarketMoversUpd> m(
        wyv::CVolumeMarketMoversUpd::createFromAddressText("EQVOLMC.MKTMVR.ASX", 1));
    auto list = m->addVolumeMarketMoversUpdData();
    for (auto [action, position, address] : {std::tuple{2, 0, "BHP.EQ.ASX"}, std::tuple{2, 1, "RIO"}}) {
        auto e = list->addEntry();
        e->setListAction(static_cast<std::uint8_t>(action));
        e->setPosition(static_cast<std::uint16_t>(position));
        e->setSecurityAddress(address);
        e->setTradedVolume(500);
        e->closeGroup();
    }
    list->closeGroup();
    session.Deliver(test::SealedBytes(m));
    const TDataMessages got = Exercise();
    ASSERT_EQ(ItemsOf(got, dmtMarketMoversSymbolList), (std::vector<std::int64_t>{3}))
        << testing::PrintToString(LogTexts());
    const auto& movers = static_cast<const TDataMessage_MarketMoversSymbolList&>(*got.back());
    ASSERT_EQ(movers.ListActions.size(), 2u);
    EXPECT_EQ(movers.ListActions[0].Code, "BHP");
    EXPECT_EQ(movers.ListActions[1].Code, "RIO");
    EXPECT_EQ(movers.FeedSubscriptionNr, 30);

    // A definition that names no list is refused.
    feed.Subscribe(40, TDataDefinition_MarketMoversSymbolList(1, 14, 0), ServiceIdWendrixRawConnection, "", 0, false,
                   4);
    EXPECT_EQ(CountOf(LogTexts(),
                      "FeedSvc Wendrix: Invalid MarketMoversSymbolList Definition: Security CodeList: "
                      "MarketId: 1 Segment: 14 SortType: 0"),
              1u);
}

TEST_F(WendrixRawFeedTest, AGatewayLossTakesEveryItemOfflineAndRegistersAgainWithNewIds)
{
    GoOnline();
    SubscribeSecurity(1);
    SubscribeSecurity(2, "BHP", 1);
    const std::int32_t first = RequestIdOf(wyvstSecurity);
    session.Deliver(SecurityResponse(first, 2500));
    Exercise();
    session.TakeSentTypes();

    session.Status(1);
    TDataMessages got = Exercise();
    EXPECT_EQ(ItemsOf(got, dmtOnlineState), (std::vector<std::int64_t>{1, 2}));
    for (const auto& m : got)
        EXPECT_FALSE(static_cast<TDataMessage_OnlineState&>(*m).Online);
    EXPECT_TRUE(session.TakeSentTypes().empty());

    session.Status(2, 99);
    Exercise();
    EXPECT_EQ(session.TakeSentTypes(), std::vector<int>{tSecurityQryReq});
    const std::int32_t second = RequestIdOf(wyvstSecurity);
    EXPECT_NE(second, first);
    EXPECT_GT(second, 0);
    session.Deliver(SecurityResponse(second, 2700));
    EXPECT_EQ(ItemsOf(Exercise(), dmtSecurity), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(WendrixRawFeedTest, AMissingResponseTimesOutWithTheNirText)
{
    GoOnline();
    SubscribeSecurity(1);
    now += 181 * Second;
    TDataMessages got = Exercise();
    ASSERT_EQ(ItemsOf(got, dmtSecurity), std::vector<std::int64_t>{1});
    EXPECT_EQ(got[0]->ErrorCode, ErrorCodeWendrix);
    EXPECT_EQ(got[0]->ErrorText, "Wendrix: Response not on time, try again [NIR]");
    EXPECT_EQ(Subs().PhysicalCount(), 0u);
    const auto lines = LogTexts();
    EXPECT_EQ(CountOf(lines, "FeedSvc Wendrix: Response Timed Out! Security: Symbol: \"BHP\" SymbolSourceId: 16"), 1u);
}

TEST_F(WendrixRawFeedTest, FailedResponsesReachTheItemsAsErrors)
{
    GoOnline();
    SubscribeSecurity(1);
    // A data response that failed, and a query fail of the same subscription.
    session.Deliver(SecurityResponse(RequestIdOf(wyvstSecurity), 0, 4));
    TDataMessages got = Exercise();
    ASSERT_EQ(ItemsOf(got, dmtSecurity), std::vector<std::int64_t>{1});
    EXPECT_EQ(got[0]->ErrorText, "Wendrix: Initial data not available [Nor][InR]");

    SubscribeSecurity(2, "RIO", 16);
    const std::int32_t id = RequestIdOf(wyvstSecurity);
    session.Deliver(RawMessage(tQryFail, TBodyBuilder()
                                             .Text(fAddress, "BHP.EQ.ASX")
                                             .U32(fTransactionId, static_cast<std::uint32_t>(id))
                                             .U8(fResultCode, 3)
                                             .Bytes()));
    got = Exercise();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back()->ErrorText, "Wendrix: No data available [Nou][IQF]");
}

TEST_F(WendrixRawFeedTest, ABadFrameIsReportedAndChangesNothing)
{
    GoOnline();
    SubscribeSecurity(1);
    const std::int32_t id = RequestIdOf(wyvstSecurity);
    LogTexts();
    session.Deliver({0x99, 1, 2, 3, 4});
    TBytes lying = SecurityResponse(id, 2500);
    lying[2] = static_cast<std::uint8_t>(lying[2] + 1);
    session.Deliver(lying);
    EXPECT_TRUE(Exercise().empty());
    const auto lines = LogTexts();
    EXPECT_EQ(CountOf(lines, "FeedSvc Wendrix: Bad Recv Message: Parse Error.  Invalid Message Size: 5"), 1u);
    EXPECT_EQ(session.badMessages, 2);
    EXPECT_EQ(RequestIdOf(wyvstSecurity), id);
    session.Deliver(SecurityResponse(id, 2500)); // the next one is read normally
    EXPECT_EQ(ItemsOf(Exercise(), dmtSecurity), std::vector<std::int64_t>{1});
}

TEST_F(WendrixRawFeedTest, WithoutARawInterfaceRequestsWaitAndGoOutLater)
{
    session.hasRaw = false;
    GoOnline();
    SubscribeSecurity(1);
    EXPECT_TRUE(session.TakeSentTypes().empty());
    EXPECT_EQ(CountOf(LogTexts(), "FeedSvc Wendrix: WyvCom Error: Could not get RawMessageInterface"), 1u);
    Exercise(); // the not-sent acknowledgement puts it back to be registered, and it is tried again
    EXPECT_TRUE(session.TakeSentTypes().empty());
    EXPECT_NE(Subs().Physical(Subs().AllIndex().front()).State, psSubscribed);

    session.hasRaw = true;
    session.Status(2, 5);
    Exercise();
    EXPECT_EQ(session.TakeSentTypes(), std::vector<int>{tSecurityQryReq});
}

TEST_F(WendrixRawFeedTest, UnsubscribingTheLastItemUnregistersAndFinaliseWaitsForIdle)
{
    GoOnline();
    SubscribeSecurity(1);
    session.Deliver(SecurityResponse(RequestIdOf(wyvstSecurity), 2500));
    Exercise();
    session.TakeSentTypes();

    feed.Unsubscribe(77);
    EXPECT_EQ(CountOf(LogTexts(), "FeedSvc Wendrix: Tried to unsubscribe non existing DataItemId"), 1u);
    EXPECT_FALSE(feed.Finalise());
    EXPECT_EQ(session.TakeSentTypes(), std::vector<int>{tUnsubscribe});
    EXPECT_TRUE(feed.Finalise()); // the acknowledgement came back
}

TEST_F(WendrixRawFeedTest, ARequestThatCannotBeBuiltIsAnsweredAtOnceAndNotTriedAgain)
{
    GoOnline();
    // A trade day before 1970 cannot be written.
    feed.Subscribe(4, TDataDefinition_Sales("BHP", 16, 1, 10), ServiceIdWendrixRawConnection, "BHP.EQ.ASX", 16, false,
                   4);
    for (int pass = 0; pass < 3; ++pass)
        Exercise();
    EXPECT_TRUE(session.TakeSentTypes().empty());
    std::size_t errors = 0;
    for (const auto& line : LogTexts())
        errors += line.rfind("FeedSvc Wendrix: ProduceSubscribe Error: ", 0) == 0;
    EXPECT_EQ(errors, 1u);
    const auto& p = Subs().Physical(Subs().AllIndex().front());
    EXPECT_TRUE(p.Failed);
    EXPECT_EQ(p.State, psIdle);
}

TEST_F(WendrixRawFeedTest, AServiceStatusItemGetsItsServiceStateOnTheNextPass)
{
    GoOnline();
    feed.Subscribe(3, TDataDefinition_WendrixServiceStatus(ServiceIdUserManager), ServiceIdWendrixRawConnection, "", 0,
                   false, 30);
    EXPECT_EQ(Subs().PhysicalCount(), 0u);
    TDataMessages got = Exercise();
    ASSERT_EQ(ItemsOf(got, dmtExtServiceStatus), std::vector<std::int64_t>{30});
    const auto& status = static_cast<const TDataMessage_ExtServiceStatus&>(*got[0]);
    EXPECT_TRUE(status.HasStateInfo);
    EXPECT_TRUE(status.HasMessageInfo);
    EXPECT_TRUE(status.StateInfo.Online);
    EXPECT_EQ(status.StateInfo.ServiceStatus, gssNormal);
    EXPECT_TRUE(Exercise().empty()); // nothing changed since
}

TEST(WendrixGatewayServicesTest, AvailabilityFollowsTheMarketState)
{
    TServices services;
    TFeedSvc_Wendrix_Services table(services);
    struct Case {
        std::uint8_t online, state;
        bool hasState, available, connectedOnline;
    } cases[] = {
        {1, 14, true, true, true},    {1, 8, true, true, false},   {0, 14, true, true, true},
        {1, 14, false, false, false}, {2, 14, true, false, false}, {4, 14, true, false, false},
    };
    const int asx = table.FindOrAdd(5);
    for (const auto& c : cases) {
        TServiceStatusFields status;
        status.TimeZoneName = "AUS-East";
        status.OnlineStatus = c.online;
        status.MarketState = c.state;
        status.HasMarketState = c.hasState;
        table.NotifyMarketOnlineStatusUpdate(5, false, status);
        const auto info = table.GetStateInfo(asx);
        EXPECT_EQ(table.Record(asx).Available, c.available) << int(c.online) << " " << int(c.state);
        EXPECT_EQ(info.ConnectedOnline, c.connectedOnline) << int(c.online) << " " << int(c.state);
    }
    // An unknown zone makes the status invalid.
    TServiceStatusFields unknown;
    unknown.TimeZoneName = "Mars";
    unknown.OnlineStatus = 1;
    unknown.HasMarketState = true;
    unknown.MarketState = 14;
    TFeedSvc_Wendrix_Services fresh(services);
    const int nsx = fresh.FindOrAdd(19);
    fresh.NotifyMarketOnlineStatusUpdate(19, false, unknown);
    EXPECT_TRUE(fresh.Record(nsx).Invalid);

    // A gateway loss: services 2, 4 and 7 stay available, a market service does not.
    TServiceStatusFields normal = unknown;
    normal.TimeZoneName = "AUS-East";
    table.NotifyMarketOnlineStatusUpdate(5, false, normal);
    const int history = table.FindOrAdd(ServiceIdHistory);
    table.InvalidateAll();
    EXPECT_FALSE(table.Record(asx).Available);
    for (int i : {table.Find(2), table.Find(4), history})
        EXPECT_TRUE(table.Record(i).Available) << int(table.Record(i).ServiceId);
}

TEST(WendrixCommunicatorTest, RegistrationsGoOutByPriorityAndEachIsAcknowledged)
{
    TServices services;
    FakeSession session;
    TFeedSvc_Wendrix_GatewayCommunicator communicator(services);
    communicator.AttachApiFeedSvc(session);
    session.Status(2, 1);
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_Null none;
    TGatewayCommunicationMessage batch;
    batch.Kind = gcmRegistrations;
    for (std::uint8_t type : {wyvstSecurity, wyvstTrade, wyvstMarketOnlineStatus}) {
        TFeedSvc_Wendrix_GatewayRegistrationRec rec;
        rec.Address = type == wyvstMarketOnlineStatus ? "WYVCLI.MKTST.ASX" : "BHP.EQ.ASX";
        rec.SubscriptionType = type;
        rec.Params = &none;
        rec.RequestId = 100 + type;
        rec.TimeOut = 120;
        batch.Registrations.push_back(rec);
    }
    communicator.SendGatewayMessage(batch);
    ASSERT_EQ(session.sent.size(), 3u);
    std::vector<int> order;
    for (const auto& f : session.sent)
        order.push_back(f[5] | (f[6] << 8));
    EXPECT_EQ(order, (std::vector<int>{tMarketOnlineStatusQryReq, tSecurityQryReq, tTradeQryReq}));

    // A refused send is acknowledged as not sent and reported.
    session.sender->refuse = true;
    batch.Registrations.resize(1);
    communicator.SendGatewayMessage(batch);
    auto messages = communicator.TakeMessages();
    ASSERT_EQ(messages.size(), 5u); // the status change and four acknowledgements
    std::vector<bool> sent;
    for (const auto& m : messages)
        if (m->Kind == fmkRegisterAck)
            sent.push_back(static_cast<TFeedSvc_Wendrix_Message_RegisterAck&>(*m).Sent);
    EXPECT_EQ(sent, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(session.badMessages, 1);

    // A record whose request cannot be built: acknowledged with the reason, nothing sent.
    session.sender->refuse = false;
    session.sent.clear();
    batch.Registrations[0].SubscriptionType = wyvstQryFail;
    communicator.SendGatewayMessage(batch);
    messages = communicator.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    const auto* failed = dynamic_cast<const TFeedSvc_Wendrix_Message_ProductionFailed*>(messages[0].get());
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->Sent);
    EXPECT_EQ(failed->Error.rfind("Assertion failure", 0), 0u) << failed->Error;
    EXPECT_TRUE(session.sent.empty());
}

} // namespace

namespace {

// The order system's database queries: one physical subscription each, at its address.
TEST_F(WendrixRawFeedTest, TheOrderDatabaseQueriesGoToTheirAddresses)
{
    services.SetBrokerId(12);
    GoOnline();
    TDataDefinition_BrokerageAccounts accounts;
    accounts.SearchText = "SMI";
    TDataDefinition_AccountOrderGivers givers;
    givers.AccountId = "ACC1";
    givers.BrokerId = 42;
    TDataDefinition_AdviserHoldings holdings;
    holdings.Symbol = "BHP";
    feed.Subscribe(10, TDataDefinition_Brokers(), 4, "", 0, true, 1);
    feed.Subscribe(20, accounts, 17, "", 0, true, 2);
    feed.Subscribe(30, TDataDefinition_BrokerageAccountAggregations(), 17, "O57.DB.OMS_12", 0, true, 3);
    feed.Subscribe(40, givers, 17, "", 0, true, 4);
    feed.Subscribe(50, holdings, 17, "", 0, true, 5);
    Exercise();
    EXPECT_NE(RequestIdOf(wyvstBrokerGroup, "SVR.DB.USR"), -1);
    EXPECT_NE(RequestIdOf(wyvstSearchAccount, "DB.ACC.OMS_"), -1);
    EXPECT_NE(RequestIdOf(wyvstAccountLinks, "O57.DB.OMS_12"), -1);
    EXPECT_NE(RequestIdOf(wyvstOrderGiver, "ACC1.DB.OMS_42"), -1);
    EXPECT_NE(RequestIdOf(wyvstHoldingsBySymbol, "SVR.DB.OMS_12"), -1);
    for (const auto& line : LogTexts())
        EXPECT_EQ(line.find("does not support Channel"), std::string::npos) << line;
}

} // namespace
