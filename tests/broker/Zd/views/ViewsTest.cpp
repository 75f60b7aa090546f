// The result-view manager and the refresh frame, through the exports: every
// kind's life cycle, handles, refresh delays, batches and rows that are gone.
#include <functional>
#include <set>

#include "tests/broker/Zd/ViewTestSupport.h"

using namespace zdtest;

namespace {

// Starts without the fill, so a test that needs records calls FillEverything itself. The tests on
// handles and delays work with nil rules and need none.
class ZdViews : public TZdViewTest {};

// Copies a rules structure into plain bytes, so that rules of different types fit in one table and
// can be passed as an untyped pointer. The copy is shallow: anything a field points to must live
// as long as the bytes are used.
template <class T>
std::vector<std::uint8_t> Bytes(const T& rules)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&rules);
    return std::vector<std::uint8_t>(p, p + sizeof rules);
}

// Holds what the common life-cycle test needs to drive one view kind without knowing its types.
struct TKindCase {
    const char* Name;
    // A std::function, unlike the two pointers below, because creating an instrument view takes a
    // third argument that a lambda has to supply.
    std::function<std::int32_t(const TNotifyParams*, const void*)> Create;
    std::int32_t (*SetRules)(std::int32_t, const void*);
    void (*Sort)(std::int32_t, std::uint8_t, std::uint8_t);
    std::vector<std::uint8_t> Rules; // empty: nil rules
    // False for counterparties and default conversion rates: sorting them posts nothing.
    bool SortNotifies;
    // Must raise the row count by exactly one under the case's rules; the test compares with rows
    // + 1.
    std::function<void()> AddOne; // a store change that adds one row
};

