/*
 * Merges the orders of all brokerage account aggregations into one list, mirrors an order list as
 * rows with sub-rows linked to accounts and brokers, and creates order-management items by data
 * channel. The merged item waits for the aggregation list, subscribes one order source per
 * aggregation, and translates each source's row numbers into its own before passing events on. The
 * row item follows its source position by position, so row i stands for order i and sub-row j for
 * its request j. Both keep pointers to orders that a source owns, so entries are dropped on the
 * "before" events, while the orders still exist, and hooks come off before a source is released.
 */
#include "app/kvhub2/items/orders/AllOrdersDataItem.h"

#include <algorithm>
#include <utility>

namespace ulmar {

namespace {

constexpr const char* AllOrdersDataItemUnit = "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.OmsDataItems";

// Orders from different sources that share this id count as one order in the merged list.
const std::string& OmsOrderIdOf(const TOrderExecReportOrder& order)
{
    return RowText(*order.Order, TOrderViewData::fOmsOrderId);
}

} // namespace

// ---- all orders ----

TInterfacedAllOrderExecReportDataItem::TInterfacedAllOrderExecReportDataItem(TServices& services, double time,
                                                                             TDataDefinitionPtr definition,
                                                                             bool isPrivate)
    : TOrderViewDataDataItem(services, time, std::move(definition), isPrivate)
{
    // CreateOmsDataItem picks this class only after the same cast has succeeded and the
    // aggregation type is baatAll.
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_OrderExecReport*>(&DataDefinition()) != nullptr,
                 AllOrdersDataItemUnit);
    SetCanAssignValues(false);
}

// NOLINTNEXTLINE(bugprone-exception-escape): with its hooks the manager holds every item released
TInterfacedAllOrderExecReportDataItem::~TInterfacedAllOrderExecReportDataItem()
{
    // The manager may already be gone: without its hooks nothing is released through it.
    if (Hooks.OnUnsubscribeDataItem) {
        // After a Stop and a Close neither call finds anything to release: the aggregations
        // pointer is null and the source list is empty. They matter for an item destroyed without
        // those steps.
        ReleaseAggregations();
        ReleaseSources();
    }
}

// The lookup goes by id alone, so the link found may belong to another source's order with the
// same id. Callers that act for one source must compare Source and Order before they use Index.
// The returned pointer is valid only until its entry leaves FOrderIndex.
const TInterfacedAllOrderExecReportDataItem::TSupplement* TInterfacedAllOrderExecReportDataItem::TryGetLink(
    const std::string& omsOrderId) const
{
    const auto it = FOrderIndex.find(omsOrderId);
    return it == FOrderIndex.end() ? nullptr : &it->second;
}

// Takes hold of the aggregation list from which Start later derives the sources. Nothing is
// subscribed if the item is no longer starting after the base Open.
void TInterfacedAllOrderExecReportDataItem::Open()
{
    TOrderViewDataDataItem::Open();
    if (!Starting())
        return;
    FAggregations = dynamic_cast<TBrokerageAccountAggregationsDataItem*>(
        SubscribeDataItem(std::make_unique<TDataDefinition_BrokerageAccountAggregations>(), false));
    ULMAR_ASSERT(FAggregations != nullptr, AllOrdersDataItemUnit);
    // A list that is already synchronised needs no hook, because Start can read it straight away.
    // The flag records which case applied, so that ReleaseAggregations removes only a hook that
    // was made.
    if (!FAggregations->Synchronised()) {
        FAggregations->SubscribeStatusChangeEvent(
            MethodDelegate<&TInterfacedAllOrderExecReportDataItem::HandleAggregationsStatusChange>(this));
        FAggregationsStatusHooked = true;
    }
}

void TInterfacedAllOrderExecReportDataItem::Start()
{
    // The serviced start checks the right; the sources bring their own services.
    TDataItem_WendrixServiced::Start(); // NOLINT(bugprone-parent-virtual-call): not the order view's own feed
    // A call that comes before the aggregation list is synchronised ends here and leaves the work
    // to a later call, so the sources are never opened from a partial list.
    if (!Starting() || !FAggregations || !FAggregations->Synchronised())
        return;
    TChangeBracket bracket(*this);
    OpenSources();
    // Must follow OpenSources: with FSources still empty the result would be Synchronised. That is
    // also the outcome when there are no aggregations at all, together with an empty order list.
    UpdateStatus();
    StartDone();
}

// Lets go of the aggregation list only. The sources stay subscribed and hooked until Close, so the
// merged orders remain valid in between.
void TInterfacedAllOrderExecReportDataItem::Stop()
{
    TOrderViewDataDataItem::Stop();
    ReleaseAggregations();
}

void TInterfacedAllOrderExecReportDataItem::Close()
{
    // The sources go first, with their hooks, so that no source event can reach the lists while
    // they are being emptied. From here on the pointers in FOrders may dangle and must not be
    // followed, only dropped.
    ReleaseSources();
    FOrders.clear();
    RaiseDataGeneration();
    // The cached pointer would otherwise outlive its order, and a new order at the same address
    // would match it and get an old position.
    FLastOrder = nullptr;
    // An item opened again rebuilds every order.
    FOrderIndex.clear();
    TDataItem_WendrixServiced::Close(); // NOLINT(bugprone-parent-virtual-call): no order view feed was started
}

void TInterfacedAllOrderExecReportDataItem::AssignValues(const TDataItem& source)
{
    TOrderViewDataDataItem::AssignValues(source);
    CopyMembers(*this, source, &TInterfacedAllOrderExecReportDataItem::FOrders);
}

