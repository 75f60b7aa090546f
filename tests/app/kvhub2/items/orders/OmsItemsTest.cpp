// The order-management items over scripted feeds: the shared conventions
// (subscription, rights, message errors, command errors, view status,
// event lists) run against every order-view item, then each item's own
// rules: execution-report grouping, linked orders under their work orders,
// holdings merges, the reference-data lists and their lookups, audit,
// fills and order givers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/app/kvhub2/support/WyvTestSupport.h"
#include "tests/app/kvhub2/support/OmsFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;
using R = TOrderViewData;

// gtest constructs a new object for each TEST_F body, so whatever the fixture keeps in its members
// starts over with each test. Within one test it carries on, which is why the tests drain the log
// and restore rights themselves.
class OmsItemsTest : public ::testing::Test, public TOmsFixture {
protected:
    bool Logged(const std::string& text)
    {
        for (const auto& l : Lines())
            if (l == text)
                return true;
        return false;
    }
};

// ---- conventions, every order-view item ----

struct TConventionCase {
    // Label for SCOPED_TRACE: a check that fails in the shared loop reports which item it failed
    // for.
    const char* Name;
    // A factory instead of a ready definition, because the loop subscribes three times per case
    // and hands over a new definition object each time.
    std::function<TDataDefinitionPtr()> Definition;
    // Used for the first subscription of the case only; the refused and the denied ones are
    // private whatever stands here.
    bool Private;
    bool QueryOnly;
    // Chooses both the message class and the kind of row in the loop's payload lambda: dmtHoldings
    // gives a holdings message, dmtOrderAuthorisationViewUpdate a request row, dmtLinkedOrders a
    // row marked as work, the others a plain order row.
    std::uint8_t PayloadType;
    // Clears the one right the item needs.
    std::function<void(TPermissions&)> DropRight;
    // Text expected in the log before "; Code: 7". When empty, the loop takes the prefix from the
    // logged line itself, so for that case only the code and text part is really compared.
    std::string CommandErrorPrefix;
    // True when the loop should also bring the item out of Error with a replacement snapshot.
    bool ReplacementStep;
};

// Builds the table for the convention test. A new order-view item gets covered by adding a row
// here; a new payload shape also needs a branch in the payload lambda, and a new item class one in
// KeptRows.
std::vector<TConventionCase> ConventionCases()
{
    // Shared by the cases whose refusal is provoked through the ASX flags. It clears the three
    // together; the linked-orders and authorisation cases drop other flags.
    const auto noTradingInfo = [](TPermissions& p) { p.AsxTrading = p.AsxTradingInfo = p.AsxTmcTrading = false; };
    std::vector<TConventionCase> cases;
    cases.push_back({"ExecReport", [] { return TOmsFixture::ExecReportDefinition("A1", baatAccount); }, false, false,
                     dmtOrderExecReport, noTradingInfo, "OrderViewData Command Error: OrderExecReport", false});
    // Same definition as the case above. Only the private flag differs, and with it the expected
    // QueryOnly: false for the shared item, true for the private one.
    cases.push_back({"ExecReportPrivate", [] { return TOmsFixture::ExecReportDefinition("A1", baatAccount); }, true,
                     true, dmtOrderExecReport, noTradingInfo, "OrderViewData Command Error: OrderExecReport", false});
    cases.push_back({"LinkedOrders",
                     [] {
                         // The fields are filled in through the concrete type before the
                         // conversion, as they belong to the derived definition; the explicit
                         // TDataDefinitionPtr fixes the lambda's return type.
                         auto d = std::make_unique<TDataDefinition_AccountLinkedOrders>();
                         d->AggregationId = "A1";
                         return TDataDefinitionPtr(std::move(d));
                     },
                     true, true, dmtLinkedOrders, [](TPermissions& p) { p.ViewWorkOrders = p.UseWorkOrders = false; },
                     "OrderViewData Command Error: AccountLinkedOrders", false});
    cases.push_back({"AdviserOrders", [] { return std::make_unique<TDataDefinition_AdviserOrders>(); }, true, true,
                     dmtAdviserOrders, noTradingInfo, "", false});
    cases.push_back({"AuthorisationView", [] { return std::make_unique<TDataDefinition_OrderAuthorisationView>(); },
                     true, true, dmtOrderAuthorisationViewUpdate,
                     [](TPermissions& p) { p.DtrOrderAuthorisation = false; }, "", true});
    cases.push_back({"Holdings",
                     [] {
                         auto d = std::make_unique<TDataDefinition_Holdings>();
                         d->AccountId = "A1";
                         return TDataDefinitionPtr(std::move(d));
                     },
                     true, true, dmtHoldings, noTradingInfo, "Holdings Command Error: AccountId: A1", true});
    cases.push_back({"OrderAudit",
                     [] {
                         auto d = std::make_unique<TDataDefinition_OrderAudit>();
                         d->AccountId = "A1";
                         d->OrderId = "O1";
                         return TDataDefinitionPtr(std::move(d));
                     },
                     true, true, dmtOrderAudit, noTradingInfo, "OrderAudit Command Error: OrderId: O1", true});
    cases.push_back({"FillHistory",
                     [] {
                         auto d = std::make_unique<TDataDefinition_FillHistory>();
                         d->AccountIds = {"A1"};
                         return TDataDefinitionPtr(std::move(d));
                     },
                     true, true, dmtFillHist, noTradingInfo, "FillHistory Command Error: AccountId: A1", true});
    return cases;
}

// How many rows the item keeps, whatever its kind.
int KeptRows(TDataItem& item)
{
    // The item classes offer their rows through different accessors, so the kind is found by
    // dynamic_cast and the first match decides.
    if (auto* v = dynamic_cast<TOrderViewDataDataItem*>(&item))
        return static_cast<int>(v->Rows().size());
    if (auto* h = dynamic_cast<THoldingsDataItem*>(&item))
        return static_cast<int>(h->Holdings().size());
    if (auto* a = dynamic_cast<TOrderAuditDataItem*>(&item))
        return static_cast<int>(a->Rows().size());
    if (auto* f = dynamic_cast<TFillHistDataItem*>(&item))
        return static_cast<int>(f->Rows().size());
    // No real row count equals -1, so an item kind that is not handled above fails the count
    // checks instead of passing as an empty item.
    return -1;
}