std::vector<TKindCase> KindCases()
{
    // Static, so the lambdas can use it without capturing it, and it outlives this function. Each
    // use increments it first, so a record never repeats the version of an earlier one from this
    // table.
    static std::int32_t version = 10;
    return {
        {"orders", ZdAPI_FR_ORDERFR_Create, ZdAPI_FR_ORDERFR_SetRules, ZdAPI_FR_ORDERFR_Sort, Bytes(AllOrders()), true,
         [] {
             ZdIOrder o = Order(2, 100, 10, 1, 2, ++version);
             ZdAPI_PD_UpdateOrder(&o);
         }},
        {"positions", ZdAPI_FR_PositionFR_Create, ZdAPI_FR_PositionFR_SetRules, ZdAPI_FR_PositionFR_Sort,
         Bytes(AllPositions()), true,
         [] {
             ZdIPositionRecord p = Position(2, 100, 1, 10, -300, 360, ++version);
             ZdAPI_PD_UpdatePosition(&p);
         }},
        {"tickets", ZdAPI_FR_TicketFR_Create, ZdAPI_FR_TicketFR_SetRules, ZdAPI_FR_TicketFR_Sort, Bytes(AllTickets()),
         true,
         [] {
             ZdITicketRecord t = Ticket(2, 100, 10, -7, 1.3, ++version);
             ZdAPI_PD_UpdateTicket(&t);
         }},
        {"positions and tickets", ZdAPI_FR_CompositePositionTicketFR_Create,
         ZdAPI_FR_CompositePositionTicketFR_SetRules, ZdAPI_FR_CompositePositionTicketFR_Sort,
         Bytes(AllPositionsAndTickets()), true,
         [] {
             // Either a position or a ticket would add a row here. Id 3 is new even if ticket 2
             // from the case before is still stored.
             ZdITicketRecord t = Ticket(3, 100, 10, 4, 1.1, ++version);
             ZdAPI_PD_UpdateTicket(&t);
         }},
        {"aggregate orders", ZdAPI_FR_AggregateOrderFR_Create, ZdAPI_FR_AggregateOrderFR_SetRules,
         ZdAPI_FR_AggregateOrderFR_Sort, Bytes(AllAggregateOrders()), true,
         [] {
             ZdIAggregateOrder a = AggregateOrder(2, 100, 1);
             ZdAPI_PD_UpdateAggregateOrder(&a);
         }},
        {"requests for quote", ZdAPI_FR_RaqFR_Create, ZdAPI_FR_RaqFR_SetRules, ZdAPI_FR_RaqFR_Sort,
         Bytes(TRaqFRRules{-1, {}}), true,
         [] {
             ZdIRaq r = RaqRecord(2, 100, 10);
             ZdAPI_PD_UpdateRaq(&r);
         }},
        {"fund-manager positions", ZdAPI_FR_FMPositionFR_Create, ZdAPI_FR_FMPositionFR_SetRules,
         ZdAPI_FR_FMPositionFR_Sort, Bytes(AllFMPositions()), true,
         [] {
             // Sends position 1 again along with the new one, so the view ends up with one more
             // row whether the fill replaces the manager's list or adds to it.
             ZdIFMPositionRecord fm[2] = {FMPosition(1, 10, 100), FMPosition(2, 10, -50)};
             ZdAPI_PD_FillFMPositions(fm, 2, u"manager");
         }},
        {"instruments", [](const TNotifyParams* n, const void* r) { return ZdAPI_FR_InstrumentFR_Create(n, r, 0); },
         ZdAPI_FR_InstrumentFR_SetRules, ZdAPI_FR_InstrumentFR_Sort, Bytes(AllInstruments()), true,
         [] {
             ZdIInstrument i = Instrument(12, "USD/JPY");
             ZdAPI_PD_UpdateInstrument(&i);
         }},
        {"users", ZdAPI_FR_UserFR_Create, ZdAPI_FR_UserFR_SetRules, ZdAPI_FR_UserFR_Sort, Bytes(AllUsers()), true,
         [] {
             ZdIUserAccountRecord u = UserAccount(3, 300, 3, 3, "carol");
             ZdAPI_PD_UpdateUser(&u, 1);
         }},
        {"currencies",
         ZdAPI_FR_CurrencyFR_Create,
         ZdAPI_FR_CurrencyFR_SetRules,
         ZdAPI_FR_CurrencyFR_Sort,
         {},
         true,
         [] {
             // The existing currencies are repeated for the same reason: the call is a fill, and
             // only 30003 is new.
             ZdICurrency c[3] = {Currency(30001, "USD"), Currency(30002, "EUR"), Currency(30003, "JPY")};
             ZdAPI_PD_FillCurrencies(c, 3);
         }},
        {"counterparties", ZdAPI_FR_CounterPartyFR_Create, ZdAPI_FR_CounterPartyFR_SetRules,
         ZdAPI_FR_CounterPartyFR_Sort, Bytes(TIdFRRules{-1}), false,
         [] {
             ZdICounterparty c[2] = {Counterparty(1, "Bank"), Counterparty(2, "Other bank")};
             ZdAPI_PD_FillCounterParties(c, 2);
         }},
        {"default conversion rates",
         ZdAPI_FR_DefaultConversionRateFR_Create,
         ZdAPI_FR_DefaultConversionRateFR_SetRules,
         ZdAPI_FR_DefaultConversionRateFR_Sort,
         {},
         false,
         [] { ZdAPI_PD_UpdateConversionRate(30003, 30001, 0.01); }},
        {"notional accounts",
         ZdAPI_FR_NAFR_Create,
         ZdAPI_FR_NAFR_SetRules,
         ZdAPI_FR_NAFR_Sort,
         {},
         true,
         [] {
             ZdINotionalAccount n = NotionalAccount(2, "Second");
             ZdAPI_PD_UpdateNotionalData(&n);
         }},
        {"groups",
         ZdAPI_FR_GroupFR_Create,
         ZdAPI_FR_GroupFR_SetRules,
         ZdAPI_FR_GroupFR_Sort,
         {},
         true,
         [] {
             ZdIGroup g[2] = {Group(1, "Group"), Group(2, "Other")};
             ZdAPI_PD_FillGroups(g, 2);
         }},
        {"order history", ZdAPI_FR_OHFR_Create, ZdAPI_FR_OHFR_SetRules, ZdAPI_FR_OHFR_Sort,
         Bytes(TOHFRRules{-1, -1, 1, {}}), true,
         [] {
             ZdIOHRequest h = HistoryRequest(2);
             ZdAPI_PD_CreateOHRecord(&h);
         }},
        {"offset orders", ZdAPI_FR_OffsetOrderFR_Create, ZdAPI_FR_OffsetOrderFR_SetRules, ZdAPI_FR_OffsetOrderFR_Sort,
         Bytes(AllOffsetOrders()), true,
         [] {
             ZdIOffsetOrder o = OffsetOrder(2, 1, 2000, ++version);
             ZdAPI_PD_UpdateOffsetOrder(&o);
         }},
        {"offset positions",
         ZdAPI_FR_OffsetPositionFR_Create,
         ZdAPI_FR_OffsetPositionFR_SetRules,
         ZdAPI_FR_OffsetPositionFR_Sort,
         {},
         true,
         [] {
             ZdIOffsetPosition p = OffsetPosition(2, 10, 100, -200, 240, ++version);
             ZdAPI_PD_UpdateOffsetPosition(&p);
         }},
        {"offset instruments",
         ZdAPI_FR_OffsetInstrumentFR_Create,
         ZdAPI_FR_OffsetInstrumentFR_SetRules,
         ZdAPI_FR_OffsetInstrumentFR_Sort,
         {},
         true,
         [] {
             // The added row comes from an offset position: sending one for instrument 11, where
             // the fixture's is for 10, brings a second instrument into the view.
             ZdIOffsetPosition p = OffsetPosition(1, 11, 100, 300, 390, ++version);
             ZdAPI_PD_UpdateOffsetPosition(&p);
         }},
    };
}

