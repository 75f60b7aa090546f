#include "app/kvhub2/items/orders/OmsDataItems.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <stdexcept>
#include <tuple>

namespace ulmar {

namespace {

constexpr const char* OmsDataItemsUnit = "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.OmsDataItems";

const std::string EmptyText;

template <class T>
const T& As(const TDataItem& item)
{
    const auto* t = dynamic_cast<const T*>(&item);
    ULMAR_ASSERT(t != nullptr, OmsDataItemsUnit);
    return *t;
}

template <class T>
const T& DefinitionOf(const TDataItem& item)
{
    const auto* d = dynamic_cast<const T*>(&item.DataDefinition());
    ULMAR_ASSERT(d != nullptr, OmsDataItemsUnit);
    return *d;
}

template <class T>
const T& MessageAs(const TDataMessage& message)
{
    const auto* m = dynamic_cast<const T*>(&message);
    ULMAR_ASSERT(m != nullptr, OmsDataItemsUnit);
    return *m;
}

bool FieldTrue(const TOrderViewData& row, int field)
{
    const auto& v = row.Value(field);
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i != 0;
    return false;
}

std::string Upper(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && Upper(a) == Upper(b);
}

// Date and time as the logs write it.
std::string DateTimeText(double t)
{
    const double days = std::floor(t);
    // Days since 1899-12-30 to a civil date.
    long z = static_cast<long>(days) - 25569 + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    long secs = std::lround((t - days) * 86400.0);
    if (secs >= 86400)
        secs = 86399;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02ld/%02ld/%04ld %02ld:%02ld:%02ld", d, m, y, secs / 3600, secs / 60 % 60,
                  secs % 60);
    return buf;
}

} // namespace

bool IsRequest(const TOrderViewData& row)
{
    const auto* v = std::get_if<std::int64_t>(&row.Value(TOrderViewData::fExecType));
    return v && *v >= 17 && *v <= 20;
}

const std::string& RowText(const TOrderViewData& row, int field)
{
    const auto* v = std::get_if<std::string>(&row.Value(field));
    return v ? *v : EmptyText;
}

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

void TOmsDataItem::StartFeed(std::uint8_t feedServiceId, TOmsQueryRule rule, const std::string& address)
{
    TDataItem_WendrixServiced::Start();
    if (!Starting() || !IsServiceReady())
        return;
    FFeedSvc = GetFeedSvc(feedServiceId);
    ULMAR_ASSERT(FFeedSvc != nullptr, OmsDataItemsUnit);
    if (!FFeedSvc->IsSourceSupported(GetServiceId())) {
        SetError(decGeneral, "Wendrix Service not supported");
        return;
    }
    bool queryOnly = rule == TOmsQueryRule::AlwaysTrue;
    if (rule == TOmsQueryRule::Private) {
        if (Private() && AssignedFromShared()) {
            StartDone();
            return;
        }
        queryOnly = Private();
    }
    FFeedSvc->Subscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), GetServiceId(), address,
                        0, queryOnly, Id());
    StartDone();
}

void TOmsDataItem::CloseFeed(bool unsubscribe, bool assertActive)
{
    if (assertActive)
        ULMAR_ASSERT(Active(), OmsDataItemsUnit);
    if (unsubscribe && FFeedSvc)
        FFeedSvc->Unsubscribe(Id());
    FFeedSvc = nullptr;
    TDataItem_WendrixServiced::Close();
}

void TOmsDataItem::ReplacementStep(const TDataMessage& message, double time)
{
    if (message.IsReplacementSnapshot()) {
        ClearData(time);
        ClearError();
    }
}

bool TOmsDataItem::ApplyMessageError(const TDataMessage& message, double time)
{
    if (!message.Error)
        return false;
    SetError(message.ErrorCode, message.ErrorText);
    SetChangedTime(time);
    return true;
}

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

int TOrderViewDataDataItem::AddRow(TOrderViewDataPtr row)
{
    FRows.push_back(std::move(row));
    return static_cast<int>(FRows.size()) - 1;
}

int TOrderViewDataDataItem::IndexOfRow(const TOrderViewData* row) const
{
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

void TOrderViewDataDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    const auto& s = As<TOrderViewDataDataItem>(source);
    FRows.clear();
    for (const auto& r : s.FRows)
        FRows.push_back(std::make_unique<TOrderViewData>(*r));
}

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
            case dmtOrderAuthorisationViewIntf: break;
            default: ULMAR_ASSERT(false, OmsDataItemsUnit);
        }
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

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

