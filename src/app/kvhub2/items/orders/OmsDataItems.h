// The order-management data items: the order views (execution reports,
// linked orders, adviser orders, authorisation requests, audit trails and
// fills), holdings, brokers, brokerage schedules, record-of-advice
// declarations, accounts, account aggregations, the pick list of accounts
// and aggregations, and order givers. Their data comes from the gateway's
// order-management service through the session feed or, for one-off
// database queries, through the raw feed. Pump thread only.
#pragma once

#include "KvEngineEnums.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// TBasicListChangeType comes with the symbol lists.
#include "app/kvhub2/items/core/OrderRequestItems.h"
#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/model/AccountDataMessages.h"
#include "app/kvhub2/model/AccountDefinitions.h"
#include "app/kvhub2/model/OrderDataMessages.h"

namespace ulmar {

using TOrderViewDataPtr = std::unique_ptr<TOrderViewData>;
using TOrderViewDataList = std::vector<TOrderViewDataPtr>;
// Rows held elsewhere.
using TOrderViewDataRefs = std::vector<TOrderViewData*>;

// A row with an ExecType of a request (17 to 20).
bool IsRequest(const TOrderViewData& row);
// A text field, empty when absent or not a text.
const std::string& RowText(const TOrderViewData& row, int field);
// An integer field, or fallback when absent or not an integer.
std::int64_t RowInt(const TOrderViewData& row, int field, std::int64_t fallback = 0);

// Where an item's feed comes from and how its one subscription is made.
enum class TOmsQueryRule : std::uint8_t { Private, AlwaysTrue, AlwaysFalse };

// The common ground of the feed-backed order-management items: the start
// through a feed with its QueryOnly rule, the close, the command-error log
// and the replacement-snapshot step.
class TOmsDataItem : public TDataItem_WendrixServiced {
public:
    // A derived class hands its service id to this constructor, while the feed is chosen later by
    // the id passed to StartFeed. The two are separate arguments, so moving an item to another
    // service means looking at both.
    TOmsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                 std::uint8_t serviceId);

protected:
    // The serviced start, then the subscription at feedServiceId's feed.
    void StartFeed(std::uint8_t feedServiceId, TOmsQueryRule rule, const std::string& address = "");
    // unsubscribe: the subscription is cancelled (else only forgotten).
    void CloseFeed(bool unsubscribe, bool assertActive);
    // ClearData and ClearError for a replacement snapshot.
    void ReplacementStep(const TDataMessage& message, double time);
    // The error of a message: true when the message carried one.
    bool ApplyMessageError(const TDataMessage& message, double time);
    // The prefix opens the log line and should identify the query. The audit item, for one, passes
    // "OrderAudit Command Error: OrderId: " followed by its order id.
    void LogCommandError(const std::string& prefix, const TDataMessage& message, double time);
};

// ---- order views ----

class TOrderViewDataDataItem : public TOmsDataItem {
public:
    // No service id is passed in here, so every order view built on this class shares the one its
    // constructor gives to TOmsDataItem.
    TOrderViewDataDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    // The default for order views. The linked-orders and authorisation views replace this test
    // rather than add to it, so a change here does not reach them.
    bool HasPermission() override { return Services().Permissions().TradingInfo(); }
    void Start() override { StartFeed(wsiOms, TOmsQueryRule::Private); }
    // The first true cancels the subscription at the service. Items fed by the raw connection pass
    // false instead, which only forgets it.
    void Close() override { CloseFeed(true, true); }
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    // Decides which rows count as the same row, and so whether an incoming one updates a row or is
    // added. An override that finds nothing should still set idx, as the adviser orders do with
    // -1.
    virtual bool FindRow(const TOrderViewData& row, int& idx) const = 0;
    // The index of the applied row in Rows; -1 when it was not taken.
    virtual int ApplyOrderViewData(const TDataMessage_OrderViewRow& message, double time);

    // Takes ownership of the row. It is not virtual and knows nothing of the indexes or orders a
    // derived class keeps, so such a class has to enter the new row in them itself.
    int AddRow(TOrderViewDataPtr row);
    const TOrderViewDataList& Rows() const { return FRows; }
    const TOrderViewDataList& GetOrderViewDataList() const { return FRows; }

protected:
    // Replaces the row at idx; the former object is freed.
    void ReplaceRow(int idx, TOrderViewDataPtr row) { FRows.at(idx) = std::move(row); }
    // Frees all rows at once. The orders, requests and linked orders of derived classes are raw
    // pointers to these rows, so they must be dropped in the same step and not read afterwards.
    void ClearRows() { FRows.clear(); }
    int IndexOfRow(const TOrderViewData* row) const;

private:
    // The rows sit behind unique_ptr, so growing the vector moves the pointers but not the rows.
    // Raw pointers to rows therefore survive an append, but not a replacement or a clear.
    TOrderViewDataList FRows;
};

using TInterfacedOrderViewDataDataItem = TOrderViewDataDataItem;

