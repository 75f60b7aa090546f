/*
 * Turns service messages into cached OMS data: order rows, execution reports, linked orders,
 * holdings, brokers, schedules, fills and order givers. A data item subscribes through StartFeed,
 * then takes each message in ProcessDataMessage, which applies errors first, merges or appends
 * records, and ends in the base class handler. Order views share one row store and differ in how
 * FindRow matches a row. Execution reports and linked orders build a second level over those rows
 * from raw pointers, so entries, indexes and rows have to be changed and cleared together.
 */
#include "app/kvhub2/items/orders/OmsDataItems.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <stdexcept>
#include <tuple>

#include "app/kvhub2/items/orders/OmsDataItemsSupport.h"

namespace ulmar {

using namespace omsitems;

// The exec types 17 to 20, both ends included, mark a request row. A missing value, or one not
// held as a 64-bit integer, makes the row an order row.
bool IsRequest(const TOrderViewData& row)
{
    const auto* v = std::get_if<std::int64_t>(&row.Value(TOrderViewData::fExecType));
    return v && *v >= 17 && *v <= 20;
}

// The result refers either to the string inside the row or to the shared EmptyText, so it must not
// be kept past a change to that row. Absent and non-text values both read as EmptyText, so use Has
// where that difference matters.
const std::string& RowText(const TOrderViewData& row, int field)
{
    const auto* v = std::get_if<std::string>(&row.Value(field));
    return v ? *v : EmptyText;
}

// A value of another type, such as a double, is not converted; it yields the fallback just as a
// missing one does.
std::int64_t RowInt(const TOrderViewData& row, int field, std::int64_t fallback)
{
    const auto* v = std::get_if<std::int64_t>(&row.Value(field));
    return v ? *v : fallback;
}

// ---- common ground ----

TOmsDataItem::TOmsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                           std::uint8_t serviceId)
    : TDataItem_WendrixServiced(services, time, std::move(definition), isPrivate)
{
    SetServiceId(serviceId);
}

// The rule decides how the subscription is made. AlwaysTrue asks for a query only, Private does so
// just for private items, and any other rule passes queryOnly as false.
void TOmsDataItem::StartFeed(std::uint8_t feedServiceId, TOmsQueryRule rule, const std::string& address)
{
    TDataItem_WendrixServiced::Start();
    // The checks short-circuit, so the feed is taken only for an item that is starting and whose
    // service is ready. When one fails, the method returns without calling StartDone.
    if (!Starting() || !IsServiceReady() || !TakeServiceFeed(feedServiceId, "Wendrix Service not supported", true))
        return;
    bool queryOnly = rule == TOmsQueryRule::AlwaysTrue;
    if (rule == TOmsQueryRule::Private) {
        // A private item already filled from a shared one has its data, so it finishes starting
        // without a subscription.
        if (Private() && AssignedFromShared()) {
            StartDone();
            return;
        }
        queryOnly = Private();
    }
    SubscribeFeed(GetServiceId(), address, 0, queryOnly);
    StartDone();
}

void TOmsDataItem::CloseFeed(bool unsubscribe, bool assertActive)
{
    if (assertActive)
        ULMAR_ASSERT(Active(), OmsDataItemsUnit);
    // The feed is released while the item is still open; the base Close comes last.
    ReleaseFeed(unsubscribe);
    TDataItem_WendrixServiced::Close();
}

// Handlers call this before they test HasError. A replacement snapshot thereby lifts an earlier
// error and its own contents are accepted; with the test first, an item once in error would ignore
// the snapshot too.
void TOmsDataItem::ReplacementStep(const TDataMessage& message, double time)
{
    if (message.IsReplacementSnapshot()) {
        ClearData(time);
        ClearError();
    }
}

// Returns true when the message carried an error, which tells the caller to skip the body. Callers
// test HasError first, so an item already in error keeps its first error rather than taking a
// later one.
bool TOmsDataItem::ApplyMessageError(const TDataMessage& message, double time)
{
    if (!message.Error)
        return false;
    SetError(message.ErrorCode, message.ErrorText);
    SetChangedTime(time);
    return true;
}

// A command error is only written to the log. The item's error state and data stay as they are, so
// later messages are still applied.
void TOmsDataItem::LogCommandError(const std::string& prefix, const TDataMessage& message, double time)
{
    const auto& m = MessageAs<TDataMessage_WendrixCommandError>(message);
    Services().LogAt(lmtError,
                     prefix + "; Code: " + std::to_string(m.CommandErrorCode) + "; Text: " + m.CommandErrorText,
                     lgGeneral, time);
}

// ---- order-view base ----

TOrderViewDataDataItem::TOrderViewDataDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                               bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
{
}

// Rows are held by unique_ptr, so a row keeps its address while the vector grows. The entries of
// the derived classes depend on this, as they hold raw row pointers.
int TOrderViewDataDataItem::AddRow(TOrderViewDataPtr row)
{
    FRows.push_back(std::move(row));
    return static_cast<int>(FRows.size()) - 1;
}

// Compares addresses, not contents, so a copy of a row is not found. The derived AssignValues
// methods use the result to turn a source pointer into a position.
int TOrderViewDataDataItem::IndexOfRow(const TOrderViewData* row) const
{
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

// Every row is cloned in order, so row i here matches row i of the source. The derived classes
// count on equal positions when they point their entries at the copies.
void TOrderViewDataDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    const auto& s = As<TOrderViewDataDataItem>(source);
    FRows.clear();
    for (const auto& r : s.FRows)
        FRows.push_back(std::make_unique<TOrderViewData>(*r));
}