bool TOrderAuthorisationViewDataItem::HasPermission()
{
    const auto& p = Services().Permissions();
    switch (DefinitionOf<TDataDefinition_OrderAuthorisationView>(*this).AuthoriserType) {
        case 0: return p.DtrOrderAuthorisation;
        case 1: return p.SupervisorOrderAuthorisation;
        default: throw EUlmarConnectionException("Unknown AuthoriserTypeId");
    }
}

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

int TInterfacedOrderExecReportDataItem::AppendRow(TOrderViewDataPtr row)
{
    const TOrderViewData& r = *row;
    const int idx = AddRow(std::move(row));
    if (IsRequest(r)) {
        if (r.Has(TOrderViewData::fRequestId))
            FRequestRowIndex.emplace(RowText(r, TOrderViewData::fRequestId), idx);
    } else if (r.Has(TOrderViewData::fOmsOrderId)) {
        FOrderRowIndex.emplace(RowText(r, TOrderViewData::fOmsOrderId), idx);
    }
    return idx;
}

int TInterfacedOrderExecReportDataItem::AppendOrder(std::unique_ptr<TOrderExecReportOrder> order)
{
    const int idx = static_cast<int>(FOrders.size());
    if (order->Order->Has(TOrderViewData::fOmsOrderId))
        FEntryIndex.emplace(RowText(*order->Order, TOrderViewData::fOmsOrderId), idx);
    FRowEntry[order->Order] = idx;
    for (const TOrderViewData* r : order->Requests)
        FRowEntry[r] = idx;
    FOrderRefs.push_back(order.get());
    FOrders.push_back(std::move(order));
    return idx;
}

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
        fresh = std::make_unique<TOrderViewData>(message.Row);
        target = fresh.get();
    }
    // The merged row's values, read without building it: the kept row takes
    // the message's fields only between the before and after events.
    const auto merged = [&](int field) -> const TOrderViewData::TValue& {
        return message.Row.Has(field) ? message.Row.Value(field) : target->Value(field);
    };
    const auto* execType = std::get_if<std::int64_t>(&merged(R::fExecType));
    const bool isOrderRow = !(execType && *execType >= 17 && *execType <= 20);
    const auto* omsOrderId = std::get_if<std::string>(&merged(R::fOmsOrderId));
    const bool hasOmsOrderId = merged(R::fOmsOrderId).index() != 0;
    const std::string& omsText = omsOrderId ? *omsOrderId : EmptyText;

    int orderIdx = -1;
    // A known row stays with the entry that holds it; a new order row has none yet.
    if (rowFound) {
        const auto it = FRowEntry.find(target);
        if (it != FRowEntry.end())
            orderIdx = it->second;
    }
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
        const auto pos = std::find(entry->Requests.begin(), entry->Requests.end(), target);
        if (pos != entry->Requests.end()) {
            requestIdx = static_cast<int>(pos - entry->Requests.begin());
            requestChanged = true;
        } else {
            entry->Requests.push_back(target);
            requestIdx = static_cast<int>(entry->Requests.size()) - 1;
            FRowEntry[target] = orderIdx;
            requestAdded = true;
            entryChanged = true;
        }
    }
    if (newEntry)
        entryChanged = false;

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
        FRowEntry.clear();
        FireOrderListChange(blctAfterClear, -1, -1);
    }
    TOrderViewDataDataItem::ClearData(time);
    FOrderRowIndex.clear();
    FRequestRowIndex.clear();
}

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
        const int i = s.IndexOfRow(row);
        ULMAR_ASSERT(i >= 0, OmsDataItemsUnit);
        return Rows()[i].get();
    };
    for (const auto& e : s.FOrders) {
        auto entry = std::make_unique<TOrderExecReportOrder>(copyOf(e->Order));
        for (const TOrderViewData* r : e->Requests)
            entry->Requests.push_back(copyOf(r));
        AppendOrder(std::move(entry));
    }
}

// ---- linked orders ----