// Takes each case through a whole item life: subscribe, view status, payload, command error,
// message error, recovery, unsubscribe, and then two refused subscriptions. The cases share one
// fixture, so an iteration has to undo its changes to the feed and the permissions before the next
// one starts.
TEST_F(OmsItemsTest, EveryOrderViewItemFollowsTheSharedConventions)
{
    for (const TConventionCase& c : ConventionCases()) {
        SCOPED_TRACE(c.Name);
        // Builds a message with one row identified by key. The different keys K1, K2 and K3 make a
        // wrongly accepted payload show up as a second row instead of a merge. The return type is
        // spelled out because the two branches return different unique_ptr types.
        const auto payload = [&](const std::string& key) -> TDataMessagePtr {
            if (c.PayloadType == dmtHoldings) {
                auto m = std::make_unique<TDataMessage_Holdings>(NowDateTime());
                THolding h;
                h.SecurityCode = key;
                h.Mark(THolding::fSecurityCode);
                // The market goes with the code because holdings are matched on both.
                h.SetInt(THolding::fMarketId, 1);
                m->Holdings.push_back(h);
                return m;
            }
            auto m = std::make_unique<TDataMessage_OrderViewRow>(c.PayloadType, NowDateTime());
            // For the authorisation view the key serves as request id and as order id, as that
            // item matches rows by request id.
            m->Row = c.PayloadType == dmtOrderAuthorisationViewUpdate ? RequestRowOf(key, key) : OrderRowOf(key);
            // A row that is neither work nor linked would be logged as an input error and not
            // stored, and the row count would stay 0.
            if (c.PayloadType == dmtLinkedOrders)
                m->Row.Set(R::fWork, std::int64_t{1});
            return m;
        };

        // C1, C2: service 17 at the session feed, QueryOnly by the item's rule.
        const auto before = Session->Subscriptions.size();
        TDataItem* item = Mgr.SubscribeDataItem(c.Definition(), c.Private);
        Pass();
        ASSERT_EQ(Session->Subscriptions.size(), before + 1);
        // A reference into the feed's own list. It is last read before the next SubscribeDataItem,
        // which may grow that list.
        const auto& sub = Session->Subscriptions.back();
        EXPECT_EQ(sub.ServiceId, wsiOms);
        EXPECT_EQ(sub.ItemId, item->Id());
        EXPECT_EQ(sub.QueryOnly, c.QueryOnly || c.PayloadType == dmtAdviserOrders);
        // Until the view status arrives the item is Offline and takes no values, even though the
        // feed has already been given the subscription.
        EXPECT_FALSE(item->CanAssignValues());
        EXPECT_EQ(item->Status(), S::Offline);

        // C4: view status, payload, command error.
        SendViewStatus(*item, 3);
        EXPECT_EQ(item->Status(), S::Synchronised);
        Send(*item, payload("K1"));
        EXPECT_EQ(KeptRows(*item), 1);
        // Reading the log also empties it. Without this call, lines from the earlier steps would
        // count towards the single line expected below.
        Lines();
        auto commandError = std::make_unique<TDataMessage_WendrixCommandError>(NowDateTime());
        commandError->CommandErrorCode = 7;
        commandError->CommandErrorText = "refused";
        Send(*item, std::move(commandError));
        const auto logged = Lines();
        ASSERT_EQ(logged.size(), 1u);
        // With no expected prefix, everything before the first semicolon is taken from the line:
        // from "X; Code: 7; Text: refused" that is "X", which leaves the tail as the part under
        // test.
        const std::string prefix =
            c.CommandErrorPrefix.empty() ? logged[0].substr(0, logged[0].find(';')) : c.CommandErrorPrefix;
        EXPECT_EQ(logged[0], prefix + "; Code: 7; Text: refused");
        EXPECT_EQ(item->Status(), S::Synchronised); // logged only

        // A message error: Error with its text, later payloads ignored.
        auto failed = std::make_unique<TDataMessage_WendrixViewStatus>(NowDateTime());
        failed->SetErrorCode(ErrorCodeWendrix, "view lost", false);
        Send(*item, std::move(failed));
        EXPECT_EQ(item->Status(), S::Error);
        EXPECT_EQ(item->ErrorText(), "view lost");
        // The count stays at 1 because K2 is dropped while the item is in Error; had it been
        // taken, the result would be 2.
        Send(*item, payload("K2"));
        EXPECT_EQ(KeptRows(*item), 1);
        // An ordinary payload cannot end the Error state, as K2 has just shown. A payload marked
        // as a replacement snapshot does: K1 goes, the error is cleared and K3 is stored, so the
        // count is 1 and not 2.
        if (c.ReplacementStep) {
            auto snapshot = payload("K3");
            snapshot->ReplacementSnapshot = true;
            Send(*item, std::move(snapshot));
            EXPECT_FALSE(item->HasError());
            EXPECT_EQ(KeptRows(*item), 1); // emptied, then the snapshot's row
        }

        // C3: the subscription goes with the item.
        Mgr.UnsubscribeDataItem(*item);
        Pass();
        // The id comes from the feed's record and not from item, which need not exist any more
        // after it was unsubscribed and a Pass has run.
        EXPECT_NE(std::find(Session->Unsubscribed.begin(), Session->Unsubscribed.end(), sub.ItemId),
                  Session->Unsubscribed.end());

        // C2: a service the feed refuses; C7: a missing right.
        Session->Unsupported[wsiOms] = true;
        // Private whatever the case says, so the error text is read from an item of its own.
        TDataItem* refused = Mgr.SubscribeDataItem(c.Definition(), true);
        Pass();
        EXPECT_EQ(refused->ErrorText(), "Wendrix Service not supported");
        // Lifted before the rights step; otherwise the refused service could answer in place of
        // the missing right.
        Session->Unsupported.clear();
        // A copy, not a reference: DropRight edits the live permissions in place, and they have to
        // be put back or the following cases would be denied from their first subscription on.
        const TPermissions saved = Services.Permissions();
        c.DropRight(Services.Permissions());
        TDataItem* denied = Mgr.SubscribeDataItem(c.Definition(), true);
        Pass();
        EXPECT_EQ(denied->ErrorText(), "Insufficient Permissions");
        Services.Permissions() = saved;
        Lines();
    }
}

// The first unsubscription removes the delegate and the second finds nothing to remove, which
// throws EUlmarConnectionException. The text differs by event kind and is compared letter for
// letter, so callers can tell which list was out of balance.
TEST_F(OmsItemsTest, UnsubscribingADelegateTwiceRaisesTheKindsOverflowText)
{
    struct TLog {
        void List(IOrderExecReportDataItem*, std::uint8_t, int, int) {}
        void Rec(IOrderExecReportDataItem*, int) {}
        void Holdings(THoldingsDataItem*, std::uint8_t, int, int) {}
    } log;
    auto* e = ExecReport();
    // Kept in variables so that the same delegate value is used for subscribing and for both
    // unsubscriptions.
    const auto list = MethodDelegate<&TLog::List>(&log);
    const auto rec = MethodDelegate<&TLog::Rec>(&log);
    e->SubscribeOrderListChangeEvent(list);
    e->SubscribeOrderAfterRecChangeEvent(rec);
    e->UnsubscribeOrderListChangeEvent(list);
    e->UnsubscribeOrderAfterRecChangeEvent(rec);
    EXPECT_EQ(thrownText<EUlmarConnectionException>([&] { e->UnsubscribeOrderListChangeEvent(list); }),
              "Unsubscribe Order List Change Event Overflow");
    EXPECT_EQ(thrownText<EUlmarConnectionException>([&] { e->UnsubscribeOrderAfterRecChangeEvent(rec); }),
              "Unsubscribe Order After Rec Change Event Overflow");
    // An empty delegate that was never subscribed fails in the same way as one that was already
    // removed.
    EXPECT_EQ(thrownText<EUlmarConnectionException>([&] { e->UnsubscribeOrderBeforeRequestRecChangeEvent({}); }),
              "Unsubscribe Order Requst Before Rec Change Event Overflow");
    // Constructed directly, without the manager or a feed: the subscriber lists work on an item
    // that has never been opened.
    THoldingsDataItem h(Services, 0, std::make_unique<TDataDefinition_Holdings>(), true);
    EXPECT_EQ(thrownText<EUlmarConnectionException>(
                  [&] { h.UnsubscribeListChangeEvent(MethodDelegate<&TLog::Holdings>(&log)); }),
              "Unsubscribe Holdings List Change Event Overflow");
}

