// The items built on execution-report items: the all-orders list (one entry
// per order across aggregations, removals in runs, status from the sources,
// a fresh index after a reopen) and the order rows joined with accounts and
// brokers (linking, relinking, errors of the three sources), over scripted feeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/kvhub2/support/OmsFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;
using R = TOrderViewData;

class AllOrdersItemTest : public ::testing::Test, public TOmsFixture {
protected:
    TInterfacedAllOrderExecReportDataItem* AllOrders()
    {
        return Subscribe<TInterfacedAllOrderExecReportDataItem>(ExecReportDefinition("", baatAll), false);
    }
    // Every merged order is indexed once, at its position.
    static void ExpectIndexAgrees(const TInterfacedAllOrderExecReportDataItem& all)
    {
        // Equal sizes, together with the checks below that each link points to the order of its
        // own key, leave no order unindexed and no position used twice. The ASSERT macros return
        // only from this helper, which is why it is void; the calling test carries on.
        ASSERT_EQ(all.GetOrders().size(), all.OrderIndex().size());
        for (const auto& [key, link] : all.OrderIndex()) {
            ASSERT_GE(link.Index, 0);
            ASSERT_LT(link.Index, static_cast<int>(all.GetOrders().size()));
            // Compares pointers: the link must lead to the very object in the list, not to an
            // equal one.
            EXPECT_EQ(all.GetOrders()[link.Index], link.Order);
            EXPECT_EQ(RowText(*link.Order->Order, R::fOmsOrderId), key);
        }
    }
    static std::vector<std::string> Ids(const TInterfacedAllOrderExecReportDataItem& all)
    {
        std::vector<std::string> out;
        for (const auto* o : all.GetOrders())
            out.push_back(RowText(*o->Order, R::fOmsOrderId));
        return out;
    }
};

TEST_F(AllOrdersItemTest, WithoutAggregationsTheListIsEmptyAndSynchronised)
{
    // An answer without aggregations is still an answer, so the list is complete at once instead
    // of waiting for sources.
    AnswerAggregations({});
    auto* all = AllOrders();
    EXPECT_EQ(all->Status(), S::Synchronised);
    EXPECT_TRUE(all->Sources().empty());
    EXPECT_TRUE(all->GetOrders().empty());
    EXPECT_EQ(all->GetAggregationType(), baatAll);
    EXPECT_EQ(all->GetAggregationId(), "");
}

TEST_F(AllOrdersItemTest, AnOrderOfTwoAggregationsIsListedOnceUnderTheFirstSource)
{
    auto* all = AllOrders();
    EXPECT_EQ(all->Status(), S::Offline); // waits for the aggregations
    AnswerAggregations({{baatAdviser, "7", "Smith"}, {baatGroup, "G", "Group"}});
    // The sources stand in the order of the answer, which the tests rely on when they pick one by
    // position.
    ASSERT_EQ(all->Sources().size(), 2u);
    auto* adviser = all->Sources()[0];
    auto* group = all->Sources()[1];
    EXPECT_EQ(adviser->GetAggregationId(), "7");
    EXPECT_EQ(group->GetAggregationType(), baatGroup);
    TOrderEvents ev;
    ev.Attach(*all);
    SendRow(*adviser, dmtOrderExecReport, OrderRowOf("O1"));
    SendRow(*group, dmtOrderExecReport, OrderRowOf("O1"));
    SendRow(*group, dmtOrderExecReport, OrderRowOf("O2"));
    // The numbers are the kind of change, the position and the count; kind 1 is an insert. Three
    // rows give two inserts, because O1 from the group is already listed under the adviser.
    EXPECT_EQ(ev.Take(), (TLines{"list 1 0 1", "list 1 1 1"}));
    // The group's updates of O1 are not the merged order's.
    SendRow(*group, dmtOrderExecReport, OrderRowOf("O1", "A1", 2));
    SendRow(*group, dmtOrderExecReport, RequestRowOf("Q1", "O1"));
    EXPECT_TRUE(ev.Take().empty());
    // The same kind of request row as the group's Q1, but from the source that owns O1. It is
    // announced as a request insert inside one before and after pair.
    SendRow(*adviser, dmtOrderExecReport, RequestRowOf("Q2", "O1"));
    EXPECT_EQ(ev.Take(), (TLines{"before 0", "requests 0 1 0 1", "after 0"}));
    // The merged list holds the adviser's own order object, not a copy, so the source's updates
    // show in it directly.
    EXPECT_EQ(all->GetOrders()[0], adviser->GetOrders()[0]);
    // The owner clears: O1 leaves and is not taken over from the group.
    adviser->ClearData(NowDateTime());
    // The group still has O1, but only O2 is left. It moves from position 1 to 0, and its link has
    // to follow.
    EXPECT_EQ(Ids(*all), (TLines{"O2"}));
    ExpectIndexAgrees(*all);
    EXPECT_EQ(all->TryGetLink("O2")->Index, 0);
}