// May be called repeatedly: Stop and the destructor both come here, and the second call returns at
// the null check.
void TInterfacedAllOrderExecReportDataItem::ReleaseAggregations()
{
    if (!FAggregations)
        return;
    if (FAggregationsStatusHooked)
        FAggregations->UnsubscribeStatusChangeEvent(
            MethodDelegate<&TInterfacedAllOrderExecReportDataItem::HandleAggregationsStatusChange>(this));
    FAggregationsStatusHooked = false;
    // The member is null before the unsubscribe runs, so code reached from that call already sees
    // the list as released.
    UnsubscribeDataItem(*std::exchange(FAggregations, nullptr));
}

// Attaches or detaches one source. The delegates are built once for both branches, so each
// unsubscribe names the same method and object as its subscribe. An event added to one branch must
// be added to the other, or a released source would keep a delegate to this item.
void TInterfacedAllOrderExecReportDataItem::Hook(TInterfacedOrderExecReportDataItem& s, bool attach)
{
    using T = TInterfacedAllOrderExecReportDataItem;
    const auto begin = MethodDelegate<&T::HandleSourceBeginChanges>(this);
    const auto end = MethodDelegate<&T::HandleSourceEndChanges>(this);
    const auto status = MethodDelegate<&T::HandleSourceStatusChange>(this);
    const auto list = MethodDelegate<&T::HandleSourceOrderListChange>(this);
    const auto before = MethodDelegate<&T::HandleSourceOrderBeforeRecChange>(this);
    const auto after = MethodDelegate<&T::HandleSourceOrderAfterRecChange>(this);
    const auto requests = MethodDelegate<&T::HandleSourceOrderRequestListChange>(this);
    const auto beforeRequest = MethodDelegate<&T::HandleSourceOrderBeforeRequestRecChange>(this);
    const auto afterRequest = MethodDelegate<&T::HandleSourceOrderAfterRequestRecChange>(this);
    if (attach) {
        s.SubscribeBeginChangesEvent(begin);
        s.SubscribeEndChangesEvent(end);
        s.SubscribeStatusChangeEvent(status);
        s.SubscribeOrderListChangeEvent(list);
        s.SubscribeOrderBeforeRecChangeEvent(before);
        s.SubscribeOrderAfterRecChangeEvent(after);
        s.SubscribeOrderRequestListChangeEvent(requests);
        s.SubscribeOrderBeforeRequestRecChangeEvent(beforeRequest);
        s.SubscribeOrderAfterRequestRecChangeEvent(afterRequest);
    } else {
        s.UnsubscribeBeginChangesEvent(begin);
        s.UnsubscribeEndChangesEvent(end);
        s.UnsubscribeStatusChangeEvent(status);
        s.UnsubscribeOrderListChangeEvent(list);
        s.UnsubscribeOrderBeforeRecChangeEvent(before);
        s.UnsubscribeOrderAfterRecChangeEvent(after);
        s.UnsubscribeOrderRequestListChangeEvent(requests);
        s.UnsubscribeOrderBeforeRequestRecChangeEvent(beforeRequest);
        s.UnsubscribeOrderAfterRequestRecChangeEvent(afterRequest);
    }
}

// Subscribes one order source per aggregation, in the order of the aggregation list. That order
// matters: it decides which source supplies an order that several of them hold.
void TInterfacedAllOrderExecReportDataItem::OpenSources()
{
    TChangeBracket bracket(*this);
    NotifyChange();
    FSources.reserve(static_cast<std::size_t>(FAggregations->Count()));
    for (int i = 0; i < FAggregations->Count(); ++i) {
        const TBrokerageAccountAggregation& a = FAggregations->Items(i);
        auto d = std::make_unique<TDataDefinition_OrderExecReport>();
        d->Referencable = true;
        d->AggregationId = a.Code();
        d->AggregationType = a.Type;
        auto* source = dynamic_cast<TInterfacedOrderExecReportDataItem*>(SubscribeDataItem(std::move(d), false));
        ULMAR_ASSERT(source != nullptr, AllOrdersDataItemUnit);
        FSources.push_back(source);
        // Hooked before the orders are read, so no insert can fall between reading and listening.
        // An order that arrives while later sources are still being subscribed is added by the
        // handler and then collected afresh by RebuildOrders.
        Hook(*source, true);
    }
    RebuildOrders();
}

// Collects the orders source by source, and the first source to bring an id keeps it. For example,
// if the first source holds ids 1 and 2 and the second holds 2 and 3, the list becomes 1, 2, 3 at
// positions 0, 1, 2, with 2 pointing to the first source's order. No list change is fired from
// here, so the caller has to announce the change.
void TInterfacedAllOrderExecReportDataItem::RebuildOrders()
{
    FLastOrder = nullptr;
    RaiseDataGeneration();
    FOrders.clear();
    FOrderIndex.clear();
    for (TInterfacedOrderExecReportDataItem* source : FSources)
        for (TOrderExecReportOrder* order : source->GetOrders())
            if (FOrderIndex.count(OmsOrderIdOf(*order)) == 0)
                AddOrder(order, source);
}

// Appends, so the positions of the orders already listed do not move. The caller must have checked
// that the id is not in the index: emplace would leave an existing link alone while FOrders still
// grew by one.
int TInterfacedAllOrderExecReportDataItem::AddOrder(TOrderExecReportOrder* order,
                                                    TInterfacedOrderExecReportDataItem* source)
{
    // MergedIndexOf also remembers misses. Without this reset an order asked for before it was
    // added would go on being reported as -1.
    FLastOrder = nullptr;
    const int idx = static_cast<int>(FOrders.size());
    FOrders.push_back(order);
    FOrderIndex.emplace(OmsOrderIdOf(*order), TSupplement{order, source, idx});
    return idx;
}