// ---- execution reports ----

TEST_F(OmsItemsTest, ExecutionReportsGroupRequestsUnderTheirOrdersWithTheirEvents)
{
    auto* e = ExecReport();
    TOrderEvents ev;
    ev.Attach(*e);
    // A request first: a placeholder order row with only the OmsOrderId.
    SendRow(*e, dmtOrderExecReport, RequestRowOf("Q1", "O1"));
    // One message made two rows: the request itself and the placeholder order that stands in for
    // O1.
    ASSERT_EQ(e->Rows().size(), 2u);
    // Reads as kind 1, index 0, one entry. The request that came with the new entry gets no
    // "requests" event of its own.
    EXPECT_EQ(ev.Take(), (TLines{"list 1 0 1"}));
    // Held to prove below that the arriving order is merged into this very object, so a pointer a
    // listener has kept to the order row still points to it.
    const TOrderViewData* placeholder = e->Orders()[0]->Order;
    EXPECT_EQ(RowText(*placeholder, R::fOmsOrderId), "O1");
    EXPECT_FALSE(placeholder->Has(R::fAccountId));
    // The order arrives: merged into the placeholder in place.
    SendRow(*e, dmtOrderExecReport, OrderRowOf("O1", "A1", 1));
    // The entry already exists, so there is a before/after pair for index 0 and no list event.
    EXPECT_EQ(ev.Take(), (TLines{"before 0", "after 0"}));
    EXPECT_EQ(e->Rows().size(), 2u);
    EXPECT_EQ(e->Orders()[0]->Order, placeholder);
    EXPECT_EQ(RowText(*placeholder, R::fAccountId), "A1");
    // A second request; an update of the first.
    SendRow(*e, dmtOrderExecReport, RequestRowOf("Q2", "O1", 19));
    // For order 0, kind 1, from request index 1, one request. The addition is announced inside the
    // order's before/after pair, so a listener sees it as part of a change to that order.
    EXPECT_EQ(ev.Take(), (TLines{"before 0", "requests 0 1 1 1", "after 0"}));
    auto update = RequestRowOf("Q1", "O1", 17);
    SendRow(*e, dmtOrderExecReport, update);
    // Updating a known request is announced with order index and request index only; the order's
    // own before/after pair is not raised, since the order did not change.
    EXPECT_EQ(ev.Take(), (TLines{"beforeRequest 0 0", "afterRequest 0 0"}));
    EXPECT_EQ(RowInt(*e->Orders()[0]->Requests[0], R::fExecType), 17);
    // Requests without an OmsOrderId: one placeholder entry each.
    for (const char* id : {"Q3", "Q4"})
        SendRow(*e, dmtOrderExecReport, MakeRow({{R::fRequestId, std::string(id)}, {R::fExecType, std::int64_t{18}}}));
    // Q3 and Q4 are not pooled for sharing an absent order id: O1 plus one entry for each makes
    // three orders, the new ones at list indexes 1 and 2.
    EXPECT_EQ(e->Orders().size(), 3u);
    EXPECT_EQ(ev.Take(), (TLines{"list 1 1 1", "list 1 2 1"}));
    // An order row update changes the pair only.
    SendRow(*e, dmtOrderExecReport, OrderRowOf("O1", "A1", 2));
    EXPECT_EQ(ev.Take(), (TLines{"before 0", "after 0"}));
    // ClearData: request clears only for entries with requests, last to first.
    e->ClearData(NowDateTime());
    // The list events 4 and 5 enclose the request clears, and -1 -1 takes the place of an index
    // and a count. All three entries hold requests here, so each of them has its own 4/5 pair,
    // from entry 2 down to entry 0.
    EXPECT_EQ(ev.Take(), (TLines{"list 4 -1 -1", "requests 2 4 -1 -1", "requests 2 5 -1 -1", "requests 1 4 -1 -1",
                                 "requests 1 5 -1 -1", "requests 0 4 -1 -1", "requests 0 5 -1 -1", "list 5 -1 -1"}));
    EXPECT_TRUE(e->Rows().empty());
    EXPECT_TRUE(e->GetOrders().empty());
    // After a clear the same ids are new again.
    SendRow(*e, dmtOrderExecReport, OrderRowOf("O1"));
    EXPECT_EQ(ev.Take(), (TLines{"list 1 0 1"}));
}

// The unset field is represented by a row built without OrderStatus. What is checked is the merge:
// only fields that are present in the incoming row may overwrite the kept one.
TEST_F(OmsItemsTest, AnUnconvertibleFieldArrivesUnsetAndTheRestOfTheRowApplies)
{
    auto* e = ExecReport();
    SendRow(*e, dmtOrderExecReport, OrderRowOf("O1", "A1", 1));
    auto partial = MakeRow({{R::fOmsOrderId, std::string("O1")}, {R::fCumQuantity, std::int64_t{40}}});
    SendRow(*e, dmtOrderExecReport, partial); // no OrderStatus: unset, kept as it was
    // OrderStatus 1 comes from the first row and CumQuantity 40 from the second, so the kept row
    // is a mix of both messages.
    const TOrderViewData& row = *e->Orders()[0]->Order;
    EXPECT_EQ(RowInt(row, R::fOrderStatus), 1);
    EXPECT_EQ(RowInt(row, R::fCumQuantity), 40);
}