// Does no replacement step of its own. A derived class that needs one runs it before calling this,
// as the authorisation view does.
void TOrderViewDataDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    if (!HasError() && !ApplyMessageError(message, time)) {
        switch (message.DataMessageType) {
            case dmtWendrixCommandError:
                LogCommandError("OrderViewData Command Error: " + DataDefinition().GetDescription(), message, time);
                break;
            case dmtWendrixViewStatus: {
                const auto& m = MessageAs<TDataMessage_WendrixViewStatus>(message);
                ApplyViewStatus(m.Status);
                SetChangedTime(time);
                break;
            }
            case dmtOrderExecReport:
            case dmtLinkedOrders:
            case dmtAdviserOrders:
            case dmtOrderAuthorisationViewUpdate:
                ApplyOrderViewData(MessageAs<TDataMessage_OrderViewRow>(message), time);
                break;
            // The derived authorisation view has already stored the interface by the time this
            // runs. The empty case keeps the message from reaching the assertion below.
            case dmtOrderAuthorisationViewIntf: break;
            default: ULMAR_ASSERT(false, OmsDataItemsUnit);
        }
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

// The derived FindRow decides whether the message updates a kept row or adds one. An update merges
// into the existing object, so pointers to that row stay valid. Returns the row's index.
int TOrderViewDataDataItem::ApplyOrderViewData(const TDataMessage_OrderViewRow& message, double time)
{
    NotifyChange();
    int idx = -1;
    if (FindRow(message.Row, idx)) {
        FRows[idx]->MergeFrom(message.Row);
    } else {
        idx = AddRow(std::make_unique<TOrderViewData>(message.Row));
    }
    SetChangedTime(time);
    return idx;
}

void TOrderViewDataDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (!FRows.empty()) {
        NotifyChange();
        FRows.clear();
    }
    TOmsDataItem::ClearData(time);
}

// ---- adviser orders, authorisation view ----

TAdviserOrdersDataItem::TAdviserOrdersDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                               bool isPrivate)
    : TOrderViewDataDataItem(services, time, std::move(definition), isPrivate),
      FRequestType(DefinitionOf<TDataDefinition_AdviserOrders>(*this).RequestType)
{
    SetCanAssignValues(false);
}

TOrderAuthorisationViewDataItem::TOrderAuthorisationViewDataItem(TServices& services, double time,
                                                                 TDataDefinitionPtr definition, bool isPrivate)
    : TOrderViewDataDataItem(services, time, std::move(definition), isPrivate),
      FNoUpdates(DefinitionOf<TDataDefinition_OrderAuthorisationView>(*this).NoActivate)
{
    SetCanAssignValues(false);
}

// Authoriser type 0 needs the DTR permission and type 1 the supervisor permission. Any other type
// throws instead of returning false, so callers must be ready for the exception.
bool TOrderAuthorisationViewDataItem::HasPermission()
{
    const auto& p = Services().Permissions();
    switch (DefinitionOf<TDataDefinition_OrderAuthorisationView>(*this).AuthoriserType) {
        case 0: return p.DtrOrderAuthorisation;
        case 1: return p.SupervisorOrderAuthorisation;
        default: throw EUlmarConnectionException("Unknown AuthoriserTypeId");
    }
}

// Only requests can match, by request id, so other rows are appended each time they arrive. An
// absent id reads as EmptyText, hence two requests that both lack one count as the same row.
bool TOrderAuthorisationViewDataItem::FindRow(const TOrderViewData& row, int& idx) const
{
    idx = -1;
    if (!IsRequest(row))
        return false;
    const std::string& id = RowText(row, TOrderViewData::fRequestId);
    for (std::size_t i = 0; i < Rows().size(); ++i)
        if (IsRequest(*Rows()[i]) && RowText(*Rows()[i], TOrderViewData::fRequestId) == id) {
            idx = static_cast<int>(i);
            return true;
        }
    return false;
}

// The replacement step comes first so that a snapshot clears old rows and errors before the view
// or any row is stored. The error tests are repeated here because the base method makes its own
// only afterwards.
void TOrderAuthorisationViewDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    ReplacementStep(message, time);
    if (!HasError() && !message.Error && message.DataMessageType == dmtOrderAuthorisationViewIntf) {
        FAuthorisationView = MessageAs<TDataMessage_OrderAuthorisationViewIntf>(message).View;
        SetChangedTime(time);
    }
    TOrderViewDataDataItem::ProcessDataMessage(message, time);
}

// ---- execution reports ----

bool IndexOfOmsOrderId(const TOrderExecReportOrderList& orders, const std::string& omsOrderId, int& idx)
{
    for (std::size_t i = 0; i < orders.size(); ++i)
        if (orders[i]->Order->Has(TOrderViewData::fOmsOrderId) &&
            RowText(*orders[i]->Order, TOrderViewData::fOmsOrderId) == omsOrderId) {
            idx = static_cast<int>(i);
            return true;
        }
    idx = -1;
    return false;
}

TInterfacedOrderExecReportDataItem::TInterfacedOrderExecReportDataItem(TServices& services, double time,
                                                                       TDataDefinitionPtr definition, bool isPrivate)
    : TOrderViewDataDataItem(services, time, std::move(definition), isPrivate)
{
    const auto& d = DefinitionOf<TDataDefinition_OrderExecReport>(*this);
    FAggregationId = d.AggregationId;
    FAggregationType = d.AggregationType;
    SetCanAssignValues(false);
}

// Requests are looked up by request id and orders by OMS order id, in separate indexes. The same
// text used as both kinds of id therefore never mixes up a request and an order.
bool TInterfacedOrderExecReportDataItem::FindRow(const TOrderViewData& row, int& idx) const
{
    idx = -1;
    const bool request = IsRequest(row);
    const int key = request ? TOrderViewData::fRequestId : TOrderViewData::fOmsOrderId;
    // A row without its key matches none: two of them are two rows.
    if (!row.Has(key))
        return false;
    const auto& index = request ? FRequestRowIndex : FOrderRowIndex;
    const auto it = index.find(RowText(row, key));
    if (it == index.end())
        return false;
    idx = it->second;
    return true;
}

// Use this instead of AddRow in this class, or FindRow will not see the new row and its next
// update will be added as a duplicate.
int TInterfacedOrderExecReportDataItem::AppendRow(TOrderViewDataPtr row)
{
    // The reference is taken before the move. It stays good afterwards because only the owning
    // pointer moves, not the row.
    const TOrderViewData& r = *row;
    const int idx = AddRow(std::move(row));
    if (IsRequest(r)) {
        // For a repeated key emplace keeps the first entry, so lookups go on returning the earlier
        // row.
        if (r.Has(TOrderViewData::fRequestId))
            FRequestRowIndex.emplace(RowText(r, TOrderViewData::fRequestId), idx);
    } else if (r.Has(TOrderViewData::fOmsOrderId)) {
        FOrderRowIndex.emplace(RowText(r, TOrderViewData::fOmsOrderId), idx);
    }
    return idx;
}