namespace {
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

int TAccountLinkedOrdersDataItem::TWorkOrder::AddLinkedOrder(TOrderViewData* row)
{
    const std::int64_t cum = RowInt(*row, TOrderViewData::fCumQuantity);
    const std::int64_t leaves = IsClosedStatus(*row) ? 0 : RowInt(*row, TOrderViewData::fLeavesQuantity);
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
        row = std::make_unique<TOrderViewData>(*Rows()[rowIdx]);
        row->MergeFrom(message.Row);
    } else {
        row = std::make_unique<TOrderViewData>(message.Row);
    }
    const bool isWork = FieldTrue(*row, R::fWork);
    const bool isLinked = !RowText(*row, R::fLinkId).empty();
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
        rowIdx = IndexOfRow(entry->WorkOrder);
        ULMAR_ASSERT(rowIdx >= 0, OmsDataItemsUnit);
        rowFound = true;
    } else {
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

    TOrderViewData* stored = row.get();
    if (!rowFound)
        rowIdx = AddRow(std::move(row));
    else
        ReplaceRow(rowIdx, std::move(row));
    if (isWork)
        entry->WorkOrder = stored;
    else if (!linkedAdded)
        entry->LinkedOrders[linkedIdx] = stored;
    int entryPos = entryIdx;
    if (newEntry) {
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
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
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

void THoldingsDataItem::MergeHoldings(const TDataMessage_Holdings& message, double time)
{
    if (message.Holdings.empty()) {
        SetChangedTime(time);
        return;
    }
    NotifyChange();
    int pendingFirst = 0, pendingCount = 0;
    const auto flush = [&] {
        if (pendingCount > 0) {
            FListChange.FireCopy(this, blctAfterInsert, pendingFirst, pendingCount);
            pendingCount = 0;
        }
    };
    for (const THolding& h : message.Holdings) {
        const std::int64_t market = h.Int(THolding::fMarketId);
        int found = -1;
        for (std::size_t j = 0; j < FHoldings.size(); ++j)
            if (FHoldings[j]->SecurityCode == h.SecurityCode && FHoldings[j]->Int(THolding::fMarketId) == market) {
                found = static_cast<int>(j);
                break;
            }
        if (found >= 0) {
            flush();
            FBeforeRecChange.FireCopy(this, found);
            MergeHolding(*FHoldings[found], h);
            FAfterRecChange.FireCopy(this, found);
        } else {
            FHoldings.push_back(std::make_unique<THolding>(h));
            if (pendingCount == 0)
                pendingFirst = static_cast<int>(FHoldings.size()) - 1;
            ++pendingCount;
        }
    }
    flush();
    SetChangedTime(time);
}

void THoldingsDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (!FHoldings.empty()) {
        NotifyChange();
        FListChange.FireCopy(this, blctBeforeClear, -1, -1);
        FHoldings.clear();
        FListChange.FireCopy(this, blctAfterClear, -1, -1);
    }
    TOmsDataItem::ClearData(time);
}

void THoldingsDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    const auto& s = As<THoldingsDataItem>(source);
    FHoldings.clear();
    for (const auto& h : s.FHoldings)
        FHoldings.push_back(std::make_unique<THolding>(*h));
}

TAdviserHoldingsDataItem::TAdviserHoldingsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                   bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
{
    (void)DefinitionOf<TDataDefinition_AdviserHoldings>(*this);
}

void TAdviserHoldingsDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        const auto& m = MessageAs<TDataMessage_AdviserHoldings>(message);
        if (!m.Items.empty()) {
            NotifyChange();
            const int first = static_cast<int>(FHoldings.size());
            for (const auto& h : m.Items)
                FHoldings.push_back(std::make_unique<TAdviserHolding>(*h));
            FListChange.FireCopy(this, blctAfterInsert, first, static_cast<int>(m.Items.size()));
        }
        SetChangedTime(time);
        SetOnline(true);
        if (!m.Preliminary)
            SetSynchronised(true);
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TAdviserHoldingsDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (!FHoldings.empty()) {
        NotifyChange();
        FListChange.FireCopy(this, blctBeforeClear, -1, -1);
        FHoldings.clear();
        FListChange.FireCopy(this, blctAfterClear, -1, -1);
    }
    TOmsDataItem::ClearData(time);
}

void TAdviserHoldingsDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    const auto& s = As<TAdviserHoldingsDataItem>(source);
    FHoldings.clear();
    for (const auto& h : s.FHoldings)
        FHoldings.push_back(std::make_unique<TAdviserHolding>(*h));
}