// Contrasts two ways of storing rows: adviser answers have no key at all, while the authorisation
// view matches request rows by request id and appends order rows unmatched.
TEST_F(OmsItemsTest, AdviserAnswersAppendEveryRowAndTheAuthorisationViewKeysRequests)
{
    auto* adviser = Subscribe<TAdviserOrdersDataItem>(std::make_unique<TDataDefinition_AdviserOrders>(), true);
    SendRow(*adviser, dmtAdviserOrders, OrderRowOf("O1"));
    SendRow(*adviser, dmtAdviserOrders, OrderRowOf("O1"));
    // The same order sent twice stays as two rows; nothing is merged.
    EXPECT_EQ(adviser->Rows().size(), 2u);

    auto* view =
        Subscribe<TOrderAuthorisationViewDataItem>(std::make_unique<TDataDefinition_OrderAuthorisationView>(), true);
    SendRow(*view, dmtOrderAuthorisationViewUpdate, RequestRowOf("Q1", "O1"));
    // Carries no order id and no account, so only the request id can lead to the kept row.
    auto update = MakeRow({{R::fRequestId, std::string("Q1")}, {R::fExecType, std::int64_t{17}}});
    SendRow(*view, dmtOrderAuthorisationViewUpdate, update);
    ASSERT_EQ(view->Rows().size(), 1u);
    EXPECT_EQ(RowInt(*view->Rows()[0], R::fExecType), 17);
    EXPECT_EQ(RowText(*view->Rows()[0], R::fAccountId), "A1"); // kept: not in the update
    SendRow(*view, dmtOrderAuthorisationViewUpdate, OrderRowOf("O1"));
    SendRow(*view, dmtOrderAuthorisationViewUpdate, OrderRowOf("O1"));
    // One merged request row plus the two identical order rows.
    EXPECT_EQ(view->Rows().size(), 3u); // order rows are never matched
    // A new view object while in Error: rows emptied, error cleared, the object taken.
    auto failed = std::make_unique<TDataMessage_WendrixViewStatus>(NowDateTime());
    failed->SetErrorCode(ErrorCodeWendrix, "lost", false);
    Send(*view, std::move(failed));
    ASSERT_TRUE(view->HasError());
    // Stands in for the view object. The test compares its address only, and Authorise is not
    // called.
    struct TView : TAuthorisationViewIntf {
        void Authorise(const std::string&, int, const std::string&) override {}
    } object;
    auto intf = std::make_unique<TDataMessage_OrderAuthorisationViewIntf>(NowDateTime());
    intf->View = &object;
    // The flag matters because the item is in Error at this point and has to be reset before it
    // can take the object.
    intf->ReplacementSnapshot = true;
    Send(*view, std::move(intf));
    EXPECT_FALSE(view->HasError());
    EXPECT_TRUE(view->Rows().empty());
    EXPECT_EQ(view->GetAuthorisationView(), &object);
    // A view status 4 puts the item in Error without a text.
    SendViewStatus(*view, 4);
    EXPECT_EQ(view->Status(), S::Error);
    EXPECT_EQ(view->ErrorText(), "");
}

// ---- linked orders ----

TOrderViewData Linked(const std::string& oms, const std::string& link, std::int64_t status, std::int64_t cum,
                      std::int64_t leaves)
{
    // The link id is matched against a work order's original request id, not against its
    // OmsOrderId: a row linked to "W-REQ" belongs to Work("W1", "W-REQ").
    return MakeRow({{R::fOmsOrderId, oms},
                    {R::fLinkId, link},
                    {R::fOrderStatus, status},
                    {R::fCumQuantity, cum},
                    {R::fLeavesQuantity, leaves}});
}
// The fWork field is what makes the row a work order; original is the value linked orders refer
// to.
TOrderViewData Work(const std::string& oms, const std::string& original)
{
    return MakeRow({{R::fOmsOrderId, oms}, {R::fOrigRequestId, original}, {R::fWork, std::int64_t{1}}});
}

TEST_F(OmsItemsTest, LinkedOrdersGatherUnderTheirWorkOrderWithRunningTotals)
{
    auto d = std::make_unique<TDataDefinition_AccountLinkedOrders>();
    auto* l = Subscribe<TAccountLinkedOrdersDataItem>(std::move(d), true);
    // Two linked orders before their work order: one placeholder.
    SendRow(*l, dmtLinkedOrders, Linked("L1", "W-REQ", 3, 100, 0));  // Filled
    SendRow(*l, dmtLinkedOrders, Linked("L2", "W-REQ", 1, 50, 150)); // Partially filled
    // The second linked order found the placeholder that the first one had created, which gives
    // three rows in total: placeholder, L1 and L2.
    ASSERT_EQ(l->WorkOrders().size(), 1u);
    const auto& w = *l->WorkOrders()[0];
    EXPECT_EQ(l->Rows().size(), 3u);
    // The placeholder knows no more than the link told it: the original request id is filled in
    // and the OmsOrderId is still empty.
    EXPECT_EQ(RowText(*w.WorkOrder, R::fOmsOrderId), "");
    EXPECT_EQ(RowText(*w.WorkOrder, R::fOrigRequestId), "W-REQ");
    // Traced from the two rows: filled 100 + 50 = 150, leaves 0 + 150 = 150, and committed (100 +
    // 0) + (50 + 150) = 300.
    EXPECT_EQ(w.LinkedCumQuantity, 150);
    EXPECT_EQ(w.LinkedLeavesQuantity, 150);
    EXPECT_EQ(w.LinkedCommittedQuantity, 300);
    // The work order takes the placeholder's place and keeps the linked orders.
    SendRow(*l, dmtLinkedOrders, Work("W1", "W-REQ"));
    EXPECT_EQ(l->Rows().size(), 3u);
    EXPECT_EQ(l->WorkOrders().size(), 1u);
    // The row list and the grouped entry have to agree on the object after the placeholder was
    // exchanged. The entry itself stays, which is why w is still usable here.
    EXPECT_EQ(l->Rows()[0].get(), w.WorkOrder);
    EXPECT_EQ(RowText(*w.WorkOrder, R::fOmsOrderId), "W1");
    EXPECT_EQ(w.LinkedOrders.size(), 2u);
    // An update replaces the row object in both places; totals stay.
    SendRow(*l, dmtLinkedOrders, Linked("L2", "W-REQ", 3, 200, 0));
    // The row list and the work order's LinkedOrders both refer to this row. An update that
    // exchanged it in only one of them would leave the other pointing at the old object.
    EXPECT_EQ(l->Rows()[2].get(), w.LinkedOrders[1]);
    EXPECT_EQ(RowInt(*w.LinkedOrders[1], R::fCumQuantity), 200);
    EXPECT_EQ(w.LinkedCumQuantity, 150);
    // Input errors are logged and not stored; a request row is ignored quietly.
    Lines();
    auto both = Work("X1", "X");
    // The added link turns a valid work order into a row that claims to be both kinds.
    both.SetText(R::fLinkId, "W-REQ");
    SendRow(*l, dmtLinkedOrders, both);
    // N1 carries neither fWork nor a link id; the next row has a link but no OmsOrderId. Each is
    // rejected with a text of its own.
    SendRow(*l, dmtLinkedOrders, MakeRow({{R::fOmsOrderId, std::string("N1")}}));
    SendRow(*l, dmtLinkedOrders, MakeRow({{R::fLinkId, std::string("W-REQ")}}));
    SendRow(*l, dmtLinkedOrders, RequestRowOf("Q1", "W1"));
    // One line for each of the first three rows, in the order sent. The request row Q1 adds no
    // fourth line, and the row count below shows that none of the four was stored.
    EXPECT_EQ(Lines(), (TLines{"Account Linked Orders received order which was both Work and Linked",
                               "Account Linked Orders received order which was not Work or Linked",
                               "Account Linked Orders received work order without OMS Order Id"}));
    EXPECT_EQ(l->Rows().size(), 3u);
}

