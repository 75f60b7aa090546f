// The course of sales and the price-history items over scripted feeds: the
// trade window with history inserted in front, reversals and broker changes,
// which brokers the user sees, the subscription each item makes, and the
// price-history request times, source routes and merges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/kvhub2/items/market/CourseOfSales.h"
#include "app/kvhub2/items/market/PriceHistoryDataItems.h"
#include "tests/app/kvhub2/support/EngineFixture.h"
#include "tests/app/kvhub2/support/OmsFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

// Runs course-of-sales and price-history items against scripted feeds and checks what they keep,
// report and ask for. Fill comes first in the item tests, because an item looks its symbol up in
// the symbol lists and takes its feed address from there. Sales or History then subscribes the
// item, a message goes out under the item's id, and a Pass processes it before the checks.
// Permissions and service switches are shared by everything in a fixture, so a test sets them
// before it makes the item they should affect.
struct TCosLog {
    std::vector<std::string> Events;
    void List(TCourseOfSales*, int kind, int idx, int count)
    {
        Events.push_back("list " + std::to_string(kind) + " " + std::to_string(idx) + " " + std::to_string(count));
    }
    void Before(TCourseOfSales*, int idx) { Events.push_back("before " + std::to_string(idx)); }
    void After(TCourseOfSales*, int idx) { Events.push_back("after " + std::to_string(idx)); }
};

// The values follow from the sequence number, so a trade can be recognised by any of its fields:
// number 3 has volume 300, price 4 and the cross references "B3" and "S3".
TTradeRec Trade(std::uint32_t seq, std::uint8_t type = trNew, int buyer = 11, int seller = 22)
{
    TTradeRec t;
    t.TradeSequenceNumber = seq;
    t.TradeRecordType = type;
    t.ReceivedBuyBrokerId = buyer;
    t.ReceivedSellBrokerId = seller;
    t.ReceivedBuyCrossReference = "B" + std::to_string(seq);
    t.ReceivedSellCrossReference = "S" + std::to_string(seq);
    // The factor is 64 bits wide, so the product is not computed in the 32 bits of the sequence
    // number.
    t.Volume = std::int64_t{100} * seq;
    t.Price = 1.0 + seq;
    return t;
}

class MarketItemsTest : public ::testing::Test, public TEngineFixture {
protected:
    // Trading rights are left out on purpose: the tests that need to see brokers set AsxTrading
    // themselves before they make the item.
    MarketItemsTest()
    {
        auto& p = Services.Permissions();
        p.AsxEquitiesData = p.AsxEtoData = true;
    }
    TDataItem_Symbols* List(std::uint8_t source)
    {
        return dynamic_cast<TDataItem_Symbols*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(source), false));
    }
    void Fill(TScriptedFeed& feed, std::uint8_t source, const std::vector<std::string>& symbols)
    {
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        for (const auto& s : symbols) {
            const int i = m->Symbols->Append(s);
            m->Symbols->SetName(i, s + " Ltd");
            m->Symbols->SetWendrixSecurityAddress(i, s + ".EQ.ASX");
        }
        m->ReplacementSnapshot = true;
        // Calling List here also subscribes the list, so Fill needs no earlier call. An empty
        // symbol vector still sends a full snapshot, which makes the list complete with no rows.
        feed.Send(List(source)->Id(), std::move(m));
        Pass();
    }
    // An amount of -1 asks for the history without a limit. A private item is a separate one for
    // each call, while a shared one may be returned again for the same definition.
    TCourseOfSales* Sales(int date = 0, int amount = -1, bool isPrivate = false, std::uint8_t source = 3)
    {
        auto* c = dynamic_cast<TCourseOfSales*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Sales>("BHP", source, date, amount), isPrivate));
        // A shared item can come back from a second call. Hooking it again would log each event
        // twice, so the item hooked last is remembered and skipped.
        if (c && c != Hooked) {
            c->SubscribeListChangeEvent(MethodDelegate<&TCosLog::List>(&Log));
            c->SubscribeBeforeRecChangeEvent(MethodDelegate<&TCosLog::Before>(&Log));
            c->SubscribeAfterRecChangeEvent(MethodDelegate<&TCosLog::After>(&Log));
            Hooked = c;
        }
        return c;
    }
    // With the default flags the trades are a live addition. The three flags build a snapshot in
    // parts, as for the symbol lists.
    void Send(TDataItem& item, std::vector<TTradeRec> trades, bool snapshot = false, bool increment = false,
              bool preliminary = false)
    {
        auto m = std::make_unique<TDataMessage_Trades>(NowDateTime());
        m->Trades = std::move(trades);
        m->ReplacementSnapshot = snapshot;
        m->ReplacementIncrement = increment;
        m->Preliminary = preliminary;
        Raw->Send(item.Id(), std::move(m));
        Pass();
    }
    std::vector<std::uint32_t> Seqs(const TCourseOfSales& c)
    {
        std::vector<std::uint32_t> out;
        // The window need not begin at 0, because room for history is kept in front of it, so the
        // loop runs from the first to the last index and not up to the count.
        for (int i = c.FirstIdx(); i <= c.LastIdx(); ++i)
            out.push_back(c.GetTradeSequenceNumber(i));
        return out;
    }
    TCosLog Log;
    TCourseOfSales* Hooked = nullptr;
};

