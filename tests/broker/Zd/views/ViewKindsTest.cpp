// What each view kind shows: its rules, sources, summaries and notices.
#include <cmath>
#include <cstring>
#include <set>

#include "tests/broker/Zd/ViewTestSupport.h"

using namespace zdtest;

namespace {

// Fills the store before each test runs, so a test starts from known records, such as order 1,
// position 1 and ticket 1, and adds its own. Expected rows therefore include the fixture's records
// wherever the rules let them through.
class ZdViewKinds : public TZdViewTest {
protected:
    void SetUp() override
    {
        TZdViewTest::SetUp();
        FillEverything();
    }
    using Ids = std::vector<std::int32_t>;
};

// Turns a day count into Unix milliseconds: 25569 is 1970-01-01 in that count, and a day has
// 86400000 ms. Rounding matters because a double near 25569 cannot hold each millisecond exactly;
// truncation could turn 11000 into 10999.
std::int64_t MsOf(double days) { return std::llround((days - 25569.0) * 86400000.0); }

} // namespace

TEST_F(ZdViewKinds, OrderRulesByTypeStatusSideAndIds)
{
    ZdIOrder orders[] = {
        Order(10, 100, 10, 1, 2, 1),    // market, working, buy
        Order(11, 100, 10, 1, 10, 1),   // market, contingent, buy
        Order(12, 100, 10, 1, 1, 1),    // market, pending
        Order(13, 100, 10, 1, 2, 1, 2), // market, working, sell
        Order(14, 100, 10, 3, 2, 1),    // limit, working
        Order(15, 100, 10, 0, 1, 1),    // type 0: no type test
        Order(16, 100, 10, 13, 11, 1),  // type 13: no type test
        Order(17, 200, 10, 1, 2, 1),    // bob's account
    };
    // The fill adds to what is stored: order 1 from the fixture is still among the rows expected
    // below.
    ZdAPI_PD_FillOrders(orders, 8);
    const TNotifyParams target = Target();
    std::int32_t h = ZdAPI_FR_ORDERFR_Create(&target, nullptr);
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 0) << "nil rules: no order passes";

    TOrderFRRules marketBuys{};
    // An id of -1 switches that filter off. The braces zero everything else, so a type, status or
    // side that is not set here is left out.
    marketBuys.OrderId = marketBuys.UserId = marketBuys.InstrumentId = -1;
    marketBuys.Types[1].Working = 1;
    marketBuys.IncludeBuy = 1;
    struct TCase {
        const char* Name;
        TOrderFRRules Rules;
        Ids Rows;
    };
    // Order 13 is a sell, which these rules would reject by side. It is expected all the same,
    // because an order id bypasses the other tests.
    TOrderFRRules byId = marketBuys;
    byId.OrderId = 13;
    // User 2 is matched through the account: only order 17 is on account 200.
    TOrderFRRules ofBob = AllOrders();
    ofBob.UserId = 2;
    TOrderFRRules ofNobody = AllOrders();
    ofNobody.UserId = 99;
    TOrderFRRules ofInstrument11 = AllOrders();
    ofInstrument11.InstrumentId = 11;
    // Traced for the first case: 12 is pending while only Working is set, 13 is a sell, and 14 has
    // type 3, whose entry is zero. Orders 15 and 16 have types 0 and 13, which have no entry to
    // test, so their side alone admits them.
    const TCase cases[] = {
        {"working and contingent market buys, and the types outside 1 .. 12", marketBuys, {1, 10, 11, 15, 16, 17}},
        {"an id decides alone", byId, {13}},
        {"the accounts of a user", ofBob, {17}},
        {"a user not in the store", ofNobody, {}},
        {"another instrument", ofInstrument11, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(ZdAPI_FR_ORDERFR_SetRules(h, &c.Rules), 1);
        // New rules rebuild the rows, so the sort comes after them and gives a fixed order to
        // compare with.
        ZdAPI_FR_ORDERFR_Sort(h, 3, 0);
        EXPECT_EQ(RowIds(h), c.Rows);
    }
}