// Differs from the other order views in the AlwaysTrue rule of its start and in a FindRow that
// matches nothing. The close is inherited, so its subscription is still cancelled at the service.
class TAdviserOrdersDataItem : public TOrderViewDataDataItem {
public:
    TAdviserOrdersDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    void Start() override { StartFeed(wsiOms, TOmsQueryRule::AlwaysTrue); }
    // Every row of an answer is appended: it is a list, not a view.
    bool FindRow(const TOrderViewData&, int& idx) const override
    {
        // Set although nothing is found, so that a caller does not read an index left unset.
        idx = -1;
        return false;
    }
    std::uint8_t RequestType() const { return FRequestType; }

private:
    // Has no default value, so the constructor must set it before RequestType can be read.
    std::uint8_t FRequestType;
};

// Brings its own permission test, row match and message step, while the start and close stay those
// of the base order view.
class TOrderAuthorisationViewDataItem : public TOrderViewDataDataItem {
public:
    TOrderAuthorisationViewDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    bool HasPermission() override;
    bool FindRow(const TOrderViewData& row, int& idx) const override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    bool NoUpdates() const { return FNoUpdates; }
    TAuthorisationViewIntf* GetAuthorisationView() const { return FAuthorisationView; }

private:
    bool FNoUpdates;
    // Null until it is set, so callers of GetAuthorisationView must check it. The class declares
    // no destructor and holds a plain pointer, so destroying the item does not free the view.
    TAuthorisationViewIntf* FAuthorisationView = nullptr;
};

// ---- execution reports ----

// One order of an execution-report view with its request rows; the rows
// belong to the item.
struct TOrderExecReportOrder {
    // An order starts without requests, which are added to the list afterwards. The constructor is
    // explicit so that a bare row pointer does not turn into an order by accident.
    explicit TOrderExecReportOrder(TOrderViewData* order) : Order(order) {}
    // Points into the item's rows. When ReplaceRow swaps the row object the old one is freed, so
    // this pointer has to be moved to the new object in the same step. The same goes for the
    // pointers in Requests.
    TOrderViewData* Order;
    TOrderViewDataRefs Requests;
};
using TOrderExecReportOrderList = std::vector<std::unique_ptr<TOrderExecReportOrder>>;
bool IndexOfOmsOrderId(const TOrderExecReportOrderList& orders, const std::string& omsOrderId, int& idx);

// Declared ahead of its definition because the delegate types below name it in their signatures,
// and the class in turn uses those types.
class IOrderExecReportDataItem;
using TOrderExecReportOrderListChangeDelegate = TDelegate<IOrderExecReportDataItem*, std::uint8_t, int, int>;
using TOrderExecReportOrderRecChangeDelegate = TDelegate<IOrderExecReportDataItem*, int>;
using TOrderExecReportOrderRequestListChangeDelegate =
    TDelegate<IOrderExecReportDataItem*, int, std::uint8_t, int, int>;
using TOrderExecReportOrderRequestRecChangeDelegate = TDelegate<IOrderExecReportDataItem*, int, int>;

// What the order objects and the all-orders item read of an execution-report
// item: its data item, its orders and its six order events.
class IOrderExecReportDataItem {
public:
    // Virtual, so that an item destroyed through this interface runs its full destructor.
    virtual ~IOrderExecReportDataItem() = default;
    // The interface does not derive from TDataItem, and listeners are handed an interface pointer.
    // This is their way from that pointer to the item behind it.
    virtual TDataItem& GetDataItem() = 0;
    virtual const TOrderViewDataList& GetOrderViewDataList() const = 0;
    virtual std::string GetAggregationId() const = 0;
    virtual std::uint8_t GetAggregationType() const = 0;
    // The pointers are borrowed from the item, which owns the orders. Do not delete them or keep
    // them past a change of the order list.
    virtual const std::vector<TOrderExecReportOrder*>& GetOrders() const = 0;