// Translates a source's row number into a position in the merged list, or -1 when this source's
// order is not the one listed. The order pointer of the last answer is kept, so the calls before
// and after one record change need a single id lookup, unless another order or a reset comes
// between. Whatever changes positions or frees orders must set FLastOrder to null.
int TInterfacedAllOrderExecReportDataItem::MergedIndexOf(IOrderExecReportDataItem* source, int idx) const
{
    const auto& orders = source->GetOrders();
    ULMAR_ASSERT(idx >= 0 && idx < static_cast<int>(orders.size()), AllOrdersDataItemUnit);
    if (orders[idx] == FLastOrder)
        return FLastIndex;
    const TSupplement* link = TryGetLink(OmsOrderIdOf(*orders[idx]));
    // The id alone is not enough. If two sources hold id 2 and the first supplied it, the second
    // source's order finds the first one's link, fails the comparison and yields -1, so its
    // changes are not reported against the wrong object.
    const int at = link && static_cast<IOrderExecReportDataItem*>(link->Source) == source && link->Order == orders[idx]
                       ? link->Index
                       : -1;
    FLastOrder = orders[idx];
    FLastIndex = at;
    return at;
}

void TInterfacedAllOrderExecReportDataItem::HandleSourceOrderListChange(IOrderExecReportDataItem* source,
                                                                        std::uint8_t type, int idx, int count)
{
    auto* s = dynamic_cast<TInterfacedOrderExecReportDataItem*>(source);
    // The links and FSources hold the concrete source type, so the interface pointer has to be
    // resolved before it can be stored or compared.
    ULMAR_ASSERT(s != nullptr, AllOrdersDataItemUnit);
    switch (type) {
        case blctAfterInsert: {
            ULMAR_ASSERT(count == 1, AllOrdersDataItemUnit);
            TOrderExecReportOrder* order = s->GetOrders().at(idx);
            // An id already listed keeps its first order, and the newcomer raises no event because
            // the merged list does not change.
            if (FOrderIndex.count(OmsOrderIdOf(*order)) != 0)
                return;
            NotifyChange();
            const int at = AddOrder(order, s);
            FireOrderListChange(blctAfterInsert, at, 1);
            return;
        }
        // Has to happen before the clear, while the source can still be asked which orders it
        // holds. By the time of the after event there is nothing left to do.
        case blctBeforeClear: RemoveOrdersOfSource(s); return;
        case blctAfterClear: return;
        default: ULMAR_ASSERT(false, AllOrdersDataItemUnit);
    }
}

void TInterfacedAllOrderExecReportDataItem::HandleSourceOrderBeforeRecChange(IOrderExecReportDataItem* source, int idx)
{
    // A result of -1 means the listed order comes from another source. Listeners know nothing of
    // this one, so the change is dropped. The other record and request handlers follow the same
    // rule.
    const int at = MergedIndexOf(source, idx);
    if (at < 0)
        return;
    NotifyChange();
    FireOrderBeforeRecChange(at);
}

void TInterfacedAllOrderExecReportDataItem::HandleSourceOrderAfterRecChange(IOrderExecReportDataItem* source, int idx)
{
    const int at = MergedIndexOf(source, idx);
    if (at < 0)
        return;
    NotifyChange();
    FireOrderAfterRecChange(at);
}

void TInterfacedAllOrderExecReportDataItem::HandleSourceOrderRequestListChange(IOrderExecReportDataItem* source,
                                                                               int orderIdx, std::uint8_t type, int idx,
                                                                               int count)
{
    // A source clearing announces its requests' clear before it empties its
    // orders; the merged list may already have let that order go.
    if (orderIdx < 0 || orderIdx >= static_cast<int>(source->GetOrders().size()))
        return;
    // The range check above has to come first, since MergedIndexOf asserts that the row number is
    // valid.
    const int at = MergedIndexOf(source, orderIdx);
    if (at < 0)
        return;
    NotifyChange();
    // Only the order's position is translated. The request positions pass through unchanged,
    // because the listed order is the source's own object with its own request list.
    FireRequestListChange(at, type, idx, count);
}

void TInterfacedAllOrderExecReportDataItem::HandleSourceOrderBeforeRequestRecChange(IOrderExecReportDataItem* source,
                                                                                    int orderIdx, int idx)
{
    const int at = MergedIndexOf(source, orderIdx);
    if (at < 0)
        return;
    NotifyChange();
    FireBeforeRequestRecChange(at, idx);
}

void TInterfacedAllOrderExecReportDataItem::HandleSourceOrderAfterRequestRecChange(IOrderExecReportDataItem* source,
                                                                                   int orderIdx, int idx)
{
    const int at = MergedIndexOf(source, orderIdx);
    if (at < 0)
        return;
    NotifyChange();
    FireAfterRequestRecChange(at, idx);
}

