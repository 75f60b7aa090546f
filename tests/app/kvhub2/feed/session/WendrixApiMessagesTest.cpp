// The session feed service's order side without a session: the messages
// its builders make from the library's events, refusals by the user's
// rights, and the subscriptions that wait for the first login.
#include "app/kvhub2/feed/session/WendrixApi.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/kvhub2/model/WendrixApiConversions.h"

using namespace ulmar;

namespace {

using R = TOrderViewData;

// Builders are called directly with hand-made events, so most tests need neither a session nor a
// subscription. Where Subscribe is tested, its outcome is read from the messages of the next
// Exercise and from the log.
class WendrixApiMessages : public ::testing::Test {
protected:
    // Fills a fresh message straight from the event, so a field that the builder leaves alone
    // shows up as unset.
    TDataMessage_OrderViewRow Row(const TOrderViewEvent& e)
    {
        TDataMessage_OrderViewRow m(dmtOrderExecReport, 1.0);
        feed.MakeOrderViewData(m, "OrderExecReport", e);
        return m;
    }
    // Lines taken from the log are added to those already held, so a test can ask about earlier
    // lines at any time and in any order.
    std::vector<std::string> Logged()
    {
        for (auto& e : services.TakeLog())
            lines.push_back(e.Text);
        return lines;
    }
    // Compares whole lines, not parts of them, so prefix and spacing must match exactly.
    bool HasLine(const std::string& text)
    {
        const auto all = Logged();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // Online without a session: the first Online status, then the pass that makes the waiting ones.
    void GoRunning()
    {
        // The status only moves the feed to stOnlinePending; it is Exercise that completes the
        // step to stRunning.
        feed.HandleConnectionStatus(2);
        feed.Exercise(1.0);
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(feed.State(), TFeedSvc_WendrixApi::stRunning);
    }

    // Declared before feed, which keeps to the order in which the members are built: feed is
    // constructed with it.
    TServices services;
    TFeedSvc_WendrixApi feed{services};
    std::vector<std::string> lines;
};

// Zero and absent are different things here, and the fields differ in how they treat zero:
// OrderQty 0 leaves the quantity unset, while LastQty 0 is stored as 0.
TEST_F(WendrixApiMessages, ARowTakesEveryPresentValue)
{
    TOrderViewEvent e;
    e.AccountId = "ACC1";
    e.ClOrderID = "R1";
    // NullMarker stands for a text that was not supplied; an empty string would count as a value.
    e.MarketOrderID = NullMarker;
    // The two halves form one 64-bit number, high half first: 1 * 4294967296 + 0 = 4294967296.
    e.SecondaryOrderIDl = 0;
    e.SecondaryOrderIDh = 1;
    e.OrigClOrdID = NullMarker;
    e.XRef = NullMarker;
    e.Symbol = "BHP";
    e.Side = '2';
    e.OrderQty = 0;
    e.LastQty = 0;
    // Prices are stored at ten times the event's value, so 4512 becomes 45120.
    e.LastPx = 4512;
    e.OrdStatus = '0';
    e.ExecType = 'Z'; // unknown: logged, left unset
    e.Text = NullMarker;
    e.BrokerageScheduleCode = NullMarker;
    e.ClOrdLinkID = NullMarker;
    e.OrderGivenBy = NullMarker;
    e.OrderTakenBy = NullMarker;
    e.Notes = NullMarker;
    e.ExecID = NullMarker;
    // This instruction makes it a work order. It also takes precedence over MaxFloor: 0 would
    // otherwise give oaUndisclosed, as in the next test.
    e.ExecInst = "2";
    e.MaxFloor = 0;
    e.CleanupView = true;
    const auto m = Row(e);
    EXPECT_TRUE(m.ReplacementSnapshot);
    EXPECT_EQ(m.Row.Text(R::fAccountId), "ACC1");
    EXPECT_EQ(m.Row.Text(R::fRequestId), "R1");
    EXPECT_FALSE(m.Row.Has(R::fOmsOrderId));
    EXPECT_EQ(m.Row.Int(R::fMarketOrderId), 4294967296LL);
    EXPECT_EQ(m.Row.Int(R::fSymbolSourceId), 1);
    EXPECT_EQ(m.Row.Int(R::fSide), osSell);
    EXPECT_FALSE(m.Row.Has(R::fQuantity));
    EXPECT_EQ(m.Row.Int(R::fLastQuantity), 0);
    EXPECT_EQ(m.Row.Int(R::fLastPrice), 45120);
    EXPECT_EQ(m.Row.Int(R::fOrderStatus), 1);
    EXPECT_FALSE(m.Row.Has(R::fExecType));
    EXPECT_EQ(m.Row.Int(R::fWork), eiWork);
    EXPECT_EQ(m.Row.Int(R::fAlgo), oaWork);
    EXPECT_FALSE(m.Row.Has(R::fVisibleQuantity));
    // With no target strategy in the event the trigger is immediate and counts as already
    // triggered.
    EXPECT_EQ(m.Row.Int(R::fTriggerTypeId), ttImmediate);
    EXPECT_TRUE(m.Row.Bool(R::fTriggered));
    // The unknown character is logged as its number, and 'Z' is 90.
    EXPECT_TRUE(HasLine("FeedSvc WendrixApi: OleEnumToTExecType: 90"));
    EXPECT_TRUE(HasLine("FeedSvc WendrixApi: Received OrderExecReport Update.  AccountId: ACC1"));
}

TEST_F(WendrixApiMessages, AlgosAndTriggersOfARow)
{
    // Without an instruction MaxFloor chooses the algo: 500 gives an iceberg showing 500, 0 gives
    // undisclosed, -1 gives visible. The strategy chooses the trigger: 0 is immediate, 2000 a stop
    // at the stop price, 2001 a trail read from the parameters, where spt=% selects the percent
    // form, spd=50 becomes 500 and lpd=20 becomes 200.
    struct Case {
        const char* name;
        std::string execInst;
        std::int32_t maxFloor;
        int strategy;
        std::string parameters;
        // For stops and trails, 0 means not triggered, 1 triggered, and 27 leaves the flag unset.
        // Immediate orders are triggered whatever stands here. A trail shows its price only once
        // it is working: 12500 with 1, unset with 0 or 27.
        int working;
        std::int32_t price, stopPrice;
        // expected
        std::uint8_t algo;
        std::int64_t visible;                              // -1 unset
        int trigger;                                       // -1 unset
        std::int64_t triggerValue, limitValue, priceValue; // -1 unset
        int triggered;                                     // -1 unset
    } cases[] = {
        {"iceberg", NullMarker, 500, 0, "", 27, 1250, -1, oaIceberg, 500, ttImmediate, -1, 12500, 12500, 1},
        {"undisclosed", NullMarker, 0, 0, "", 27, -1, -1, oaUndisclosed, -1, ttImmediate, -1, -1, -1, 1},
        {"visible", NullMarker, -1, 0, "", 27, -1, -1, oaVisible, -1, ttImmediate, -1, -1, -1, 1},
        {"stop", "", -1, 2000, "", 0, 1250, 1234, oaVisible, -1, ttLastPrice, 12340, 12500, 12500, 0},
        {"trail not working", "", -1, 2001, "spt=%;spd=50;lpd=20", 0, 1250, -1, oaVisible, -1, ttLastPriceTrailPercent,
         500, 200, -1, 0},
        {"trail working", "", -1, 2001, "spt=%;spd=50;lpd=20", 1, 1250, -1, oaVisible, -1, ttLastPriceTrailPercent, 500,
         200, 12500, 1},
        {"trail no limit", "", -1, 2001, "spt=$;spd=50", 27, 1250, -1, oaVisible, -1, ttLastPriceTrail, 500, 0, -1, -1},
        {"sungard", "", -1, 1000, "", 1, 1250, 1234, oaVisible, -1, -1, 12340, -1, -1, -1},
    };
    for (const Case& c : cases) {
        TOrderViewEvent e;
        e.ExecInst = c.execInst;
        e.MaxFloor = c.maxFloor;
        e.TargetStrategy = c.strategy;
        e.TargetStrategyParameters = c.parameters;
        e.WorkingIndicator = c.working;
        e.Price = c.price;
        e.StopPrice = c.stopPrice;
        const auto m = Row(e);
        // Folds an unset field into -1, so one table column can express both a value and its
        // absence.
        const auto opt = [&](int f) { return m.Row.Has(f) ? m.Row.Int(f) : -1; };
        EXPECT_EQ(m.Row.Int(R::fAlgo), c.algo) << c.name;
        EXPECT_EQ(opt(R::fVisibleQuantity), c.visible) << c.name;
        EXPECT_EQ(opt(R::fTriggerTypeId), c.trigger) << c.name;
        EXPECT_EQ(opt(R::fTriggerValue), c.triggerValue) << c.name;
        EXPECT_EQ(opt(R::fLimitValue), c.limitValue) << c.name;
        EXPECT_EQ(opt(R::fPrice), c.priceValue) << c.name;
        EXPECT_EQ(m.Row.Has(R::fTriggered) ? int(m.Row.Bool(R::fTriggered)) : -1, c.triggered) << c.name;
    }
    // Strategy 1000 is not translated: it is logged and the trigger type stays unset, although the
    // stop price still gives a trigger value of 12340.
    EXPECT_TRUE(HasLine("FeedSvc WendrixApi: TryTargetStrategyToTrigger: 50, 1000, "));
}

TEST_F(WendrixApiMessages, ViewStatusHoldingsOrderResponsesAndFixStatus)
{
    auto status = feed.MakeViewStatusMessage(3, "OrderView Status Changed", 3, 7, 1.0);
    EXPECT_EQ(static_cast<TDataMessage_WendrixViewStatus&>(*status).Status, dsSynchronised);
    EXPECT_TRUE(HasLine("FeedSvc WendrixApi: OrderView Status Changed: View Status: Synchronised"));
    // An unknown status still produces a message. The number goes into its error text, so the
    // subscriber hears of it.
    status = feed.MakeViewStatusMessage(3, "OrderView Status Changed", 7, 7, 1.0);
    EXPECT_EQ(status->ErrorText, "OrderView Status Changed: Unknown View Status received: 7");

    THoldingsEvent cash;
    cash.AccountId = "ACC1";
    // The surrounding blanks are deliberate: the code has to be trimmed to "Cash AUD" and still be
    // recognised as cash.
    cash.SecurityCode = "  Cash AUD ";
    cash.MarketID = "ASX";
    cash.ISIN = NullMarker;
    // The scale of the total depends on the kind of holding: 1234 becomes 12340 for cash (times
    // 10) but 12340000 for a share (times 10000).
    cash.Values[THoldingsEvent::TotalHolding] = 1234;
    cash.Values[THoldingsEvent::Balance] = 99;
    cash.Values[THoldingsEvent::AvailableTrading] = 5;
    THoldingsEvent share = cash;
    share.SecurityCode = "BHP";
    THoldingsEvent none = cash;
    none.SecurityCode = NullMarker;
    // Returns the holding by value, because the message that owns it is destroyed when the lambda
    // ends.
    const auto holding = [&](const THoldingsEvent& e) {
        auto m = feed.MakeHoldingsMessage(1, 2, 1.0, e);
        return static_cast<TDataMessage_Holdings&>(*m).Holdings.at(0);
    };
    const THolding c = holding(cash), s = holding(share), n = holding(none);
    EXPECT_TRUE(c.IsCash);
    EXPECT_EQ(c.SecurityCode, "Cash AUD");
    // Cash belongs to no market, so the event's ASX is not taken over and the market id is 0.
    EXPECT_EQ(c.MarketCode, "");
    EXPECT_EQ(c.Int(THolding::fMarketId), 0);
    EXPECT_EQ(c.Int(THolding::fTotalHolding), 12340);
    EXPECT_EQ(c.Int(THolding::fBalance), 990);
    // Unlike the balance, which goes from 99 to 990, the amount available for trading is passed on
    // unscaled.
    EXPECT_EQ(c.Int(THolding::fAvailableTrading), 5);
    EXPECT_FALSE(c.Has(THolding::fIsin));
    EXPECT_FALSE(s.IsCash);
    EXPECT_EQ(s.MarketCode, "ASX");
    EXPECT_EQ(s.Int(THolding::fMarketId), 1);
    EXPECT_EQ(s.Int(THolding::fTotalHolding), 12340000);
    // Without a security code the holding is stated not to be cash, instead of leaving the flag
    // unset; the code and the symbol source do stay unset.
    EXPECT_FALSE(n.IsCash);
    EXPECT_TRUE(n.Has(THolding::fIsCash));
    EXPECT_FALSE(n.Has(THolding::fSecurityCode));
    EXPECT_FALSE(n.Has(THolding::fSymbolSourceId));

    // 127 is accepted as a status of 0 and not logged, whereas 200 below is unknown and is logged.
    auto response = feed.MakeOrderResponseMessage(1, "C1", 127, "", 0, 2, 1.0);
    EXPECT_EQ(static_cast<TDataMessage_OrderResponse&>(*response).OrderStatus, 0);
    response = feed.MakeOrderResponseMessage(1, "C1", 'b', "", 0, 2, 1.0);
    EXPECT_EQ(static_cast<TDataMessage_OrderResponse&>(*response).OrderStatus, 17);
    EXPECT_FALSE(HasLine("FeedSvc WendrixApi: OleEnumToTOrderStatus: 127"));
    response = feed.MakeOrderResponseMessage(1, "C1", 200, "", 0, 2, 1.0);
    EXPECT_TRUE(HasLine("FeedSvc WendrixApi: OleEnumToTOrderStatus: 200"));
    EXPECT_TRUE(HasLine("FeedSvc WendrixApi: Received OrderCommandStatus Update.  ClOrdId: C1"));

    // The last three rows share market status 16, so their different results come from the online
    // status alone. A value outside the known ones, here 9, marks the state invalid and leaves the
    // time zone empty, but the message is still sent as a snapshot.
    struct Case {
        int online, market;
        std::uint8_t status;
        bool isOnline, connected, invalid;
    } cases[] = {{2, 9, 18, true, false, false},
                 {3, 16, gssServerRecovery, false, false, false},
                 {1, 16, gssNormal, false, false, false},
                 {9, 16, gssServerDisconnected, false, false, true}};
    for (const Case& k : cases) {
        auto m = feed.MakeServiceStatusMessage({46000.0, false, k.online, k.market}, 1, 2, 46000.0);
        const auto& info = static_cast<TDataMessage_ExtServiceStatus&>(*m).StateInfo;
        EXPECT_TRUE(m->ReplacementSnapshot);
        EXPECT_EQ(info.ServiceStatus, k.status) << k.online;
        EXPECT_EQ(info.Online, k.isOnline) << k.online;
        EXPECT_EQ(info.ConnectedOnline, k.connected) << k.online;
        EXPECT_EQ(info.Invalid, k.invalid) << k.online;
        EXPECT_EQ(info.TimezoneName, k.invalid ? "" : "AUS-East");
    }
    EXPECT_TRUE(HasLine(
        "FeedSvc WendrixApi: Unknown FixOnlineStatus.OnlineStatus - WendrixServiceStatus message marked invalid"));
}

TEST_F(WendrixApiMessages, SubscriptionsWithoutTheRightsAreRefusedWithTheChannelsMessage)
{
    // The feed must be running first; before that, Subscribe only puts the request in the waiting
    // list and no refusal is made.
    GoRunning();
    TDataDefinition_OrderResponse order;
    // Both fields are set so that the missing right is what refuses the order. The end of this
    // test shows the other refusal, for fields that are not set.
    order.SetInt(ocRequestType, ortNew);
    order.SetInt(ocProductIdentificationType, 0);
    TDataDefinition_Holdings holdings;
    TDataDefinition_OrderExecReport reports;
    TDataDefinition_WendrixServiceStatus status;
    TDataDefinition_OrderAuthorisationView supervisor;
    // This value makes it the supervisor's view, which has a permission and a refusal text of its
    // own.
    supervisor.AuthoriserType = 1;
    struct Case {
        const TDataDefinition* definition;
        std::uint8_t type;
        const char* text;
    } cases[] = {
        {&order, dmtOrderResponse, "Cannot subscribe to OrderCommand as Trading not enabled"},
        {&holdings, dmtHoldings, "Cannot subscribe to Holdings as Trading Information not enabled"},
        {&reports, dmtOrderExecReport, "Cannot subscribe to Order Exec Report as Trading Information not enabled"},
        {&status, dmtExtServiceStatus, "Cannot subscribe to ASX FIX Online Status as Trading not enabled"},
        {&supervisor, dmtOrderAuthorisationViewIntf,
         "Cannot subscribe to Supervisor Order Authorisation as not permissioned"},
    };
    std::int64_t id = 10;
    // Subscribe does not report the refusal directly. It queues a message of the channel's own
    // type, which the next Exercise hands out in the order of the subscriptions.
    for (const Case& c : cases)
        feed.Subscribe(5, *c.definition, 0, "", 0, false, id++);
    const auto messages = feed.Exercise(1.0);
    // Must be an ASSERT, since the loop uses the message number as an index into cases.
    ASSERT_EQ(messages.size(), std::size(cases));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i]->DataMessageType, cases[i].type) << i;
        EXPECT_EQ(messages[i]->ErrorText, cases[i].text) << i;
        EXPECT_EQ(messages[i]->DataItemId, static_cast<std::int64_t>(10 + i));
        EXPECT_EQ(messages[i]->FeedSubscriptionNr, 5);
        EXPECT_TRUE(HasLine(std::string("FeedSvc WendrixApi: ") + cases[i].text));
    }
    // A refused subscription is not kept, so there is nothing to unsubscribe later.
    EXPECT_EQ(feed.SubscriptionCount(), 0u);

    // With the rights, an order command without its request type is refused too.
    services.Permissions().AsxTrading = true;
    // The right was given to the services after the feed was built and running, so the feed looks
    // at permissions when it subscribes and not just at its start.
    TDataDefinition_OrderResponse bare;
    feed.Subscribe(5, bare, 0, "", 0, false, 20);
    const auto refused = feed.Exercise(1.0);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]->ErrorText,
              "Cannot subscribe to OrderCommand as RequestType or ProductIdentificationType not set");
}