    // The delegate gets the item, the change type, an index and a count, in that order. Request
    // changes have their own event, which puts the order's index before the change type.
    int SubscribeOrderListChangeEvent(const TOrderExecReportOrderListChangeDelegate& d)
    {
        return FOrderListChange.Subscribe(d);
    }
    void UnsubscribeOrderListChangeEvent(const TOrderExecReportOrderListChangeDelegate& d)
    {
        FOrderListChange.Unsubscribe(d, "Unsubscribe Order List Change Event Overflow");
    }
    // The before and after events share one delegate type, so subscribing to one and unsubscribing
    // from the other compiles. Keep the calls paired by name.
    int SubscribeOrderBeforeRecChangeEvent(const TOrderExecReportOrderRecChangeDelegate& d)
    {
        return FOrderBeforeRecChange.Subscribe(d);
    }
    void UnsubscribeOrderBeforeRecChangeEvent(const TOrderExecReportOrderRecChangeDelegate& d)
    {
        FOrderBeforeRecChange.Unsubscribe(d, "Unsubscribe Order Before Rec Change Event Overflow");
    }
    int SubscribeOrderAfterRecChangeEvent(const TOrderExecReportOrderRecChangeDelegate& d)
    {
        return FOrderAfterRecChange.Subscribe(d);
    }
    void UnsubscribeOrderAfterRecChangeEvent(const TOrderExecReportOrderRecChangeDelegate& d)
    {
        FOrderAfterRecChange.Unsubscribe(d, "Unsubscribe Order After Rec Change Event Overflow");
    }
    int SubscribeOrderRequestListChangeEvent(const TOrderExecReportOrderRequestListChangeDelegate& d)
    {
        return FRequestListChange.Subscribe(d);
    }
    void UnsubscribeOrderRequestListChangeEvent(const TOrderExecReportOrderRequestListChangeDelegate& d)
    {
        FRequestListChange.Unsubscribe(d, "Unsubscribe Order Request List Change Event Overflow");
    }
    int SubscribeOrderBeforeRequestRecChangeEvent(const TOrderExecReportOrderRequestRecChangeDelegate& d)
    {
        return FBeforeRequestRecChange.Subscribe(d);
    }
    void UnsubscribeOrderBeforeRequestRecChangeEvent(const TOrderExecReportOrderRequestRecChangeDelegate& d)
    {
        FBeforeRequestRecChange.Unsubscribe(d, "Unsubscribe Order Requst Before Rec Change Event Overflow");
    }
    int SubscribeOrderAfterRequestRecChangeEvent(const TOrderExecReportOrderRequestRecChangeDelegate& d)
    {
        return FAfterRequestRecChange.Subscribe(d);
    }
    void UnsubscribeOrderAfterRequestRecChangeEvent(const TOrderExecReportOrderRequestRecChangeDelegate& d)
    {
        FAfterRequestRecChange.Unsubscribe(d, "Unsubscribe Order Requst After Rec Change Event Overflow");
    }

protected:
    // The sender is passed as the first argument, so one listener can serve several items and
    // still tell them apart. The fire methods are protected because only the implementing item
    // knows when its lists change.
    void FireOrderListChange(std::uint8_t type, int idx, int count)
    {
        FOrderListChange.FireCopy(this, type, idx, count);
    }
    void FireOrderBeforeRecChange(int idx) { FOrderBeforeRecChange.FireCopy(this, idx); }
    void FireOrderAfterRecChange(int idx) { FOrderAfterRecChange.FireCopy(this, idx); }
    // orderIdx is the order's position, while idx and count describe the range within that order's
    // requests. All three are plain integers, so the compiler will not catch a swap.
    void FireRequestListChange(int orderIdx, std::uint8_t type, int idx, int count)
    {
        FRequestListChange.FireCopy(this, orderIdx, type, idx, count);
    }
    void FireBeforeRequestRecChange(int orderIdx, int idx) { FBeforeRequestRecChange.FireCopy(this, orderIdx, idx); }
    void FireAfterRequestRecChange(int orderIdx, int idx) { FAfterRequestRecChange.FireCopy(this, orderIdx, idx); }

private:
    TDelegates<IOrderExecReportDataItem*, std::uint8_t, int, int> FOrderListChange;
    TDelegates<IOrderExecReportDataItem*, int> FOrderBeforeRecChange;
    TDelegates<IOrderExecReportDataItem*, int> FOrderAfterRecChange;
    TDelegates<IOrderExecReportDataItem*, int, std::uint8_t, int, int> FRequestListChange;
    TDelegates<IOrderExecReportDataItem*, int, int> FBeforeRequestRecChange;
    TDelegates<IOrderExecReportDataItem*, int, int> FAfterRequestRecChange;
};

// Joins the row store of one base with the order events of the other. Each order and its requests
// are a grouped view over the rows, so rows, orders and indexes must change together.
class TInterfacedOrderExecReportDataItem : public TOrderViewDataDataItem, public IOrderExecReportDataItem {
public:
    TInterfacedOrderExecReportDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool FindRow(const TOrderViewData& row, int& idx) const override;
    int ApplyOrderViewData(const TDataMessage_OrderViewRow& message, double time) override;
    // Rows, orders and all the indexes have to be emptied together. The orders and FRowEntry hold
    // addresses of rows, and the other maps hold positions, which mean nothing once the lists are
    // empty.
    void ClearData(double time) override;
    // The source's orders point at the source's own rows. The copy therefore needs orders and
    // indexes built over its own rows, not copied pointers.
    void AssignValues(const TDataItem& source) override;

    TDataItem& GetDataItem() override { return *this; }
    // Both bases declare this name, and the one in the row base is not virtual, so it does not
    // fulfil the interface. Defining it here does so and also settles which one a call on this
    // class means.
    const TOrderViewDataList& GetOrderViewDataList() const override { return Rows(); }
    std::string GetAggregationId() const override { return FAggregationId; }
    std::uint8_t GetAggregationType() const override { return FAggregationType; }
    // Hands out the stored raw-pointer list by reference, so a call costs no copy, but the
    // reference shows later changes of the list.
    const std::vector<TOrderExecReportOrder*>& GetOrders() const override { return FOrderRefs; }
    const TOrderExecReportOrderList& Orders() const { return FOrders; }

private:
    // Kept apart from AddRow of the base, which cannot reach the private indexes of this class.
    int AppendRow(TOrderViewDataPtr row);
    int AppendOrder(std::unique_ptr<TOrderExecReportOrder> order);
    // The maps hold positions, so an append leaves their entries valid but a removal does not.
    // Taking out entry 2 of five makes the former 3 and 4 into 2 and 3, and their entries would
    // then point one too far.
    void RebuildIndexes();