TEST_F(AllOrdersItemTest, ASourceClearRemovesItsOrdersInRunsFromTheTop)
{
    AnswerAggregations({{baatAdviser, "7", "Smith"}, {baatGroup, "G", "Group"}});
    auto* all = AllOrders();
    auto* a = all->Sources()[0];
    auto* b = all->Sources()[1];
    // The merged positions 0 to 6 belong to a a b a b a a, so the orders of source a form three
    // runs divided by those of b.
    for (const auto& [source, id] : std::vector<std::pair<TDataItem*, std::string>>{
             {a, "1"}, {a, "2"}, {b, "3"}, {a, "4"}, {b, "5"}, {a, "6"}, {a, "7"}})
        SendRow(*source, dmtOrderExecReport, OrderRowOf(id));
    TOrderEvents ev;
    ev.Attach(*all);
    a->ClearData(NowDateTime());
    // Kinds 2 and 3 come before and after a delete. The runs go from the top: positions 5 and 6,
    // then 3, then 0 and 1. Removing the higher ones first keeps the lower positions valid; from
    // the bottom each run would shift the next.
    EXPECT_EQ(ev.Take(), (TLines{"list 2 5 2", "list 3 5 2", "list 2 3 1", "list 3 3 1", "list 2 0 2", "list 3 0 2"}));
    EXPECT_EQ(Ids(*all), (TLines{"3", "5"}));
    ExpectIndexAgrees(*all);
    // The last source holding everything clears in one step.
    b->ClearData(NowDateTime());
    // Everything left belongs to b, so kinds 4 and 5, a clear of the whole list, replace the
    // deletes by run.
    EXPECT_EQ(ev.Take(), (TLines{"list 4 0 2", "list 5 0 2"}));
    EXPECT_TRUE(all->OrderIndex().empty());
}

TEST_F(AllOrdersItemTest, TheInitialFillIsOneBracketWithoutListEvents)
{
    auto* aggregations = AnswerAggregations({{baatAdviser, "7", "Smith"}});
    // A source that already holds orders before the all-orders item opens.
    auto* source = ExecReport("7", baatAdviser);
    SendRow(*source, dmtOrderExecReport, OrderRowOf("O1"));
    SendRow(*source, dmtOrderExecReport, OrderRowOf("O2"));
    // Subscribed straight at the manager and checked with no message in between, so the sources
    // and their orders must be in place when the call returns.
    auto* all = dynamic_cast<TInterfacedAllOrderExecReportDataItem*>(
        Mgr.SubscribeDataItem(ExecReportDefinition("", baatAll), false));
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->Sources().size(), 1u); // opened and started on subscription
    // The subscription of the aggregation's report gives back the item that already exists, along
    // with the two orders it holds.
    EXPECT_EQ(all->Sources()[0], source);
    EXPECT_EQ(Ids(*all), (TLines{"O1", "O2"}));
    (void)aggregations;
}

TEST_F(AllOrdersItemTest, TheStatusIsTheLowestOfTheSourcesAndAnErrorIsTakenFromTheFirst)
{
    AnswerAggregations({{baatAdviser, "1", "a"}, {baatAdviser, "2", "b"}, {baatAdviser, "3", "c"}});
    auto* all = AllOrders();
    const auto& s = all->Sources();
    EXPECT_EQ(all->Status(), S::Offline);
    // View status 3 makes a source Synchronised and 2 NotSynchronised. The third source has sent
    // nothing yet and holds the whole item at Offline.
    SendViewStatus(*s[0], 3);
    SendViewStatus(*s[1], 2);
    EXPECT_EQ(all->Status(), S::Offline);
    // The sources now stand at 3, 2 and 3, and the lowest of them decides: NotSynchronised.
    SendViewStatus(*s[2], 3);
    EXPECT_EQ(all->Status(), S::NotSynchronised);
    SendViewStatus(*s[1], 3);
    EXPECT_EQ(all->Status(), S::Synchronised);
    // Only the middle source fails, yet the whole item goes into Error and takes over that
    // source's text unchanged.
    auto failed = std::make_unique<TDataMessage_WendrixViewStatus>(NowDateTime());
    failed->SetErrorCode(ErrorCodeWendrix, "view lost", false);
    Send(*s[1], std::move(failed));
    EXPECT_EQ(all->Status(), S::Error);
    EXPECT_EQ(all->ErrorText(), "view lost");
    SendViewStatus(*s[0], 0); // an Inactive source wins over an Error
    EXPECT_EQ(all->Status(), S::Inactive);
}

