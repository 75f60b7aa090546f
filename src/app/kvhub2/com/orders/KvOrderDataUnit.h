// The order data records: the value view of one order view row, the cursor
// over an orders object's order list and the cursor over one order's request
// rows. The rows stay the data item's; a record reads them in place and,
// before each read, checks that its creator still holds the item and that
// the item has not cleared its rows since the record took its row.
#pragma once

#include <cstdint>
#include <string>

#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/com/market/KvTableDataObject.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

// The value getters of IKvOrderData: X(member, type).
#define KV_ORDER_DATA_GETTERS(X)                             \
    X(AccountId, com::BSTR)                                  \
    X(RequestId, com::BSTR)                                  \
    X(OmsOrderId, com::BSTR)                                 \
    X(MarketOrderIdAsStr, com::BSTR)                         \
    X(OriginalRequestId, com::BSTR)                          \
    X(XRef, com::BSTR)                                       \
    X(VisibleQuantity, com::LONG)                            \
    X(Symbol, com::BSTR)                                     \
    X(Side, kvtlb::kvSide)                                   \
    X(TransactionTime, com::DATE)                            \
    X(Volume, com::LONG)                                     \
    X(Price, com::CY)                                        \
    X(TimeInForce, kvtlb::kvTimeInForce)                     \
    X(ExpireDate, com::DATE)                                 \
    X(OrderCapacity, kvtlb::kvOrderCapacity)                 \
    X(ExecId, com::BSTR)                                     \
    X(ExecType, kvtlb::kvExecType)                           \
    X(OrderStatus, kvtlb::kvOrderStatus)                     \
    X(ExecRestatementReason, kvtlb::kvExecRestatementReason) \
    X(SettleDate, com::DATE)                                 \
    X(LastQuantity, com::LONG)                               \
    X(LastPrice, com::CY)                                    \
    X(LeavesQuantity, com::LONG)                             \
    X(CumQuantity, com::LONG)                                \
    X(AveragePrice, com::CY)                                 \
    X(TradeDate, com::DATE)                                  \
    X(Text, com::BSTR)                                       \
    X(Tax, com::CY)                                          \
    X(Brokerage, com::CY)                                    \
    X(CumBrokerage, com::CY)                                 \
    X(EstimatedBrokerage, com::CY)                           \
    X(BrokerageCode, com::BSTR)                              \
    X(LinkId, com::BSTR)                                     \
    X(OrderGivenBy, com::BSTR)                               \
    X(OrderTakenBy, com::BSTR)                               \
    X(ExecutionInstructions, com::BSTR)                      \
    X(Work, com::VARIANT_BOOL)                               \
    X(OrderType, kvtlb::kvOrderType)                         \
    X(MarketOrderId, std::uint64_t)                          \
    X(ComparisonOmsOrderId, com::BSTR)                       \
    X(ComparisonRequestId, com::BSTR)                        \
    X(SymbolSourceId, kvtlb::kvSymbolSourceId)               \
    X(InstructionTime, com::DATE)                            \
    X(LimitPrice, com::CY)                                   \
    X(TriggerValue, com::CY)                                 \
    X(Notes, com::BSTR)                                      \
    X(TriggerTypeId, kvtlb::kvOrderTriggerTypeId)            \
    X(LimitValue, com::CY)                                   \
    X(Triggered, com::VARIANT_BOOL)                          \
    X(AlgoId, kvtlb::kvOrderAlgoId)                          \
    X(TotalQuantity, com::LONG)

// The row predicates of IKvOrderData: X(member).
#define KV_ORDER_DATA_PREDICATES(X) \
    X(IsOrder)                      \
    X(IsRequest)                    \
    X(IsBuySide)                    \
    X(IsSellSide)                   \
    X(IsOutstandingOrder)           \
    X(IsFilledOrder)                \
    X(IsCancelledOrder)             \
    X(IsWorkOrder)                  \
    X(CanAmend)                     \
    X(CanCancel)

// The IKvRec and IKvOrderData members of a view or record, declared.
#define KV_REC_MEMBERS    \
    KVTLB_MEMBERS(IKvRec) \
    KVTLB_MEMBERS(IKvOrderData)

// The value view of one row. Its Row is set by the record that holds it (or
// by a test); no row reads as a failure naming the holder's class.
class TKvOrderData
    : public TKvComObject<TKvOrderData, kvtlb::IKvOrderData, &kvtlb::CLSID_KvOrderData, &kvtlb::IID_IKvOrderData> {
public:
    KV_COM_MAP(TKvOrderData, IKvOrderData)

    // Not owned; null at BOF or EOF of the holder.
    const ulmar::TOrderViewData* Row = nullptr;
    std::int32_t TimezoneConversion = 0;
    std::int32_t Position = 0;
    // The class named by a failure (the holder's when held).
    const char16_t* ProgId = u"kvhub2.KvOrderData";

    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(ProgId, kvtlb::IID_IKvOrderData, work);
    }

    KV_REC_MEMBERS