    std::string FAggregationId;
    std::uint8_t FAggregationType;
    TOrderExecReportOrderList FOrders;
    // The same orders as FOrders in the same sequence, as raw pointers. GetOrders returns a
    // reference, so this list has to exist as a member and must change in step with FOrders.
    std::vector<TOrderExecReportOrder*> FOrderRefs;
    // First order row by OmsOrderId, first request row by RequestId, first
    // entry by its order's OmsOrderId and the entry holding each row.
    std::unordered_map<std::string, int> FOrderRowIndex;
    // Because the first row counts, a later row with a RequestId already present must not
    // overwrite the entry. Otherwise a look-up would move from the first match to the last.
    std::unordered_map<std::string, int> FRequestRowIndex;
    std::unordered_map<std::string, int> FEntryIndex;
    // Keyed by the row's address. When a row is replaced its old key has to go, since the freed
    // address may later be given to another row.
    std::unordered_map<const TOrderViewData*, int> FRowEntry;
};

// ---- linked orders ----

class TAccountLinkedOrdersDataItem : public TOrderViewDataDataItem {
public:
    // One work order with the orders linked to it and their running totals. It owns none of the
    // rows, which stay with the item.
    struct TWorkOrder {
        explicit TWorkOrder(TOrderViewData* row) : WorkOrder(row) {}
        TOrderViewData* WorkOrder;
        TOrderViewDataRefs LinkedOrders;
        // The three totals start at zero and grow as AddLinkedOrder takes rows in, so pushing into
        // LinkedOrders directly would leave them behind. At 2,000,000,000, adding 200,000,000
        // would pass the limit of 2,147,483,647 and raises.
        std::int32_t LinkedCumQuantity = 0;
        std::int32_t LinkedLeavesQuantity = 0;
        std::int32_t LinkedCommittedQuantity = 0;
        int IndexOfLinkedOrder(const std::string& omsOrderId) const;
        // Adds to the totals; a total past 32 bits raises.
        int AddLinkedOrder(TOrderViewData* row);
    };
    using TWorkOrderList = std::vector<std::unique_ptr<TWorkOrder>>;

    TAccountLinkedOrdersDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    // Either permission is enough. The TradingInfo test of the base view is not applied here.
    bool HasPermission() override
    {
        const auto& p = Services().Permissions();
        return p.ViewWorkOrders || p.UseWorkOrders;
    }
    bool FindRow(const TOrderViewData& row, int& idx) const override;
    int ApplyOrderViewData(const TDataMessage_OrderViewRow& message, double time) override;
    void ClearData(double time) override;
    void AssignValues(const TDataItem& source) override;

    int IndexOfWorkOrderByOriginalRequestId(const std::string& id) const;
    int IndexOfWorkOrderByOmsOrderId(const std::string& id) const;
    const TWorkOrderList& WorkOrders() const { return FWorkOrders; }
    const std::string& AggregationId() const { return FAggregationId; }
    std::uint8_t AggregationType() const { return FAggregationType; }
    double FromDate() const { return FFromDate; }
    double ToDate() const { return FToDate; }

    // Every list change of a work order's linked orders.
    using TLinkedListChangeDelegate = TDelegate<TAccountLinkedOrdersDataItem*, int, std::uint8_t, int, int>;
    // The first integer is the work order's position. The change type, index and count after it
    // concern that work order's linked orders.
    int SubscribeLinkedListChangeEvent(const TLinkedListChangeDelegate& d) { return FLinkedListChange.Subscribe(d); }
    void UnsubscribeLinkedListChangeEvent(const TLinkedListChangeDelegate& d)
    {
        FLinkedListChange.Unsubscribe(d, "Unsubscribe Linked Orders List Change Event Overflow");
    }

private:
    std::string FAggregationId;
    std::uint8_t FAggregationType;
    double FFromDate;
    double FToDate;
    TWorkOrderList FWorkOrders;
    TDelegates<TAccountLinkedOrdersDataItem*, int, std::uint8_t, int, int> FLinkedListChange;
};

// Replaces to's records with copies of from's.
template <class T>
void CopyRecords(std::vector<std::unique_ptr<T>>& to, const std::vector<std::unique_ptr<T>>& from)
{
    // Cleared first, so to and from must be different lists: copying a list onto itself would
    // leave it empty.
    to.clear();
    // The copies keep the order of the source and are new objects, so the two items share no
    // record. Each pointer in from is dereferenced and must not be null.
    for (const auto& r : from)
        to.push_back(std::make_unique<T>(*r));
}

// An order-management item that owns a list of records and tells its list
// changes: the clear, which tells it, and the copy of another item's
// records are written once. The list-change text names the list in the
// overflow message of an unsubscribe.
template <class TSelf, class TRec>
class TOmsListDataItem : public TOmsDataItem {
public:
    using TRecList = std::vector<std::unique_ptr<TRec>>;
    using TListChangeDelegate = TDelegate<TSelf*, std::uint8_t, int, int>;

    TOmsListDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                     std::uint8_t serviceId, const char* unsubscribeOverflow)
        : TOmsDataItem(services, time, std::move(definition), isPrivate, serviceId),
          FUnsubscribeOverflow(unsubscribeOverflow)
    {
    }
    void ClearData(double time) override
    {
        // The bracket lasts until the function returns, so the list events and the clear of the
        // base class both fall inside it.
        TChangeBracket bracket(*this);
        // An empty list fires no events, but the base class is still cleared below.
        if (!FRecs.empty()) {
            NotifyChange();
            // Fired while the records are still there, so listeners can read them a last time or
            // let go of pointers to them. The index and count are -1 because the change concerns
            // the whole list, not a range.
            FListChange.FireCopy(Self(), blctBeforeClear, -1, -1);
            FRecs.clear();
            // Fired once the list is empty, so a listener that reads it now sees no records.
            FListChange.FireCopy(Self(), blctAfterClear, -1, -1);
        }
        TOmsDataItem::ClearData(time);
    }
    void AssignValues(const TDataItem& source) override
    {
        TOmsDataItem::AssignValues(source);
        // The name here means this very instantiation, so the cast gives null for an item holding
        // another kind of record. The check must come before s is used below.
        const auto* s = dynamic_cast<const TOmsListDataItem*>(&source);
        ULMAR_ASSERT(s != nullptr, "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.OmsDataItems");
        // Frees the old records without firing FListChange. A derived class that keeps an index of
        // record pointers must rebuild it after this call.
        CopyRecords(FRecs, s->FRecs);
    }

    int SubscribeListChangeEvent(const TListChangeDelegate& d) { return FListChange.Subscribe(d); }
    void UnsubscribeListChangeEvent(const TListChangeDelegate& d) { FListChange.Unsubscribe(d, FUnsubscribeOverflow); }

protected:
    // The cast holds only when TSelf is the class that derives from this instantiation. It lets
    // listeners receive the concrete item type without a cast of their own.
    TSelf* Self() { return static_cast<TSelf*>(this); }

    TRecList FRecs;
    TDelegates<TSelf*, std::uint8_t, int, int> FListChange;

private:
    // Only the pointer is kept, so the text must live as long as the item. A string literal does.
    const char* FUnsubscribeOverflow;
};

// ---- holdings ----

class THoldingsDataItem : public TOmsListDataItem<THoldingsDataItem, THolding> {
public:
    using TRecChangeDelegate = TDelegate<THoldingsDataItem*, int>;

    THoldingsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool HasPermission() override { return Services().Permissions().TradingInfo(); }
    void Start() override { StartFeed(wsiOms, TOmsQueryRule::Private); }
    void Close() override { CloseFeed(true, true); }
    void ProcessDataMessage(const TDataMessage& message, double time) override;

    const std::string& AccountId() const { return FAccountId; }
    double SummaryTime() const { return FSummaryTime; }
    const TRecList& Holdings() const { return FRecs; }

    // Fired apart from the after event, so that a listener can note the old values of the holding
    // at this index and compare them once the change is made.
    int SubscribeBeforeRecChangeEvent(const TRecChangeDelegate& d) { return FBeforeRecChange.Subscribe(d); }
    void UnsubscribeBeforeRecChangeEvent(const TRecChangeDelegate& d)
    {
        FBeforeRecChange.Unsubscribe(d, "Unsubscribe Holdings Before Rec Change Event Overflow");
    }
    int SubscribeAfterRecChangeEvent(const TRecChangeDelegate& d) { return FAfterRecChange.Subscribe(d); }
    void UnsubscribeAfterRecChangeEvent(const TRecChangeDelegate& d)
    {
        FAfterRecChange.Unsubscribe(d, "Unsubscribe Holdings After Rec Change Event Overflow");
    }

private:
    // An update may carry only some fields of a holding. MergeHolding copies those present, so the
    // others keep the value they had.
    void MergeHoldings(const TDataMessage_Holdings& message, double time);

    std::string FAccountId;
    double FSummaryTime;
    TDelegates<THoldingsDataItem*, int> FBeforeRecChange;
    TDelegates<THoldingsDataItem*, int> FAfterRecChange;
};

// Copies every field present in from.
void MergeHolding(THolding& into, const THolding& from);

// Has list events but none for a change to a single record, unlike the holdings of an account.
class TAdviserHoldingsDataItem : public TOmsListDataItem<TAdviserHoldingsDataItem, TAdviserHolding> {
public:
    TAdviserHoldingsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool HasPermission() override { return Services().Permissions().TradingInfo(); }
    void Start() override { StartFeed(wsiWendrixRawConnection, TOmsQueryRule::AlwaysTrue); }
    // The raw feed serves one-off queries, so the subscription is only forgotten, not cancelled.
    // The second argument still asserts that it is active.
    void Close() override { CloseFeed(false, true); }
    void ProcessDataMessage(const TDataMessage& message, double time) override;

    const TAdviserHoldings& AdviserHoldings() const { return FRecs; }
};