TEST_F(MarketItemsTest, ASnapshotInSeveralMessagesGoesInFrontAndIsCompactedByTheLastOne)
{
    ServiceOnline(5);
    Fill(*Raw, 3, {"BHP"});
    TCourseOfSales* c = Sales(0, 3);
    ASSERT_EQ(c->Status(), S::Offline) << c->ErrorText();
    const auto* sub = Raw->Of(5);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Address, "BHP.EQ.ASX");
    EXPECT_FALSE(sub->QueryOnly);
    // Newest first: each batch goes in front of the previous one.
    Send(*c, {Trade(6), Trade(5)}, true, false, true);
    EXPECT_EQ(c->Status(), S::NotSynchronised);
    EXPECT_EQ(c->FirstIdx(), 1); // room of HistoryAmount 3, less one per trade
    // Trade 4 takes the last free slot, 0. Trade 3 finds no room, so the window moves up by 2000:
    // trade 4 is reported at 2000 and trade 3 goes in at 1999. Trade 2 in the next message lands
    // at 1998, and that last message moves the window back to start at 0.
    Send(*c, {Trade(4), Trade(3)}, true, true, true);
    EXPECT_EQ(Seqs(*c), (std::vector<std::uint32_t>{3, 4, 5, 6}));
    Send(*c, {Trade(2)}, true, true, false);
    EXPECT_EQ(c->Status(), S::Synchronised);
    EXPECT_EQ(c->FirstIdx(), 0);
    // The amount of 3 sets the room reserved and what is asked for. It does not trim what arrives,
    // so all five trades are kept.
    EXPECT_EQ(c->Count(), 5);
    EXPECT_EQ(Seqs(*c), (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));
    // One insert run per message; the second found no room left, moved the window by 2000
    // and reported the part it had inserted at once, shifted.
    EXPECT_EQ(Log.Events, (std::vector<std::string>{"list 1 1 2", "list 1 2000 1", "list 1 1999 1", "list 1 1998 1"}));
    Log.Events.clear();
    // After the compaction the five trades fill 0 to 4, so a live trade is appended at 5 and
    // reported as a single insert.
    Send(*c, {Trade(7)});
    EXPECT_EQ(Log.Events, (std::vector<std::string>{"list 1 5 1"}));
    EXPECT_GT(c->GetChangeTime(5), 0);
    // The accessors check against the capacity of the array, so the first index refused at the
    // upper end is the capacity itself.
    EXPECT_THROW(c->GetVolume(c->GetCapacity()), std::out_of_range);
    EXPECT_THROW(c->GetVolume(-1), std::out_of_range);
}