// An empty vector stands for nil rules. The test is explicit because data() of an empty vector
// need not be null. The pointer leads into the case, which must outlive the call.
const void* RulesOf(const TKindCase& c) { return c.Rules.empty() ? nullptr : c.Rules.data(); }

} // namespace

// Takes each kind through the same steps. Notifications are read after each refresh and carry the
// row count, so a list with one value means one notification with that many rows.
TEST_F(ZdViews, EveryKindIsCreatedRuledSortedRefreshedAndDestroyedThroughTheExports)
{
    FillEverything();
    const TNotifyParams target = Target();
    std::vector<TKindCase> cases = KindCases();
    // Catches a kind dropped from the table, which the loop alone would pass over in silence.
    ASSERT_EQ(cases.size(), 18u);
    for (const TKindCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::int32_t h = c.Create(&target, RulesOf(c));
        ASSERT_GT(h, 0);
        Refresh();
        // The starting count is measured and not fixed, since it differs with the kind and the
        // fixture. The checks below are relative to it.
        const std::int32_t rows = ZdAPI_FR_COMMON_GetFRCount(h);
        EXPECT_GE(rows, 1);
        EXPECT_EQ(Notified(h), std::vector<std::int32_t>{rows}) << "creation fills the rows and notifies once";
        EXPECT_NE(ZdAPI_FR_COMMON_GetFRData(h, 0), nullptr);
        // Valid indices run from 0 to rows - 1; the index just outside either end has to give nil.
        EXPECT_EQ(ZdAPI_FR_COMMON_GetFRData(h, -1), nullptr);
        EXPECT_EQ(ZdAPI_FR_COMMON_GetFRData(h, rows), nullptr);

        EXPECT_EQ(c.SetRules(h, RulesOf(c)), 1);
        Refresh();
        EXPECT_EQ(Notified(h), std::vector<std::int32_t>{rows}) << "new rules rebuild and notify";

        // Two sorts before one refresh: a kind that notifies is expected to post once for both.
        c.Sort(h, 0, 0);
        c.Sort(h, 1, 1);
        Refresh();
        EXPECT_EQ(Notified(h), c.SortNotifies ? std::vector<std::int32_t>{rows} : std::vector<std::int32_t>{});

        // The change does not reach the rows at once. The notice starts the timer, and the added
        // row is counted only after the refresh.
        c.AddOne();
        EXPECT_TRUE(View(h)->TimerRunning()) << "the store's notice started the refresh timer";
        Refresh();
        EXPECT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), rows + 1);
        EXPECT_EQ(Notified(h), std::vector<std::int32_t>{rows + 1});

        // The final notification, with the row count 0, still arrives under the old handle after
        // the view is gone.
        ZdAPI_FR_COMMON_DestroyFR(h);
        Refresh();
        EXPECT_EQ(Notified(h), std::vector<std::int32_t>{0}) << "a destroyed view says it has no rows";
        // A handle that is no longer in use is answered and not treated as an error: 0 rows, delay
        // -1, nil data, and 0 from the calls that set something.
        EXPECT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 0);
        EXPECT_EQ(ZdAPI_FR_COMMON_GetFRDataRefreshDelay(h), -1);
        EXPECT_EQ(ZdAPI_FR_COMMON_GetFRData(h, 0), nullptr);
        EXPECT_EQ(ZdAPI_FR_COMMON_SetFRDataRefreshDelay(h, 50), 0);
        EXPECT_EQ(c.SetRules(h, RulesOf(c)), 0);
        // Puts the store's records back after this kind's change, ready for the next one.
        FillEverything();
    }
}

