// Items built on other order-management items rather than on a feed: the
// all-orders execution-report item (every aggregation's orders as one list,
// each order once), the two-level list of orders joined with their accounts
// and brokers, and its base. Pump thread only.
#pragma once

#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/orders/OmsDataItems.h"

namespace ulmar {

// Merges the orders of several execution-report items into one list. FSources holds the items,
// FOrders the merged orders and FOrderIndex the link from an order's id to the source it came
// from. Source events enter through the Handle methods, which bring change brackets, status and
// list positions over to this item. Orders and sources are held as plain pointers, so an entry has
// to leave all three containers before what it points to is destroyed.
class TInterfacedAllOrderExecReportDataItem : public TOrderViewDataDataItem, public IOrderExecReportDataItem {
public:
    // One link record per merged order.
    struct TSupplement {
        // Order and Source are plain pointers, so a link keeps neither alive.
        TOrderExecReportOrder* Order;
        TInterfacedOrderExecReportDataItem* Source;
        int Index;
    };

    TInterfacedAllOrderExecReportDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                          bool isPrivate);
    ~TInterfacedAllOrderExecReportDataItem() override;

    void Open() override;
    void Start() override;
    void Stop() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    // Reports no match for whatever row is passed, with idx at -1, so a caller can't locate a
    // merged row this way.
    bool FindRow(const TOrderViewData&, int& idx) const override
    {
        idx = -1;
        return false;
    }

    TDataItem& GetDataItem() override { return *this; }
    const TOrderViewDataList& GetOrderViewDataList() const override { return Rows(); }
    std::string GetAggregationId() const override { return ""; }
    std::uint8_t GetAggregationType() const override { return baatAll; }
    const std::vector<TOrderExecReportOrder*>& GetOrders() const override { return FOrders; }

    const std::vector<TInterfacedOrderExecReportDataItem*>& Sources() const { return FSources; }
    // This is the live map. An insertion may rehash it and end an iterator, while a pointer to a
    // link lasts until that link is erased.
    const std::unordered_map<std::string, TSupplement>& OrderIndex() const { return FOrderIndex; }
    const TSupplement* TryGetLink(const std::string& omsOrderId) const;

private:
    // A status change of the aggregations item runs Start again, so Start has to cope with being
    // called more than once.
    void HandleAggregationsStatusChange(TDataItem*) { Start(); }
    // The source's change bracket is passed on as this item's own. A source hooked or unhooked
    // between its begin and end would leave the two calls here unpaired.
    void HandleSourceBeginChanges(TDataItem*) { BeginChange(); }
    void HandleSourceEndChanges(TDataItem*) { EndChange(); }
    void HandleSourceStatusChange(TDataItem*) { UpdateStatus(); }
    // idx counts in the source's own list. The merged list has other positions, so MergedIndexOf
    // translates, and its -1 must not be taken for a row.
    void HandleSourceOrderListChange(IOrderExecReportDataItem* source, std::uint8_t type, int idx, int count);
    void HandleSourceOrderBeforeRecChange(IOrderExecReportDataItem* source, int idx);
    void HandleSourceOrderAfterRecChange(IOrderExecReportDataItem* source, int idx);
    // orderIdx is the order's place in the source, while idx and count refer to the requests under
    // that order.
    void HandleSourceOrderRequestListChange(IOrderExecReportDataItem* source, int orderIdx, std::uint8_t type, int idx,
                                            int count);
    void HandleSourceOrderBeforeRequestRecChange(IOrderExecReportDataItem* source, int orderIdx, int idx);
    void HandleSourceOrderAfterRequestRecChange(IOrderExecReportDataItem* source, int orderIdx, int idx);

    void OpenSources();
    void Hook(TInterfacedOrderExecReportDataItem& source, bool attach);
    void RebuildOrders();
    int AddOrder(TOrderExecReportOrder* order, TInterfacedOrderExecReportDataItem* source);
    // The merged position of source's order idx, -1 when another source lists it.
    int MergedIndexOf(IOrderExecReportDataItem* source, int idx) const;
    void RemoveOrdersOfSource(TInterfacedOrderExecReportDataItem* source);
    void UpdateStatus();
    void ReleaseAggregations();
    void ReleaseSources();

    TBrokerageAccountAggregationsDataItem* FAggregations = nullptr;
    bool FAggregationsStatusHooked = false;
    std::vector<TInterfacedOrderExecReportDataItem*> FSources;
    std::vector<TOrderExecReportOrder*> FOrders;
    // A key has a single link, so an order that two sources list belongs to the source named in
    // its link.
    std::unordered_map<std::string, TSupplement> FOrderIndex;
    // The last lookup of MergedIndexOf: a record's before and after events ask twice.
    mutable const TOrderExecReportOrder* FLastOrder = nullptr;
    // Describes FLastOrder only while FOrders stays as it was at the look-up. An insertion or
    // removal can shift the position, so the pair must not outlive such a change.
    mutable int FLastIndex = -1;
};