// Code 12 is price-time priority: the higher price first, among equal prices
// the earlier issue, then the lower id; a rebuild keeps the stored code.
TEST_F(ZdViewKinds, OrderCodeTwelveSortsByPriceThenTimeThroughTheExports)
{
    struct TSpec {
        std::uint32_t Id;
        float Price;
        std::int64_t IssueTime;
    };
    std::vector<ZdIOrder> orders;
    // Orders 22 and 24 agree in both price and time, so only the id can separate them. The specs
    // are not listed in the expected order, which means an unsorted view would fail.
    for (TSpec s : {TSpec{21, 1.5f, 300}, TSpec{22, 1.6f, 200}, TSpec{23, 1.5f, 100}, TSpec{24, 1.6f, 200}}) {
        ZdIOrder o = Order(s.Id, 100, 11, 3, 2, 1);
        o.Price = s.Price;
        // Copies the eight bytes of the integer as they are, without converting them to the
        // field's own type.
        std::memcpy(o.IssueTime, &s.IssueTime, 8);
        orders.push_back(o);
    }
    ZdAPI_PD_FillOrders(orders.data(), static_cast<std::int32_t>(orders.size()));
    TOrderFRRules rules = AllOrders();
    // Instrument 11 keeps the fixture's order out, which leaves exactly the four orders above.
    rules.InstrumentId = 11;
    const TNotifyParams target = Target();
    std::int32_t h = ZdAPI_FR_ORDERFR_Create(&target, &rules);
    ASSERT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 4);
    ZdAPI_FR_ORDERFR_Sort(h, 12, 0);
    // Price 1.6 comes first, with 22 before 24 by id. At 1.5, order 23 issued at 100 precedes 21
    // issued at 300.
    EXPECT_EQ(RowIds(h), (Ids{22, 24, 23, 21}));
    ZdAPI_FR_ORDERFR_Sort(h, 12, 1);
    // Descending is the exact reverse, including the tie on id: 24 now comes before 22.
    EXPECT_EQ(RowIds(h), (Ids{21, 23, 24, 22}));
    // Back to ascending before the rules are set again. No sort follows SetRules, so the order
    // checked next can come only from the stored code and direction.
    ZdAPI_FR_ORDERFR_Sort(h, 12, 0);
    ZdAPI_FR_ORDERFR_SetRules(h, &rules);
    EXPECT_EQ(RowIds(h), (Ids{22, 24, 23, 21})) << "the rebuild sorts by the stored code";
}

// The first summary request computes the totals and keeps them. Later changes to the orders do not
// show in the summary until its interval has passed or the rows are rebuilt; a refresh alone is
// not enough.
TEST_F(ZdViewKinds, OrderSummariesAreCachedUntilTheIntervalOrARebuild)
{
    const TNotifyParams target = Target();
    const TOrderFRRules rules = AllOrders();
    // The last argument, 2, makes this a sell, so together with the fixture's buy each side has a
    // count of one.
    ZdIOrder sell = Order(2, 100, 10, 1, 2, 1, 2);
    ZdAPI_PD_UpdateOrder(&sell);
    std::int32_t h = ZdAPI_FR_ORDERFR_Create(&target, &rules);
    TOrderFRSummary s{};
    ZdAPI_FR_OrderFR_GetSummaryInfo(h, &s);
    const double amount = V(ZdAPI_PD_GetOrder(1)->Amount);
    EXPECT_EQ(V(s.BuyCount), 1);
    EXPECT_EQ(V(s.SellCount), 1);
    EXPECT_EQ(V(s.BuyAmount), amount);
    EXPECT_EQ(V(s.SellRequestedAmount), V(ZdAPI_PD_GetOrder(2)->RequestedAmount));

    // A new version of order 1 with a larger quantity. It still passes the rules, so the row stays
    // and only the amount behind it changes.
    ZdIOrder bigger = Order(1, 100, 10, 1, 2, 2);
    bigger.LotsQty = 7;
    ZdAPI_PD_UpdateOrder(&bigger);
    Refresh();
    TOrderFRSummary again{};
    ZdAPI_FR_OrderFR_GetSummaryInfo(h, &again);
    EXPECT_EQ(V(again.BuyAmount), amount) << "within the interval the cached totals answer";

    // The same rules are enough: SetRules rebuilds even when nothing in them differs, and that
    // drops the cached totals.
    ZdAPI_FR_ORDERFR_SetRules(h, &rules);
    ZdAPI_FR_OrderFR_GetSummaryInfo(h, &again);
    EXPECT_EQ(V(again.BuyAmount), V(ZdAPI_PD_GetOrder(1)->Amount)) << "a rebuild makes the next request recompute";

    std::uint8_t untouched[40];
    // A pattern other than zero also reveals a call that would clear the buffer before rejecting
    // the handle.
    std::memset(untouched, 0xAB, sizeof untouched);
    ZdAPI_FR_PositionFR_GetSummaryInfo(h, untouched);
    for (std::uint8_t b : untouched)
        ASSERT_EQ(b, 0xAB) << "a handle of another kind fills nothing";
}