TEST_F(ZdViews, HandlesAreSmallNonZeroValuesReusedAfterDestroyAndBoundToTheirKind)
{
    const TNotifyParams target = Target();
    std::int32_t a = ZdAPI_FR_ORDERFR_Create(&target, nullptr);
    std::int32_t b = ZdAPI_FR_PositionFR_Create(&target, nullptr);
    std::int32_t c = ZdAPI_FR_TicketFR_Create(&target, nullptr);
    // Besides being distinct, a handle must differ from 0 and from -1, the value Create returns
    // when it fails.
    for (std::int32_t h : {a, b, c}) {
        EXPECT_NE(h, 0);
        EXPECT_NE(h, -1);
    }
    EXPECT_EQ(std::set<std::int32_t>({a, b, c}).size(), 3u);

    // The handle is valid, but the call also checks the kind of the view and answers 0 on a
    // mismatch.
    EXPECT_EQ(ZdAPI_FR_PositionFR_SetRules(a, nullptr), 0) << "an order view is no position view";
    EXPECT_EQ(ZdAPI_FR_ORDERFR_SetRules(a, nullptr), 1);

    ZdAPI_FR_COMMON_DestroyFR(b);
    ZdAPI_FR_COMMON_DestroyFR(b); // harmless
    // A caller that keeps a destroyed handle may therefore reach another view, here one of a
    // different kind.
    EXPECT_EQ(ZdAPI_FR_RaqFR_Create(&target, nullptr), b) << "the freed handle goes to the next view";
    // Nil rules are accepted, but without a notification target no view is made.
    EXPECT_EQ(ZdAPI_FR_ORDERFR_Create(nullptr, nullptr), -1);
}

TEST_F(ZdViews, RefreshDelaysOfTheManagerAndOfEachView)
{
    const TNotifyParams target = Target();
    std::int32_t a = ZdAPI_FR_ORDERFR_Create(&target, nullptr);
    std::int32_t b = ZdAPI_FR_PositionFR_Create(&target, nullptr);
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRDataRefreshDelay(a), 5);

    EXPECT_EQ(ZdAPI_FR_COMMON_SetFRDataRefreshDelay(a, 77), 1);
    // Only view a is changed; view c, created afterwards, still gets 5.
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRDataRefreshDelay(a), 77);
    std::int32_t c = ZdAPI_FR_TicketFR_Create(&target, nullptr);
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRDataRefreshDelay(c), 5) << "new views start with the manager's default";

    // The manager's setter covers existing views too, overwriting the 77 given to a. The requested
    // 1 is raised to the smallest delay, 5.
    ZdAPI_FR_COMMON_SetDataRefreshDelay(1);
    for (std::int32_t h : {a, b, c})
        EXPECT_EQ(ZdAPI_FR_COMMON_GetFRDataRefreshDelay(h), 5);
    ZdAPI_FR_COMMON_SetDataRefreshDelay(250);
    for (std::int32_t h : {a, b, c})
        EXPECT_EQ(ZdAPI_FR_COMMON_GetFRDataRefreshDelay(h), 250);
    // The new value is also the default for views created later.
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRDataRefreshDelay(ZdAPI_FR_RaqFR_Create(&target, nullptr)), 250);
}