// ---- brokers ----

TBrokersDataItem::TBrokersDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiUserManager)
{
}

void TBrokersDataItem::RebuildIndex()
{
    FIndex.clear();
    FIndex.reserve(FBrokers.size());
    for (const auto& b : FBrokers) {
        if (b->Id < 0)
            continue;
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
    FBrokers.clear();
    for (const auto& b : s.FBrokers)
        FBrokers.push_back(std::make_unique<TBroker>(*b));
    FIndex.clear();
    FHasIndex = false;
    if (s.FHasIndex)
        RebuildIndex();
}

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

void TBrokerageScheduleDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    ReplacementStep(message, time);
    if (!HasError()) {
        if (message.Error) {
            SetError(message.ErrorCode, message.ErrorText);
        } else if (message.DataMessageType == dmtBrokerageSchedule) {
            const auto& m = MessageAs<TDataMessage_BrokerageSchedule>(message);
            if (m.IsReplacementSnapshot())
                FSchedules.clear();
            FSchedules.push_back({m.Code, m.Description, m.SecurityMask});
            SetOnline(true);
            if (!m.Preliminary)
                SetSynchronised(true);
        } else if (message.DataMessageType == dmtBrokerageSchedulesInterfaceWrapper) {
            FBrokerage = MessageAs<TDataMessage_BrokerageSchedulesInterfaceWrapper>(message).Brokerage;
        }
        SetChangedTime(time);
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TBrokerageScheduleDataItem::ClearData(double time)
{
    FSchedules.clear();
    TOmsDataItem::ClearData(time);
}

void TBrokerageScheduleDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    const auto* s = dynamic_cast<const TBrokerageScheduleDataItem*>(&source);
    if (!s)
        throw EAssertionFailed("TDataItem_BrokerageSchedules.AssignValues: Incompatible source type.");
    FBrokerage = s->FBrokerage;
    FSchedules = s->FSchedules;
}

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
    FDefinitions = {{1, "Objectives/Strategies do not match order", false}, {2, "Partial KYC information held", true}};
    SetSynchronised(true);
}

void TRoaDeclarationDefinitionsDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem::AssignValues(source);
    const auto* s = dynamic_cast<const TRoaDeclarationDefinitionsDataItem*>(&source);
    if (!s)
        throw EAssertionFailed("TRoaDeclarationDefinitionsDataItem.AssignValues: Incompatible source type.");
    FDefinitions = s->FDefinitions;
}

int TRoaDeclarationDefinitionsDataItem::InitiallySelectedMask() const
{
    int mask = 0;
    for (const auto& d : FDefinitions)
        if (d.InitiallySelected)
            mask |= d.Id;
    return mask;
}

// ---- brokerage accounts ----

TBrokerageAccountsDataItem::TBrokerageAccountsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
{
    const auto& d = DefinitionOf<TDataDefinition_BrokerageAccounts>(*this);
    FSearchField = d.SearchField;
    FSearchMode = d.SearchMode;
}

void TBrokerageAccountsDataItem::RebuildIndex()
{
    FIndex.clear();
    FIndex.reserve(FAccounts.size());
    for (const auto& a : FAccounts) {
        if (a->UppercaseAccountId().empty())
            continue;
        if (!FIndex.emplace(a->UppercaseAccountId(), a.get()).second)
            Services().Log(lmtError, "Invalid (probably duplicate) Brokerage Account: " + a->AccountId());
    }
    FHasIndex = true;
}

void TBrokerageAccountsDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        const auto& m = MessageAs<TDataMessage_BrokerageAccounts>(message);
        if (!m.Items.empty()) {
            NotifyChange();
            const int old = Count();
            FAccounts.reserve(FAccounts.size() + m.Items.size());
            for (const auto& a : m.Items)
                FAccounts.push_back(std::make_unique<TBrokerageAccount>(*a));
            FListChange.FireCopy(this, blctAfterInsert, old, static_cast<int>(m.Items.size()));
        }
        SetChangedTime(time);
        SetOnline(true);
        if (!m.Preliminary) {
            RebuildIndex();
            SetSynchronised(true);
        }
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TBrokerageAccountsDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (!FAccounts.empty()) {
        NotifyChange();
        FListChange.FireCopy(this, blctBeforeClear, -1, -1);
        FIndex.clear();
        FHasIndex = false;
        FAccounts.clear();
        FListChange.FireCopy(this, blctAfterClear, -1, -1);
    }
    TOmsDataItem::ClearData(time);
}

void TBrokerageAccountsDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    const auto& s = As<TBrokerageAccountsDataItem>(source);
    FAccounts.clear();
    for (const auto& a : s.FAccounts)
        FAccounts.push_back(std::make_unique<TBrokerageAccount>(*a));
    FIndex.clear();
    FHasIndex = false;
    if (s.FHasIndex)
        RebuildIndex();
}

bool TBrokerageAccountsDataItem::FindAccount(const std::string& accountId, std::string& defaultBrokerageCode) const
{
    const TBrokerageAccount* account = nullptr;
    if (!TryGetAccount(accountId, account))
        return false;
    defaultBrokerageCode = account->Text(bafBrokerScheduleCode);
    return true;
}

int TBrokerageAccountsDataItem::IndexOfAccountId(const std::string& accountId) const
{
    if (accountId.empty())
        return -1;
    const std::string key = Upper(accountId);
    for (std::size_t i = 0; i < FAccounts.size(); ++i)
        if (FAccounts[i]->UppercaseAccountId() == key)
            return static_cast<int>(i);
    return -1;
}

bool TBrokerageAccountsDataItem::TryGetAccount(const std::string& accountId, const TBrokerageAccount*& account) const
{
    account = nullptr;
    if (accountId.empty())
        return false;
    if (FHasIndex) {
        const auto it = FIndex.find(Upper(accountId));
        if (it == FIndex.end())
            return false;
        account = it->second;
        return true;
    }
    const int i = IndexOfAccountId(accountId);
    if (i < 0)
        return false;
    account = FAccounts[i].get();
    return true;
}

TBrokerageAccountsDataItem* SubscribeUserAccounts(TInterfacedDataItem& owner)
{
    auto definition = std::make_unique<TDataDefinition_BrokerageAccounts>();
    definition->Clear();
    TInterfacedDataItem* item = owner.SubscribeDataItem(std::move(definition), false);
    auto* accounts = dynamic_cast<TBrokerageAccountsDataItem*>(item);
    if (item && !accounts)
        owner.UnsubscribeDataItem(*item);
    return accounts;
}

// ---- account aggregations ----

TBrokerageAccountAggregationsDataItem::TBrokerageAccountAggregationsDataItem(TServices& services, double time,
                                                                             TDataDefinitionPtr definition,
                                                                             bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
{
    SetCanAssignValues(false);
}

std::string TBrokerageAccountAggregationsDataItem::QueryAddress() const
{
    return "O" + std::to_string(Services().GatewayUserId()) + ".DB.OMS_" + std::to_string(Services().BrokerId());
}

void TBrokerageAccountAggregationsDataItem::Start()
{
    StartFeed(wsiWendrixRawConnection, TOmsQueryRule::AlwaysTrue, QueryAddress());
}

void TBrokerageAccountAggregationsDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        const auto& m = MessageAs<TDataMessage_BrokerageAccountAggregations>(message);
        if (!m.Items.empty()) {
            NotifyChange();
            for (const auto& a : m.Items)
                FAggregations.push_back(std::make_unique<TBrokerageAccountAggregation>(*a));
        }
        SetOnline(true);
        if (!m.Preliminary)
            SetSynchronised(true);
        SetChangedTime(time);
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TBrokerageAccountAggregationsDataItem::ClearData(double time)
{
    FAggregations.clear();
    TOmsDataItem::ClearData(time);
}

void TBrokerageAccountAggregationsDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    const auto* s = dynamic_cast<const TBrokerageAccountAggregationsDataItem*>(&source);
    if (!s)
        throw EAssertionFailed("TBrokerageAccountAggregationsDataItem.AssignValues: Incompatible source type.");
    FAggregations.clear();
    for (const auto& a : s->FAggregations)
        FAggregations.push_back(std::make_unique<TBrokerageAccountAggregation>(*a));
}

// ---- accounts or aggregations ----

std::string AggregationTypePrefix(std::uint8_t type)
{
    switch (type) {
        case baatAccount: return "";
        case baatAdviser: return "ADV\\";
        case baatGroup: return "GRP\\";
        case baatBroker: return "BRK\\";
        case baatAll: return "ALL\\";
        default: return "";
    }
}