TEST_F(AllOrdersItemTest, AnItemOpenedAgainRebuildsEveryOrder)
{
    AnswerAggregations({{baatAdviser, "7", "Smith"}});
    auto* keep = ExecReport("7", baatAdviser); // keeps the source and its orders alive
    auto* all = AllOrders();
    SendRow(*keep, dmtOrderExecReport, OrderRowOf("O1"));
    ASSERT_EQ(Ids(*all), (TLines{"O1"}));
    all->Hooks.OnDeactivated = {}; // the manager keeps the object
    // The list and the index have to be emptied together: an entry left in the index would stand
    // for an order that is no longer listed.
    all->Deactivate();
    EXPECT_TRUE(all->GetOrders().empty());
    EXPECT_TRUE(all->OrderIndex().empty());
    // No row is sent again. O1 comes back from the source that keep holds open.
    all->Activate();
    EXPECT_EQ(Ids(*all), (TLines{"O1"}));
    ExpectIndexAgrees(*all);
}

// ---- order rows with accounts and brokers ----

class OrderRowsItemTest : public AllOrdersItemTest {
protected:
    TOrderExecReportSubbedObagasDataItem* Rows(const std::string& id = "7", std::uint8_t type = baatAdviser)
    {
        auto d = std::make_unique<TDataDefinition_OrderExecReportSubbedObagas>();
        d->AggregationId = id;
        d->AggregationType = type;
        return Subscribe<TOrderExecReportSubbedObagasDataItem>(std::move(d), false);
    }
    // Gives the execution-report item that feeds these rows, so a test sends its rows there. Null
    // if the source is of another type.
    TInterfacedOrderExecReportDataItem* SourceOf(TOrderExecReportSubbedObagasDataItem& rows)
    {
        return dynamic_cast<TInterfacedOrderExecReportDataItem*>(rows.Source());
    }
    TBrokersDataItem* AnswerBrokers()
    {
        auto* b = Subscribe<TBrokersDataItem>(std::make_unique<TDataDefinition_Brokers>(), false);
        // The key 5 is what the account strings end with: A1:One:5 leads to the broker Five, while
        // A2:Two: names none.
        Send(*b, Brokers({{5, "Five"}}), Raw);
        return b;
    }
    // Writes the events of all six handlers into one log, so that their order across kinds can be
    // checked. In the list and sub lines kind 1 is an insert, 2 and 3 surround a delete, and 4 and
    // 5 surround a clear.
    struct TRowEvents {
        std::vector<std::string> Log;
        void List(TSubbedObagasDataItem*, std::uint8_t t, int i, int n)
        {
            Log.push_back("list " + std::to_string(t) + " " + std::to_string(i) + " " + std::to_string(n));
        }
        void Before(TSubbedObagasDataItem*, int i) { Log.push_back("before " + std::to_string(i)); }
        void After(TSubbedObagasDataItem*, int i) { Log.push_back("after " + std::to_string(i)); }
        void Sub(TSubbedObagasDataItem*, int i, std::uint8_t t, int j, int n)
        {
            Log.push_back("sub " + std::to_string(i) + " " + std::to_string(t) + " " + std::to_string(j) + " " +
                          std::to_string(n));
        }
        void BeforeSub(TSubbedObagasDataItem*, int i, int j)
        {
            Log.push_back("beforeSub " + std::to_string(i) + " " + std::to_string(j));
        }
        void AfterSub(TSubbedObagasDataItem*, int i, int j)
        {
            Log.push_back("afterSub " + std::to_string(i) + " " + std::to_string(j));
        }
        void Attach(TSubbedObagasDataItem& item)
        {
            item.SubscribeListChangeEvent(MethodDelegate<&TRowEvents::List>(this));
            item.SubscribeBeforeRecChangeEvent(MethodDelegate<&TRowEvents::Before>(this));
            item.SubscribeAfterRecChangeEvent(MethodDelegate<&TRowEvents::After>(this));
            item.SubscribeSubListChangeEvent(MethodDelegate<&TRowEvents::Sub>(this));
            item.SubscribeBeforeSubRecChangeEvent(MethodDelegate<&TRowEvents::BeforeSub>(this));
            item.SubscribeAfterSubRecChangeEvent(MethodDelegate<&TRowEvents::AfterSub>(this));
        }
        // Empties the log as it returns it, so the next check sees only what came later.
        std::vector<std::string> Take() { return std::exchange(Log, {}); }
    };
};