TEST_F(ZdViews, ABurstOfUpdatesGivesOneBatchAndOneNotification)
{
    FillEverything();
    std::vector<ZdIOrder> orders;
    // Ids start at 1, so the fixture's order is among these and the view holds 1000 rows, not
    // 1001.
    for (std::uint32_t id = 1; id <= 1000; ++id)
        orders.push_back(Order(id, 100, 10, 1, 2, 1));
    ZdAPI_PD_FillOrders(orders.data(), 1000);
    std::vector<ZdIPositionRecord> positions;
    for (std::int32_t id = 1; id <= 1000; ++id)
        positions.push_back(Position(id, 100, 1, 10, 10.0 * id, 12.0 * id, 1));
    ZdAPI_PD_FillPositions(positions.data(), 1000);

    const TNotifyParams target = Target();
    const TOrderFRRules orderRules = AllOrders();
    const TPositionFRRules positionRules = AllPositions();
    std::int32_t orderView = ZdAPI_FR_ORDERFR_Create(&target, &orderRules);
    std::int32_t positionView = ZdAPI_FR_PositionFR_Create(&target, &positionRules);
    Refresh();
    Forget();
    // Both views get a longer delay than the default 5 before the burst, and the single refresh
    // after it has to cover them both.
    for (std::int32_t h : {orderView, positionView})
        ZdAPI_FR_COMMON_SetFRDataRefreshDelay(h, 40);

    // Orders: every status change re-tests; the 1000 new versions move 500 orders out of the rules.
    for (std::uint32_t id = 1; id <= 1000; ++id) {
        // Even ids keep status 2 and stay in the view. Odd ids get status 3 and drop out, which
        // leaves 500 rows.
        ZdIOrder o = Order(id, 100, 10, 1, id % 2 == 0 ? 2 : 3, 2);
        ZdAPI_PD_UpdateOrder(&o);
    }
    // Positions: in-place changes only, which notify without touching a row.
    for (std::int32_t id = 1; id <= 1000; ++id) {
        // Same ids with doubled amounts, so no row comes or goes and the notification carries the
        // unchanged 1000.
        ZdIPositionRecord p = Position(id, 100, 1, 10, 20.0 * id, 24.0 * id, 2);
        ZdAPI_PD_UpdatePosition(&p);
    }
    Refresh();
    EXPECT_EQ(Notified(orderView), std::vector<std::int32_t>{500});
    EXPECT_EQ(Notified(positionView), std::vector<std::int32_t>{1000});
}