// A linked order is identified by its OmsOrderId, so the same id arriving with another link is a
// move and must not leave a second copy behind.
TEST_F(OmsItemsTest, ALinkedOrderWhoseLinkChangesMovesToItsNewWorkOrder)
{
    auto* l = Subscribe<TAccountLinkedOrdersDataItem>(std::make_unique<TDataDefinition_AccountLinkedOrders>(), true);
    struct TMoves {
        std::vector<std::string> Log;
        void Changed(TAccountLinkedOrdersDataItem*, int w, std::uint8_t t, int i, int n)
        {
            // Logs work order index, event kind, index among the linked orders, and count.
            Log.push_back(std::to_string(w) + " " + std::to_string(t) + " " + std::to_string(i) + " " +
                          std::to_string(n));
        }
    } moves;
    l->SubscribeLinkedListChangeEvent(MethodDelegate<&TMoves::Changed>(&moves));
    SendRow(*l, dmtLinkedOrders, Work("W1", "R1"));
    SendRow(*l, dmtLinkedOrders, Work("W2", "R2"));
    SendRow(*l, dmtLinkedOrders, Linked("L1", "R1", 1, 10, 90));
    SendRow(*l, dmtLinkedOrders, Linked("L1", "R2", 1, 20, 80));
    // Both references are taken after the last row was sent, so no later addition can move the
    // entries under them.
    const auto& w1 = *l->WorkOrders()[0];
    const auto& w2 = *l->WorkOrders()[1];
    EXPECT_TRUE(w1.LinkedOrders.empty());
    ASSERT_EQ(w2.LinkedOrders.size(), 1u);
    EXPECT_EQ(RowInt(*w2.LinkedOrders[0], R::fCumQuantity), 20);
    // L1 is added under work order 0, leaves it with the pair 2 and 3, and is then added under
    // work order 1. A listener therefore hears of the removal before the order turns up elsewhere.
    EXPECT_EQ(moves.Log, (TLines{"0 1 0 1", "0 2 0 1", "0 3 0 1", "1 1 0 1"}));
    // Two work orders and one linked order: the move did not duplicate the row.
    EXPECT_EQ(l->Rows().size(), 3u);
    // ClearData empties the work orders with the rows.
    l->ClearData(NowDateTime());
    EXPECT_TRUE(l->WorkOrders().empty());
    // With W2 gone, the link finds no partner and a new placeholder is made. A leftover lookup
    // entry from before the clear would have led to a work order that no longer exists.
    SendRow(*l, dmtLinkedOrders, Linked("L1", "R2", 1, 20, 80));
    EXPECT_EQ(l->WorkOrders().size(), 1u);
}

// ---- holdings ----

THolding HoldingOf(const std::string& symbol, std::uint8_t market, std::int64_t total)
{
    THolding h;
    h.SecurityCode = symbol;
    // SecurityCode is assigned directly, so it has to be marked as present by hand; the fields set
    // through SetInt get no separate Mark here.
    h.Mark(THolding::fSecurityCode);
    h.SetInt(THolding::fMarketId, market);
    h.SetInt(THolding::fTotalHolding, total);
    return h;
}

TEST_F(OmsItemsTest, HoldingsMergeByCodeAndMarketAnnouncingNewRowsInBlocks)
{
    auto d = std::make_unique<TDataDefinition_Holdings>();
    d->AccountId = "A1";
    auto* h = Subscribe<THoldingsDataItem>(std::move(d), true);
    struct TEvents {
        std::vector<std::string> Log;
        void List(THoldingsDataItem*, std::uint8_t t, int i, int n)
        {
            Log.push_back("list " + std::to_string(t) + " " + std::to_string(i) + " " + std::to_string(n));
        }
        void Before(THoldingsDataItem*, int i) { Log.push_back("before " + std::to_string(i)); }
        void After(THoldingsDataItem*, int i) { Log.push_back("after " + std::to_string(i)); }
    } ev;
    h->SubscribeListChangeEvent(MethodDelegate<&TEvents::List>(&ev));
    h->SubscribeBeforeRecChangeEvent(MethodDelegate<&TEvents::Before>(&ev));
    h->SubscribeAfterRecChangeEvent(MethodDelegate<&TEvents::After>(&ev));
    auto first = std::make_unique<TDataMessage_Holdings>(NowDateTime());
    first->Holdings = {HoldingOf("C", 1, 5)};
    Send(*h, std::move(first));
    // Drops the event for the opening row, so the log below covers the mixed message alone.
    ev.Log.clear();
    auto m = std::make_unique<TDataMessage_Holdings>(NowDateTime());
    // Built by hand and not with HoldingOf, because that would also set the total and hide whether
    // the merge keeps the old one.
    THolding c;
    c.SecurityCode = "C";
    c.Mark(THolding::fSecurityCode);
    c.SetInt(THolding::fMarketId, 1);
    c.SetInt(THolding::fCostPrice, 99); // only this field
    m->Holdings = {HoldingOf("A", 1, 1), HoldingOf("C", 2, 2), c, HoldingOf("D", 1, 4)};
    Send(*h, std::move(m));
    // A and C on market 2 are new and are announced as one block from index 1, count 2. The known
    // C on market 1 interrupts the run, so that block goes out before the change of row 0. D
    // starts a new block at index 3.
    EXPECT_EQ(ev.Log, (TLines{"list 1 1 2", "before 0", "after 0", "list 1 3 1"}));
    ASSERT_EQ(h->Holdings().size(), 4u); // C on two markets is two holdings
    // The total 5 is from the first message and the cost price 99 from the second: the merge took
    // over only the fields that were set.
    EXPECT_EQ(h->Holdings()[0]->Int(THolding::fTotalHolding), 5);
    EXPECT_EQ(h->Holdings()[0]->Int(THolding::fCostPrice), 99);
    // A replacement snapshot empties the list and clears an error first.
    auto failed = std::make_unique<TDataMessage_Holdings>(NowDateTime());
    failed->SetErrorCode(ErrorCodeWendrix, "gone", false);
    Send(*h, std::move(failed));
    ev.Log.clear();
    auto snapshot = std::make_unique<TDataMessage_Holdings>(NowDateTime());
    snapshot->ReplacementSnapshot = true;
    snapshot->Holdings = {HoldingOf("Z", 1, 1)};
    Send(*h, std::move(snapshot));
    // The clear pair 4 and 5 comes before the addition, so listeners have dropped the old rows by
    // the time index 0 is used again.
    EXPECT_EQ(ev.Log, (TLines{"list 4 -1 -1", "list 5 -1 -1", "list 1 0 1"}));
    EXPECT_FALSE(h->HasError());
}