// Takes out the entries this source supplied while its orders can still be read. Positions are
// gathered first and removed afterwards in runs, and only then are the stored positions renewed.
void TInterfacedAllOrderExecReportDataItem::RemoveOrdersOfSource(TInterfacedOrderExecReportDataItem* source)
{
    // Reset even if nothing turns out to be listed: the cache may hold a miss for one of these
    // orders, whose address can be used again once the source has freed it.
    FLastOrder = nullptr;
    std::vector<int> positions;
    for (TOrderExecReportOrder* order : source->GetOrders()) {
        const TSupplement* link = TryGetLink(OmsOrderIdOf(*order));
        // Orders whose id was supplied by another source are skipped, so clearing one source
        // leaves the others' entries in place.
        if (link && link->Source == source && link->Order == order)
            positions.push_back(link->Index);
    }
    if (positions.empty())
        return;
    // The removed entries belong to the source, which frees them next.
    RaiseDataGeneration();
    NotifyChange();
    const int n = static_cast<int>(positions.size());
    // When the source supplied every listed order, a single clear replaces the removal runs.
    // Listeners hear of it before the list is emptied, while the rows can still be read.
    if (n == static_cast<int>(FOrders.size())) {
        FireOrderListChange(blctBeforeClear, 0, n);
        FOrders.clear();
        FOrderIndex.clear();
        FireOrderListChange(blctAfterClear, 0, n);
        return;
    }
    // The runs need ascending positions, whereas the source's order may differ from the merged
    // one.
    std::sort(positions.begin(), positions.end());
    // Runs of consecutive positions, from the highest down.
    int end = n - 1;
    // Going downwards keeps the positions still to be removed valid. With 7 orders and positions
    // 1, 2, 5, the first run is position 5 with count 1, the second starts at 1 with count 2, and
    // the list shrinks from 7 to 6 to 4. Going upwards, removing 1 and 2 first would have moved 5
    // to 3.
    while (end >= 0) {
        int start = end;
        while (start > 0 && positions[start - 1] == positions[start] - 1)
            --start;
        const int first = positions[start];
        const int count = end - start + 1;
        FireOrderListChange(blctBeforeRemove, first, count);
        // The index entries go first, because their keys are read from the orders that the next
        // statement drops from the list.
        for (int i = first; i < first + count; ++i)
            FOrderIndex.erase(OmsOrderIdOf(*FOrders[i]));
        FOrders.erase(FOrders.begin() + first, FOrders.begin() + first + count);
        FireOrderListChange(blctAfterRemove, first, count);
        end = start - 1;
    }
    // The survivors have moved up: in the example above, old positions 0, 3, 4, 6 become 0, 1, 2,
    // 3. The search is by pointer and linear for each link, so the cost grows with the square of
    // the orders left.
    for (auto& [key, link] : FOrderIndex) {
        const auto pos = std::find(FOrders.begin(), FOrders.end(), link.Order);
        ULMAR_ASSERT(pos != FOrders.end(), AllOrdersDataItemUnit);
        link.Index = static_cast<int>(pos - FOrders.begin());
    }
}

// Reduces the source statuses to the gravest one, in the order Inactive, Error, Offline,
// NotSynchronised, Synchronised. Sources in NotSynchronised, Offline and Error, for example, give
// Error. Among several failed sources the first in the list supplies code and text.
void TInterfacedAllOrderExecReportDataItem::UpdateStatus()
{
    using S = TDataItemStatus;
    S result = S::Synchronised;
    std::uint8_t code = decNone;
    std::string text;
    for (TInterfacedOrderExecReportDataItem* s : FSources) {
        const S status = s->Status();
        if (status == S::Inactive) {
            result = S::Inactive;
            // Nothing outranks Inactive, so the remaining sources need not be asked.
            break;
        }
        if (status == S::Error) {
            if (result != S::Error) {
                result = S::Error;
                code = s->ErrorCode();
                text = s->ErrorText();
            }
        } else if (status == S::Offline) {
            if (result == S::NotSynchronised || result == S::Synchronised)
                result = S::Offline;
        } else if (status == S::NotSynchronised) {
            if (result == S::Synchronised)
                result = S::NotSynchronised;
        }
    }
    if (result == S::Error) {
        // An error that is already set keeps its code and text, even if a different source is now
        // the first one failing.
        if (!HasError())
            SetError(code, text);
    } else {
        SetStatus(result);
    }
}

void TInterfacedAllOrderExecReportDataItem::ReleaseSources()
{
    RaiseDataGeneration();
    for (TInterfacedOrderExecReportDataItem* s : FSources) {
        // The hooks come off while the source is certain to exist, since after the unsubscribe it
        // must not be touched.
        Hook(*s, false);
        UnsubscribeDataItem(*s);
    }
    FSources.clear();
}

// ---- subbed obagas ----

void TSubbedObagasDataItem::InsertObagas(int index, TSubbedObagaArray obagas)
{
    TChangeBracket bracket(*this);
    NotifyChange();
    // An index equal to Count() appends. An empty array is accepted too and is announced as an
    // insert of 0 rows.
    ULMAR_ASSERT(index >= 0 && index <= Count(), AllOrdersDataItemUnit);
    const int n = static_cast<int>(obagas.size());
    FObagas.insert(FObagas.begin() + index, std::make_move_iterator(obagas.begin()),
                   std::make_move_iterator(obagas.end()));
    FListChange.FireCopy(this, blctAfterInsert, index, n);
}

// The events are nested: the row's removal is announced, its sub-rows are cleared with events of
// their own, and only then does the row go. A listener can therefore still resolve the index
// during the sub-row events. A row without sub-rows raises just the outer pair.
void TSubbedObagasDataItem::DeleteObaga(int index)
{
    TChangeBracket bracket(*this);
    NotifyChange();
    ULMAR_ASSERT(index >= 0 && index < Count(), AllOrdersDataItemUnit);
    FListChange.FireCopy(this, blctBeforeRemove, index, 1);
    auto& sub = FObagas[index]->SubRows;
    const int n = static_cast<int>(sub.size());
    if (n > 0) {
        FSubListChange.FireCopy(this, index, blctBeforeClear, 0, n);
        sub.clear();
        FSubListChange.FireCopy(this, index, blctAfterClear, 0, n);
    }
    FObagas.erase(FObagas.begin() + index);
    FListChange.FireCopy(this, blctAfterRemove, index, 1);
}