// An order or request row joined with its account and broker (none owned).
struct TObaga {
    TOrderViewData* Order = nullptr;
    // Null until linked, so a reader has to allow for a row without an account or a broker.
    const TBrokerageAccount* Account = nullptr;
    const TBroker* Broker = nullptr;
};
using TObagaList = std::vector<std::unique_ptr<TObaga>>;

// Owns a two-level list of rows and the events that report changes to it. Rows enter and leave
// through the insert, delete and clear methods. An edit inside a row is announced separately, by
// the matching pair of Fire methods.
class TSubbedObagasDataItem : public TInterfacedDataItem {
public:
    // TObaga has no virtual destructor, so a row of this type must be owned as TSubbedObaga and
    // never through a unique_ptr to TObaga.
    struct TSubbedObaga : TObaga {
        TObagaList SubRows;
    };
    using TSubbedObagaList = std::vector<std::unique_ptr<TSubbedObaga>>;
    using TSubbedObagaArray = std::vector<std::unique_ptr<TSubbedObaga>>;

    using TListChangeDelegate = TDelegate<TSubbedObagasDataItem*, std::uint8_t, int, int>;
    using TRecChangeDelegate = TDelegate<TSubbedObagasDataItem*, int>;
    using TSubListChangeDelegate = TDelegate<TSubbedObagasDataItem*, int, std::uint8_t, int, int>;
    using TSubRecChangeDelegate = TDelegate<TSubbedObagasDataItem*, int, int>;

    using TInterfacedDataItem::TInterfacedDataItem;

    int Count() const { return static_cast<int>(FObagas.size()); }
    // The checked at() throws for a bad index. A -1 turns into a huge unsigned value and throws as
    // well.
    const TSubbedObaga& Items(int i) const { return *FObagas.at(i); }

    // The array is taken by value and holds unique_ptrs, so the caller has to move it in and gives
    // up the rows.
    void InsertObagas(int index, TSubbedObagaArray obagas);
    void DeleteObaga(int index);
    void ClearObagas();
    void InsertSubObaga(int index, int subIndex, std::unique_ptr<TObaga> obaga);
    void DeleteSubObaga(int index, int subIndex);
    void ClearSubObagas(int index);
    // Fire this while the row still has its old values and FireAfterRecChange once the new ones
    // are in place. Subscribers receive only the index and read the row themselves.
    void FireBeforeRecChange(int idx) { FBeforeRecChange.FireCopy(this, idx); }
    void FireAfterRecChange(int idx) { FAfterRecChange.FireCopy(this, idx); }
    void FireBeforeSubRecChange(int idx, int subIdx) { FBeforeSubRecChange.FireCopy(this, idx, subIdx); }
    void FireAfterSubRecChange(int idx, int subIdx) { FAfterSubRecChange.FireCopy(this, idx, subIdx); }

    int SubscribeListChangeEvent(const TListChangeDelegate& d) { return FListChange.Subscribe(d); }
    void UnsubscribeListChangeEvent(const TListChangeDelegate& d)
    {
        FListChange.Unsubscribe(d, "Unsubscribe Obagas List Change Event Overflow");
    }
    int SubscribeBeforeRecChangeEvent(const TRecChangeDelegate& d) { return FBeforeRecChange.Subscribe(d); }
    void UnsubscribeBeforeRecChangeEvent(const TRecChangeDelegate& d)
    {
        FBeforeRecChange.Unsubscribe(d, "Unsubscribe Obagas Before Rec Change Event Overflow");
    }
    int SubscribeAfterRecChangeEvent(const TRecChangeDelegate& d) { return FAfterRecChange.Subscribe(d); }
    void UnsubscribeAfterRecChangeEvent(const TRecChangeDelegate& d)
    {
        FAfterRecChange.Unsubscribe(d, "Unsubscribe Obagas After Rec Change Event Overflow");
    }
    int SubscribeSubListChangeEvent(const TSubListChangeDelegate& d) { return FSubListChange.Subscribe(d); }
    void UnsubscribeSubListChangeEvent(const TSubListChangeDelegate& d)
    {
        FSubListChange.Unsubscribe(d, "Unsubscribe Obagas Sub List Change Event Overflow");
    }
    int SubscribeBeforeSubRecChangeEvent(const TSubRecChangeDelegate& d) { return FBeforeSubRecChange.Subscribe(d); }
    void UnsubscribeBeforeSubRecChangeEvent(const TSubRecChangeDelegate& d)
    {
        FBeforeSubRecChange.Unsubscribe(d, "Unsubscribe Obagas Before Sub Rec Change Event Overflow");
    }
    int SubscribeAfterSubRecChangeEvent(const TSubRecChangeDelegate& d) { return FAfterSubRecChange.Subscribe(d); }
    void UnsubscribeAfterSubRecChangeEvent(const TSubRecChangeDelegate& d)
    {
        FAfterSubRecChange.Unsubscribe(d, "Unsubscribe Obagas After Sub Rec Change Event Overflow");
    }

protected:
    // Gives a derived class write access without raising an event, so the edit belongs between the
    // before and after calls for that row.
    TSubbedObaga& Row(int i) { return *FObagas.at(i); }

private:
    TSubbedObagaList FObagas;
    TDelegates<TSubbedObagasDataItem*, std::uint8_t, int, int> FListChange;
    TDelegates<TSubbedObagasDataItem*, int> FBeforeRecChange;
    TDelegates<TSubbedObagasDataItem*, int> FAfterRecChange;
    TDelegates<TSubbedObagasDataItem*, int, std::uint8_t, int, int> FSubListChange;
    TDelegates<TSubbedObagasDataItem*, int, int> FBeforeSubRecChange;
    TDelegates<TSubbedObagasDataItem*, int, int> FAfterSubRecChange;
};