// Three subscriptions wait for the login, and the second one throws when it is made. The failure
// must neither lose the third nor cause the first two to be made again.
TEST_F(WendrixApiMessages, WaitingSubscriptionsAreMadeOnceEvenWhenOneFails)
{
    services.Permissions().AsxTradingInfo = true; // holdings allowed, trading not
    TDataDefinition_OrderResponse order;
    TDataDefinition_Holdings holdings;
    TDataDefinition_WendrixServiceStatus status;
    feed.Subscribe(1, order, 0, "", 0, false, 1);
    feed.Subscribe(2, holdings, 0, "", 0, false, 2); // needs the session, which is not there
    feed.Subscribe(3, status, 0, "", 0, false, 3);
    // While waiting, the subscriptions produce no messages, not even the refusal that is already
    // certain for the first.
    EXPECT_TRUE(feed.Exercise(1.0).empty());
    // Unsubscribe searches only the subscriptions that have been made. The waiting one is not
    // withdrawn, and its message arrives at the end of the test.
    feed.Unsubscribe(3); // still waiting: not found, made later all the same
    EXPECT_TRUE(HasLine("FeedSvc WendrixApi: Could not find subscription in UnSubscribe.  DataItemId: 3"));

    feed.HandleConnectionStatus(2);
    EXPECT_EQ(feed.State(), TFeedSvc_WendrixApi::stOnlinePending);
    // This pass refuses the first, fails on the second and stops there by throwing. The state
    // stays stOnlinePending, so the next pass carries on with the third.
    EXPECT_THROW(feed.Exercise(1.0), EUlmarConnectionException);
    EXPECT_EQ(feed.State(), TFeedSvc_WendrixApi::stOnlinePending);
    // The pass that makes the waiting subscriptions returns nothing itself; their messages come
    // out of the following call.
    EXPECT_TRUE(feed.Exercise(1.0).empty()); // the rest, then Running
    EXPECT_EQ(feed.State(), TFeedSvc_WendrixApi::stRunning);
    const auto messages = feed.Exercise(1.0);
    // Exactly three messages, one for each subscription: the failed one is reported with the
    // exception's text and not tried again.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0]->DataItemId, 1);
    EXPECT_EQ(messages[0]->ErrorText, "Cannot subscribe to OrderCommand as Trading not enabled");
    EXPECT_EQ(messages[1]->DataItemId, 2);
    EXPECT_EQ(messages[1]->DataMessageType, dmtHoldings);
    EXPECT_EQ(messages[1]->ErrorText, "WendrixCom not assigned");
    EXPECT_EQ(messages[2]->DataItemId, 3);
    EXPECT_TRUE(feed.Exercise(1.0).empty());
}