TEST_F(MarketItemsTest, ReversalsAndBrokerChangesTouchOnlyTheTradeTheyName)
{
    ServiceOnline(5);
    Fill(*Raw, 3, {"BHP"});
    Services.Permissions().AsxTrading = true; // all brokers shown
    TCourseOfSales* c = Sales();
    Send(*c, {Trade(1), Trade(2)});
    EXPECT_EQ(c->GetBuyBrokerId(0), 11);
    EXPECT_EQ(c->GetSellCrossReference(1), "S2");
    Log.Events.clear();

    // Trade 3 reverses number 99, which is not held, so it is just appended. Trade 4 reverses
    // number 1, so it is appended and row 0 becomes cancelled. The change without broker ids does
    // nothing, the one with seller 77 keeps buyer 11, and the ignored trade 9 leaves no row.
    TTradeRec unknown = Trade(3, trReversing);
    unknown.CancelledTradeSequenceNr = 99;
    TTradeRec reversal = Trade(4, trReversing);
    reversal.CancelledTradeSequenceNr = 1;
    TTradeRec noIds = Trade(2, trChange, -1, -1);
    TTradeRec change = Trade(2, trChange, -1, 77);
    TTradeRec ignore = Trade(9, trIgnore);
    Send(*c, {unknown, reversal, noIds, change, ignore});
    EXPECT_EQ(Seqs(*c), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(c->GetTradeRecordType(0), trCancelled);
    EXPECT_EQ(c->GetTradeRecordType(2), trReversing);
    // The two appended reversals are reported as one run before the changes to older rows. The
    // change without ids raises no event, so row 1 has a single before and after pair.
    EXPECT_EQ(Log.Events, (std::vector<std::string>{"list 1 2 2", "before 0", "after 0", "before 1", "after 1"}));
    EXPECT_EQ(c->GetBuyBrokerId(1), 11);
    EXPECT_EQ(c->GetSellBrokerId(1), 77);

    // This log has the same method but is another object, so its delegate was never registered and
    // removing it must throw. The second attempt is caught by hand to check the message text as
    // well.
    TCosLog other;
    EXPECT_THROW(c->UnsubscribeListChangeEvent(MethodDelegate<&TCosLog::List>(&other)), EUlmarConnectionException);
    try {
        c->UnsubscribeAfterRecChangeEvent(MethodDelegate<&TCosLog::After>(&other));
        FAIL();
    } catch (const EUlmarConnectionException& e) {
        EXPECT_STREQ(e.what(), "UnsubscribeAfterRecChangeEvent Overflow");
    }
}

TEST_F(MarketItemsTest, BrokersOfRecentEquityTradesStayHiddenWithoutTradingRights)
{
    ServiceOnline(5);
    ServiceOnline(7);
    Fill(*Raw, 3, {"BHP"});
    const int today = static_cast<int>(std::floor(NowDateTime()));
    // A Monday three or more weekdays back: the brokers show.
    int past = today - 7;
    // Day numbers that leave 2 when divided by 7 are Mondays. Starting 7 days back, the loop steps
    // back at most 6 more, so the date is 7 to 13 days old.
    while (past % 7 != 2)
        --past;
    struct TCase {
        int Date;
        bool Trading;
        int Buyer;
        std::string CrossReference;
    };
    // Without trading rights a recent trade hides both the broker and the cross reference. An
    // older one shows the broker, 11, but still no cross reference. With trading rights both show,
    // even on a recent trade.
    for (const TCase& k : {TCase{0, false, -1, ""}, TCase{past, false, 11, ""}, TCase{0, true, 11, "B1"}}) {
        Services.Permissions().AsxTrading = k.Trading;
        // Private, so each case gets an item of its own, made after its permission was set.
        TCourseOfSales* c = Sales(k.Date, -1, true);
        ASSERT_FALSE(c->HasError()) << c->ErrorText();
        Send(*c, {Trade(1)});
        EXPECT_EQ(c->GetBuyBrokerId(c->FirstIdx()), k.Buyer) << k.Date << " " << k.Trading;
        EXPECT_EQ(c->GetBuyCrossReference(c->FirstIdx()), k.CrossReference) << k.Date;
        EXPECT_TRUE(c->QueryOnly()); // private
        // An item with a date is answered by service 7 under a code ending in HST, not by the
        // service that delivers the current trades.
        if (k.Date != 0) {
            EXPECT_EQ(c->LeafSymbolCode(), "BHP.EQ.HST");
            EXPECT_EQ(c->GetServiceId(), 7);
        }
        Mgr.UnsubscribeDataItem(*c);
        Pass();
    }
    // A query-only item is not unsubscribed at the feed.
    EXPECT_TRUE(Raw->Unsubscribed.empty() ||
                std::find(Raw->Unsubscribed.begin(), Raw->Unsubscribed.end(), Hooked->Id()) == Raw->Unsubscribed.end());
}

// Mode 1: only the brokers of the user's own accounts show with their cross
// references; the others follow the age rule. Nothing resolves before the
// accounts are known, and the accounts item is held from start to close.
TEST_F(MarketItemsTest, OwnAccountsModeShowsTheBrokersOfTheUsersAccounts)
{
    ServiceOnline(5);
    ServiceOnline(7);
    ServiceOnline(wsiOms);
    Fill(*Raw, 3, {"BHP"});
    auto& p = Services.Permissions();
    // Both permissions together give mode 1. AsxTrading alone shows all brokers, as the reversal
    // test uses it.
    p.AsxTrading = p.UsersOrdersOnly = true;
    auto definition = std::make_unique<TDataDefinition_BrokerageAccounts>();
    auto* accounts = dynamic_cast<TBrokerageAccountsDataItem*>(Mgr.SubscribeDataItem(std::move(definition), false));
    Pass();
    ASSERT_NE(accounts, nullptr);
    const int today = static_cast<int>(std::floor(NowDateTime()));
    int past = today - 7;
    while (past % 7 != 2)
        --past;
    struct TCase {
        int Date;
        int Seller; // not the user's account: hidden while recent
    };
    // The accounts are sent once, in the first case. The second case starts with them known, so
    // its brokers show without the wait.
    bool synchronised = false;
    for (const TCase& k : {TCase{0, -1}, TCase{past, 22}}) {
        SCOPED_TRACE(k.Date);
        TCourseOfSales* c = Sales(k.Date, -1, true);
        ASSERT_FALSE(c->HasError()) << c->ErrorText();
        ASSERT_EQ(c->BrokerIdMode(), 1);
        // One use is the test's own subscription and the other is the sales item's. Closing the
        // sales item has to bring the count back to 1.
        EXPECT_EQ(accounts->UsageCount(), 2);
        Send(*c, {Trade(1)});
        const int i = c->FirstIdx();
        if (!synchronised) {
            EXPECT_EQ(c->GetBuyBrokerId(i), -1) << "the accounts are not known yet";
            EXPECT_EQ(c->GetBuyCrossReference(i), "");
            // The trade is not sent again after the accounts arrive, so its stored broker ids must
            // show once the accounts are known, even though the row was received earlier.
            Raw->Send(accounts->Id(), TOmsFixture::Accounts({"b1:Own:"}));
            Pass();
            ASSERT_TRUE(accounts->Synchronised());
            synchronised = true;
        }
        EXPECT_EQ(c->GetBuyBrokerId(i), 11);
        EXPECT_EQ(c->GetBuyCrossReference(i), "B1");
        // The seller is not one of the user's accounts, so the age rule applies: hidden on the
        // recent trade, 22 on the older one. Its cross reference stays empty in both cases.
        EXPECT_EQ(c->GetSellBrokerId(i), k.Seller);
        EXPECT_EQ(c->GetSellCrossReference(i), "");
        Mgr.UnsubscribeDataItem(*c);
        Pass();
        EXPECT_EQ(accounts->UsageCount(), 1) << "released at close";
    }
    Mgr.UnsubscribeDataItem(*accounts);
    Pass();
}

TEST(WeekdayCountTest, CountsMondayToFridayAndAWeekendStartFromMonday)
{
    // 2026-12-14 is a Monday (day 46370).
    const int monday = 46370;
    ASSERT_EQ(monday % 7, 2);
    struct TCase {
        int From, To, Count;
    };
    // The counts come out as if the first day is included and the last is not: Monday to Thursday
    // is 3 and Friday to the next Monday is 1. From Saturday or Sunday the count starts at Monday,
    // so Thursday again gives 3. Three full weeks give 15, and an end before the start gives 0.
    for (const TCase& c :
         {TCase{monday, monday, 0}, TCase{monday, monday + 3, 3}, TCase{monday, monday + 7, 5},
          TCase{monday - 2, monday + 3, 3}, TCase{monday - 1, monday + 3, 3}, TCase{monday + 4, monday + 7, 1},
          TCase{monday, monday + 21, 15}, TCase{monday + 3, monday, 0}})
        EXPECT_EQ(WeekdayCount(c.From, c.To), c.Count) << c.From - monday << " " << c.To - monday;
}

TEST_F(MarketItemsTest, AppendsGrowTheArrayBy200AndALargerHistoryAmountIsAskedAgain)
{
    ServiceOnline(5);
    Fill(*Raw, 3, {"BHP"});
    TCourseOfSales* c = Sales(0, 10);
    Send(*c, {Trade(1)});
    EXPECT_EQ(c->GetCapacity(), 200);
    std::vector<TTradeRec> more;
    // Trades 2 to 200 fill the first block exactly, with the last one at index 199, so the
    // capacity must still be 200. Trade 201 is the first that needs another block.
    for (std::uint32_t i = 2; i <= 200; ++i)
        more.push_back(Trade(i));
    Send(*c, more);
    EXPECT_EQ(c->LastIdx(), 199);
    EXPECT_EQ(c->GetCapacity(), 200);
    Send(*c, {Trade(201)});
    EXPECT_EQ(c->GetCapacity(), 400);

    // A limited item must take a definition that asks for more; then it clears and asks again.
    struct TCase {
        int Amount;
        bool Takes;
    };
    // True here means that the item has to take the new definition, not merely that it could serve
    // it. An item limited to 10 already covers requests for 5 and 10, while 11 and the unlimited
    // -1 go beyond it.
    for (const TCase& k : {TCase{5, false}, TCase{10, false}, TCase{11, true}, TCase{-1, true}})
        EXPECT_EQ(c->IsDataDefinitionCompatible(TDataDefinition_Sales("BHP", 3, 0, k.Amount)), k.Takes) << k.Amount;
    const int resubscribes = Raw->Resubscribes;
    c->ChangeDataDefinition(std::make_unique<TDataDefinition_Sales>("BHP", 3, 0, -1), NowDateTime());
    EXPECT_EQ(Raw->Resubscribes, resubscribes + 1);
    EXPECT_EQ(c->HistoryAmount(), -1);
    EXPECT_EQ(c->Count(), 0);
    // The item is now unlimited, so even 1000 asks for nothing more and no change is needed.
    EXPECT_FALSE(c->IsDataDefinitionCompatible(TDataDefinition_Sales("BHP", 3, 0, 1000)));
}

TEST_F(MarketItemsTest, ASymbolWithoutARealtimeSourceOrAnUnsupportedServiceFails)
{
    ReferenceNameLists();
    // BHP is known to a reference list only, which gives the item a symbol but no realtime source
    // to subscribe with.
    Fill(*Ref, 8, {"BHP"});
    TCourseOfSales* c = Sales(0, -1, true, 8);
    EXPECT_EQ(c->Status(), S::Error);
    EXPECT_EQ(c->ErrorText(), "No realtime Leaf SymbolSource found");
    Fill(*Raw, 3, {"BHP"});
    // With the realtime list filled, the symbol resolves and the item gets as far as its service.
    // The refusal is set before the item is made, so this failure has a different cause and text
    // from the first.
    Raw->Unsupported[5] = true;
    TCourseOfSales* refused = Sales(0, -1, true);
    EXPECT_EQ(refused->ErrorText(), "Wendrix Service not supported: ASX Equities");
}

// ---- price history ----

class PriceHistoryTest : public MarketItemsTest {
protected:
    TDataItem_SymboledBasePriceHistory* History(std::uint8_t unit, std::uint8_t zone, double from, double to,
                                                std::uint8_t source = 3, bool extra = false)
    {
        // The pointer is declared with the base definition type so that both kinds take the same
        // settings below; the end-of-day definition converts to it.
        std::unique_ptr<TDataDefinition_PriceHistory> d =
            extra ? std::make_unique<TDataDefinition_EndOfDayHistory>("BHP", source)
                  : std::make_unique<TDataDefinition_PriceHistory>("BHP", source);
        d->IntervalUnit = unit;
        d->TimezoneMode = zone;
        d->FromDateTime = from;
        d->ToDateTime = to;
        return dynamic_cast<TDataItem_SymboledBasePriceHistory*>(Mgr.SubscribeDataItem(std::move(d), true));
    }
    static std::unique_ptr<TDataMessage_PriceHistory> Bars(std::initializer_list<double> times, bool utc = false)
    {
        auto m = std::make_unique<TDataMessage_PriceHistory>(NowDateTime());
        for (double t : times) {
            TExtraPriceHistoryBar b;
            b.DateTime = t;
            // The close is the whole part of the time, so a bar at 46002.08 has close 46002 and
            // can be recognised by it.
            b.Close = static_cast<std::int64_t>(t);
            m->Bars.Append(b);
        }
        m->UtcTimes = utc;
        return m;
    }
};

TEST_F(PriceHistoryTest, RequestTimesFollowTheZoneModeForIntradayUnitsOnly)
{
    ServiceOnline(5);
    ServiceOnline(7);
    Fill(*Raw, 3, {"BHP"});
    const double from = 46000.25, to = 46001.5;
    struct TCase {
        std::uint8_t Unit, Zone;
        double From;
    };
    // Three intraday cases cover the three zone modes. The fourth has no start, and 0 must stay 0
    // instead of being shifted by a zone offset. The last has a daily unit, whose times go out
    // unchanged even in the service's zone.
    for (const TCase& k : {TCase{phiOneMinute, phzUtc, from}, TCase{phiOneMinute, phzMachine, from},
                           TCase{phiOneMinute, phzService, from}, TCase{phiFiveMinutes, phzService, 0},
                           TCase{phiDay, phzService, from}}) {
        auto* h = History(k.Unit, k.Zone, k.From, to);
        ASSERT_FALSE(h->HasError()) << h->ErrorText();
        // Each item is private and subscribes anew, so the last subscription belongs to the item
        // just made; the id check below confirms it.
        const auto* sub = Raw->Subscriptions.empty() ? nullptr : &Raw->Subscriptions.back();
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->ItemId, h->Id());
        EXPECT_TRUE(sub->QueryOnly);
        const auto& d = static_cast<const TDataDefinition_BasePriceHistory&>(*sub->Definition);
        double expected = k.From;
        if (k.From != 0 && k.Unit != phiDay && k.Zone == phzMachine)
            expected = TTimezones::MachineLocalToUtc(k.From);
        if (k.From != 0 && k.Unit != phiDay && k.Zone == phzService)
            expected = h->ServiceTimeToUtc(k.From);
        EXPECT_DOUBLE_EQ(d.RequestFromDateTime, expected) << int(k.Unit) << " " << int(k.Zone);
        if (k.Unit == phiDay || k.Zone == phzUtc) {
            EXPECT_DOUBLE_EQ(d.RequestToDateTime, to);
        }
        // Daily bars for this symbol come from service 5 and intraday bars from service 7, so both
        // had to be online.
        EXPECT_EQ(h->GetServiceId(), k.Unit == phiDay ? 5 : 7);
    }
}