void TSubbedObagasDataItem::ClearObagas()
{
    const int c = Count();
    if (c == 0)
        return;
    TChangeBracket bracket(*this);
    NotifyChange();
    // As in DeleteObaga, the sub-rows are cleared while all parent rows still stand, so each i in
    // the sub-row events is a valid row number.
    FListChange.FireCopy(this, blctBeforeClear, 0, c);
    for (int i = 0; i < c; ++i) {
        auto& sub = FObagas[i]->SubRows;
        const int n = static_cast<int>(sub.size());
        if (n == 0)
            continue;
        FSubListChange.FireCopy(this, i, blctBeforeClear, 0, n);
        sub.clear();
        FSubListChange.FireCopy(this, i, blctAfterClear, 0, n);
    }
    FObagas.clear();
    FListChange.FireCopy(this, blctAfterClear, 0, c);
}

void TSubbedObagasDataItem::InsertSubObaga(int index, int subIndex, std::unique_ptr<TObaga> obaga)
{
    TChangeBracket bracket(*this);
    NotifyChange();
    // A row number out of range throws from at(), while the sub-row position is checked by the
    // assert. A position equal to the size appends.
    auto& sub = FObagas.at(index)->SubRows;
    ULMAR_ASSERT(subIndex >= 0 && subIndex <= static_cast<int>(sub.size()), AllOrdersDataItemUnit);
    sub.insert(sub.begin() + subIndex, std::move(obaga));
    FSubListChange.FireCopy(this, index, blctAfterInsert, subIndex, 1);
}

void TSubbedObagasDataItem::DeleteSubObaga(int index, int subIndex)
{
    TChangeBracket bracket(*this);
    NotifyChange();
    auto& sub = FObagas.at(index)->SubRows;
    ULMAR_ASSERT(subIndex >= 0 && subIndex < static_cast<int>(sub.size()), AllOrdersDataItemUnit);
    // Fired while the sub-row still exists, so listeners can read what is about to go.
    FSubListChange.FireCopy(this, index, blctBeforeRemove, subIndex, 1);
    sub.erase(sub.begin() + subIndex);
    FSubListChange.FireCopy(this, index, blctAfterRemove, subIndex, 1);
}

void TSubbedObagasDataItem::ClearSubObagas(int index)
{
    auto& sub = FObagas.at(index)->SubRows;
    const int n = static_cast<int>(sub.size());
    // A row without sub-rows is left without any notice, so listeners never get a clear of 0
    // sub-rows from here.
    if (n == 0)
        return;
    TChangeBracket bracket(*this);
    NotifyChange();
    FSubListChange.FireCopy(this, index, blctBeforeClear, 0, n);
    sub.clear();
    FSubListChange.FireCopy(this, index, blctAfterClear, 0, n);
}

// ---- order rows with accounts and brokers ----

TOrderExecReportSubbedObagasDataItem::TOrderExecReportSubbedObagasDataItem(TServices& services, double time,
                                                                           TDataDefinitionPtr definition,
                                                                           bool isPrivate)
    : TSubbedObagasDataItem(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(ReferencableDefinition() != nullptr, AllOrdersDataItemUnit);
    // Open casts the definition to this type without a check and relies on this one.
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_OrderExecReportSubbedObagas*>(&DataDefinition()) != nullptr,
                 AllOrdersDataItemUnit);
}

// NOLINTNEXTLINE(bugprone-exception-escape): with its hooks the manager holds every item released
TOrderExecReportSubbedObagasDataItem::~TOrderExecReportSubbedObagasDataItem()
{
    if (Hooks.OnUnsubscribeDataItem) {
        ReleaseAccounts();
        ReleaseBrokers();
        ReleaseSource();
    }
}

// Looks up the account by the order's account id, then the broker by the account's broker id.
// Either may be missing: an account without a broker id, or with one that is not listed, is still
// linked. An unknown account id is only logged and sets no error on the item. Serves rows and
// sub-rows alike.
void TOrderExecReportSubbedObagasDataItem::LinkRow(TObaga& row)
{
    const std::string& accountId = RowText(*row.Order, TOrderViewData::fAccountId);
    const TBrokerageAccount* account = nullptr;
    if (FAccounts && FAccounts->TryGetAccount(accountId, account)) {
        row.Account = account;
        const TBroker* broker = nullptr;
        if (account->Has(bafBrokerId) && FBrokers && FBrokers->TryGetBroker(account->BrokerId, broker))
            row.Broker = broker;
        return;
    }
    Services().Log(lmtWarning, "Order received with unknown AccountId: " + accountId);
}

// True when the order names an account other than the linked one: a row linked to account A whose
// order now says B needs a new link. An empty id never does, while a row without an account is
// tried again at each update, so an account that has since become known is picked up.
bool TOrderExecReportSubbedObagasDataItem::NeedsRelink(const TObaga& row) const
{
    const std::string& accountId = RowText(*row.Order, TOrderViewData::fAccountId);
    return !accountId.empty() && (!row.Account || row.Account->AccountId() != accountId);
}

// Redoes the links of a row and its requests. The sub-row notices lie inside the row's own pair,
// so listeners see one row change that contains the sub-row changes.
void TOrderExecReportSubbedObagasDataItem::RelinkRow(int idx)
{
    TChangeBracket bracket(*this);
    FireBeforeRecChange(idx);
    TSubbedObaga& row = Row(idx);
    LinkRow(row);
    for (int j = 0; j < static_cast<int>(row.SubRows.size()); ++j) {
        FireBeforeSubRecChange(idx, j);
        LinkRow(*row.SubRows[j]);
        FireAfterSubRecChange(idx, j);
    }
    FireAfterRecChange(idx);
}