namespace {
int SortRank(std::uint8_t type)
{
    switch (type) {
        case baatAccount: return 5;
        case baatAdviser: return 4;
        case baatGroup: return 3;
        case baatBroker: return 2;
        default: return 1;
    }
}
} // namespace

std::string TBrokerageAccOrAggsDataItem::TAccOrAgg::GetFieldText(std::uint8_t field) const
{
    // The texts are kept in the entry, so it outlives the records it was made from.
    switch (field) {
        case bafCode:
            return Kind == 2 ? "ALL\\"
                             : (Kind == 0 ? Upper(Id) : UppercaseCode.substr(AggregationTypePrefix(Type).size()));
        case bafName: return Kind == 2 ? "ALL" : UppercaseName;
        default: return "";
    }
}

TBrokerageAccOrAggsDataItem::TBrokerageAccOrAggsDataItem(TServices& services, double time,
                                                         TDataDefinitionPtr definition, bool isPrivate)
    : TInterfacedDataItem(services, time, std::move(definition), isPrivate),
      FSortType(DefinitionOf<TDataDefinition_BrokerageAccOrAggs>(*this).SortType)
{
}

TBrokerageAccOrAggsDataItem::~TBrokerageAccOrAggsDataItem() = default;

void TBrokerageAccOrAggsDataItem::Open()
{
    TInterfacedDataItem::Open();
    if (!Starting())
        return;
    if (!HasPermission()) {
        SetPermissionError();
        return;
    }
    auto accounts = std::make_unique<TDataDefinition_BrokerageAccounts>();
    accounts->Clear();
    FAccountsItem = dynamic_cast<TBrokerageAccountsDataItem*>(SubscribeDataItem(std::move(accounts), false));
    ULMAR_ASSERT(FAccountsItem != nullptr, OmsDataItemsUnit);
    FAggregationsItem = dynamic_cast<TBrokerageAccountAggregationsDataItem*>(
        SubscribeDataItem(std::make_unique<TDataDefinition_BrokerageAccountAggregations>(), false));
    ULMAR_ASSERT(FAggregationsItem != nullptr, OmsDataItemsUnit);
    const auto hook = MethodDelegate<&TBrokerageAccOrAggsDataItem::SourceStatusChanged>(this);
    if (!FAccountsItem->Synchronised()) {
        FAccountsItem->SubscribeStatusChangeEvent(hook);
        FAccountsHooked = true;
    }
    if (!FAggregationsItem->Synchronised()) {
        FAggregationsItem->SubscribeStatusChangeEvent(hook);
        FAggregationsHooked = true;
    }
}

void TBrokerageAccOrAggsDataItem::Start()
{
    TInterfacedDataItem::Start();
    if (!Starting() || !FAccountsItem || !FAggregationsItem)
        return;
    if (FAccountsItem->Synchronised() && FAggregationsItem->Synchronised()) {
        Rebuild();
        StartDone();
    }
}

void TBrokerageAccOrAggsDataItem::ReleaseSources()
{
    const auto hook = MethodDelegate<&TBrokerageAccOrAggsDataItem::SourceStatusChanged>(this);
    if (FAccountsItem) {
        if (FAccountsHooked)
            FAccountsItem->UnsubscribeStatusChangeEvent(hook);
        FAccountsHooked = false;
        UnsubscribeDataItem(*std::exchange(FAccountsItem, nullptr));
    }
    if (FAggregationsItem) {
        if (FAggregationsHooked)
            FAggregationsItem->UnsubscribeStatusChangeEvent(hook);
        FAggregationsHooked = false;
        UnsubscribeDataItem(*std::exchange(FAggregationsItem, nullptr));
    }
}

void TBrokerageAccOrAggsDataItem::Close()
{
    // The entries keep their own texts, so the sources go only now.
    ReleaseSources();
    FEntries.clear();
    FCodeIndex.clear();
    FHasCodeIndex = false;
    TInterfacedDataItem::Close();
}

