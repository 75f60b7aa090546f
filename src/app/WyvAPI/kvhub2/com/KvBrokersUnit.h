// The brokers object: the process's one shared broker list as a table of
// records, its changes as events. A record keeps its brokers object alive and
// answers only while that object still holds the list it was made on.
#pragma once

#include "app/WyvAPI/kvhub2/com/KvMarketObjects.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"

namespace ulmar {
class TBrokersDataItem;
struct TBroker;
} // namespace ulmar

namespace kvcom {

class TKvBrokers
    : public com::CComObjectRootEx<com::CComSingleThreadModel>,
      public com::CComCoClass<TKvBrokers, &kvtlb::CLSID_KvBrokers>,
      public com::ISupportErrorInfoImpl<&kvtlb::IID_IKvBrokers>,
      public com::IConnectionPointContainerImpl<TKvBrokers,
                                                com::IConnectionPointImpl<TKvBrokers, &kvtlb::DIID_IKvBrokersEvents>>,
      public com::IConnectionPointImpl<TKvBrokers, &kvtlb::DIID_IKvBrokersEvents>,
      public com::IDispatchImpl<kvtlb::IKvBrokers>,
      public TKvDataItem {
public:
    BEGIN_COM_MAP(TKvBrokers)
    COM_INTERFACE_ENTRY(kvtlb::IKvBrokers)
    COM_INTERFACE_ENTRY2(kvtlb::IKvTableDataItem, kvtlb::IKvBrokers)
    COM_INTERFACE_ENTRY2(kvtlb::IKvDataItem, kvtlb::IKvBrokers)
    COM_INTERFACE_ENTRY2(kvtlb::IKvIntServicedObject, kvtlb::IKvBrokers)
    COM_INTERFACE_ENTRY2(com::IDispatch, kvtlb::IKvBrokers)
    COM_INTERFACE_ENTRY(com::ISupportErrorInfo)
    COM_INTERFACE_ENTRY(com::IConnectionPointContainer)
    END_COM_MAP()

    void FinalRelease();

    void Subscribe();
    void InternalUnsubscribe() override;
    ulmar::TBrokersDataItem* Item() const { return FItem; }

    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(u"kvhub2.KvBrokers", kvtlb::IID_IKvBrokers, work);
    }

    com::HRESULT get_IntServices(kvtlb::IKvIntServices** Value) override
    {
        return GetIntServices(u"kvhub2.KvBrokers", kvtlb::IID_IKvBrokers, Value);
    }
    KV_DATA_ITEM_DECLARATIONS
    com::HRESULT get_Count(com::LONG* Value) override;
    com::HRESULT get_TableRecs(com::LONG Idx, kvtlb::IKvRec** Value) override;
    com::HRESULT get_Recs(com::LONG Idx, kvtlb::IKvBrokerRec** Value) override;

private:
    void DataItemBeginChanges(ulmar::TDataItem*);
    void DataItemEndChanges(ulmar::TDataItem*);
    void DataItemStatusChange(ulmar::TDataItem*);
    void FireSelf(com::DISPID id);
    void HookChanges(bool on);
    void DoUnsubscribe();
    const ulmar::TBrokersDataItem* Held() const;
    kvtlb::IKvBrokers* Self() { return static_cast<kvtlb::IKvBrokers*>(this); }

    ulmar::TBrokersDataItem* FItem = nullptr;
};

class TKvBrokerRec : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                     public com::CComCoClass<TKvBrokerRec, &kvtlb::CLSID_KvBrokerRec>,
                     public com::ISupportErrorInfoImpl<&kvtlb::IID_IKvBrokerRec>,
                     public com::IDispatchImpl<kvtlb::IKvBrokerRec> {
public:
    BEGIN_COM_MAP(TKvBrokerRec)
    COM_INTERFACE_ENTRY(kvtlb::IKvBrokerRec)
    COM_INTERFACE_ENTRY2(kvtlb::IKvRec, kvtlb::IKvBrokerRec)
    COM_INTERFACE_ENTRY2(com::IDispatch, kvtlb::IKvBrokerRec)
    COM_INTERFACE_ENTRY(com::ISupportErrorInfo)
    END_COM_MAP()

    void FinalRelease();
    void Init(TKvBrokers* creator, std::int32_t index);

    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(u"kvhub2.KvBrokerRec", kvtlb::IID_IKvBrokerRec, work);
    }

    KV_REC_DECLARATIONS
    com::HRESULT get_Id(com::LONG* Value) override;
    com::HRESULT get_Name(com::BSTR* Value) override;
    com::HRESULT get_ShortName(com::BSTR* Value) override;
    com::HRESULT get_Brokers(com::IDispatch** Value) override;

private:
    // The list while the creator still holds it; else the record fails naming its class.
    const ulmar::TBrokersDataItem* Live() const;
    // The broker at Index, else the list's index error.
    const ulmar::TBroker& Current() const;
    std::int32_t Count() const;

    TKvBrokers* FCreator = nullptr; // counted through its IKvBrokers
    ulmar::TBrokersDataItem* FItem = nullptr;
    std::int32_t FIndex = 0;
};

} // namespace kvcom