// Second pass for rows built while the accounts or brokers were not yet synchronised. StartDone
// comes after the last row, and from then on new and changed rows are linked as they come.
void TOrderExecReportSubbedObagasDataItem::RelinkAll()
{
    if (Count() == 0)
        return;
    NotifyChange();
    TChangeBracket bracket(*this);
    for (int i = 0; i < Count(); ++i)
        RelinkRow(i);
    StartDone();
}

std::unique_ptr<TObaga> TOrderExecReportSubbedObagasDataItem::SubRowOf(TOrderViewData* request)
{
    auto sub = std::make_unique<TObaga>();
    sub->Order = request;
    // While the item is starting the account and broker lists may be incomplete, and a lookup
    // would log known accounts as unknown. RelinkAll supplies these links later.
    if (!Starting())
        LinkRow(*sub);
    return sub;
}

// Turns source orders idx to idx + count - 1 into rows at the same positions: idx 4 with count 2
// makes rows 4 and 5. Each row gets its requests as sub-rows before it is inserted, so listeners
// receive complete rows in one insert and no separate sub-row inserts.
void TOrderExecReportSubbedObagasDataItem::BuildRows(int idx, int count)
{
    const auto& orders = FSource->GetOrders();
    TSubbedObagaArray rows;
    for (int i = idx; i < idx + count; ++i) {
        TOrderExecReportOrder* order = orders.at(i);
        auto row = std::make_unique<TSubbedObaga>();
        row->Order = order->Order;
        if (!Starting())
            LinkRow(*row);
        for (TOrderViewData* request : order->Requests)
            row->SubRows.push_back(SubRowOf(request));
        rows.push_back(std::move(row));
    }
    InsertObagas(idx, std::move(rows));
}

// The general events come from the source's data item, the order events from its interface.
// FSource must be set in both directions, and each event needs its line in both branches.
void TOrderExecReportSubbedObagasDataItem::HookSource(bool attach)
{
    using T = TOrderExecReportSubbedObagasDataItem;
    TDataItem& item = FSource->GetDataItem();
    const auto begin = MethodDelegate<&T::HandleSourceBeginChanges>(this);
    const auto end = MethodDelegate<&T::HandleSourceEndChanges>(this);
    const auto status = MethodDelegate<&T::HandleSourceStatusChange>(this);
    const auto list = MethodDelegate<&T::HandleOrderListChange>(this);
    const auto before = MethodDelegate<&T::HandleOrderBeforeRecChange>(this);
    const auto after = MethodDelegate<&T::HandleOrderAfterRecChange>(this);
    const auto requests = MethodDelegate<&T::HandleRequestListChange>(this);
    const auto beforeRequest = MethodDelegate<&T::HandleBeforeRequestRecChange>(this);
    const auto afterRequest = MethodDelegate<&T::HandleAfterRequestRecChange>(this);
    if (attach) {
        item.SubscribeBeginChangesEvent(begin);
        item.SubscribeEndChangesEvent(end);
        item.SubscribeStatusChangeEvent(status);
        FSource->SubscribeOrderListChangeEvent(list);
        FSource->SubscribeOrderBeforeRecChangeEvent(before);
        FSource->SubscribeOrderAfterRecChangeEvent(after);
        FSource->SubscribeOrderRequestListChangeEvent(requests);
        FSource->SubscribeOrderBeforeRequestRecChangeEvent(beforeRequest);
        FSource->SubscribeOrderAfterRequestRecChangeEvent(afterRequest);
    } else {
        item.UnsubscribeBeginChangesEvent(begin);
        item.UnsubscribeEndChangesEvent(end);
        item.UnsubscribeStatusChangeEvent(status);
        FSource->UnsubscribeOrderListChangeEvent(list);
        FSource->UnsubscribeOrderBeforeRecChangeEvent(before);
        FSource->UnsubscribeOrderAfterRecChangeEvent(after);
        FSource->UnsubscribeOrderRequestListChangeEvent(requests);
        FSource->UnsubscribeOrderBeforeRequestRecChangeEvent(beforeRequest);
        FSource->UnsubscribeOrderAfterRequestRecChangeEvent(afterRequest);
    }
}

void TOrderExecReportSubbedObagasDataItem::Open()
{
    TSubbedObagasDataItem::Open();
    if (!Starting())
        return;
    // Checked before anything is subscribed, so an item without the right holds neither accounts,
    // brokers nor a source.
    if (!HasPermission()) {
        SetPermissionError();
        return;
    }
    FAccounts.Hold(SubscribeUserAccounts(*this));
    ULMAR_ASSERT(FAccounts, AllOrdersDataItemUnit);
    FBrokers.Hold(
        dynamic_cast<TBrokersDataItem*>(SubscribeDataItem(std::make_unique<TDataDefinition_Brokers>(), false)));
    ULMAR_ASSERT(FBrokers, AllOrdersDataItemUnit);
    const auto& own = static_cast<const TDataDefinition_OrderExecReportSubbedObagas&>(DataDefinition());
    auto d = std::make_unique<TDataDefinition_OrderExecReport>();
    d->Referencable = true;
    d->AggregationId = own.AggregationId;
    d->AggregationType = own.AggregationType;
    FSource = dynamic_cast<TInterfacedOrderExecReportDataItem*>(SubscribeDataItem(std::move(d), false));
    ULMAR_ASSERT(FSource != nullptr, AllOrdersDataItemUnit);
    HookSource(true);
    TChangeBracket bracket(*this);
    // Has to come before BuildRows: once the start is done the rows are linked as they are built.
    // Otherwise they are built without links, and Start adds them when both lists are ready.
    if (FAccounts->Synchronised() && FBrokers->Synchronised())
        StartDone();
    // Hooked only after FSource is set, because the handlers end in UpdateStatus, which follows
    // that pointer without a check.
    FAccounts.HookUntilSynchronised(AccountsHook());
    FBrokers.HookUntilSynchronised(BrokersHook());
    // Orders the source already held raise no insert event for this item, so their rows are built
    // here.
    if (!FSource->GetOrders().empty())
        BuildRows(0, static_cast<int>(FSource->GetOrders().size()));
    UpdateStatus();
}