// The answer to one query may come in parts. The parts are appended without matching, and the item
// becomes Synchronised only with the part that is not preliminary.
TEST_F(OmsItemsTest, AdviserHoldingsAppendAQueryAnswerMessageByMessage)
{
    auto d = std::make_unique<TDataDefinition_AdviserHoldings>();
    d->Symbol = "BHP";
    auto* h = Subscribe<TAdviserHoldingsDataItem>(std::move(d), false);
    EXPECT_TRUE(Raw->Subscriptions.back().QueryOnly);
    std::vector<std::string> log;
    struct TL {
        std::vector<std::string>* Log;
        void List(TAdviserHoldingsDataItem*, std::uint8_t t, int i, int n)
        {
            Log->push_back(std::to_string(t) + " " + std::to_string(i) + " " + std::to_string(n));
        }
    } l{&log};
    h->SubscribeListChangeEvent(MethodDelegate<&TL::List>(&l));
    for (int part = 0; part < 2; ++part) {
        auto m = std::make_unique<TDataMessage_AdviserHoldings>(NowDateTime());
        // Two entries in the first part and three in the second, so the second event has to start
        // at index 2 and the sum is 5.
        for (int i = 0; i < 2 + part; ++i)
            m->Items.push_back(std::make_unique<TAdviserHolding>());
        m->Preliminary = part == 0;
        Send(*h, std::move(m), Raw);
        EXPECT_EQ(h->Status(), part == 0 ? S::NotSynchronised : S::Synchronised);
    }
    EXPECT_EQ(h->AdviserHoldings().size(), 5u);
    EXPECT_EQ(log, (TLines{"1 0 2", "1 2 3"}));
}

// ---- brokers, schedules, declarations ----

TEST_F(OmsItemsTest, BrokersIndexTheFirstOfADuplicateIdAndCopyIntoAPrivateItem)
{
    // Follows a list through its two phases: while it is still loading, lookups walk the list;
    // once it is Synchronised they use the index, which can give a different answer for the same
    // id.
    auto* b = Subscribe<TBrokersDataItem>(std::make_unique<TDataDefinition_Brokers>(), false);
    EXPECT_EQ(Raw->Subscriptions.back().ServiceId, wsiUserManager);
    Send(*b, Brokers({{7, "first"}, {-1, "none"}}, true), Raw);
    const TBroker* found = nullptr;
    EXPECT_TRUE(b->TryGetBroker(-1, found)); // no index yet: the list
    EXPECT_EQ(b->Status(), S::NotSynchronised);
    Lines();
    Send(*b, Brokers({{7, "second"}}), Raw);
    EXPECT_EQ(b->Status(), S::Synchronised);
    // The duplicate 7 stays in the list; it is only kept out of the index, so counting and looking
    // up see different sets.
    EXPECT_EQ(b->Brokers().size(), 3u);
    ASSERT_TRUE(b->TryGetBroker(7, found));
    EXPECT_EQ(found->Name, "first");
    // The row with id -1 is still in the list but was not indexed, so the lookup that succeeded
    // during loading fails now.
    EXPECT_FALSE(b->TryGetBroker(-1, found));
    EXPECT_EQ(Lines(), (TLines{"Duplicate Broker Id: 7"}));
    // A private item made while the shared one is synchronised is a copy.
    auto* copy = Subscribe<TBrokersDataItem>(std::make_unique<TDataDefinition_Brokers>(), true);
    EXPECT_EQ(copy->Brokers().size(), 3u);
    // Nothing was sent to this item: its rows and its working index come from the shared item that
    // was already synchronised.
    ASSERT_TRUE(copy->TryGetBroker(7, found));
    EXPECT_EQ(found->Name, "first");
    // The private item has its own broker objects, so its rows do not depend on those of the
    // shared item.
    EXPECT_NE(found, b->Brokers()[0].get());
}

// Returns a fixed amount and records its arguments, which lets the test check the unit conversion
// on the way in and on the way out separately.
class TFakeBrokerage : public TBrokerageIntf {
public:
    std::int32_t CalculateBrokerage(const std::string& code, std::int64_t turnover, std::int16_t type) override
    {
        Calls.push_back(code + " " + std::to_string(turnover) + " " + std::to_string(type));
        // In thousandths of a currency unit: 2995 is 2.995, which the item returns as 29950 in
        // TCurrency's ten-thousandths.
        return 2995;
    }
    std::vector<std::string> Calls;
};

TEST_F(OmsItemsTest, BrokerageSchedulesArriveOneByOneAndCalculateThroughTheBrokerageObject)
{
    auto* s = Subscribe<TBrokerageScheduleDataItem>(std::make_unique<TDataDefinition_BrokerageSchedule>(), true);
    EXPECT_FALSE(Session->Subscriptions.back().QueryOnly);
    // With no brokerage object yet, the result is -1 currency unit (-10000 scaled). It is
    // negative, so it cannot be mistaken for a calculated amount of zero.
    EXPECT_EQ(s->CalculateBrokerage("ABC", TCurrency{12345}).Scaled, -10000);
    // Sends one schedule per message. The first flag starts a new list and drops the old one; the
    // last flag ends the preliminary phase and lets the item become Synchronised.
    const auto schedule = [&](const char* code, bool first, bool last) {
        auto m = std::make_unique<TDataMessage_BrokerageSchedule>(NowDateTime());
        m->Code = code;
        m->Description = std::string(code) + " desc";
        m->ReplacementSnapshot = first;
        m->Preliminary = !last;
        Send(*s, std::move(m));
    };
    schedule("ABC", true, false);
    EXPECT_EQ(s->Status(), S::NotSynchronised);
    schedule("DEF", false, true);
    EXPECT_EQ(s->Status(), S::Synchronised);
    // Codes are matched ignoring case, descriptions exactly, so "abc" finds ABC while "def desc"
    // does not find "DEF desc".
    int idx = -1;
    EXPECT_TRUE(s->IndexOfCode("abc", idx));
    EXPECT_EQ(idx, 0);
    EXPECT_TRUE(s->IndexOfDescription("DEF desc", idx));
    EXPECT_FALSE(s->IndexOfDescription("def desc", idx));
    TFakeBrokerage brokerage;
    auto wrapper = std::make_unique<TDataMessage_BrokerageSchedulesInterfaceWrapper>(NowDateTime());
    wrapper->Brokerage = &brokerage;
    Send(*s, std::move(wrapper));
    EXPECT_EQ(s->CalculateBrokerage("ABC", TCurrency{12345}).Scaled, 29950); // 2.995
    EXPECT_EQ(s->CalculateBrokerage("ABC", TCurrency{12355}).Scaled, 29950);
    // The turnover is passed in thousandths, and halves go to the even neighbour: 12345 / 10 =
    // 1234.5 becomes 1234, while 12355 / 10 = 1235.5 becomes 1236.
    EXPECT_EQ(brokerage.Calls, (TLines{"ABC 1234 1", "ABC 1236 1"}));
    // What an order request reads: currency units both ways.
    const IOrderRequestBrokerageSchedule& read = *s;
    EXPECT_EQ(read.GetEntryCount(), 2);
    EXPECT_EQ(read.GetEntryCode(1), "DEF");
    EXPECT_EQ(read.GetEntryDescription(1), "DEF desc");
    EXPECT_TRUE(read.HasCode("def"));
    // The double takes the same path: 1.2345 is 12345 scaled and 1234 as turnover, and the
    // returned 2995 is given back as 2.995.
    EXPECT_DOUBLE_EQ(read.CalculateBrokerage("ABC", 1.2345), 2.995);
    EXPECT_EQ(brokerage.Calls.back(), "ABC 1234 1");
    // Reading leaves the version; each message and each clear moves it.
    const std::uint64_t version = read.ScheduleVersion();
    EXPECT_NE(version, 0u);
    EXPECT_EQ(read.ScheduleVersion(), version);
    // With both flags set, a single message is a complete list, so XYZ replaces ABC and DEF and
    // the count falls to 1.
    schedule("XYZ", true, true); // a new full list
    EXPECT_EQ(s->Count(), 1);
    EXPECT_NE(read.ScheduleVersion(), version);
    const std::uint64_t listed = read.ScheduleVersion();
    s->ClearData(NowDateTime());
    EXPECT_NE(read.ScheduleVersion(), listed);
}