private:
    // The row, else the failure of a read at BOF or EOF.
    const ulmar::TOrderViewData& Current() const;
    // Whether Other names this row's order (by order id) or request (by request id).
    com::HRESULT IsSame(kvtlb::IKvOrderData* Other, bool order, com::VARIANT_BOOL* Result);
};

// The view's value of a field as a VARIANT (Null for an id that is no order field).
void KvOrderDataValues(const ulmar::TOrderViewData& row, std::int32_t field, com::VARIANT& out);
// The view's display text of a field (empty for an id that is no order field).
std::string KvOrderDataDisplay(const ulmar::TOrderViewData& row, std::int32_t field);
// The price text of a currency value: three decimals with thousands separators, one trailing 0 dropped.
std::string KvPriceText(std::int64_t scaled);

class TKvOrders;
class TKvOrderDataRec;

// The cursor over an orders object's order list.
class TKvOrderRec
    : public TKvDispatchObject<TKvOrderRec, kvtlb::IKvOrderRec, &kvtlb::CLSID_KvOrderRec, &kvtlb::IID_IKvOrderRec> {
public:
    KV_COM_MAP(TKvOrderRec, IKvOrderRec)

    static constexpr const char16_t* kProgId = u"kvhub2.KvOrderRec";

    com::HRESULT FinalConstruct();
    void FinalRelease();
    // Owner (counted), its item and time-zone setting, then SetIndex(index).
    void Init(TKvOrders* owner, std::int32_t index);

    KV_REC_MEMBERS
    KVTLB_MEMBERS(IKvOrderRec)

    // The request rows of the current order may still be read.
    bool RowsLive(const ulmar::TDataItem* item, std::uint32_t generation) const;
    const ulmar::TDataItem* DataItem() const { return FDataItem; }
    std::uint32_t Generation() const { return FGeneration; }

private:
    void SetIndex(std::int32_t value);
    // The order list while the owner holds the item; else the record fails.
    const std::vector<ulmar::TOrderExecReportOrder*>& Orders() const;
    // Also fails once the item cleared the rows the record took.
    void Live() const;
    // Live() for an order field; other ids need no rows.
    void LiveForField(std::int32_t field) const;
    const ulmar::TOrderExecReportOrder& CurrentOrder() const;
    kvtlb::IKvOrderDataRec* MakeRequestRec(std::int32_t idx);

    TKvOrders* FOwner = nullptr;
    ulmar::IOrderExecReportDataItem* FItem = nullptr; // not counted
    const ulmar::TDataItem* FDataItem = nullptr;      // compared, never read unless still held
    std::uint32_t FGeneration = 0;
    std::int32_t FIndex = -1;
    std::int32_t FTimezoneConversion = 0;
    const ulmar::TOrderExecReportOrder* FOrder = nullptr;
    com::CComObject<TKvOrderData>* FData = nullptr;
};

// The cursor over one order's request rows.
class TKvOrderDataRec : public TKvDispatchObject<TKvOrderDataRec, kvtlb::IKvOrderDataRec, &kvtlb::CLSID_KvOrderDataRec,
                                                 &kvtlb::IID_IKvOrderDataRec> {
public:
    KV_COM_MAP(TKvOrderDataRec, IKvOrderDataRec)

    static constexpr const char16_t* kProgId = u"kvhub2.KvOrderDataRec";

    com::HRESULT FinalConstruct();
    void FinalRelease();
    // Over the order's rows (not owned), or over an empty list of its own when rows is null.
    void Init(TKvOrderRec* owner, const ulmar::TOrderViewDataRefs* rows, std::int32_t index, std::int32_t timezone);

    KV_REC_MEMBERS

private:
    void SetIndex(std::int32_t value);
    const ulmar::TOrderViewDataRefs& Rows() const;
    void Live() const { (void)Rows(); }

    TKvOrderRec* FOwner = nullptr; // counted
    const ulmar::TOrderViewDataRefs* FRows = nullptr;
    ulmar::TOrderViewDataRefs FOwnRows; // the empty list of a record made at BOF or EOF
    bool FOwnsRows = false;
    const ulmar::TDataItem* FDataItem = nullptr;
    std::uint32_t FGeneration = 0;
    std::int32_t FIndex = -1;
    std::int32_t FTimezoneConversion = 0;
    com::CComObject<TKvOrderData>* FData = nullptr;
};

} // namespace kvcom