void TBrokerageAccOrAggsDataItem::Rebuild()
{
    TChangeBracket bracket(*this);
    NotifyChange();
    FEntries.clear();
    TAccOrAgg all;
    all.Kind = 2;
    all.Code = all.UppercaseCode = all.SortKey = "ALL\\";
    all.Name = all.UppercaseName = "All";
    all.Id = "All";
    all.Type = baatAll;
    FEntries.push_back(all);
    FAllIndex = 0;
    for (int i = 0; i < FAccountsItem->Count(); ++i) {
        const TBrokerageAccount& a = FAccountsItem->Items(i);
        TAccOrAgg e;
        e.Kind = 0;
        e.Code = a.AccountId();
        e.UppercaseCode = a.UppercaseAccountId();
        e.SortKey = a.AccountSortKey();
        e.Name = a.Name();
        e.UppercaseName = a.UppercaseName();
        e.Id = a.AccountId();
        e.Type = baatAccount;
        FEntries.push_back(std::move(e));
    }
    for (int i = 0; i < FAggregationsItem->Count(); ++i) {
        const TBrokerageAccountAggregation& g = FAggregationsItem->Items(i);
        const TBrokerageAccount* known = nullptr;
        if (g.Type == baatAccount && FAccountsItem->TryGetAccount(g.Code(), known))
            continue;
        const std::string prefix = AggregationTypePrefix(g.Type);
        TAccOrAgg e;
        e.Kind = 1;
        e.Code = g.Type == baatAll ? prefix : prefix + g.Code();
        e.UppercaseCode = e.SortKey = prefix + g.UppercaseCode();
        e.Name = g.Name();
        e.UppercaseName = g.UppercaseName();
        e.Id = g.Code();
        e.Type = g.Type;
        FEntries.push_back(std::move(e));
    }
    ULMAR_ASSERT(FSortType <= 1, OmsDataItemsUnit);
    const bool byCode = FSortType == 0;
    std::stable_sort(FEntries.begin(), FEntries.end(), [byCode](const TAccOrAgg& a, const TAccOrAgg& b) {
        const int ra = SortRank(a.Type), rb = SortRank(b.Type);
        if (ra != rb)
            return ra < rb;
        if (byCode)
            return std::tie(a.SortKey, a.UppercaseName) < std::tie(b.SortKey, b.UppercaseName);
        return std::tie(a.UppercaseName, a.UppercaseCode) < std::tie(b.UppercaseName, b.UppercaseCode);
    });
    RebuildCodeIndex();
    SetSynchronised(true);
}

void TBrokerageAccOrAggsDataItem::RebuildCodeIndex()
{
    FCodeIndex.clear();
    FCodeIndex.reserve(FEntries.size());
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        const std::string& code = FEntries[i].UppercaseCode;
        if (code.empty())
            continue;
        if (!FCodeIndex.emplace(code, static_cast<int>(i)).second)
            Services().Log(lmtWarning, "Duplicate Account or Aggregation Code: " + FEntries[i].Code);
    }
    FHasCodeIndex = true;
}

void TBrokerageAccOrAggsDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem::AssignValues(source);
    const auto& s = As<TBrokerageAccOrAggsDataItem>(source);
    FEntries = s.FEntries;
    FAllIndex = s.FAllIndex;
    FCodeIndex.clear();
    FHasCodeIndex = false;
    if (Synchronised())
        RebuildCodeIndex();
}

int TBrokerageAccOrAggsDataItem::IndexOfCode(const std::string& code) const
{
    if (code.empty())
        return -1;
    const std::string key = Upper(code);
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].UppercaseCode == key)
            return static_cast<int>(i);
    return -1;
}

bool TBrokerageAccOrAggsDataItem::TryGetIndexOfCode(const std::string& code, int& idx) const
{
    idx = -1;
    if (code.empty())
        return false;
    if (FHasCodeIndex) {
        const auto it = FCodeIndex.find(Upper(code));
        if (it == FCodeIndex.end())
            return false;
        idx = it->second;
        return true;
    }
    idx = IndexOfCode(code);
    return idx >= 0;
}

int TBrokerageAccOrAggsDataItem::IndexOfIdAndType(const std::string& id, std::uint8_t type) const
{
    switch (type) {
        case baatAccount: return IndexOfCode(Upper(id));
        case baatAdviser:
        case baatGroup:
        case baatBroker: return IndexOfCode(AggregationTypePrefix(type) + Upper(id));
        case baatAll: return FAllIndex;
        default: ULMAR_ASSERT(false, OmsDataItemsUnit); return FAllIndex;
    }
}