// Registers an entry under its OMS order id and maps the order row and each request already in its
// list to the entry's index. A request added later must be entered in FRowEntry by the caller.
int TInterfacedOrderExecReportDataItem::AppendOrder(std::unique_ptr<TOrderExecReportOrder> order)
{
    const int idx = static_cast<int>(FOrders.size());
    if (order->Order->Has(TOrderViewData::fOmsOrderId))
        FEntryIndex.emplace(RowText(*order->Order, TOrderViewData::fOmsOrderId), idx);
    FRowEntry[order->Order] = idx;
    for (const TOrderViewData* r : order->Requests)
        FRowEntry[r] = idx;
    // FOrderRefs mirrors FOrders position by position, so both must grow and be cleared together.
    // The raw pointer is read before the move empties order.
    FOrderRefs.push_back(order.get());
    FOrders.push_back(std::move(order));
    return idx;
}

// Works in stages: find the row, decide its kind, find or create its entry, fire the before
// events, store the row, then fire the after events. For example, a request for order "A1" with no
// entry yet creates a placeholder order row and an entry holding the request, and observers get
// one order insert. When the order row "A1" arrives, FindRow returns the placeholder and the merge
// fills it in.
int TInterfacedOrderExecReportDataItem::ApplyOrderViewData(const TDataMessage_OrderViewRow& message, double time)
{
    using R = TOrderViewData;
    NotifyChange();
    int rowIdx = -1;
    const bool rowFound = FindRow(message.Row, rowIdx);
    TOrderViewDataPtr fresh;
    TOrderViewData* target;
    if (rowFound) {
        target = Rows()[rowIdx].get();
    } else {
        // The fresh row is not yet in the row list, but its address is already final, so entries
        // may point to it before AppendRow takes ownership.
        fresh = std::make_unique<TOrderViewData>(message.Row);
        target = fresh.get();
    }
    // The merged row's values, read without building it: the kept row takes
    // the message's fields only between the before and after events.
    const auto merged = [&](int field) -> const TOrderViewData::TValue& {
        return message.Row.Has(field) ? message.Row.Value(field) : target->Value(field);
    };
    const auto* execType = std::get_if<std::int64_t>(&merged(R::fExecType));
    // The same range test as IsRequest, made on the merged values. An update that leaves out the
    // exec type is judged by the one in the kept row.
    const bool isOrderRow = !(execType && *execType >= 17 && *execType <= 20);
    const auto* omsOrderId = std::get_if<std::string>(&merged(R::fOmsOrderId));
    const bool hasOmsOrderId = merged(R::fOmsOrderId).index() != 0;
    // This refers into the message or the target row, so it is used only before the merge further
    // down, which may change the target's text.
    const std::string& omsText = omsOrderId ? *omsOrderId : EmptyText;

    int orderIdx = -1;
    // A known row stays with the entry that holds it; a new order row has none yet.
    if (rowFound) {
        const auto it = FRowEntry.find(target);
        if (it != FRowEntry.end())
            orderIdx = it->second;
    }
    // A new order row skips this lookup and gets an entry of its own. Known rows without an entry,
    // and requests, are attached by OMS order id.
    if (orderIdx < 0 && hasOmsOrderId && !(isOrderRow && !rowFound)) {
        const auto it = FEntryIndex.find(omsText);
        if (it != FEntryIndex.end())
            orderIdx = it->second;
    }
    bool newEntry = false, entryChanged = false;
    TOrderExecReportOrder* entry;
    if (orderIdx >= 0) {
        entry = FOrders[orderIdx].get();
        // A known request changes its own record only.
        entryChanged = isOrderRow;
    } else {
        TOrderViewData* orderRow = target;
        // A request can arrive before its order. The placeholder gives the entry an order row that
        // holds only the OMS order id, and AppendRow indexes it so that the real order later
        // merges into it.
        if (!isOrderRow) {
            auto placeholder = std::make_unique<TOrderViewData>();
            placeholder->SetText(R::fOmsOrderId, omsText);
            orderRow = placeholder.get();
            AppendRow(std::move(placeholder));
        }
        orderIdx = AppendOrder(std::make_unique<TOrderExecReportOrder>(orderRow));
        entry = FOrders[orderIdx].get();
        newEntry = true;
    }

    int requestIdx = -1;
    bool requestChanged = false, requestAdded = false;
    if (!isOrderRow) {
        // The list holds row pointers, so membership is a matter of address. A fresh request is
        // never in it; a known one normally is, and then counts as changed rather than added.
        const auto pos = std::find(entry->Requests.begin(), entry->Requests.end(), target);
        if (pos != entry->Requests.end()) {
            requestIdx = static_cast<int>(pos - entry->Requests.begin());
            requestChanged = true;
        } else {
            entry->Requests.push_back(target);
            requestIdx = static_cast<int>(entry->Requests.size()) - 1;
            // AppendOrder cannot have done this, as the entry's request list was still empty when
            // it ran. Without the mapping, a later update to the request would have to find its
            // entry by OMS order id.
            FRowEntry[target] = orderIdx;
            requestAdded = true;
            entryChanged = true;
        }
    }
    // The insert event covers a new entry, so no change events are fired for it; observers would
    // get an index they have not been told of.
    if (newEntry)
        entryChanged = false;

    // Before events must come ahead of the merge, while the kept row still shows its old values.
    // The request's event precedes that of its order.
    if (requestChanged)
        FireBeforeRequestRecChange(orderIdx, requestIdx);
    if (entryChanged)
        FireOrderBeforeRecChange(orderIdx);
    if (!rowFound)
        rowIdx = AppendRow(std::move(fresh));
    else
        target->MergeFrom(message.Row);
    // The request of a new entry comes with the entry's own insert: an
    // observer cannot place a request under an order it was not told of.
    if (requestAdded && !newEntry)
        FireRequestListChange(orderIdx, blctAfterInsert, requestIdx, 1);
    else if (requestChanged)
        FireAfterRequestRecChange(orderIdx, requestIdx);
    if (newEntry)
        FireOrderListChange(blctAfterInsert, orderIdx, 1);
    else if (entryChanged)
        FireOrderAfterRecChange(orderIdx);
    SetChangedTime(time);
    return rowIdx;
}