void TOrderExecReportSubbedObagasDataItem::Start()
{
    TSubbedObagasDataItem::Start();
    if (!Starting() || !FAccounts || !FBrokers)
        return;
    // Both lists are needed, since a row's broker is found through its account. The first list to
    // become synchronised therefore links nothing yet.
    if (FAccounts->Synchronised() && FBrokers->Synchronised()) {
        TChangeBracket bracket(*this);
        RelinkAll();
    }
}

// Stops listening to the account and broker lists but keeps both, so the links held by the rows
// are not cut off before Close.
void TOrderExecReportSubbedObagasDataItem::Stop()
{
    TSubbedObagasDataItem::Stop();
    FAccounts.Unhook(AccountsHook());
    FBrokers.Unhook(BrokersHook());
}

void TOrderExecReportSubbedObagasDataItem::Close()
{
    // The source goes last: the account and broker handlers read it through UpdateStatus, so their
    // hooks must be gone before FSource becomes null.
    ReleaseAccounts();
    ReleaseBrokers();
    ReleaseSource();
    TSubbedObagasDataItem::Close();
}

void TOrderExecReportSubbedObagasDataItem::ReleaseAccounts() { FAccounts.Release(*this, AccountsHook()); }

void TOrderExecReportSubbedObagasDataItem::ReleaseBrokers() { FBrokers.Release(*this, BrokersHook()); }

void TOrderExecReportSubbedObagasDataItem::ReleaseSource()
{
    if (!FSource)
        return;
    HookSource(false);
    UnsubscribeDataItem(std::exchange(FSource, nullptr)->GetDataItem());
}

// An error of the account list is taken over with its origin in front, unless the item already has
// an error. Start then links the rows if this change made both lists ready, and UpdateStatus
// settles the status from all three sources. The broker handler works the same way.
void TOrderExecReportSubbedObagasDataItem::HandleAccountsStatusChange(TDataItem*)
{
    TChangeBracket bracket(*this);
    if (FAccounts->HasError() && !HasError())
        SetError(FAccounts->ErrorCode(), "From Accounts: " + FAccounts->ErrorText());
    Start();
    UpdateStatus();
}

void TOrderExecReportSubbedObagasDataItem::HandleBrokersStatusChange(TDataItem*)
{
    TChangeBracket bracket(*this);
    if (FBrokers->HasError() && !HasError())
        SetError(FBrokers->ErrorCode(), "From Brokers: " + FBrokers->ErrorText());
    Start();
    UpdateStatus();
}

void TOrderExecReportSubbedObagasDataItem::HandleSourceStatusChange(TDataItem*)
{
    TChangeBracket bracket(*this);
    TDataItem& s = FSource->GetDataItem();
    // The first error stays: if the item already shows one from the brokers, a failing order
    // source does not replace its text.
    if (s.HasError() && !HasError())
        SetError(s.ErrorCode(), "From Orderss: " + s.ErrorText());
    if (Starting())
        Start();
    UpdateStatus();
}

// Combines the accounts, the brokers and the order source. Offline outranks NotSynchronised, and
// both outrank Synchronised: accounts Synchronised, brokers NotSynchronised and orders Offline
// give Offline. The first source found in Error is kept for its code and text.
void TOrderExecReportSubbedObagasDataItem::UpdateStatus()
{
    using S = TDataItemStatus;
    S result = S::Synchronised;
    const TDataItem* failed = nullptr;
    const char* prefix = "";
    const std::pair<const TDataItem*, const char*> sources[] = {{FAccounts.Item(), "From Accounts: "},
                                                                {FBrokers.Item(), "From Brokers: "},
                                                                {&FSource->GetDataItem(), "From Orderss: "}};
    for (const auto& [item, name] : sources) {
        // The account and broker holders may be empty; an empty one has no say in the status.
        if (!item)
            continue;
        switch (item->Status()) {
            case S::Inactive: result = S::Inactive; break;
            case S::Error:
                if (result != S::Inactive && result != S::Error) {
                    result = S::Error;
                    failed = item;
                    prefix = name;
                }
                break;
            case S::Offline:
                if (result == S::NotSynchronised || result == S::Synchronised)
                    result = S::Offline;
                break;
            case S::NotSynchronised:
                if (result == S::Synchronised)
                    result = S::NotSynchronised;
                break;
            case S::Synchronised: break;
            default: ULMAR_ASSERT(false, AllOrdersDataItemUnit);
        }
    }
    // While a source is in Error the item stays in Error with the prefixed text.
    if (failed) {
        if (!HasError())
            SetError(failed->ErrorCode(), prefix + failed->ErrorText());
        return;
    }
    if (result == S::Error)
        return;
    SetStatus(result);
}