TEST_F(OrderRowsItemTest, RowsAreLinkedAtOnceWhenAccountsAndBrokersAreReady)
{
    // Accounts and brokers answer before the rows are opened, so nothing has to be relinked
    // afterwards.
    Send(*AllAccounts(), Accounts({"A1:One:5", "A2:Two:"}), Raw);
    AnswerBrokers();
    auto* rows = Rows();
    auto* source = SourceOf(*rows);
    SendViewStatus(*source, 3);
    EXPECT_EQ(rows->Status(), S::Synchronised);
    TRowEvents ev;
    ev.Attach(*rows);
    SendRow(*source, dmtOrderExecReport, OrderRowOf("O1", "A1"));
    SendRow(*source, dmtOrderExecReport, RequestRowOf("Q1", "O1", 18, "A1"));
    SendRow(*source, dmtOrderExecReport, OrderRowOf("O2", "A2"));
    // Q1 becomes a sub row of O1, announced inside a before and after pair of row 0. There is no
    // further pair for the linking, as the rows are linked by the time they are announced.
    EXPECT_EQ(ev.Take(), (TLines{"list 1 0 1", "before 0", "sub 0 1 0 1", "after 0", "list 1 1 1"}));
    ASSERT_EQ(rows->Count(), 2);
    const auto& r0 = rows->Items(0);
    ASSERT_NE(r0.Account, nullptr);
    EXPECT_EQ(r0.Account->AccountId(), "A1");
    ASSERT_NE(r0.Broker, nullptr);
    EXPECT_EQ(r0.Broker->Name, "Five");
    // The request row is linked to the same account object as its order.
    EXPECT_EQ(r0.SubRows[0]->Account, r0.Account);
    EXPECT_EQ(rows->Items(1).Broker, nullptr); // an account without a broker
    // An order that moves to an account without broker keeps its former broker.
    SendRow(*source, dmtOrderExecReport, OrderRowOf("O1", "A2"));
    EXPECT_EQ(r0.Account->AccountId(), "A2");
    EXPECT_NE(r0.Broker, nullptr);
    // Unknown accounts are logged each time the row is linked.
    Lines();
    SendRow(*source, dmtOrderExecReport, OrderRowOf("O3", "ZZ"));
    EXPECT_EQ(Lines(), (TLines{"Order received with unknown AccountId: ZZ"}));
    // The row is kept, only without an account.
    EXPECT_EQ(rows->Items(2).Account, nullptr);
    // The source's clear empties the rows with the base's clear events.
    ev.Take();
    source->ClearData(NowDateTime());
    // The sub rows are cleared between the start and the end of the list's own clear. Only row 0
    // has one, so rows 1 and 2 add no sub lines.
    EXPECT_EQ(ev.Take(), (TLines{"list 4 0 3", "sub 0 4 0 1", "sub 0 5 0 1", "list 5 0 3"}));
    EXPECT_EQ(rows->Count(), 0);
}

TEST_F(OrderRowsItemTest, RowsThatArriveFirstAreRelinkedWhenTheAccountsSynchronise)
{
    AnswerBrokers();
    auto* accounts = AllAccounts();
    auto* rows = Rows();
    auto* source = SourceOf(*rows);
    // The row says a1 and the account is A1. It is linked later all the same, so this lookup
    // ignores case.
    SendRow(*source, dmtOrderExecReport, OrderRowOf("O1", "a1"));
    SendRow(*source, dmtOrderExecReport, RequestRowOf("Q1", "O1", 18, "A1"));
    // The item is still starting because the accounts have not answered. The row is listed
    // already, with no account.
    EXPECT_TRUE(rows->Starting());
    EXPECT_EQ(rows->Items(0).Account, nullptr);
    TRowEvents ev;
    ev.Attach(*rows);
    Send(*accounts, Accounts({"A1:One:5"}), Raw);
    // Relinking changes rows in place, so there are only record events and no list events. The sub
    // row's pair lies inside the pair of its order.
    EXPECT_EQ(ev.Take(), (TLines{"before 0", "beforeSub 0 0", "afterSub 0 0", "after 0"}));
    EXPECT_FALSE(rows->Starting());
    ASSERT_NE(rows->Items(0).Account, nullptr);
    EXPECT_NE(rows->Items(0).SubRows[0]->Broker, nullptr);
}