// ---- brokers, brokerage schedules, declarations ----

class TBrokersDataItem : public TOmsDataItem {
public:
    TBrokersDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void Start() override { StartFeed(wsiWendrixRawConnection, TOmsQueryRule::AlwaysTrue); }
    // Neither cancels the subscription nor asserts that it is active, so closing without an active
    // subscription does not trip the assertion.
    void Close() override { CloseFeed(false, false); }
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;
    // Copies the brokers and rebuilds the index of a complete list.
    void AssignValues(const TDataItem& source) override;

    // The broker handed back still belongs to this item. Use it before the next message, clear or
    // copy, which may free it.
    bool TryGetBroker(int id, const TBroker*& broker) const;
    const TBrokerList& Brokers() const { return FBrokers; }
    bool HasIndex() const { return FHasIndex; }

private:
    void RebuildIndex();

    TBrokerList FBrokers;
    // Set for a complete list only, so false does not mean that there are no brokers.
    bool FHasIndex = false;
    // Holds pointers to records owned by FBrokers, so it must be emptied or rebuilt whenever those
    // records are freed.
    std::unordered_map<int, const TBroker*> FIndex;
};

// Serves two readers: code that knows the data item, and order requests, which see it through the
// interface overrides further down.
class TBrokerageScheduleDataItem : public TOmsDataItem, public IOrderRequestBrokerageSchedule {
public:
    struct TItem {
        std::string Code;
        std::string Description;
        std::int32_t SecurityMask = 0;
    };

    TBrokerageScheduleDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool HasPermission() override { return Services().Permissions().TradingInfo(); }
    void Start() override { StartFeed(wsiOms, TOmsQueryRule::AlwaysFalse); }
    void Close() override { CloseFeed(true, true); }
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;
    void AssignValues(const TDataItem& source) override;

    int Count() const { return static_cast<int>(FSchedules.size()); }
    // The index is checked: one past the end raises, and so does a negative one, because it turns
    // into a very large unsigned value.
    const TItem& Items(int i) const { return FSchedules.at(i); }
    bool IndexOfCode(const std::string& code, int& idx) const;
    bool HasCode(const std::string& code) const override
    {
        // Needed only as an output argument. It is dropped, since the caller asks merely whether
        // the code exists.
        int idx;
        return IndexOfCode(code, idx);
    }
    bool IndexOfDescription(const std::string& description, int& idx) const;
    // Brokerage of value (ten-thousandths) in ten-thousandths; -1 (-10000) without the brokerage object.
    TCurrency CalculateBrokerage(const std::string& scheduleCode, TCurrency value) const;
    TBrokerageIntf* Brokerage() const { return FBrokerage; }

    // What an order request reads.
    int GetEntryCount() const override { return Count(); }
    std::string GetEntryCode(int idx) const override { return Items(idx).Code; }
    std::string GetEntryDescription(int idx) const override { return Items(idx).Description; }
    // The argument type picks the overload: a TCurrency value is in ten-thousandths, so 12.50 is
    // passed as 125000, while this one takes a double.
    double CalculateBrokerage(const std::string& scheduleCode, double consideration) const override;
    // Lets an order request notice a change by comparing two numbers instead of all schedules.
    // That works only if each step that changes the schedules also moves the version.
    std::uint64_t ScheduleVersion() const override { return FVersion.Value(); }

private:
    // Null until it is set, in which case the TCurrency calculation returns -1. It is a plain
    // pointer and the class declares no destructor, so the item does not free it.
    TBrokerageIntf* FBrokerage = nullptr;
    std::vector<TItem> FSchedules;
    // The schedules change only in the message, clear and copy steps.
    TContentsVersion FVersion;
};

// Not built on TOmsDataItem, so StartFeed, CloseFeed and the command-error log are not available
// here.
class TRoaDeclarationDefinitionsDataItem : public TInterfacedDataItem, public IOrderRequestRoaDeclarationDefinitions {
public:
    struct TDeclarationDefinition {
        int Id = 0;
        std::string Text;
        bool InitiallySelected = false;
    };

    using TInterfacedDataItem::TInterfacedDataItem;
    // Both permissions are needed, unlike the linked orders, where one of two is enough.
    bool HasPermission() override
    {
        return Services().Permissions().TradingInfo() && Services().Permissions().RecordOfAdvice;
    }
    void Open() override;
    void AssignValues(const TDataItem& source) override;

    int Count() const { return static_cast<int>(FDefinitions.size()); }
    const TDeclarationDefinition& Items(int i) const { return FDefinitions.at(i); }
    int InitiallySelectedMask() const;
    int GetDefinitionCount() const override { return Count(); }
    // An order request starts from the same mask as the definitions marked InitiallySelected, so
    // the two cannot drift apart.
    std::int32_t GetDefaultDeclarations() const override { return InitiallySelectedMask(); }

private:
    std::vector<TDeclarationDefinition> FDefinitions;
};

// ---- accounts and aggregations ----