TEST_F(OmsItemsTest, DeclarationDefinitionsAreBuiltInAndSynchronisedOnOpen)
{
    auto* d = Subscribe<TRoaDeclarationDefinitionsDataItem>(
        std::make_unique<TDataDefinition_RoaDeclarationDefinitions>(), false);
    // No message was sent: the item fills itself and is ready as soon as it is opened.
    EXPECT_EQ(d->Status(), S::Synchronised);
    ASSERT_EQ(d->Count(), 2);
    EXPECT_EQ(d->Items(0).Text, "Objectives/Strategies do not match order");
    // A bit mask, not a count: the value 2 has only bit 1 set. GetDefaultDeclarations below hands
    // the same mask to the order request.
    EXPECT_EQ(d->InitiallySelectedMask(), 2);
    const IOrderRequestRoaDeclarationDefinitions& read = *d;
    EXPECT_EQ(read.GetDefinitionCount(), 2);
    EXPECT_EQ(read.GetDefaultDeclarations(), 2);
}

// ---- accounts, aggregations, the pick list ----

TEST_F(OmsItemsTest, AccountsAreFoundIgnoringCaseBeforeAndAfterTheirIndex)
{
    auto* a = AllAccounts();
    struct TL {
        std::vector<std::string> Log;
        void List(TBrokerageAccountsDataItem*, std::uint8_t t, int i, int n)
        {
            Log.push_back(std::to_string(t) + " " + std::to_string(i) + " " + std::to_string(n));
        }
    } l;
    a->SubscribeListChangeEvent(MethodDelegate<&TL::List>(&l));
    Send(*a, Accounts({"abc123:Alpha:", "12:Twelve:"}, true), Raw);
    const TBrokerageAccount* found = nullptr;
    // The first message leaves the item without an index, so the lookups that follow are answered
    // from the list and must already ignore case and turn down an empty id.
    EXPECT_FALSE(a->HasIndex());
    EXPECT_TRUE(a->TryGetAccount("ABC123", found));
    EXPECT_FALSE(a->TryGetAccount("", found));
    EXPECT_EQ(a->IndexOfAccountId(""), -1);
    Lines();
    Send(*a, Accounts({"12:Second:"}), Raw);
    EXPECT_TRUE(a->HasIndex());
    EXPECT_EQ(Lines(), (TLines{"Invalid (probably duplicate) Brokerage Account: 12"}));
    ASSERT_TRUE(a->TryGetAccount("Abc123", found));
    ASSERT_TRUE(a->TryGetAccount("12", found));
    // For a duplicate id the index keeps the first account, so "12" is still Twelve and not
    // Second.
    EXPECT_EQ(found->Name(), "Twelve");
    // The duplicate is announced and listed at index 2 like any other account, although the index
    // leaves it out.
    EXPECT_EQ(l.Log, (TLines{"1 0 2", "1 2 1"}));
    // An order request finds the account with its schedule code as the default brokerage code.
    auto withCode = Accounts({"X9:Coded:"});
    withCode->Items[0]->SetText(bafBrokerScheduleCode, "C");
    Send(*a, std::move(withCode), Raw);
    const IOrderRequestAccounts& read = *a;
    // A marker value that shows whether a failed lookup writes to the output.
    std::string code = "unchanged";
    // Four entries, since the second "12" counts here: abc123, 12, 12 and X9.
    EXPECT_EQ(read.GetAccountCount(), 4);
    EXPECT_FALSE(read.FindAccount("", code));
    EXPECT_FALSE(read.FindAccount("NOPE", code));
    EXPECT_EQ(code, "unchanged");
    EXPECT_TRUE(read.FindAccount("X9", code));
    EXPECT_EQ(code, "C");
    // Found, but without a schedule code: the output is overwritten with an empty string. Only the
    // return value tells this apart from an account that does not exist.
    EXPECT_TRUE(read.FindAccount("ABC123", code));
    EXPECT_EQ(code, "");
    // Reading leaves the version; each message and each clear moves it.
    const std::uint64_t version = read.AccountsVersion();
    EXPECT_NE(version, 0u);
    EXPECT_EQ(read.AccountsVersion(), version);
    Send(*a, Accounts({"Y1:Later:"}), Raw);
    EXPECT_NE(read.AccountsVersion(), version);
    const std::uint64_t listed = read.AccountsVersion();
    a->ClearData(NowDateTime());
    EXPECT_FALSE(a->HasIndex());
    EXPECT_EQ(l.Log.back(), "5 -1 -1");
    EXPECT_NE(read.AccountsVersion(), listed);
}

TEST_F(OmsItemsTest, AggregationsQueryTheSessionsUserAndBroker)
{
    auto* g = AnswerAggregations({{baatAdviser, "7", "Smith"}});
    // Calling back() on an empty list is undefined, so an absent subscription becomes a null
    // pointer and the ASSERT below ends the test with a plain failure.
    const auto* sub = Raw->Subscriptions.empty() ? nullptr : &Raw->Subscriptions.back();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Address, "O57.DB.OMS_12");
    EXPECT_TRUE(sub->QueryOnly);
    EXPECT_EQ(g->Status(), S::Synchronised);
    EXPECT_EQ(g->Count(), 1);
}

