// The trade-activity objects: a broker's report (a row per security) and a
// security's report (a row per broker), each over a private query item of
// the engine, its changes bracketed by events; and their row objects, cursors
// that read the item's rows at each call. A row keeps its report alive and
// answers only while the report still holds the item the row was made on.
#pragma once

#include "app/kvhub2/com/market/KvActivityItem.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

// What both reports share: the item, its three bracket delegates and the
// members of IKvDataItem and IKvTableDataItem that read it.
class TKvBuySellTradeActivityBase : public TKvDataItem {
public:
    ulmar::TInterfacedDataItem* Item() const { return FItem; }

protected:
    virtual void Fire(com::DISPID id) = 0;
    // Takes the subscribed item (null: the engine gave another class) and hooks it.
    void Hold(ulmar::TInterfacedDataItem* item);
    void DoUnsubscribe();
    void HookChanges(bool on);
    // The item, else the failure of a member that needs it.
    ulmar::TInterfacedDataItem* Held() const;

private:
    void DataItemBeginChanges(ulmar::TDataItem*) { Fire(0xCC); }
    void DataItemEndChanges(ulmar::TDataItem*) { Fire(0xCD); }
    void DataItemStatusChange(ulmar::TDataItem*) { Fire(0xCE); }

    ulmar::TInterfacedDataItem* FItem = nullptr;
};

#define KV_ACTIVITY_DATA_ITEM_MEMBERS                                          \
    KVTLB_MEMBERS(IKvDataItem)                                                 \
    com::HRESULT get_Count(com::LONG* Value) override;                         \
    com::HRESULT get_TableRecs(com::LONG Idx, kvtlb::IKvRec** Value) override; \
    com::HRESULT get_FromDateTime(com::DATE* Value) override;                  \
    com::HRESULT get_ToDateTime(com::DATE* Value) override;                    \
    void InternalUnsubscribe() override;                                       \
    void FinalRelease() { DoUnsubscribe(); }

class TKvBrokerBuySellTradeActivity
    : public TKvEventDataObject<TKvBrokerBuySellTradeActivity, kvtlb::IKvBrokerBuySellTradeActivity,
                                &kvtlb::CLSID_KvBrokerBuySellTradeActivity, &kvtlb::IID_IKvBrokerBuySellTradeActivity,
                                &kvtlb::DIID_IKvBrokerBuySellTradeActivityEvents, TKvBuySellTradeActivityBase> {
public:
    KV_EVENT_COM_MAP(TKvBrokerBuySellTradeActivity, IKvBrokerBuySellTradeActivity)

    void Subscribe(std::int32_t brokerId, double from, double to);

    static constexpr const char16_t* kProgId = u"kvhub2.KvBrokerBuySellTradeActivity";
    KV_ACTIVITY_DATA_ITEM_MEMBERS
    com::HRESULT get_BrokerId(com::LONG* Value) override;
    com::HRESULT get_Stocks(com::LONG Idx, kvtlb::IKvStockBuySellTradeActivityItem** Value) override;
    com::HRESULT get_Recs(com::LONG Idx, kvtlb::IKvStockBuySellTradeActivityItem** Value) override;

private:
    void Fire(com::DISPID id) override;
};

class TKvStockBuySellTradeActivity
    : public TKvEventDataObject<TKvStockBuySellTradeActivity, kvtlb::IKvStockBuySellTradeActivity,
                                &kvtlb::CLSID_KvStockBuySellTradeActivity, &kvtlb::IID_IKvStockBuySellTradeActivity,
                                &kvtlb::DIID_IKvStockBuySellTradeActivityEvents, TKvBuySellTradeActivityBase> {
public:
    KV_EVENT_COM_MAP(TKvStockBuySellTradeActivity, IKvStockBuySellTradeActivity)

    // Raises "Invalid SymbolSource: " + SourceId for a value without an engine source.
    void Subscribe(const std::string& symbol, std::int32_t sourceId, double from, double to);

    static constexpr const char16_t* kProgId = u"kvhub2.KvStockBuySellTradeActivity";
    KV_ACTIVITY_DATA_ITEM_MEMBERS
    com::HRESULT get_Symbol(com::BSTR* Value) override;
    com::HRESULT get_Brokers(com::LONG Idx, kvtlb::IKvBrokerBuySellTradeActivityItem** Value) override;
    com::HRESULT get_RootSymbolSourceId(kvtlb::kvSymbolSourceId* Value) override;
    com::HRESULT get_LeafSymbolSourceId(kvtlb::kvSymbolSourceId* Value) override;
    com::HRESULT get_Recs(com::LONG Idx, kvtlb::IKvBrokerBuySellTradeActivityItem** Value) override;

private:
    void Fire(com::DISPID id) override;
};

#undef KV_ACTIVITY_DATA_ITEM_MEMBERS

// What both kinds of row share: the report (counted), its item when the row
// was made, the cursor, and the 23 values of a row.
class TKvBuySellTradeActivityItem {
public:
    void Init(TKvBuySellTradeActivityBase* activity, com::IUnknown* counted, std::int32_t index);
    void ReleaseActivity();

protected:
    // The item while the report still holds it; else a failure naming the row's class.
    const ulmar::TInterfacedDataItem* Live() const;
    int Count() const { return activityitem::RowCount(Live()); }
    // The row at the cursor, else the range error.
    activityitem::TActivityRow Current() const { return activityitem::Row(Live(), FIndex); }
    // Values of ids 91 to 113; false for any other id.
    bool ValueOf(std::int32_t field, com::VARIANT& out) const;