// Code 16 is stored and reported back even though it orders nothing, and the view still posts its
// usual notification.
TEST_F(ZdViewKinds, ASortCodeOutsideTheRangeSortsNothingButNotifiesOnce)
{
    const TNotifyParams target = Target();
    const TOrderFRRules rules = AllOrders();
    std::int32_t h = ZdAPI_FR_ORDERFR_Create(&target, &rules);
    Refresh();
    // Drops the notification posted by the creation, so that the one counted below belongs to the
    // sort.
    Forget();
    ZdAPI_FR_ORDERFR_Sort(h, 16, 0);
    Refresh();
    // The value in a notification is the view's row count, here 1.
    EXPECT_EQ(Notified(h), Ids{1});
    EXPECT_EQ(static_cast<TCustomPMFR*>(View(h))->SortCode(), 16);
}

TEST_F(ZdViewKinds, PositionsOfAUserComeFromTheUsersAccounts)
{
    // Position 3 is on account 100 but gets user 2 as its owner below. Expecting only position 2
    // shows that the user filter goes by the account and ignores OwnerId.
    ZdIPositionRecord positions[] = {Position(2, 200, 2, 10, 100, 120, 1), Position(3, 100, 1, 10, 50, 60, 1)};
    positions[1].OwnerId = 2; // owned by bob, on alice's account
    ZdAPI_PD_FillPositions(positions, 2);
    const TNotifyParams target = Target();
    TPositionFRRules rules = AllPositions();
    rules.UserId = 2;
    std::int32_t h = ZdAPI_FR_PositionFR_Create(&target, &rules);
    EXPECT_EQ(RowIds(h), Ids{2});

    ZdPositionsSummary s{};
    // With the user filter off, all three positions are totalled: 100 and 50 from the two added
    // here, and 1000 from the fixture's position 1, which makes 1150.
    rules.UserId = -1;
    ZdAPI_FR_PositionFR_SetRules(h, &rules);
    ZdAPI_FR_PositionFR_GetSummaryInfo(h, &s);
    EXPECT_EQ(V(s.BoughtCount), 3);
    EXPECT_EQ(V(s.BoughtAmount), 1150);
}

// For an order, the view offers tickets on the same account and instrument, of the opposite side
// and with a strictly larger amount.
TEST_F(ZdViewKinds, TicketsOfAnOrderAreLargerAndOnTheOtherSide)
{
    const double amount = V(ZdAPI_PD_GetOrder(1)->Amount); // a buy
    const auto a = static_cast<std::int64_t>(amount);
    // Order 1 buys a. Ticket 20 sells a + 1 and fits. Ticket 21 sells exactly a and is not larger,
    // 22 is on the same side, 23 is for another instrument and 24 is on another account.
    ZdITicketRecord tickets[] = {Ticket(20, 100, 10, -(a + 1), 1.2, 1), Ticket(21, 100, 10, -a, 1.2, 1),
                                 Ticket(22, 100, 10, a + 1, 1.2, 1), Ticket(23, 100, 11, -(a + 1), 1.2, 1),
                                 Ticket(24, 200, 10, -(a + 5), 1.2, 1)};
    ZdAPI_PD_FillTickets(tickets, 5);
    const TNotifyParams target = Target();
    TTicketFRRules rules = AllTickets();
    rules.OrderId = 1;
    std::int32_t h = ZdAPI_FR_TicketFR_Create(&target, &rules);
    EXPECT_EQ(RowIds(h), Ids{20});
    // An unknown order must not be taken as no filter, which would show all the tickets.
    rules.OrderId = 999;
    ZdAPI_FR_TicketFR_SetRules(h, &rules);
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 0) << "an order that does not exist gives no rows";
}

