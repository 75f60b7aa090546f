// The orders object: the orders of one account aggregation, each with its
// request rows, as a subscribed table; the execution-report item's changes
// arrive as its events, one for one.
#pragma once

#include "app/kvhub2/com/orders/KvOrderDataUnit.h"
#include "app/kvhub2/com/market/KvTableDataObject.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvOrders : public TKvTableDataObject<TKvOrders, kvtlb::IKvOrders, &kvtlb::CLSID_KvOrders, &kvtlb::IID_IKvOrders,
                                            &kvtlb::DIID_IKvOrdersEvents> {
public:
    KV_EVENT_COM_MAP(TKvOrders, IKvOrders)

    static constexpr const char16_t* kProgId = u"kvhub2.KvOrders";
    static constexpr std::int32_t kDataItemType = kvtlb::kvDataItemType_Orders;

    // Raises "Invalid AggregationType: " + the value for a type without an engine counterpart.
    void Subscribe(const std::string& aggregationId, std::int32_t aggregationType, bool queryOnly);
    void Unhook();
    // Hooks (on) or unhooks the order list's and request lists' events to the relay.
    void HookOrders(bool on);
    ulmar::IOrderExecReportDataItem* OrderItem() const { return FItem; }
    std::int32_t RowCount() const { return static_cast<std::int32_t>(FItem->GetOrders().size()); }
    kvtlb::IKvOrderRec* NewRec(std::int32_t idx) { return NewRecord<TKvOrderRec>(idx); }

    // IKvOrders
    com::HRESULT get_AggregationId(com::BSTR* Value) override;
    com::HRESULT get_Recs(com::LONG Idx, kvtlb::IKvOrderRec** Value) override { return Recs(Idx, Value); }
    com::HRESULT get_AggregationType(kvtlb::kvAccountAggregationType* Value) override;

    // The order item's delegates, through the relay.
    void DataItemListChange(ulmar::IOrderExecReportDataItem*, std::uint8_t type, int orderIdx, int count);
    void DataItemBeforeRecChange(ulmar::IOrderExecReportDataItem*, int orderIdx);
    void DataItemAfterRecChange(ulmar::IOrderExecReportDataItem*, int orderIdx);
    void DataItemRequestListChange(ulmar::IOrderExecReportDataItem*, int orderIdx, std::uint8_t type, int requestIdx,
                                   int count);
    void DataItemBeforeRequestRecChange(ulmar::IOrderExecReportDataItem*, int orderIdx, int requestIdx);
    void DataItemAfterRequestRecChange(ulmar::IOrderExecReportDataItem*, int orderIdx, int requestIdx);

private:
    ulmar::IOrderExecReportDataItem& HeldOrders() const
    {
        (void)Held();
        return *FItem;
    }

    ulmar::IOrderExecReportDataItem* FItem = nullptr;
};

} // namespace kvcom