// Observers hear of the clear from the outside in: first the order list, then each non-empty
// request list from the last entry to the first, and finally the order list again once it is
// empty.
void TInterfacedOrderExecReportDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (!FOrders.empty()) {
        NotifyChange();
        FireOrderListChange(blctBeforeClear, -1, -1);
        for (int i = static_cast<int>(FOrders.size()) - 1; i >= 0; --i) {
            if (FOrders[i]->Requests.empty())
                continue;
            FireRequestListChange(i, blctBeforeClear, -1, -1);
            FOrders[i]->Requests.clear();
            FireRequestListChange(i, blctAfterClear, -1, -1);
        }
        FOrders.clear();
        FOrderRefs.clear();
        FEntryIndex.clear();
        // The keys are row addresses. They must go along with the rows, since a later row could be
        // allocated at an old address and be taken for a member of a former entry.
        FRowEntry.clear();
        FireOrderListChange(blctAfterClear, -1, -1);
    }
    TOrderViewDataDataItem::ClearData(time);
    // Done outside the test above, because the row indexes must be emptied with the rows even when
    // there are no entries. Left in place, they would return positions that no longer exist.
    FOrderRowIndex.clear();
    FRequestRowIndex.clear();
}

// Needed after rows were copied in bulk, which bypasses AppendRow. It applies the same key choice
// and the same first-wins rule for repeated keys.
void TInterfacedOrderExecReportDataItem::RebuildIndexes()
{
    FOrderRowIndex.clear();
    FRequestRowIndex.clear();
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        const TOrderViewData& r = *Rows()[i];
        const bool request = IsRequest(r);
        const int key = request ? TOrderViewData::fRequestId : TOrderViewData::fOmsOrderId;
        if (r.Has(key))
            (request ? FRequestRowIndex : FOrderRowIndex).emplace(RowText(r, key), static_cast<int>(i));
    }
}

// The base copies the rows first. Every source entry is then rebuilt over those copies, because
// its pointers lead to rows owned by the source.
void TInterfacedOrderExecReportDataItem::AssignValues(const TDataItem& source)
{
    TOrderViewDataDataItem::AssignValues(source);
    const auto& s = As<TInterfacedOrderExecReportDataItem>(source);
    FOrders.clear();
    FOrderRefs.clear();
    FEntryIndex.clear();
    FRowEntry.clear();
    RebuildIndexes();
    const auto copyOf = [&](const TOrderViewData* row) {
        // Equal positions link the two row lists: if the source entry points to its row 4, the
        // copy points to row 4 here. A pointer not in the source's list trips the assertion.
        const int i = s.IndexOfRow(row);
        ULMAR_ASSERT(i >= 0, OmsDataItemsUnit);
        return Rows()[i].get();
    };
    for (const auto& e : s.FOrders) {
        auto entry = std::make_unique<TOrderExecReportOrder>(copyOf(e->Order));
        // Requests are added before AppendOrder runs, so that it maps them to the entry together
        // with the order row.
        for (const TOrderViewData* r : e->Requests)
            entry->Requests.push_back(copyOf(r));
        AppendOrder(std::move(entry));
    }
}

// ---- linked orders ----

namespace {
// A row without a status counts as open, so its leaves quantity is included in the work order's
// totals.
bool IsClosedStatus(const TOrderViewData& row)
{
    const auto* s = std::get_if<std::int64_t>(&row.Value(TOrderViewData::fOrderStatus));
    if (!s)
        return false;
    switch (*s) {
        case 3:
        case 4:
        case 5:
        case 8:
        case 9:
        case 10:
        case 13: return true;
        default: return false;
    }
}

// Adds in 64 bits and narrows only after the range check. Thus 2147483647 plus 1 gives 2147483648,
// which is above the 32-bit maximum, and throws instead of wrapping to a negative quantity.
std::int32_t CheckedAdd(std::int32_t a, std::int64_t b)
{
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max() || sum < std::numeric_limits<std::int32_t>::min())
        throw std::overflow_error("Integer overflow");
    return static_cast<std::int32_t>(sum);
}
} // namespace

int TAccountLinkedOrdersDataItem::TWorkOrder::IndexOfLinkedOrder(const std::string& omsOrderId) const
{
    for (std::size_t i = 0; i < LinkedOrders.size(); ++i)
        if (RowText(*LinkedOrders[i], TOrderViewData::fOmsOrderId) == omsOrderId)
            return static_cast<int>(i);
    return -1;
}

// Adds a linked order and its quantities to the totals. An open order with 300 done and 200 leaves
// adds 300, 200 and a committed 500; a closed one with the same figures adds 300, 0 and 300, since
// its leaves no longer count.
int TAccountLinkedOrdersDataItem::TWorkOrder::AddLinkedOrder(TOrderViewData* row)
{
    const std::int64_t cum = RowInt(*row, TOrderViewData::fCumQuantity);
    const std::int64_t leaves = IsClosedStatus(*row) ? 0 : RowInt(*row, TOrderViewData::fLeavesQuantity);
    // All three sums are worked out before anything is stored, so an overflow exception leaves
    // this work order's list and totals as they were.
    const std::int32_t newCum = CheckedAdd(LinkedCumQuantity, cum);
    const std::int32_t newLeaves = CheckedAdd(LinkedLeavesQuantity, leaves);
    const std::int32_t newCommitted = CheckedAdd(CheckedAdd(LinkedCommittedQuantity, cum), leaves);
    LinkedOrders.push_back(row);
    LinkedCumQuantity = newCum;
    LinkedLeavesQuantity = newLeaves;
    LinkedCommittedQuantity = newCommitted;
    return static_cast<int>(LinkedOrders.size()) - 1;
}

TAccountLinkedOrdersDataItem::TAccountLinkedOrdersDataItem(TServices& services, double time,
                                                           TDataDefinitionPtr definition, bool isPrivate)
    : TOrderViewDataDataItem(services, time, std::move(definition), isPrivate)
{
    const auto& d = DefinitionOf<TDataDefinition_AccountLinkedOrders>(*this);
    FAggregationId = d.AggregationId;
    FAggregationType = d.AggregationType;
    FFromDate = d.FromDate;
    FToDate = d.ToDate;
    SetCanAssignValues(false);
}

// Matches order rows by OMS order id. A row with an empty id matches nothing, which keeps it from
// being taken for another row that also has none.
bool TAccountLinkedOrdersDataItem::FindRow(const TOrderViewData& row, int& idx) const
{
    idx = -1;
    const std::string& id = RowText(row, TOrderViewData::fOmsOrderId);
    if (id.empty())
        return false;
    for (std::size_t i = 0; i < Rows().size(); ++i)
        if (!IsRequest(*Rows()[i]) && RowText(*Rows()[i], TOrderViewData::fOmsOrderId) == id) {
            idx = static_cast<int>(i);
            return true;
        }
    return false;
}