TEST_F(OmsItemsTest, ThePickListSortsAllBrokersGroupsAdvisersThenAccountsWithLookupsBothWays)
{
    auto* accounts = AllAccounts();
    Send(*accounts, Accounts({"10:Ten:", "9:Nine:"}), Raw);
    // Chosen to collide: account 10 is also in the account list, and the groups G and g differ in
    // case only.
    AnswerAggregations({{baatAdviser, "7", "Smith"},
                        {baatAccount, "10", "Ten again"},
                        {baatAccount, "X1", "Loose"},
                        {baatGroup, "G", "One"},
                        {baatGroup, "g", "Two"}});
    Lines();
    auto* p = Subscribe<TBrokerageAccOrAggsDataItem>(std::make_unique<TDataDefinition_BrokerageAccOrAggs>(0), false);
    ASSERT_EQ(p->Status(), S::Synchronised);
    std::vector<std::string> codes;
    codes.reserve(static_cast<size_t>(p->Count()));
    for (int i = 0; i < p->Count(); ++i)
        codes.push_back(p->Items(i).Code);
    // Account 10 appears once although both sources have it. Accounts that are numbers sort by
    // value, so 9 precedes 10 where a text sort would reverse them, and X1 follows the numbers.
    EXPECT_EQ(codes, (TLines{"ALL\\", "GRP\\G", "GRP\\g", "ADV\\7", "9", "10", "X1"}));
    // The second entry of one upper-case code stays out of the index, with a warning.
    EXPECT_EQ(Lines(), (TLines{"Duplicate Account or Aggregation Code: GRP\\g"}));
    int idx = -1;
    // The code is upper-cased to "GRP\G" before the lookup, so the result is the first group at
    // index 1 and never the one at index 2.
    ASSERT_TRUE(p->TryGetIndexOfCode("grp\\g", idx));
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(p->IndexOfIdAndType("7", baatAdviser), 3);
    EXPECT_EQ(p->IndexOfCode("adv\\7"), 3);
    // For baatAll the id plays no part; the entry for all brokers is at index 0.
    EXPECT_EQ(p->IndexOfIdAndType("anything", baatAll), 0);
    std::string text;
    EXPECT_TRUE(p->TryIdAndTypeToCode("7", baatAdviser, text));
    EXPECT_EQ(text, "ADV\\7");
    std::uint8_t type = 0;
    // A failed lookup empties the text, which still held "ADV\7" from the call before.
    EXPECT_FALSE(p->TryCodeToIdAndType("nope", text, type));
    EXPECT_EQ(text, "");
    // The id comes back in its stored spelling, not in the one that was asked for.
    EXPECT_TRUE(p->TryCodeToIdAndType("x1", text, type));
    EXPECT_EQ(text, "X1");
    EXPECT_EQ(type, baatAccount);
    // The name field is given in upper case. The code field below is the bare id "7", without the
    // "ADV\" prefix that Code carries.
    EXPECT_EQ(p->Items(4).GetFieldText(TBrokerageAccOrAggsDataItem::bafName), "NINE");
    EXPECT_EQ(p->Items(3).GetFieldText(TBrokerageAccOrAggsDataItem::bafCode), "7");
    // The entries keep their texts after the sources changed.
    accounts->ClearData(NowDateTime());
    EXPECT_EQ(p->Items(4).GetFieldText(TBrokerageAccOrAggsDataItem::bafName), "NINE");
}

// ---- audit, fills, givers ----

TEST_F(OmsItemsTest, AuditAndFillRowsAreKeptAsTheyComeAndFillsWithinTheirRange)
{
    auto audit = std::make_unique<TDataDefinition_OrderAudit>();
    audit->OrderId = "O1";
    auto* a = Subscribe<TOrderAuditDataItem>(std::move(audit), true);
    SendRow(*a, dmtOrderAudit, OrderRowOf("O1"));
    SendRow(*a, dmtOrderAudit, OrderRowOf("O1"));
    // Both rows are the same order; an audit is a sequence of records, so nothing is merged.
    ASSERT_EQ(a->Rows().size(), 2u);
    // The time is stamped as the row is taken in. The second check allows equality because two
    // rows may arrive within one clock tick.
    EXPECT_GT(a->Rows()[0]->UpdateTime, 0);
    EXPECT_LE(a->Rows()[0]->UpdateTime, a->Rows()[1]->UpdateTime);

    // Times are in days with the time of day as a fraction, so the range runs from 06:00 to 18:00
    // of one day.
    const double from = 46000.25, to = 46000.75;
    auto fills = std::make_unique<TDataDefinition_FillHistory>();
    fills->AccountIds = {"A1"};
    fills->FromDate = from;
    fills->ToDate = to;
    auto* f = Subscribe<TFillHistDataItem>(std::move(fills), true);
    const double second = 1.0 / 86400;
    // Both bounds are inclusive: from, to and the midpoint are kept, while the two times one
    // second outside are dropped, which leaves three rows.
    for (double utc : {from, to, from - second, to + second, (from + to) / 2}) {
        auto row = OrderRowOf("O1");
        // The range is given in UTC and the row carries machine time. Converting here keeps the
        // result independent of the time zone the test runs in.
        row.Set(R::fTransactTime, TDataItem_WendrixServiced::UtcToMachineTime(utc));
        SendRow(*f, dmtFillHist, row);
    }
    EXPECT_EQ(f->Rows().size(), 3u);
    // Neither date is set, so no range is applied and the row is kept.
    auto everything = std::make_unique<TDataDefinition_FillHistory>();
    everything->AccountIds = {"A1"};
    auto* all = Subscribe<TFillHistDataItem>(std::move(everything), true);
    SendRow(*all, dmtFillHist, OrderRowOf("O1"));
    EXPECT_EQ(all->Rows().size(), 1u);
}

TEST_F(OmsItemsTest, OrderGiversAreTakenOverThenMergedByName)
{
    auto d = std::make_unique<TDataDefinition_AccountOrderGivers>();
    d->AccountId = "A1";
    d->BrokerId = 12;
    auto* g = Subscribe<TAccountOrderGiversDataItem>(std::move(d), false);
    EXPECT_TRUE(Raw->Subscriptions.back().QueryOnly);
    // Builds one message from name and priority pairs. Without the snapshot flag it is merged into
    // the kept list; with it, the list is replaced.
    const auto givers = [](const std::vector<std::pair<std::string, int>>& list, bool snapshot = false) {
        auto m = std::make_unique<TDataMessage_AccountOrderGivers>(NowDateTime());
        for (auto& [name, priority] : list)
            m->Items.push_back(std::make_unique<TOrderGiver>(TOrderGiver{name, priority}));
        m->ReplacementSnapshot = snapshot;
        return m;
    };
    Send(*g, givers({{"A", 1}, {"B", 2}}), Raw);
    Send(*g, givers({{"B", 5}, {"C", 3}}), Raw);
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& x : g->OrderGivers())
            out.push_back(x->Name + std::to_string(x->Priority));
        return out;
    };
    // B is found by name and takes priority 5 in its old place, and C is appended, so the order of
    // first arrival is kept.
    EXPECT_EQ(names(), (TLines{"A1", "B5", "C3"}));
    EXPECT_EQ(g->Status(), S::Synchronised);
    const IOrderRequestOrderGivers& read = *g;
    ASSERT_EQ(read.GetOrderGiverCount(), 3);
    EXPECT_EQ(read.GetOrderGiverName(0), "A");
    Send(*g, givers({{"Z", 9}}, true), Raw);
    // The snapshot removed A, B and C; a merge would have given four names.
    EXPECT_EQ(names(), (TLines{"Z9"}));
    Services.Permissions().AsxTrading = false;
    // Names another account, so that the A1 item, opened while the right was still held, is not
    // the one that answers.
    auto denied = std::make_unique<TDataDefinition_AccountOrderGivers>();
    denied->AccountId = "B2";
    EXPECT_EQ(Subscribe<TAccountOrderGiversDataItem>(std::move(denied), false)->ErrorText(),
              "Insufficient Permissions");
}

} // namespace
} // namespace ulmar::test