// The fixture's own address serves as the sender, an object that no subscription knows. Such
// events can arrive after an unsubscribe, so they are logged and dropped without a message.
TEST_F(WendrixApiMessages, EventsOfUnknownObjectsAndUnsupportedChannels)
{
    GoRunning();
    feed.HandleOrderViewUpdateEvent(this, false, TOrderViewEvent{});
    feed.HandleViewStatusChangedEvent(this, 4, 3);
    feed.HandleOrderCommandStatusChanged(this, "C1", 0, "", '0');
    feed.HandleBrokerageScheduleEvent(this, true, "C", "", 1, 3);
    EXPECT_TRUE(feed.Exercise(1.0).empty());
    for (const char* event :
         {"OrderView Update", "Holdings Status Changed", "Order Command Status Changed", "Brokerage New Schedule"})
        EXPECT_TRUE(HasLine(std::string("FeedSvc WendrixApi: Could not find Subscription for ") + event +
                            " Event.  Probably unsubscribed"))
            << event;
    // The same call with 3 only logged an unknown sender. With 300 it throws, so the value is
    // checked before the sender is looked up.
    EXPECT_THROW(feed.HandleBrokerageScheduleEvent(this, true, "C", "", 1, 300), ERangeError);

    TDataDefinition_Security security("BHP", 1);
    // An unsupported channel is only logged; nothing is thrown.
    feed.Subscribe(1, security, 0, "", 0, false, 9);
    EXPECT_TRUE(HasLine("FeedSvc WendrixApi: Channel not supported: Security"));
    // The command number is turned into a name for the log, 11 into NewOrder. A number without a
    // name, such as 99, becomes "Unknown".
    feed.HandleOrderViewCommandErrorEvent(11, "C7", 8, "DENIED");
    EXPECT_TRUE(HasLine("FeedSvc WendrixApi: Command Error - Command: NewOrder ID: C7 Error: [8] DENIED"));
    EXPECT_EQ(TFeedSvc_WendrixApi::CommandTypeName(99), "Unknown");
}

} // namespace