// A linked order names its work order through its link id, which is compared with the work order's
// original request id. The first match wins.
int TAccountLinkedOrdersDataItem::IndexOfWorkOrderByOriginalRequestId(const std::string& id) const
{
    for (std::size_t i = 0; i < FWorkOrders.size(); ++i)
        if (RowText(*FWorkOrders[i]->WorkOrder, TOrderViewData::fOrigRequestId) == id)
            return static_cast<int>(i);
    return -1;
}

int TAccountLinkedOrdersDataItem::IndexOfWorkOrderByOmsOrderId(const std::string& id) const
{
    for (std::size_t i = 0; i < FWorkOrders.size(); ++i)
        if (RowText(*FWorkOrders[i]->WorkOrder, TOrderViewData::fOmsOrderId) == id)
            return static_cast<int>(i);
    return -1;
}

// Files an order either as a work order or under the work order it links to, whichever arrives
// first. If a linked order with link "R7" comes first, a placeholder work order with original
// request id "R7" is made for it. The work order carrying "R7" then takes over the placeholder's
// row and entry, keeping the linked orders. Requests and rows without an OMS order id return -1.
int TAccountLinkedOrdersDataItem::ApplyOrderViewData(const TDataMessage_OrderViewRow& message, double time)
{
    using R = TOrderViewData;
    if (IsRequest(message.Row))
        return -1;
    if (RowText(message.Row, R::fOmsOrderId).empty()) {
        Services().Log(lmtError, "Account Linked Orders received work order without OMS Order Id");
        return -1;
    }
    NotifyChange();
    int rowIdx = -1;
    bool rowFound = FindRow(message.Row, rowIdx);
    TOrderViewDataPtr row;
    if (rowFound) {
        // The merge is made on a copy, so a result rejected by the check below leaves the kept row
        // untouched.
        row = std::make_unique<TOrderViewData>(*Rows()[rowIdx]);
        row->MergeFrom(message.Row);
    } else {
        row = std::make_unique<TOrderViewData>(message.Row);
    }
    const bool isWork = FieldTrue(*row, R::fWork);
    const bool isLinked = !RowText(*row, R::fLinkId).empty();
    // A row must be exactly one of work and linked; equal flags mean both or neither. The return
    // value is then the kept row's index, or -1 if the row was new.
    if (isWork == isLinked) {
        Services().Log(lmtError, isWork ? "Account Linked Orders received order which was both Work and Linked"
                                        : "Account Linked Orders received order which was not Work or Linked");
        return rowIdx;
    }
    const std::string& omsOrderId = RowText(*row, R::fOmsOrderId);
    int entryIdx = isWork ? IndexOfWorkOrderByOmsOrderId(omsOrderId)
                          : IndexOfWorkOrderByOriginalRequestId(RowText(*row, R::fLinkId));
    bool newEntry = false;
    std::unique_ptr<TWorkOrder> created;
    TWorkOrder* entry = nullptr;
    if (entryIdx >= 0) {
        entry = FWorkOrders[entryIdx].get();
    } else if (!isWork) {
        auto placeholder = std::make_unique<TOrderViewData>();
        // The original request id is what later lookups use to find this placeholder, both for
        // further linked orders and for the work order itself.
        placeholder->SetText(R::fOmsOrderId, "");
        placeholder->SetText(R::fOrigRequestId, RowText(*row, R::fLinkId));
        TOrderViewData* p = placeholder.get();
        AddRow(std::move(placeholder));
        created = std::make_unique<TWorkOrder>(p);
        entry = created.get();
        newEntry = true;
    } else if (!rowFound && row->Has(R::fOrigRequestId) &&
               (entryIdx = IndexOfWorkOrderByOriginalRequestId(RowText(*row, R::fOrigRequestId))) >= 0) {
        // The work order of a placeholder: it takes the placeholder's place.
        entry = FWorkOrders[entryIdx].get();
        // From here on the work order is treated as a known row, so it replaces the placeholder at
        // its index instead of being appended next to it.
        rowIdx = IndexOfRow(entry->WorkOrder);
        ULMAR_ASSERT(rowIdx >= 0, OmsDataItemsUnit);
        rowFound = true;
    } else {
        // The work order pointer is null only for a moment: it is set below before the entry joins
        // FWorkOrders, whose searches dereference it.
        created = std::make_unique<TWorkOrder>(nullptr);
        entry = created.get();
        newEntry = true;
    }

    // A linked order whose link moved leaves its former work order first.
    int linkedIdx = -1;
    bool linkedAdded = false;
    if (!isWork) {
        linkedIdx = entry->IndexOfLinkedOrder(omsOrderId);
        if (linkedIdx < 0) {
            linkedAdded = true;
            // Only a row already kept can belong to another work order. The search compares the
            // old row's address, so it has to run before ReplaceRow puts the new object at that
            // index.
            if (rowFound) {
                const TOrderViewData* old = Rows()[rowIdx].get();
                for (std::size_t w = 0; w < FWorkOrders.size(); ++w) {
                    auto& list = FWorkOrders[w]->LinkedOrders;
                    const auto pos = std::find(list.begin(), list.end(), old);
                    if (pos == list.end())
                        continue;
                    const int at = static_cast<int>(pos - list.begin());
                    FLinkedListChange.FireCopy(this, static_cast<int>(w), blctBeforeRemove, at, 1);
                    list.erase(pos);
                    FLinkedListChange.FireCopy(this, static_cast<int>(w), blctAfterRemove, at, 1);
                }
            }
        }
    }

    // The address is taken before ownership moves into the row list; afterwards row is empty.
    TOrderViewData* stored = row.get();
    if (!rowFound)
        rowIdx = AddRow(std::move(row));
    else
        ReplaceRow(rowIdx, std::move(row));
    // Replacing a row brings in a new object, so the entry must be pointed at it. A linked order
    // that stays with its work order keeps its position in the list.
    if (isWork)
        entry->WorkOrder = stored;
    else if (!linkedAdded)
        entry->LinkedOrders[linkedIdx] = stored;
    int entryPos = entryIdx;
    if (newEntry) {
        // A new entry joins the list before the insert event is fired, so the index given to
        // observers already refers to it. Moving the owner leaves entry valid.
        FWorkOrders.push_back(std::move(created));
        entryPos = static_cast<int>(FWorkOrders.size()) - 1;
    }
    if (linkedAdded) {
        const int at = entry->AddLinkedOrder(stored);
        FLinkedListChange.FireCopy(this, entryPos, blctAfterInsert, at, 1);
    }
    SetChangedTime(time);
    return rowIdx;
}