// Mirrors the orders and requests of FSource row for row and adds the account and broker to each.
// The source's indexes are passed on unchanged as row and sub row indexes, so both levels must
// keep the same order and count as the source.
class TOrderExecReportSubbedObagasDataItem : public TSubbedObagasDataItem {
public:
    TOrderExecReportSubbedObagasDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                         bool isPrivate);
    ~TOrderExecReportSubbedObagasDataItem() override;

    bool HasPermission() override { return Services().Permissions().TradingInfo(); }
    void Open() override;
    void Start() override;
    void Stop() override;
    void Close() override;

    IOrderExecReportDataItem* Source() const { return FSource; }

private:
    void LinkRow(TObaga& row);
    void RelinkRow(int idx);
    void RelinkAll();
    void UpdateStatus();
    void BuildRows(int idx, int count);
    std::unique_ptr<TObaga> SubRowOf(TOrderViewData* request);
    bool NeedsRelink(const TObaga& row) const;

    void HandleAccountsStatusChange(TDataItem*);
    void HandleBrokersStatusChange(TDataItem*);
    // Builds the delegate from the method and this object, so a hook can be removed with a newly
    // built one and no copy has to be stored.
    TItemDelegate AccountsHook()
    {
        return MethodDelegate<&TOrderExecReportSubbedObagasDataItem::HandleAccountsStatusChange>(this);
    }
    TItemDelegate BrokersHook()
    {
        return MethodDelegate<&TOrderExecReportSubbedObagasDataItem::HandleBrokersStatusChange>(this);
    }
    void HandleSourceBeginChanges(TDataItem*) { BeginChange(); }
    void HandleSourceEndChanges(TDataItem*) { EndChange(); }
    void HandleSourceStatusChange(TDataItem*);
    void HandleOrderListChange(IOrderExecReportDataItem*, std::uint8_t type, int idx, int count);
    // Source order 4 is row 4 here, so idx needs no translation.
    void HandleOrderBeforeRecChange(IOrderExecReportDataItem*, int idx) { FireBeforeRecChange(idx); }
    void HandleOrderAfterRecChange(IOrderExecReportDataItem*, int idx);
    void HandleRequestListChange(IOrderExecReportDataItem*, int orderIdx, std::uint8_t type, int idx, int count);
    void HandleBeforeRequestRecChange(IOrderExecReportDataItem*, int orderIdx, int idx)
    {
        FireBeforeSubRecChange(orderIdx, idx);
    }
    void HandleAfterRequestRecChange(IOrderExecReportDataItem*, int orderIdx, int idx);

    void HookSource(bool attach);
    void ReleaseAccounts();
    void ReleaseBrokers();
    void ReleaseSource();

    // A plain pointer, unlike the two holders below, so nothing is released when it is overwritten
    // or destroyed.
    IOrderExecReportDataItem* FSource = nullptr;
    // Rows point to accounts and brokers they don't own, so they have to be unlinked or linked
    // anew before the item that supplies those records lets them go.
    THeldDataItem<TBrokerageAccountsDataItem> FAccounts;
    THeldDataItem<TBrokersDataItem> FBrokers;
};

// The order-management item of a definition, null for another channel.
std::unique_ptr<TInterfacedDataItem> CreateOmsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate);

} // namespace ulmar