    const char* FClassName = "";
    TKvBuySellTradeActivityBase* FActivity = nullptr;
    com::IUnknown* FCounted = nullptr;
    const ulmar::TInterfacedDataItem* FItem = nullptr;
    std::int32_t FIndex = 0;
    std::int32_t FTimezoneConversion = 0;
};

#define KV_ACTIVITY_ROW_MEMBERS                                           \
    KVTLB_MEMBERS(IKvRec)                                                 \
    com::HRESULT get_BuyNumberOfTrades(std::int64_t* Value) override;     \
    com::HRESULT get_BuyTotalTradedVolume(std::int64_t* Value) override;  \
    com::HRESULT get_BuyTurnover(double* Value) override;                 \
    com::HRESULT get_BuyCallsClassValue(double* Value) override;          \
    com::HRESULT get_BuyCallsContracts(std::int64_t* Value) override;     \
    com::HRESULT get_BuyCallsTrades(std::int64_t* Value) override;        \
    com::HRESULT get_BuyPutsClassValue(double* Value) override;           \
    com::HRESULT get_BuyPutsContracts(std::int64_t* Value) override;      \
    com::HRESULT get_BuyPutsTrades(std::int64_t* Value) override;         \
    com::HRESULT get_SellNumberOfTrades(std::int64_t* Value) override;    \
    com::HRESULT get_SellTotalTradedVolume(std::int64_t* Value) override; \
    com::HRESULT get_SellTurnover(double* Value) override;                \
    com::HRESULT get_SellCallsClassValue(double* Value) override;         \
    com::HRESULT get_SellCallsContracts(std::int64_t* Value) override;    \
    com::HRESULT get_SellCallsTrades(std::int64_t* Value) override;       \
    com::HRESULT get_SellPutsClassValue(double* Value) override;          \
    com::HRESULT get_SellPutsContracts(std::int64_t* Value) override;     \
    com::HRESULT get_SellPutsTrades(std::int64_t* Value) override;        \
    com::HRESULT get_TotalNumberOfTrades(std::int64_t* Value) override;   \
    com::HRESULT get_TotalTurnover(double* Value) override;               \
    com::HRESULT get_HasBuyAndSell(com::VARIANT_BOOL* Value) override;    \
    com::HRESULT get_HasEtos(com::VARIANT_BOOL* Value) override;          \
    com::HRESULT get_HasTotals(com::VARIANT_BOOL* Value) override;        \
    com::HRESULT get_BuyNumberOfTradesAsCur(com::CY* Value) override;     \
    com::HRESULT get_BuyTotalTradedVolumeAsCur(com::CY* Value) override;  \
    com::HRESULT get_BuyCallsContractsAsCur(com::CY* Value) override;     \
    com::HRESULT get_BuyCallsTradesAsCur(com::CY* Value) override;        \
    com::HRESULT get_BuyPutsContractsAsCur(com::CY* Value) override;      \
    com::HRESULT get_BuyPutsTradesAsCur(com::CY* Value) override;         \
    com::HRESULT get_SellNumberOfTradesAsCur(com::CY* Value) override;    \
    com::HRESULT get_SellTotalTradedVolumeAsCur(com::CY* Value) override; \
    com::HRESULT get_SellCallsContractsAsCur(com::CY* Value) override;    \
    com::HRESULT get_SellCallsTradesAsCur(com::CY* Value) override;       \
    com::HRESULT get_SellPutsContractsAsCur(com::CY* Value) override;     \
    com::HRESULT get_SellPutsTradesAsCur(com::CY* Value) override;        \
    com::HRESULT get_TotalNumberOfTradesAsCur(com::CY* Value) override;   \
    com::HRESULT get_Activity(Report** Value) override;                   \
    void FinalRelease() { ReleaseActivity(); }

class TKvStockBuySellTradeActivityItem
    : public TKvDispatchObject<TKvStockBuySellTradeActivityItem, kvtlb::IKvStockBuySellTradeActivityItem,
                               &kvtlb::CLSID_KvStockBuySellTradeActivityItem,
                               &kvtlb::IID_IKvStockBuySellTradeActivityItem>,
      public TKvBuySellTradeActivityItem {
public:
    using Report = kvtlb::IKvBrokerBuySellTradeActivity;
    KV_COM_MAP(TKvStockBuySellTradeActivityItem, IKvStockBuySellTradeActivityItem)

    TKvStockBuySellTradeActivityItem() { FClassName = "KvStockBuySellTradeActivityItem"; }

    static constexpr const char16_t* kProgId = u"kvhub2.KvStockBuySellTradeActivityItem";
    KV_ACTIVITY_ROW_MEMBERS
    com::HRESULT get_Symbol(com::BSTR* Value) override;
};

class TKvBrokerBuySellTradeActivityItem
    : public TKvDispatchObject<TKvBrokerBuySellTradeActivityItem, kvtlb::IKvBrokerBuySellTradeActivityItem,
                               &kvtlb::CLSID_KvBrokerBuySellTradeActivityItem,
                               &kvtlb::IID_IKvBrokerBuySellTradeActivityItem>,
      public TKvBuySellTradeActivityItem {
public:
    using Report = kvtlb::IKvStockBuySellTradeActivity;
    KV_COM_MAP(TKvBrokerBuySellTradeActivityItem, IKvBrokerBuySellTradeActivityItem)

    TKvBrokerBuySellTradeActivityItem() { FClassName = "KvBrokerBuySellTradeActivityItem"; }

    static constexpr const char16_t* kProgId = u"kvhub2.KvBrokerBuySellTradeActivityItem";
    KV_ACTIVITY_ROW_MEMBERS
    com::HRESULT get_BrokerId(com::LONG* Value) override;
};

#undef KV_ACTIVITY_ROW_MEMBERS

} // namespace kvcom