TEST_F(PriceHistoryTest, DailyUtcTimesBecomeServiceDatesAndAnswersMerge)
{
    ServiceOnline(5);
    ServiceOnline(7);
    Fill(*Raw, 3, {"BHP"});
    auto* day = dynamic_cast<TPriceHistory*>(History(phiDay, phzService, 0, 0));
    auto* intraday = dynamic_cast<TPriceHistory*>(History(phiOneMinute, phzService, 0, 0));
    ASSERT_NE(day, nullptr);
    ASSERT_NE(intraday, nullptr);
    const double changed = day->ChangedTime();
    day->ClearData(changed + 1); // empty: nothing changes
    EXPECT_EQ(day->ChangedTime(), changed);
    // 23:00 UTC is the next day in the service's zone (UTC+10 or +11).
    const double utc = 46000 + 23.0 / 24;
    // Both items get the same bar. The daily one adds 10 or 11 hours to 23:00, passes midnight and
    // keeps just the date, 46001. The intraday one keeps the UTC time as it came.
    for (auto* h : {day, intraday}) {
        auto m = Bars({utc});
        m->UtcTimes = true;
        m->ReplacementSnapshot = true;
        m->Preliminary = true;
        Raw->Send(h->Id(), std::move(m));
    }
    Pass();
    // The bars of a preliminary message can be read at once, but the item is not synchronised
    // until the last part has arrived.
    EXPECT_EQ(day->Status(), S::NotSynchronised);
    ASSERT_EQ(day->GetDataArray().Count(), 1);
    EXPECT_DOUBLE_EQ(day->GetDataArray()[0].DateTime, 46001);
    EXPECT_DOUBLE_EQ(intraday->GetDataArray()[0].DateTime, utc);
    // 02:00 UTC is around midday in the service's zone, so these bars keep their dates. They join
    // the earlier bar and are put in order of time, so 46002 ends up before 46003.
    auto more = Bars({46003.0 + 2.0 / 24, 46002.0 + 2.0 / 24}, true); // two more days, out of order
    more->ReplacementSnapshot = more->ReplacementIncrement = true;
    Raw->Send(day->Id(), std::move(more));
    Pass();
    EXPECT_EQ(day->Status(), S::Synchronised);
    ASSERT_EQ(day->GetDataArray().Count(), 3);
    EXPECT_DOUBLE_EQ(day->GetDataArray()[1].DateTime, 46002);
    EXPECT_DOUBLE_EQ(day->GetDataArray()[2].DateTime, 46003);
    auto error = Bars({});
    error->SetErrorCode(3, "No data", false);
    Raw->Send(day->Id(), std::move(error));
    Pass();
    EXPECT_EQ(day->Status(), S::Error);
    EXPECT_EQ(day->GetDataArray().Count(), 3); // the array is kept
}