// Inserts are handled after the event, when the new orders can be read from the source. Removals
// and clears are handled before it, while the orders the rows point to still exist. The opposite
// phases need no work, and an unknown type fails the assert.
void TOrderExecReportSubbedObagasDataItem::HandleOrderListChange(IOrderExecReportDataItem*, std::uint8_t type, int idx,
                                                                 int count)
{
    switch (type) {
        case blctAfterInsert: BuildRows(idx, count); return;
        case blctBeforeRemove:
            ULMAR_ASSERT(count == 1, AllOrdersDataItemUnit);
            DeleteObaga(idx);
            return;
        case blctBeforeClear: ClearObagas(); return;
        case blctBeforeInsert:
        case blctAfterRemove:
        case blctAfterClear: return;
        default: ULMAR_ASSERT(false, AllOrdersDataItemUnit);
    }
}

void TOrderExecReportSubbedObagasDataItem::HandleOrderAfterRecChange(IOrderExecReportDataItem*, int idx)
{
    // The link is renewed before the event goes out, so listeners reading the row find the account
    // that matches the changed order. During the start this is left to RelinkAll.
    if (!Starting() && NeedsRelink(Row(idx)))
        LinkRow(Row(idx));
    FireAfterRecChange(idx);
}

void TOrderExecReportSubbedObagasDataItem::HandleRequestListChange(IOrderExecReportDataItem*, int orderIdx,
                                                                   std::uint8_t type, int idx, int count)
{
    switch (type) {
        case blctAfterInsert: {
            ULMAR_ASSERT(count == 1, AllOrdersDataItemUnit);
            // The source may report requests for an order that has no row here. The same check
            // guards the clear below, where ClearObagas may already have dropped the rows.
            if (orderIdx < 0 || orderIdx >= Count())
                return;
            // The request is read at the same position at which the sub-row is inserted, which
            // keeps the two lists parallel.
            TOrderViewData* request = FSource->GetOrders().at(orderIdx)->Requests.at(idx);
            InsertSubObaga(orderIdx, idx, SubRowOf(request));
            return;
        }
        case blctBeforeRemove:
            ULMAR_ASSERT(count == 1, AllOrdersDataItemUnit);
            DeleteSubObaga(orderIdx, idx);
            return;
        case blctBeforeClear:
            if (orderIdx >= 0 && orderIdx < Count())
                ClearSubObagas(orderIdx);
            return;
        case blctBeforeInsert:
        case blctAfterRemove:
        case blctAfterClear: return;
        default: ULMAR_ASSERT(false, AllOrdersDataItemUnit);
    }
}

void TOrderExecReportSubbedObagasDataItem::HandleAfterRequestRecChange(IOrderExecReportDataItem*, int orderIdx, int idx)
{
    // A request carries its own account id, so its link is checked apart from that of the order's
    // row.
    TObaga& sub = *Row(orderIdx).SubRows.at(idx);
    if (!Starting() && NeedsRelink(sub))
        LinkRow(sub);
    FireAfterSubRecChange(orderIdx, idx);
}

} // namespace ulmar

namespace ulmar {

// Creates the item for a definition's data channel, or returns null for a channel not listed here.
// The definition is passed on to the new item.
std::unique_ptr<TInterfacedDataItem> CreateOmsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate)
{
    // T appears in no argument and cannot be deduced, hence the explicit template call in each
    // case. The lambda moves the definition out, so it may run only once; every case returns
    // straight after its call.
    auto make = [&]<class T>() -> std::unique_ptr<TInterfacedDataItem> {
        return std::make_unique<T>(services, time, std::move(definition), isPrivate);
    };
    switch (definition->DataChannel) {
        case dcHoldings: return make.template operator()<THoldingsDataItem>();
        case dcBrokers: return make.template operator()<TBrokersDataItem>();
        case dcBrokerageAccounts: return make.template operator()<TBrokerageAccountsDataItem>();
        case dcBrokerageAccountAggregations: return make.template operator()<TBrokerageAccountAggregationsDataItem>();
        case dcBrokerageAccOrAggs: return make.template operator()<TBrokerageAccOrAggsDataItem>();
        case dcOrderExecReport: {
            const auto* d = dynamic_cast<const TDataDefinition_OrderExecReport*>(definition.get());
            // The merged list serves aggregation type baatAll, and any other order report gets the
            // single-source item. The type must be read before make runs, because d points into
            // the definition that make gives away.
            if (d && d->AggregationType == baatAll)
                return make.template operator()<TInterfacedAllOrderExecReportDataItem>();
            return make.template operator()<TInterfacedOrderExecReportDataItem>();
        }
        case dcOrderExecReportSubbedObagas: return make.template operator()<TOrderExecReportSubbedObagasDataItem>();
        case dcOrderAudit: return make.template operator()<TOrderAuditDataItem>();
        case dcAccountLinkedOrders: return make.template operator()<TAccountLinkedOrdersDataItem>();
        case dcFillHist: return make.template operator()<TFillHistDataItem>();
        case dcOrderAuthorisationView: return make.template operator()<TOrderAuthorisationViewDataItem>();
        case dcBrokerageSchedule: return make.template operator()<TBrokerageScheduleDataItem>();
        case dcOrderGivers: return make.template operator()<TAccountOrderGiversDataItem>();
        case dcAdviserOrders: return make.template operator()<TAdviserOrdersDataItem>();
        case dcAdviserHoldings: return make.template operator()<TAdviserHoldingsDataItem>();
        case dcRoaDeclarationDefinitions: return make.template operator()<TRoaDeclarationDefinitionsDataItem>();
        default: return nullptr;
    }
}

} // namespace ulmar