TEST_F(ZdViewKinds, TheCompositeViewAnswersRowEntries)
{
    const TNotifyParams target = Target();
    const TCompositeFRRules rules = AllPositionsAndTickets();
    std::int32_t h = ZdAPI_FR_CompositePositionTicketFR_Create(&target, &rules);
    ASSERT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 2);
    // Layout of one entry as a caller reads it: two 4-byte integers, then the record pointer at
    // offset 8. Packing also drops the alignment requirement, so an entry may start at any
    // address.
    struct TEntry {
        std::int32_t Id;
        std::int32_t Kind;
        const void* Record;
    } __attribute__((packed));
    const auto* first = static_cast<const TEntry*>(ZdAPI_FR_COMMON_GetFRData(h, 0));
    const auto* second = static_cast<const TEntry*>(ZdAPI_FR_COMMON_GetFRData(h, 1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(V(first->Kind), 0) << "tickets come first";
    // Record is the store's own pointer and no copy, so an entry is only good for as long as its
    // record stays in the store.
    EXPECT_EQ(V(first->Record), static_cast<const void*>(ZdAPI_PD_GetTicket(1)));
    EXPECT_EQ(V(second->Kind), 1);
    EXPECT_EQ(V(second->Record), static_cast<const void*>(ZdAPI_PD_GetPosition(1)));
}

// The two views differ only in the last argument of Create, which decides whether a price change
// is reported.
TEST_F(ZdViewKinds, InstrumentViewsNotifyNewPricesOnlyWhenAskedTo)
{
    const TNotifyParams target = Target();
    const TInstrumentFRRules rules = AllInstruments();
    std::int32_t quiet = ZdAPI_FR_InstrumentFR_Create(&target, &rules, 0);
    std::int32_t loud = ZdAPI_FR_InstrumentFR_Create(&target, &rules, 1);
    Refresh();
    Forget();
    ZdAPI_PD_UpdateInstrumentPrice(10, 1.3, 1.31, 45001.0);
    ZdAPI_PD_UpdateInstrumentPrice(11, 1.5, 1.51, 45001.0);
    Refresh();
    EXPECT_EQ(Notified(quiet), Ids{});
    // One notification carrying the row count 2. The two price updates fall into one batch and are
    // not reported one by one.
    EXPECT_EQ(Notified(loud), Ids{2});
}

TEST_F(ZdViewKinds, AnInstrumentSetGivesItsOrderUntilASortCodeIsSet)
{
    ZdIInstrument more[] = {Instrument(7, "AUD/USD"), Instrument(3, "USD/CHF"), Instrument(9, "NZD/USD")};
    ZdAPI_PD_UpdateInstruments(more, 3);
    // The rules hold a pointer to this array and not its contents, so it has to be alive when the
    // view is created. Its order follows neither the ids nor the names, so a view that sorted by
    // itself would be noticed.
    const std::int32_t set[] = {7, 3, 9};
    TInstrumentFRRules rules = AllInstruments();
    rules.Filter.InstrumentIds = set;
    rules.Filter.InstrumentCount = 3;
    rules.Filter.UseInstruments = 1;
    const TNotifyParams target = Target();
    std::int32_t h = ZdAPI_FR_InstrumentFR_Create(&target, &rules, 0);
    EXPECT_EQ(RowIds(h), (Ids{7, 3, 9}));
    ZdAPI_FR_InstrumentFR_Sort(h, 1, 0);
    EXPECT_EQ(RowIds(h), (Ids{7, 9, 3})) << "AUD/USD, NZD/USD, USD/CHF";
}

TEST_F(ZdViewKinds, UserRulesListsBoundsAndPatterns)
{
    ZdIUserAccountRecord more[] = {UserAccount(3, 300, 3, 3, "albert"), UserAccount(4, 400, 4, 4, "carol")};
    ZdAPI_PD_UpdateUser(more, 2);
    // Written straight into the stored users, before the view exists, so the rules read these
    // values when they are first applied.
    Store().GetUser(1)->FPL = 100.001;
    Store().GetUser(3)->FPL = 100.006;

    // User 77 is not in the store and is skipped, which leaves 4 and 2 in the listed order.
    const std::int32_t listed[] = {4, 2, 77};
    TUserFRRules list = AllUsers();
    list.UserIds = listed;
    list.UserCount = 3;
    TUserFRRules above = AllUsers();
    above.FPLAboveOn = 1;
    // User 3's 100.006 becomes 10001 and passes the bound of 10000. User 1's 100.001 becomes
    // 10000, which equals the bound, and is left out because the comparison is strict.
    above.FPLAbove = 100.004; // 10000 in hundredths, like 100.001
    TUserFRRules pattern = AllUsers();
    pattern.LoginPatternOn = 1;
    pattern.LoginPattern.Assign(u" AL* ");
    TUserFRRules accounts = AllUsers();
    accounts.AccountPatternOn = 1;
    // One digit 2 or 3, then a 0, then any one character: 200 and 300 match, 100 and 400 do not.
    accounts.AccountPattern.Assign(u"[2-3]0?");
    TUserFRRules broken = AllUsers();
    broken.NamePatternOn = 1;
    // The bracket is never closed. A mask that cannot be read has to match nobody instead of
    // dropping the filter.
    broken.NamePattern.Assign(u"[al");
    TUserFRRules offline = AllUsers();
    offline.IncludeOffline = 0;
    struct TCase {
        const char* Name;
        const TUserFRRules* Rules;
        Ids Rows;
    };
    const TCase cases[] = {
        {"an explicit list in its order", &list, {4, 2}},          {"a strict lower bound in hundredths", &above, {3}},
        {"a login mask, trimmed, without case", &pattern, {3, 1}}, {"a mask on the account ids", &accounts, {3, 2}},
        {"an invalid mask matches nobody", &broken, {}},           {"online only", &offline, {}},
    };
    const TNotifyParams target = Target();
    std::int32_t h = ZdAPI_FR_UserFR_Create(&target, nullptr);
    // Nil rules give a user view no rows, unlike the currency view below, where nil shows all the
    // currencies.
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ZdAPI_FR_UserFR_SetRules(h, c.Rules);
        // The list case is left unsorted because a sort code could replace the order of the list,
        // which is what it checks.
        if (c.Rules != &list)
            ZdAPI_FR_UserFR_Sort(h, 1, 0);
        EXPECT_EQ(RowIds(h), c.Rows);
    }
    // The list view keeps following its users.
    ZdAPI_FR_UserFR_SetRules(h, &list);
    // Going online makes the view look at user 4 again; the row has to keep its place in the list.
    ZdAPI_PD_UpdateUserOnLineStatus(4, 1);
    Refresh();
    // The last case of the loop sorted by code 1, yet once the list rules are back the rows follow
    // the list.
    EXPECT_EQ(RowIds(h), (Ids{4, 2}));
}