// The work orders go first because they point into the rows that the base call destroys.
void TAccountLinkedOrdersDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (!FWorkOrders.empty()) {
        NotifyChange();
        FWorkOrders.clear();
    }
    TOrderViewDataDataItem::ClearData(time);
}

void TAccountLinkedOrdersDataItem::AssignValues(const TDataItem& source)
{
    TOrderViewDataDataItem::AssignValues(source);
    const auto& s = As<TAccountLinkedOrdersDataItem>(source);
    FWorkOrders.clear();
    const auto copyOf = [&](const TOrderViewData* row) {
        const int i = s.IndexOfRow(row);
        ULMAR_ASSERT(i >= 0, OmsDataItemsUnit);
        return Rows()[i].get();
    };
    for (const auto& e : s.FWorkOrders) {
        auto entry = std::make_unique<TWorkOrder>(copyOf(e->WorkOrder));
        for (const TOrderViewData* r : e->LinkedOrders)
            entry->AddLinkedOrder(copyOf(r));
        FWorkOrders.push_back(std::move(entry));
    }
}

// ---- holdings ----

void MergeHolding(THolding& into, const THolding& from)
{
    for (int f = 0; f < THolding::FieldCount; ++f) {
        if (!from.Has(f))
            continue;
        switch (f) {
            case THolding::fAccountId: into.AccountId = from.AccountId; break;
            case THolding::fTradeDate: into.TradeDate = from.TradeDate; break;
            case THolding::fMarketCode: into.MarketCode = from.MarketCode; break;
            case THolding::fSecurityCode: into.SecurityCode = from.SecurityCode; break;
            case THolding::fIsin: into.Isin = from.Isin; break;
            case THolding::fIsCash: into.IsCash = from.IsCash; break;
            default: into.Ints[f] = from.Ints[f]; break;
        }
        into.Mark(f);
    }
}

THoldingsDataItem::THoldingsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TOmsListDataItem(services, time, std::move(definition), isPrivate, wsiOms,
                       "Unsubscribe Holdings List Change Event Overflow")
{
    const auto& d = DefinitionOf<TDataDefinition_Holdings>(*this);
    FAccountId = d.AccountId;
    FSummaryTime = d.SummaryDate;
    SetCanAssignValues(false);
}

void THoldingsDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        switch (message.DataMessageType) {
            case dmtHoldings: MergeHoldings(MessageAs<TDataMessage_Holdings>(message), time); break;
            case dmtWendrixCommandError: {
                std::string prefix = "Holdings Command Error: AccountId: " + FAccountId;
                if (FSummaryTime != 0)
                    prefix += "; SummaryTime: " + DateTimeText(FSummaryTime);
                LogCommandError(prefix, message, time);
                break;
            }
            case dmtWendrixViewStatus:
                ApplyViewStatus(MessageAs<TDataMessage_WendrixViewStatus>(message).Status);
                SetChangedTime(time);
                break;
            default: ULMAR_ASSERT(false, OmsDataItemsUnit);
        }
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

// A holding is identified by security code and market id together, so one security on two markets
// gives two records. An empty message just updates the changed time.
void THoldingsDataItem::MergeHoldings(const TDataMessage_Holdings& message, double time)
{
    if (message.Holdings.empty()) {
        SetChangedTime(time);
        return;
    }
    NotifyChange();
    int pendingFirst = 0, pendingCount = 0;
    // Joins neighbouring inserts into one event. With two records held and a message of new, new,
    // known, new, observers get an insert of 2 at index 2, the change of the known record, then an
    // insert of 1 at index 4.
    const auto flush = [&] {
        if (pendingCount > 0) {
            FListChange.FireCopy(this, blctAfterInsert, pendingFirst, pendingCount);
            pendingCount = 0;
        }
    };
    for (const THolding& h : message.Holdings) {
        const std::int64_t market = h.Int(THolding::fMarketId);
        int found = -1;
        // The search also covers records added earlier in this message, so a repeated holding is
        // merged into the first one.
        for (std::size_t j = 0; j < FRecs.size(); ++j)
            if (FRecs[j]->SecurityCode == h.SecurityCode && FRecs[j]->Int(THolding::fMarketId) == market) {
                found = static_cast<int>(j);
                break;
            }
        if (found >= 0) {
            // Waiting inserts must be announced before a change event, as the changed record may
            // be one that observers have not yet been told about.
            flush();
            FBeforeRecChange.FireCopy(this, found);
            MergeHolding(*FRecs[found], h);
            FAfterRecChange.FireCopy(this, found);
        } else {
            FRecs.push_back(std::make_unique<THolding>(h));
            if (pendingCount == 0)
                pendingFirst = static_cast<int>(FRecs.size()) - 1;
            ++pendingCount;
        }
    }
    flush();
    SetChangedTime(time);
}

TAdviserHoldingsDataItem::TAdviserHoldingsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                   bool isPrivate)
    : TOmsListDataItem(services, time, std::move(definition), isPrivate, wsiOms,
                       "Unsubscribe Adviser Holdings List Change Event Overflow")
{
    (void)DefinitionOf<TDataDefinition_AdviserHoldings>(*this);
}

// Unlike the holdings above, items are appended without looking for an existing record, and one
// event covers the whole batch. Except for errors, each message is read as adviser holdings.
void TAdviserHoldingsDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        const auto& m = MessageAs<TDataMessage_AdviserHoldings>(message);
        if (!m.Items.empty()) {
            NotifyChange();
            const int first = static_cast<int>(FRecs.size());
            for (const auto& h : m.Items)
                FRecs.push_back(std::make_unique<TAdviserHolding>(*h));
            FListChange.FireCopy(this, blctAfterInsert, first, static_cast<int>(m.Items.size()));
        }
        SetChangedTime(time);
        SetOnlineAfter(m.Preliminary);
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

// ---- brokers ----

TBrokersDataItem::TBrokersDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiUserManager)
{
}