namespace {

// Nobody sets the status class directly: setting fOrderStatus derives it. The one row is reused
// for all cases, so each new status must replace the class left by the one before.
TEST(OrderViewRow, TheStatusClassFollowsTheOrderStatus)
{
    R row;
    EXPECT_FALSE(row.Has(R::fApfcStatus));
    EXPECT_EQ(row.ApfcStatusText(), "");
    // Several statuses share a class, as 4, 7 and 21 do for "Cancelled". The values 0, 34 and -1
    // fall into "Other" instead of failing.
    const struct {
        std::int64_t status;
        std::int64_t apfc;
        const char* text;
    } cases[] = {{1, 0, "Accepted"},  {2, 1, "Part Fill"}, {3, 2, "Filled"},    {4, 3, "Cancelled"},
                 {7, 3, "Cancelled"}, {9, 4, "Other"},     {23, 0, "Accepted"}, {21, 3, "Cancelled"},
                 {33, 4, "Other"},    {0, 4, "Other"},     {34, 4, "Other"},    {-1, 4, "Other"}};
    for (const auto& c : cases) {
        row.Set(R::fOrderStatus, c.status);
        ASSERT_TRUE(row.Has(R::fApfcStatus)) << c.status;
        EXPECT_EQ(row.Int(R::fApfcStatus), c.apfc) << c.status;
        EXPECT_EQ(row.ApfcStatusText(), c.text) << c.status;
    }
    EXPECT_TRUE(OrderStatusInfo(3).Final);
    EXPECT_FALSE(OrderStatusInfo(10).Final);
    EXPECT_STREQ(OrderStatusInfo(31).Text, "Request Needs Supervisor Approval");
}

TEST(OrderViewRow, WorkAndTheStatusGiveTheInstructionStatusAndWorkAndTheLinkTheKind)
{
    // For a work order, statuses 1, 19, 20, 31 and 32 give plain "Work"; others add their text,
    // and "?" stands in where the status is absent or has none. The text is not that of the status
    // class: status 4 is "Cancelled" there but "Work: Done" here.
    const struct {
        int work;            // -1 absent, else the execution-instruction set
        std::int64_t status; // -1 absent
        const char* text;
    } cases[] = {
        {-1, -1, ""},         {-1, 3, "Filled"},      {0, 3, "Filled"},   {1, -1, "Work: ?"},        {1, 0, "Work: ?"},
        {1, 1, "Work"},       {1, 19, "Work"},        {1, 20, "Work"},    {1, 31, "Work"},           {1, 32, "Work"},
        {1, 4, "Work: Done"}, {1, 3, "Work: Filled"}, {1, 34, "Work: ?"}, {1, 5, "Work: Cancelled"}, {0, -1, ""}};
    for (const auto& c : cases) {
        // Both orders of setting must give the same text, so either setter has to derive it again
        // from the two fields.
        for (bool workFirst : {true, false}) {
            R row;
            const auto setWork = [&] {
                // With -1 the field is never set at all, which differs from setting it to 0.
                if (c.work >= 0)
                    row.Set(R::fWork, std::int64_t{c.work});
            };
            const auto setStatus = [&] {
                if (c.status >= 0)
                    row.Set(R::fOrderStatus, c.status);
            };
            if (workFirst)
                setWork(), setStatus();
            else
                setStatus(), setWork();
            const std::string expected = c.text;
            // An unset field is read as empty text, so the table does not distinguish the two.
            const std::string got = row.Has(R::fExecInstOrderStatus) ? row.Text(R::fExecInstOrderStatus) : "";
            EXPECT_EQ(got, expected) << c.work << " " << c.status << " work first " << workFirst;
        }
    }
    // Work outranks the link: "L1" alone gives "S", work 1 turns it into "W", and taking work back
    // to 0 brings "S" back. With the link emptied as well, no kind remains.
    R row;
    row.SetText(R::fLinkId, "L1");
    EXPECT_EQ(row.Text(R::fWdsType), "S");
    row.Set(R::fWork, std::int64_t{1});
    EXPECT_EQ(row.Text(R::fWdsType), "W");
    row.Set(R::fWork, std::int64_t{0});
    EXPECT_EQ(row.Text(R::fWdsType), "S");
    row.SetText(R::fLinkId, "");
    EXPECT_EQ(row.Text(R::fWdsType), "");
}

// Follows the status class through the message builder: the event's '2' becomes order status 3,
// and from that the row derives "Filled".
TEST_F(WendrixApiMessages, AReportedStatusGivesTheRowItsStatusClass)
{
    TOrderViewEvent e;
    e.AccountId = "ACC1";
    // An event without a status must not give the row a class, not even "Other".
    EXPECT_FALSE(Row(e).Row.Has(R::fApfcStatus));
    e.OrdStatus = '2';
    const auto m = Row(e);
    EXPECT_EQ(m.Row.Int(R::fOrderStatus), 3);
    EXPECT_EQ(m.Row.ApfcStatusText(), "Filled");
}

} // namespace