TEST_F(ZdViewKinds, ReferenceViewsByIdAndPair)
{
    const TNotifyParams target = Target();
    const TDefaultConversionRateFRRules pair{30002, 30001};
    std::int32_t rates = ZdAPI_FR_DefaultConversionRateFR_Create(&target, &pair);
    ASSERT_EQ(ZdAPI_FR_COMMON_GetFRCount(rates), 1);
    EXPECT_EQ(V(static_cast<const ZdEConversionRateRecord*>(ZdAPI_FR_COMMON_GetFRData(rates, 0))->Rate), 2.0);

    const TIdFRRules euro{30002};
    std::int32_t currencies = ZdAPI_FR_CurrencyFR_Create(&target, &euro);
    EXPECT_EQ(RowIds(currencies), Ids{30002});
    // Nil rules remove the id filter, so both currencies show. Ascending ids would put 30001
    // first; code 1 goes by name instead.
    ZdAPI_FR_CurrencyFR_SetRules(currencies, nullptr);
    ZdAPI_FR_CurrencyFR_Sort(currencies, 1, 0);
    EXPECT_EQ(RowIds(currencies), (Ids{30002, 30001})) << "EUR before USD";
}

// 30000 -> 31024 and 30001 -> 30000 share a pair key; the view still shows
// each rate as its own row, also when one arrives after the view was made.
TEST_F(ZdViewKinds, RatesWhosePairKeysCoincideAreRowsOfTheirOwn)
{
    ZdIConversionRate first{30001, 30000, 1.25};
    // Replaces the rates the fixture stored, which is why the view starts with one row.
    ZdAPI_PD_FillConversionRates(&first, 1);
    const TNotifyParams target = Target();
    std::int32_t h = ZdAPI_FR_DefaultConversionRateFR_Create(&target, nullptr);
    Refresh();
    Forget();
    ASSERT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 1);

    // Must arrive as an addition. If the view told its rows apart by the shared key, this rate
    // would take the place of the first and the count would stay at 1.
    ZdAPI_PD_UpdateConversionRate(30000, 31024, 1.5);
    Refresh();
    ASSERT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 2);
    EXPECT_EQ(Notified(h), std::vector<std::int32_t>{2});
    // No sort was asked for, so the rates are compared as a set, whichever row comes first.
    std::set<double> shown;
    for (std::int32_t i = 0; i < 2; ++i) {
        shown.insert(V(static_cast<const ZdEConversionRateRecord*>(ZdAPI_FR_COMMON_GetFRData(h, i))->Rate));
    }
    EXPECT_EQ(shown, (std::set<double>{1.25, 1.5}));

    const TDefaultConversionRateFRRules pair{30000, 31024};
    ZdAPI_FR_DefaultConversionRateFR_SetRules(h, &pair);
    // Changes the pair the rules exclude. Its notice has the same key as the shown row, so the
    // view has to compare the pair itself.
    ZdAPI_PD_UpdateConversionRate(30001, 30000, 2.5);
    Refresh();
    ASSERT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 1);
    EXPECT_EQ(V(static_cast<const ZdEConversionRateRecord*>(ZdAPI_FR_COMMON_GetFRData(h, 0))->Rate), 1.5)
        << "the other pair's change does not stand in for this one";
}