// The index maps ids to raw pointers into FBrokers, so it must be dropped or rebuilt whenever
// those records are replaced. Brokers with a negative id are left out.
void TBrokersDataItem::RebuildIndex()
{
    FIndex.clear();
    FIndex.reserve(FBrokers.size());
    for (const auto& b : FBrokers) {
        if (b->Id < 0)
            continue;
        // The first broker with an id stays in the index; a later one is logged, remains in the
        // list and cannot be reached through the index.
        if (!FIndex.emplace(b->Id, b.get()).second)
            Services().Log(lmtWarning, "Duplicate Broker Id: " + std::to_string(b->Id));
    }
    FHasIndex = true;
}

void TBrokersDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time) && message.DataMessageType == dmtBrokers) {
        const auto& m = MessageAs<TDataMessage_Brokers>(message);
        for (const auto& b : m.Items)
            FBrokers.push_back(std::make_unique<TBroker>(*b));
        SetChangedTime(time);
        SetOnline(true);
        // Preliminary parts only add to the list, and the item is online from the first one. The
        // index is built once, when the last part is in; until then TryGetBroker scans.
        if (!m.Preliminary) {
            RebuildIndex();
            SetSynchronised(true);
        }
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TBrokersDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (!FBrokers.empty()) {
        NotifyChange();
        // The index is cleared ahead of the brokers it points to. Resetting the flag sends lookups
        // back to scanning while the list is filled again.
        FIndex.clear();
        FHasIndex = false;
        FBrokers.clear();
    }
    TOmsDataItem::ClearData(time);
}

void TBrokersDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    const auto& s = As<TBrokersDataItem>(source);
    CopyRecords(FBrokers, s.FBrokers);
    FIndex.clear();
    FHasIndex = false;
    // The source's index points to the source's brokers, so it is not copied but built afresh over
    // the copies, and only if the source had one.
    if (s.FHasIndex)
        RebuildIndex();
}

// Uses the index when there is one and otherwise scans the list. The pointer belongs to this item
// and lasts only until its brokers are cleared or replaced; on a miss it is null.
bool TBrokersDataItem::TryGetBroker(int id, const TBroker*& broker) const
{
    broker = nullptr;
    if (FHasIndex) {
        const auto it = FIndex.find(id);
        if (it == FIndex.end())
            return false;
        broker = it->second;
        return true;
    }
    for (const auto& b : FBrokers)
        if (b->Id == id) {
            broker = b.get();
            return true;
        }
    return false;
}

// ---- brokerage schedules ----

TBrokerageScheduleDataItem::TBrokerageScheduleDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
{
    SetCanAssignValues(false);
}

// The edit object spans the whole method, so clearing by the replacement step and adding the new
// schedule fall within one edit. Each schedule message adds a single schedule.
void TBrokerageScheduleDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    const TContentsVersion::TEdit edit(FVersion);
    ReplacementStep(message, time);
    if (!HasError()) {
        if (message.Error) {
            SetError(message.ErrorCode, message.ErrorText);
        } else if (message.DataMessageType == dmtBrokerageSchedule) {
            const auto& m = MessageAs<TDataMessage_BrokerageSchedule>(message);
            if (m.IsReplacementSnapshot())
                FSchedules.clear();
            FSchedules.push_back({m.Code, m.Description, m.SecurityMask});
            SetOnlineAfter(m.Preliminary);
        } else if (message.DataMessageType == dmtBrokerageSchedulesInterfaceWrapper) {
            FBrokerage = MessageAs<TDataMessage_BrokerageSchedulesInterfaceWrapper>(message).Brokerage;
        }
        SetChangedTime(time);
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

// Only the schedules are dropped here; FBrokerage stays, so CalculateBrokerage can still use it
// after a clear.
void TBrokerageScheduleDataItem::ClearData(double time)
{
    const TContentsVersion::TEdit edit(FVersion);
    FSchedules.clear();
    TOmsDataItem::ClearData(time);
}

void TBrokerageScheduleDataItem::AssignValues(const TDataItem& source)
{
    const TContentsVersion::TEdit edit(FVersion);
    TOmsDataItem::AssignValues(source);
    const auto& s = SourceAs<TBrokerageScheduleDataItem>(
        source, "TDataItem_BrokerageSchedules.AssignValues: Incompatible source type.");
    FBrokerage = s.FBrokerage;
    FSchedules = s.FSchedules;
}

// Codes are compared without regard to case, whereas IndexOfDescription wants an exact match.
bool TBrokerageScheduleDataItem::IndexOfCode(const std::string& code, int& idx) const
{
    for (std::size_t i = 0; i < FSchedules.size(); ++i)
        if (SameIgnoringCase(FSchedules[i].Code, code)) {
            idx = static_cast<int>(i);
            return true;
        }
    idx = -1;
    return false;
}

bool TBrokerageScheduleDataItem::IndexOfDescription(const std::string& description, int& idx) const
{
    for (std::size_t i = 0; i < FSchedules.size(); ++i)
        if (FSchedules[i].Description == description) {
            idx = static_cast<int>(i);
            return true;
        }
    idx = -1;
    return false;
}

// Without a calculator the result is -10000 ten-thousandths, which is -1, so callers must check
// for a negative amount before using it.
TCurrency TBrokerageScheduleDataItem::CalculateBrokerage(const std::string& scheduleCode, TCurrency value) const
{
    if (!FBrokerage)
        return TCurrency{-10000};
    // Ten-thousandths to thousandths, ties to even.
    const std::int64_t q = value.Scaled / 10;
    const std::int64_t r = value.Scaled % 10;
    std::int64_t turnover = q;
    if (r > 5 || (r == 5 && (q % 2 != 0)))
        ++turnover;
    else if (r < -5 || (r == -5 && (q % 2 != 0)))
        --turnover;
    const std::int32_t brokerage = FBrokerage->CalculateBrokerage(scheduleCode, turnover, 1);
    // The calculator's result is in thousandths, so multiplying by 10 returns it to
    // ten-thousandths. Widening first keeps the product from overflowing 32 bits.
    return TCurrency{static_cast<std::int64_t>(brokerage) * 10};
}

double TBrokerageScheduleDataItem::CalculateBrokerage(const std::string& scheduleCode, double consideration) const
{
    // Whole ten-thousandths, as the request keeps its values.
    const TCurrency value{static_cast<std::int64_t>(std::llround(consideration * 10000.0))};
    return static_cast<double>(CalculateBrokerage(scheduleCode, value).Scaled) / 10000.0;
}

// ---- declarations ----

void TRoaDeclarationDefinitionsDataItem::Open()
{
    TInterfacedDataItem::Open();
    if (!Starting())
        return;
    StartDone();
    TChangeBracket bracket(*this);
    NotifyChange();
    // The list is fixed and needs no feed, so the item is synchronised as soon as it opens. The
    // ids serve as bits in InitiallySelectedMask, so a further definition needs the next free
    // power of two, here 4.
    FDefinitions = {{1, "Objectives/Strategies do not match order", false}, {2, "Partial KYC information held", true}};
    SetSynchronised(true);
}

void TRoaDeclarationDefinitionsDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem::AssignValues(source);
    FDefinitions = SourceAs<TRoaDeclarationDefinitionsDataItem>(
                       source, "TRoaDeclarationDefinitionsDataItem.AssignValues: Incompatible source type.")
                       .FDefinitions;
}