TEST_F(PriceHistoryTest, ASymbolWithAReferenceSourceIsAnsweredThroughTheReferenceRoute)
{
    ServiceOnline(5);
    ServiceOnline(6);
    ServiceOnline(7);
    // These loops complete all nine leaves of source 1. BHP is in the realtime list 3 and the
    // reference list 8, and the other leaves get empty snapshots so that none of them is left
    // waiting.
    for (std::uint8_t leaf : {3, 4, 5, 6, 11})
        Fill(*Raw, leaf, leaf == 3 ? std::vector<std::string>{"BHP"} : std::vector<std::string>{});
    for (std::uint8_t leaf : {8, 9, 10, 12})
        Fill(*Ref, leaf, leaf == 8 ? std::vector<std::string>{"BHP"} : std::vector<std::string>{});
    struct TCase {
        bool Extra;
        bool ViaHistory;
        bool ViaVoskData;
        std::uint8_t Service;
        S Status; // the session services have no status here: their items wait
    };
    // The history switch sends plain daily bars to service 7. For end-of-day data with both
    // switches on the service is 25. With both switches off the two kinds go to 26.
    for (const TCase& k : {TCase{false, false, false, 26, S::Offline}, TCase{true, false, false, 26, S::Offline},
                           TCase{true, true, true, 25, S::Offline}, TCase{false, true, false, 7, S::Offline}}) {
        // The switches are set before the item is made, because its service is chosen from them.
        Services.SetHistoryViaHistoryService(k.ViaHistory);
        Services.SetRefDataViaVoskData(k.ViaVoskData);
        const auto before = Raw->Subscriptions.size();
        auto* h = History(phiDay, phzService, 0, 0, 1, k.Extra);
        // Both list 3 and list 8 know the symbol, and the reference list is taken because it ranks
        // before the realtime one.
        EXPECT_EQ(h->LeafSymbolSourceId(), 8);
        EXPECT_EQ(h->GetServiceId(), k.Service);
        EXPECT_EQ(h->Status(), k.Status) << h->ErrorText();
        EXPECT_EQ(h->Extra(), k.Extra);
        // Only the item on service 7 reaches the raw feed. Those on 25 and 26 add no subscription
        // there while they wait.
        EXPECT_EQ(Raw->Subscriptions.size(), before + (k.Service == 7 ? 1 : 0));
    }
    Fill(*Ref, 8, {"BHP"});
    // Asked for through source 8 alone, the item has no realtime list to fall back on. Intraday
    // bars need one, so it fails, while the daily items above were routed through the same
    // reference leaf.
    auto* intraday = History(phiOneMinute, phzUtc, 0, 0, 8);
    EXPECT_EQ(intraday->ErrorText(), "No realtime SymbolSource found");
}

} // namespace
} // namespace ulmar::test