TEST_F(OrderRowsItemTest, WhileASourceIsInErrorTheItemStaysInErrorWithThePrefixedText)
{
    Send(*AllAccounts(), Accounts({"A1:One:5"}), Raw);
    auto* brokers = Subscribe<TBrokersDataItem>(std::make_unique<TDataDefinition_Brokers>(), false);
    auto* rows = Rows(); // starting: the brokers have not answered
    auto* source = SourceOf(*rows);
    auto failed = std::make_unique<TDataMessage_Brokers>(NowDateTime());
    failed->SetErrorCode(ErrorCodeWendrix, "no brokers", false);
    Send(*brokers, std::move(failed), Raw);
    EXPECT_EQ(rows->Status(), S::Error);
    // The prefix names the source that failed, which the plain text of the broker item would not
    // show.
    EXPECT_EQ(rows->ErrorText(), "From Brokers: no brokers");
    // A status change of another source keeps the error and its text.
    SendViewStatus(*source, 3);
    EXPECT_EQ(rows->Status(), S::Error);
    EXPECT_EQ(rows->ErrorText(), "From Brokers: no brokers");
    // Once no source is in Error the next change gives the derived status.
    auto again = Brokers({{5, "Five"}});
    // Marked as a full replacement, so the broker item has complete data again and leaves its
    // error.
    again->ReplacementSnapshot = true;
    Send(*brokers, std::move(again), Raw);
    // The report source drops to NotSynchronised while accounts and brokers are ready, so the
    // derived status is its own. The old error text must go as well.
    SendViewStatus(*source, 2);
    EXPECT_EQ(rows->Status(), S::NotSynchronised);
    EXPECT_EQ(rows->ErrorText(), "");
}

TEST_F(OrderRowsItemTest, TheBaseAnnouncesEachOperationInsideOneBracket)
{
    // Built directly, with no source and no manager, so each event comes from the call the test
    // has just made.
    TSubbedObagasDataItem base(Services, 0, std::make_unique<TDataDefinition_OrderExecReportSubbedObagas>(), false);
    struct TBrackets {
        int Ends = 0;
        void End(TDataItem*) { ++Ends; }
    } brackets;
    base.SubscribeEndChangesEvent(MethodDelegate<&TBrackets::End>(&brackets));
    TRowEvents ev;
    ev.Attach(base);
    base.ClearObagas();
    EXPECT_EQ(brackets.Ends, 0); // nothing to clear: no notification
    // An empty insert, unlike a clear of an empty list, is announced, with a count of 0, and takes
    // a bracket of its own.
    base.InsertObagas(0, {});
    EXPECT_EQ(ev.Take(), (TLines{"list 1 0 0"}));
    TSubbedObagasDataItem::TSubbedObagaArray rows;
    for (int i = 0; i < 4; ++i)
        rows.push_back(std::make_unique<TSubbedObagasDataItem::TSubbedObaga>());
    base.InsertObagas(0, std::move(rows));
    // Row 1 gets two sub rows and row 3 one. Only those of the deleted row may show up in the
    // events below.
    base.InsertSubObaga(3, 0, std::make_unique<TObaga>());
    base.InsertSubObaga(1, 0, std::make_unique<TObaga>());
    base.InsertSubObaga(1, 1, std::make_unique<TObaga>());
    ev.Take();
    base.DeleteObaga(1);
    // The sub rows are cleared between the two delete events, and the row keeps its index 1
    // throughout. Row 3 moves down to 2 with its sub row, without an event of its own.
    EXPECT_EQ(ev.Take(), (TLines{"list 2 1 1", "sub 1 4 0 2", "sub 1 5 0 2", "list 3 1 1"}));
    EXPECT_EQ(base.Count(), 3);
    // Two row inserts, the empty one included, three sub row inserts and one delete make six. The
    // nested sub clear opens no bracket that would be counted separately.
    EXPECT_EQ(brackets.Ends, 6);
}

} // namespace
} // namespace ulmar::test