bool TBrokerageAccOrAggsDataItem::TryCodeToIdAndType(const std::string& code, std::string& id, std::uint8_t& type) const
{
    id.clear();
    const int i = IndexOfCode(code);
    if (i < 0)
        return false;
    id = FEntries[i].Id;
    type = FEntries[i].Type;
    return true;
}

bool TBrokerageAccOrAggsDataItem::TryIdAndTypeToCode(const std::string& id, std::uint8_t type, std::string& code) const
{
    code.clear();
    const int i = IndexOfIdAndType(id, type);
    if (i < 0)
        return false;
    code = FEntries[i].Code;
    return true;
}

// ---- order audit ----

TOrderAuditDataItem::TOrderAuditDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                         bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
{
    const auto& d = DefinitionOf<TDataDefinition_OrderAudit>(*this);
    FAccountId = d.AccountId;
    FOrderId = d.OrderId;
    SetCanAssignValues(false);
}

void TOrderAuditDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        switch (message.DataMessageType) {
            case dmtWendrixCommandError:
                LogCommandError("OrderAudit Command Error: OrderId: " + FOrderId, message, time);
                break;
            case dmtWendrixViewStatus:
                ApplyViewStatus(MessageAs<TDataMessage_WendrixViewStatus>(message).Status);
                SetChangedTime(time);
                break;
            case dmtOrderAudit: {
                auto row = std::make_unique<TOrderViewData>(MessageAs<TDataMessage_OrderViewRow>(message).Row);
                row->UpdateTime = NowDateTime();
                FRows.push_back(std::move(row));
                SetChangedTime(time);
                break;
            }
            default: ULMAR_ASSERT(false, OmsDataItemsUnit);
        }
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TOrderAuditDataItem::ClearData(double time)
{
    FRows.clear();
    TOmsDataItem::ClearData(time);
}

void TOrderAuditDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    const auto* s = dynamic_cast<const TOrderAuditDataItem*>(&source);
    if (!s)
        throw EAssertionFailed("TOrderAuditDataItem.AssignValues: type mismatch");
    FRows.clear();
    for (const auto& r : s->FRows)
        FRows.push_back(std::make_unique<TOrderViewData>(*r));
}

// ---- fill history ----

TFillHistDataItem::TFillHistDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
{
    const auto& d = DefinitionOf<TDataDefinition_FillHistory>(*this);
    ULMAR_ASSERT(d.AccountIds.size() == 1, OmsDataItemsUnit);
    FOrderId = d.OrderId;
    FAccountId = d.AccountIds.front();
    FFromDate = d.FromDate;
    FToDate = d.ToDate;
    SetCanAssignValues(false);
}

bool TFillHistDataItem::InDateRange(const TOrderViewData& row) const
{
    const auto* v = std::get_if<double>(&row.Value(TOrderViewData::fTransactTime));
    const double t = MachineTimeToUtc(v ? *v : 0);
    return (FFromDate == 0 || FFromDate <= t) && (FToDate == 0 || t <= FToDate);
}

void TFillHistDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        switch (message.DataMessageType) {
            case dmtWendrixCommandError:
                LogCommandError("FillHistory Command Error: AccountId: " + FAccountId, message, time);
                break;
            case dmtWendrixViewStatus:
                ApplyViewStatus(MessageAs<TDataMessage_WendrixViewStatus>(message).Status);
                SetChangedTime(time);
                break;
            case dmtFillHist: {
                const auto& m = MessageAs<TDataMessage_OrderViewRow>(message);
                if (InDateRange(m.Row)) {
                    auto row = std::make_unique<TOrderViewData>(m.Row);
                    row->UpdateTime = NowDateTime();
                    FRows.push_back(std::move(row));
                    SetChangedTime(time);
                }
                break;
            }
            default: ULMAR_ASSERT(false, OmsDataItemsUnit);
        }
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TFillHistDataItem::ClearData(double time)
{
    FRows.clear();
    TOmsDataItem::ClearData(time);
}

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
        if (FGivers.empty()) {
            for (const auto& g : m.Items)
                FGivers.push_back(std::make_unique<TOrderGiver>(*g));
        } else {
            MergeOrderGivers(m.Items);
        }
        SetChangedTime(time);
        SetOnline(true);
        if (!m.Preliminary)
            SetSynchronised(true);
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TAccountOrderGiversDataItem::MergeOrderGivers(const TOrderGiverList& givers)
{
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