// Combines the ids of the preselected definitions. With the built-in list only id 2 is
// preselected, so the mask is 2; an empty list gives 0.
int TRoaDeclarationDefinitionsDataItem::InitiallySelectedMask() const
{
    int mask = 0;
    for (const auto& d : FDefinitions)
        if (d.InitiallySelected)
            mask |= d.Id;
    return mask;
}

// ---- order audit and fill history ----

TOmsRowsDataItem::TOmsRowsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                                   std::uint8_t rowMessageType)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms), FRowMessageType(rowMessageType)
{
    SetCanAssignValues(false);
}

// Rows are appended as they come, with no search for an earlier one, so each message stays as its
// own history line. KeepsRow lets the derived class turn rows away.
void TOmsRowsDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        if (message.DataMessageType == dmtWendrixCommandError)
            LogCommandError(CommandErrorPrefix(), message, time);
        else if (message.DataMessageType == dmtWendrixViewStatus) {
            ApplyViewStatus(MessageAs<TDataMessage_WendrixViewStatus>(message).Status);
            SetChangedTime(time);
        } else {
            ULMAR_ASSERT(message.DataMessageType == FRowMessageType, OmsDataItemsUnit);
            const auto& m = MessageAs<TDataMessage_OrderViewRow>(message);
            if (KeepsRow(m.Row)) {
                auto row = std::make_unique<TOrderViewData>(m.Row);
                // Stamps the stored copy with the time it was received here, which is separate
                // from the transaction time in the row.
                row->UpdateTime = NowDateTime();
                FRows.push_back(std::move(row));
                SetChangedTime(time);
            }
        }
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TOmsRowsDataItem::ClearData(double time)
{
    FRows.clear();
    TOmsDataItem::ClearData(time);
}

TOrderAuditDataItem::TOrderAuditDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                         bool isPrivate)
    : TOmsRowsDataItem(services, time, std::move(definition), isPrivate, dmtOrderAudit)
{
    const auto& d = DefinitionOf<TDataDefinition_OrderAudit>(*this);
    FAccountId = d.AccountId;
    FOrderId = d.OrderId;
}

void TOrderAuditDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    CopyRecords(FRows, SourceAs<TOrderAuditDataItem>(source, "TOrderAuditDataItem.AssignValues: type mismatch").FRows);
}

TFillHistDataItem::TFillHistDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TOmsRowsDataItem(services, time, std::move(definition), isPrivate, dmtFillHist)
{
    const auto& d = DefinitionOf<TDataDefinition_FillHistory>(*this);
    // The definition holds a list of accounts, but this item serves a single one. The check also
    // guards the call to front below, which needs a non-empty list.
    ULMAR_ASSERT(d.AccountIds.size() == 1, OmsDataItemsUnit);
    FOrderId = d.OrderId;
    FAccountId = d.AccountIds.front();
    FFromDate = d.FromDate;
    FToDate = d.ToDate;
}

// Both bounds are inclusive and a bound of 0 is open. With a from date of 45000 and no to date, a
// time of 45000.5 passes and 44999.9 does not. A row without a transaction time is tested as the
// converted value of 0.
bool TFillHistDataItem::InDateRange(const TOrderViewData& row) const
{
    const auto* v = std::get_if<double>(&row.Value(TOrderViewData::fTransactTime));
    const double t = MachineTimeToUtc(v ? *v : 0);
    return (FFromDate == 0 || FFromDate <= t) && (FToDate == 0 || t <= FToDate);
}

// Fill history must not be filled from another item; reaching this is a programming error, so it
// asserts rather than copying.
void TFillHistDataItem::AssignValues(const TDataItem&) { ULMAR_ASSERT(false, OmsDataItemsUnit); }

// ---- order givers ----

TAccountOrderGiversDataItem::TAccountOrderGiversDataItem(TServices& services, double time,
                                                         TDataDefinitionPtr definition, bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
{
    const auto& d = DefinitionOf<TDataDefinition_AccountOrderGivers>(*this);
    FAccountId = d.AccountId;
    FBrokerId = d.BrokerId;
}

void TAccountOrderGiversDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        const auto& m = MessageAs<TDataMessage_AccountOrderGivers>(message);
        // The first batch is taken over as it is. Later ones are merged by name, so givers already
        // held are updated instead of repeated.
        if (FGivers.empty()) {
            for (const auto& g : m.Items)
                FGivers.push_back(std::make_unique<TOrderGiver>(*g));
        } else {
            MergeOrderGivers(m.Items);
        }
        SetChangedTime(time);
        SetOnlineAfter(m.Preliminary);
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

// A known giver only has its priority changed, and givers absent from the message are kept.
void TAccountOrderGiversDataItem::MergeOrderGivers(const TOrderGiverList& givers)
{
    // Only givers held before this message are searched, so two new ones with the same name in one
    // message are both added, just as in the first batch.
    const std::size_t kept = FGivers.size();
    for (const auto& g : givers) {
        bool found = false;
        for (std::size_t i = 0; i < kept; ++i)
            if (FGivers[i]->Name == g->Name) {
                FGivers[i]->Priority = g->Priority;
                found = true;
                break;
            }
        if (!found)
            FGivers.push_back(std::make_unique<TOrderGiver>(*g));
    }
}

void TAccountOrderGiversDataItem::ClearData(double time)
{
    FGivers.clear();
    TOmsDataItem::ClearData(time);
}

} // namespace ulmar