class TBrokerageAccountsDataItem : public TOmsListDataItem<TBrokerageAccountsDataItem, TBrokerageAccount>,
                                   public IOrderRequestAccounts {
public:
    TBrokerageAccountsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool HasPermission() override { return Services().Permissions().TradingInfo(); }
    void Start() override { StartFeed(wsiWendrixRawConnection, TOmsQueryRule::AlwaysTrue); }
    void Close() override { CloseFeed(false, false); }
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    // The list base clears the records but knows nothing of the index and the version, so both
    // have to be handled here as well. The copy below has the same need.
    void ClearData(double time) override;
    void AssignValues(const TDataItem& source) override;

    int Count() const { return static_cast<int>(FRecs.size()); }
    const TBrokerageAccount& Items(int i) const { return *FRecs.at(i); }
    int IndexOfAccountId(const std::string& accountId) const;
    // The account stays owned by this item, and the pointer ends with the next clear or copy of
    // the records.
    bool TryGetAccount(const std::string& accountId, const TBrokerageAccount*& account) const;
    bool HasIndex() const { return FHasIndex; }
    int GetAccountCount() const override { return Count(); }
    // The account's default brokerage code is its schedule code.
    bool FindAccount(const std::string& accountId, std::string& defaultBrokerageCode) const override;
    std::uint64_t AccountsVersion() const override { return FVersion.Value(); }
    std::uint8_t SearchField() const { return FSearchField; }
    std::uint8_t SearchMode() const { return FSearchMode; }

private:
    void RebuildIndex();

    std::uint8_t FSearchField;
    std::uint8_t FSearchMode;
    bool FHasIndex = false;
    // The records sit behind unique_ptr, so these pointers survive growth of the list. They do not
    // survive a clear or a copy, after which the index must be emptied or rebuilt.
    std::unordered_map<std::string, const TBrokerageAccount*> FIndex;
    // The accounts change only in the message, clear and copy steps.
    TContentsVersion FVersion;
};

// Subscribes owner to the shared item of every account of the user (a cleared
// definition); null, with nothing held, when the data manager makes no such item.
TBrokerageAccountsDataItem* SubscribeUserAccounts(TInterfacedDataItem& owner);

// Built directly on TOmsDataItem rather than on the list item, so it has no list-change events and
// does its own clear and copy.
class TBrokerageAccountAggregationsDataItem : public TOmsDataItem {
public:
    TBrokerageAccountAggregationsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                          bool isPrivate);

    bool HasPermission() override { return Services().Permissions().TradingInfo(); }
    // Not inline like the other starts, because this query has an address of its own. For user 12
    // and broker 3, QueryAddress gives "O12.DB.OMS_3".
    void Start() override;
    void Close() override { CloseFeed(false, false); }
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;
    void AssignValues(const TDataItem& source) override;

    int Count() const { return static_cast<int>(FAggregations.size()); }
    const TBrokerageAccountAggregation& Items(int i) const { return *FAggregations.at(i); }
    // "O" + user id + ".DB.OMS_" + broker id.
    std::string QueryAddress() const;

private:
    TBrokerageAccountAggregationList FAggregations;
};

// The type prefix of an aggregation code: "" for accounts, "ADV\", "GRP\", "BRK\", "ALL\".
std::string AggregationTypePrefix(std::uint8_t type);

// Merges two source items into one pick list. It has no feed of its own and depends on the
// accounts and aggregations items it holds.
class TBrokerageAccOrAggsDataItem : public TInterfacedDataItem {
public:
    enum TField : std::uint8_t { bafCode, bafName };
    struct TAccOrAgg {
        std::uint8_t Kind = 0; // 0 account, 1 aggregation, 2 all
        std::string Code;
        // Kept beside Code so that a comparison ignoring case need not convert the text each time.
        // It has to be set again whenever Code changes, as UppercaseName does with Name.
        std::string UppercaseCode;
        std::string SortKey;
        std::string Name;
        std::string UppercaseName;
        std::string Id;
        // Type starts as baatAll while Kind starts at 0, an account, so whoever builds an entry
        // has to set both.
        std::uint8_t Type = baatAll;
        std::string GetFieldText(std::uint8_t field) const;
    };

    TBrokerageAccOrAggsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    ~TBrokerageAccOrAggsDataItem() override;

    bool HasPermission() override { return Services().Permissions().TradingInfo(); }
    void Open() override;
    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;