// A view collects the notices that arrive before its timer and then treats them as one batch: a
// reload outranks the rest, changes in place alone leave the rows as they are, and any other mix
// is applied notice by notice.
TEST_F(ZdViews, BatchesAreClassifiedByTheirChangeKinds)
{
    FillEverything();
    const TNotifyParams target = Target();
    const TPositionFRRules rules = AllPositions();
    std::int32_t h = ZdAPI_FR_PositionFR_Create(&target, &rules);
    // Position 2 is stored unseen by the view: only the notices below reach it.
    Store().SuspendNotifications();
    ZdIPositionRecord second = Position(2, 100, 1, 10, 5, 6, 1);
    ZdAPI_PD_UpdatePosition(&second);
    Store().ResumeNotifications();
    Refresh();
    Forget();
    // Shows that resuming does not replay what was held back; otherwise position 2 would already
    // be a row.
    ASSERT_EQ(RowIds(h), std::vector<std::int32_t>{1});

    struct TCase {
        const char* Name;
        std::vector<std::pair<std::int32_t, std::int32_t>> Notices; // (id, kind)
        std::vector<std::int32_t> Rows;                             // after the batch
        std::vector<std::int32_t> Notified;
    };
    // The cases share one view, so each starts from the rows the one before left, and their order
    // matters. In the third, both deletions are overruled because the reload reads the store,
    // where 1 and 2 still exist. In the fourth, 77 is no row and 78 is not in the store. In the
    // last, row 1 goes although its record is still stored: the notice decides.
    const TCase cases[] = {
        {"only in-place changes touch no row", {{2, ckChanged}, {1, ckChanged}}, {1}, {1}},
        {"an addition among them applies each", {{2, ckChanged}, {2, ckAdded}}, {1, 2}, {2}},
        {"a reload rebuilds whatever else", {{1, ckDeleted}, {2, ckDeleted}, {0, ckReloaded}}, {1, 2}, {2}},
        {"changes that change no row post nothing", {{77, ckDeleted}, {78, ckAdded}}, {1, 2}, {}},
        {"a removal", {{1, ckDeleted}}, {2}, {1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (auto [id, kind] : c.Notices) {
            // Delivers a notice as the store would, with the id and the kind as the two message
            // parameters. SendMessage returns only once it has been handled, so the notices arrive
            // in the listed order before the refresh.
            winmsg::SendMessage(View(h)->Window(), 801, static_cast<winmsg::WPARAM>(id), kind);
        }
        EXPECT_TRUE(View(h)->TimerRunning());
        Refresh();
        EXPECT_EQ(RowIds(h), c.Rows);
        EXPECT_EQ(Notified(h), c.Notified);
    }
    // Timer messages of other timers are not the refresh.
    winmsg::SendMessage(View(h)->Window(), 801, 1, ckAdded);
    // A timer with another id is ignored, so the notice just sent stays pending and the view's own
    // timer keeps running.
    EXPECT_EQ(winmsg::SendMessage(View(h)->Window(), winmsg::WM_TIMER, 1234, 0), 0);
    EXPECT_TRUE(View(h)->TimerRunning());
}

TEST_F(ZdViews, AByteKeyedViewNotifiesAfterEveryBatch)
{
    FillEverything();
    const TNotifyParams target = Target();
    std::int32_t h = ZdAPI_FR_OffsetPositionFR_Create(&target, nullptr);
    Refresh();
    EXPECT_EQ(Notified(h), std::vector<std::int32_t>{1}) << "nil rules show every offset position";
    // Changes the fixture's record without adding or removing a row, yet a notification with the
    // same count 1 is expected.
    ZdIOffsetPosition changed = OffsetPosition(1, 10, 100, 700, 800, 2);
    ZdAPI_PD_UpdateOffsetPosition(&changed); // in place: kind 12
    Refresh();
    EXPECT_EQ(Notified(h), std::vector<std::int32_t>{1});
    const auto* row = static_cast<const ZdEOffsetPositionRecord*>(ZdAPI_FR_COMMON_GetFRData(h, 0));
    ASSERT_NE(row, nullptr);
    // The row shows the new amount without having been rebuilt from the rules.
    EXPECT_EQ(V(row->Amount), 700);
}

// Between a change in the store and the refresh, a view still counts its old rows. Each read
// checks the record behind the row and gives nil if it is gone or no longer passes, which RowIds
// shows as -1.
TEST_F(ZdViews, RowsOfRecordsThatAreGoneReadAsNilUntilTheRefresh)
{
    FillEverything();
    const TNotifyParams target = Target();
    TOrderFRRules buys = AllOrders();
    // Keeps out orders that are not buys, so turning order 2 into a sell below makes it fail the
    // rules while it stays in the store.
    buys.IncludeOthers = 0;
    const TAggregateOrderFRRules aggregates = AllAggregateOrders();
    ZdIOrder second = Order(2, 100, 10, 1, 2, 1);
    ZdAPI_PD_UpdateOrder(&second);
    std::int32_t orderView = ZdAPI_FR_ORDERFR_Create(&target, &buys);
    std::int32_t aggregateView = ZdAPI_FR_AggregateOrderFR_Create(&target, &aggregates);
    ZdAPI_FR_ORDERFR_Sort(orderView, 3, 0);
    ASSERT_EQ(RowIds(orderView), (std::vector<std::int32_t>{1, 2}));

    ZdIOrder filled = Order(1, 100, 10, 1, 3, 2); // leaves the store
    ZdAPI_PD_UpdateOrder(&filled);
    ZdIOrder sold = Order(2, 100, 10, 1, 2, 2, 2); // no longer passes the rules
    ZdAPI_PD_UpdateOrder(&sold);
    ASSERT_EQ(ZdAPI_PD_GetOrder(1), nullptr);
    // Two rows are still counted, and both read as nil for different reasons: order 1 has left the
    // store, order 2 is there but is now a sell.
    EXPECT_EQ(RowIds(orderView), (std::vector<std::int32_t>{-1, -1}));

    // A fill that empties its storage first: the rows point into freed pages.
    ZdIAggregateOrder refill = AggregateOrder(5, 100, 2);
    ZdAPI_PD_FillAggregateOrders(&refill, 1);
    EXPECT_EQ(RowIds(aggregateView), std::vector<std::int32_t>{-1});
    // Sorting would normally compare the records. With the old one freed, the row has to be
    // recognised as stale before any field is read.
    ZdAPI_FR_AggregateOrderFR_Sort(aggregateView, 2, 0); // reads no freed record
    EXPECT_EQ(RowIds(aggregateView), std::vector<std::int32_t>{-1});
    std::uint8_t summary[40];
    std::memset(summary, 0xAB, sizeof summary);
    ZdAPI_FR_OrderFR_GetSummaryInfo(orderView, summary);

    Refresh();
    // The refresh rebuilds the aggregate rows from the refilled store, where 5 is the only record,
    // and removes both stale order rows.
    EXPECT_EQ(RowIds(aggregateView), std::vector<std::int32_t>{5});
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRCount(orderView), 0);
}

TEST_F(ZdViews, ClearingTheStoreEmptiesEveryViewAndTheReloadRefillsIt)
{
    FillEverything();
    const TNotifyParams target = Target();
    const TOrderFRRules rules = AllOrders();
    std::int32_t h = ZdAPI_FR_ORDERFR_Create(&target, &rules);
    Refresh();
    Forget();
    ZdAPI_PD_ClearAllData(0);
    // Checked before any refresh: clearing empties the view at once and does not wait for the
    // timer.
    EXPECT_EQ(ZdAPI_FR_COMMON_GetFRCount(h), 0);
    Refresh();
    EXPECT_EQ(Notified(h), (std::vector<std::int32_t>{0, 0})) << "emptied, then rebuilt from the empty store";
    ZdIOrder o = Order(9, 100, 10, 1, 2, 1);
    // The view is still registered after the clear, so new orders reach it without new rules.
    ZdAPI_PD_FillOrders(&o, 1);
    Refresh();
    EXPECT_EQ(RowIds(h), std::vector<std::int32_t>{9});
}

TEST_F(ZdViews, ANotificationThatCannotBeDeliveredIsLogged)
{
    // A handle that belongs to no window, so posting to it fails.
    TNotifyParams nowhere{0x7FFFFFF0, 0, kViewMessage};
    std::int32_t h = ZdAPI_FR_ORDERFR_Create(&nowhere, nullptr);
    // The view is created all the same: a failed notification is logged and does not make Create
    // fail.
    EXPECT_GT(h, 0);
    EXPECT_TRUE(Logged("Zd message: NotifyError! TCustomFR(TOrderFR).DoNotify failed: Invalid window handle."));
    ZdAPI_FR_COMMON_DestroyFR(h);
    // The comparison adds 1 for each matching line. Creation fails to notify once, and destruction
    // fails again with its final notification.
    std::size_t failures = 0;
    for (const auto& line : LogLines())
        failures += line.find("NotifyError!") != std::string::npos;
    EXPECT_EQ(failures, 2u) << "one line per failed notification";
}

TEST_F(ZdViews, TheDumpListsEveryViewWithItsRowStatistics)
{
    FillEverything();
    const TNotifyParams target = Target();
    const TOrderFRRules rules = AllOrders();
    ZdAPI_FR_ORDERFR_Create(&target, &rules);
    ZdAPI_FR_OffsetPositionFR_Create(&target, nullptr);
    // Removes lines logged earlier, so what is found below comes from the dump.
    LogLines().clear();
    ZdAPI_WriteDumpToLog();
    // The lines are joined before searching, so a match does not depend on how the dump is split
    // into log entries.
    std::string dump;
    for (const auto& line : LogLines())
        dump += line;
    // The figures belong to one order row: an entry takes 16 bytes, so 1 in use gives 16, and the
    // 20 allocated give 320.
    for (const char* part : {"FR of type frkOrder count: 1", "FR of type frkOffsetPosition count: 1",
                             "    TOrderFR DumpInfo:\r\n        Unique                 : True\r\n"
                             "        Reference record size  : 16\r\n        Reference allocated lnt: 20\r\n"
                             "        Reference used lnt     : 1\r\n        MemoryAllocated        : 320\r\n"
                             "        MemoryUsage            : 16",
                             "    TOffsetPositionFR DumpInfo:"}) {
        EXPECT_NE(dump.find(part), std::string::npos) << part;
    }
}