TEST_F(ZdViewKinds, OrderHistoryLeavesOutTheITXRecordsUnlessAskedFor)
{
    // The second argument, 5, makes this an ITX record.
    ZdIOHRequest itx = HistoryRequest(2, 5);
    ZdAPI_PD_CreateOHRecord(&itx);
    const TNotifyParams target = Target();
    // Both ids are -1, so neither filters; the zero is IncludeITX, which is switched on further
    // down.
    TOHFRRules rules{-1, -1, 0, {}};
    std::int32_t h = ZdAPI_FR_OHFR_Create(&target, &rules);
    EXPECT_EQ(RowIds(h), Ids{-1}) << "the pending request of id 1 has the key -1";
    rules.IncludeITX = 1;
    ZdAPI_FR_OHFR_SetRules(h, &rules);
    ZdAPI_FR_OHFR_Sort(h, 1, 0);
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 2);
}

// The row limit is applied when the rows are rebuilt and not to later additions, so a view can
// grow past it until its rules are set again.
TEST_F(ZdViewKinds, OffsetOrdersWithARowLimitShowTheNewestAtEachRebuild)
{
    std::vector<ZdIOffsetOrder> orders;
    for (std::uint32_t id = 1; id <= 12; ++id)
        orders.push_back(OffsetOrder(id, 1, std::int64_t{1000} * id, 1));
    ZdAPI_PD_FillOffsetOrders(orders.data(), 12);
    TOffsetOrderFRRules rules = AllOffsetOrders();
    rules.RowLimit = 3;
    const TNotifyParams target = Target();
    std::int32_t h = ZdAPI_FR_OffsetOrderFR_Create(&target, &rules);
    // The sort only arranges the rows. That 10 to 12 are the ones shown was settled at creation,
    // where the newest were chosen before any sort code was given.
    ZdAPI_FR_OffsetOrderFR_Sort(h, 7, 1);
    EXPECT_EQ(RowIds(h), (Ids{12, 11, 10}));

    ZdIOffsetOrder newest = OffsetOrder(13, 1, 13000, 1);
    ZdAPI_PD_UpdateOffsetOrder(&newest);
    Refresh();
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 4) << "added one by one until the next rebuild";
    // The rebuild applies the limit again: of the orders 10 to 13 that were showing, 10 is
    // dropped.
    ZdAPI_FR_OffsetOrderFR_SetRules(h, &rules);
    EXPECT_EQ(RowIds(h), (Ids{13, 12, 11}));

    // The earliest time is inclusive to the millisecond.
    rules.RowLimit = -1;
    // The time of order 11, issued at 11000 ms. With the row limit off, only this bound decides:
    // 11, 12 and 13 stay, and 10 at 10000 ms is too early.
    rules.EarliestTime = 25569.0 + 11000.0 / 86400000.0;
    // Confirms that the day count rounds back to 11000 ms before the view is judged by it.
    ASSERT_EQ(MsOf(rules.EarliestTime), 11000);
    ZdAPI_FR_OffsetOrderFR_SetRules(h, &rules);
    EXPECT_EQ(RowIds(h), (Ids{13, 12, 11}));
}