    int Count() const { return static_cast<int>(FEntries.size()); }
    const TAccOrAgg& Items(int i) const { return FEntries.at(i); }
    // The position of the entry for all accounts, or -1 while the list has none. Check it before
    // passing it to Items, which raises on -1.
    int AllIndex() const { return FAllIndex; }
    int IndexOfCode(const std::string& code) const;
    bool TryGetIndexOfCode(const std::string& code, int& idx) const;
    // The type is part of the key, so an account and an aggregation with the same id remain two
    // different entries.
    int IndexOfIdAndType(const std::string& id, std::uint8_t type) const;
    bool TryCodeToIdAndType(const std::string& code, std::string& id, std::uint8_t& type) const;
    bool TryIdAndTypeToCode(const std::string& id, std::uint8_t type, std::string& code) const;
    std::uint8_t SortType() const { return FSortType; }
    // The service of the accounts part once the item was opened; wsiUnknown before.
    std::uint8_t AccountsServiceId() const
    {
        // The holder is empty until the item is opened, so it is tested before use. The cast gives
        // both branches the same type.
        return FAccountsItem ? FAccountsItem->GetServiceId() : std::uint8_t(wsiUnknown);
    }

private:
    // Runs the start again whichever source changed, ignoring the argument. Start must therefore
    // bear being called repeatedly and while one source is still not ready.
    void SourceStatusChanged(TDataItem*) { Start(); }
    void Rebuild();
    // The index holds positions in FEntries, so it is out of date as soon as the entries are
    // rebuilt or sorted again.
    void RebuildCodeIndex();
    // Both sources can call back into this item through SourceStatusChanged, so they have to be
    // let go before the item is gone.
    void ReleaseSources();

    std::uint8_t FSortType;
    THeldDataItem<TBrokerageAccountsDataItem> FAccountsItem;
    THeldDataItem<TBrokerageAccountAggregationsDataItem> FAggregationsItem;
    std::vector<TAccOrAgg> FEntries;
    int FAllIndex = -1;
    bool FHasCodeIndex = false;
    std::unordered_map<std::string, int> FCodeIndex;
};

// ---- audit, fills, order givers ----

// The rows of a one-off order query, kept as they come: its command errors
// are logged, its view status taken.
class TOmsRowsDataItem : public TOmsDataItem {
public:
    bool HasPermission() override { return Services().Permissions().TradingInfo(); }
    void Start() override { StartFeed(wsiOms, TOmsQueryRule::Private); }
    void Close() override { CloseFeed(true, true); }
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;
    const TOrderViewDataList& Rows() const { return FRows; }

protected:
    // Protected because the class is a base only. rowMessageType tells the shared message step
    // which message carries this query's rows.
    TOmsRowsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                     std::uint8_t rowMessageType);
    // Asked for when an error is logged, so the text can include ids of the derived class. Do not
    // call it from this constructor, where the derived part does not exist yet.
    virtual std::string CommandErrorPrefix() const = 0;
    // Keeps all rows unless a derived class filters them, as the fill history does by date.
    virtual bool KeepsRow(const TOrderViewData&) const { return true; }

    // There is no FindRow here, so rows are not matched with earlier ones. Two rows for the same
    // order both stay.
    TOrderViewDataList FRows;

private:
    std::uint8_t FRowMessageType;
};

class TOrderAuditDataItem : public TOmsRowsDataItem {
public:
    TOrderAuditDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    // The copy of the rows is left to the derived classes, because TOmsRowsDataItem declares no
    // AssignValues of its own.
    void AssignValues(const TDataItem& source) override;

    const std::string& AccountId() const { return FAccountId; }
    const std::string& OrderId() const { return FOrderId; }

private:
    std::string CommandErrorPrefix() const override { return "OrderAudit Command Error: OrderId: " + FOrderId; }

    std::string FAccountId;
    std::string FOrderId;
};

class TFillHistDataItem : public TOmsRowsDataItem {
public:
    TFillHistDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void AssignValues(const TDataItem& source) override;

    bool InDateRange(const TOrderViewData& row) const;
    const std::string& OrderId() const { return FOrderId; }
    const std::string& AccountId() const { return FAccountId; }

private:
    std::string CommandErrorPrefix() const override { return "FillHistory Command Error: AccountId: " + FAccountId; }
    // Applies the date range on this side, so a row the service sends from outside FFromDate to
    // FToDate does not enter FRows.
    bool KeepsRow(const TOrderViewData& row) const override { return InDateRange(row); }

    std::string FOrderId;
    std::string FAccountId;
    // Neither date has a default, so the constructor must set both before the first row is tested.
    double FFromDate;
    double FToDate;
};

class TAccountOrderGiversDataItem : public TOmsDataItem, public IOrderRequestOrderGivers {
public:
    TAccountOrderGiversDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    // Asks for Trading, where the account and holdings items ask for TradingInfo, so a user may
    // see accounts and yet get no order givers.
    bool HasPermission() override { return Services().Permissions().Trading(); }
    void Start() override { StartFeed(wsiWendrixRawConnection, TOmsQueryRule::AlwaysTrue); }
    void Close() override { CloseFeed(false, true); }
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    const std::string& AccountId() const { return FAccountId; }
    int BrokerId() const { return FBrokerId; }
    const TOrderGiverList& OrderGivers() const { return FGivers; }
    int GetOrderGiverCount() const override { return static_cast<int>(FGivers.size()); }
    // A negative index becomes a very large unsigned one in the cast, so at raises instead of
    // reading before the start of the list.
    std::string GetOrderGiverName(int idx) const override { return FGivers.at(static_cast<std::size_t>(idx))->Name; }

private:
    // The message's list is const and cannot be emptied into FGivers, so whatever is kept has to
    // be copied or shared.
    void MergeOrderGivers(const TOrderGiverList& givers);

    std::string FAccountId;
    int FBrokerId;
    TOrderGiverList FGivers;
};

} // namespace ulmar
