// The brokers object: the process's one shared broker list as a table of
// records, its changes as events. A record keeps its brokers object alive and
// answers only while that object still holds the list it was made on.
#pragma once

#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace ulmar {
class TBrokersDataItem;
struct TBroker;
} // namespace ulmar

namespace kvcom {

class TKvBrokers : public TKvItemObject<TKvBrokers, kvtlb::IKvBrokers, &kvtlb::CLSID_KvBrokers, &kvtlb::IID_IKvBrokers,
                                        &kvtlb::DIID_IKvBrokersEvents, ulmar::TBrokersDataItem> {
public:
    KV_EVENT_COM_MAP(TKvBrokers, IKvBrokers)

    void FinalRelease();

    void Subscribe();
    void InternalUnsubscribe() override;
    ulmar::TBrokersDataItem* Item() const { return HeldItem(); }

    static constexpr const char16_t* kProgId = u"kvhub2.KvBrokers";
    static constexpr const char* kItemName = "Brokers";
    static constexpr com::DISPID kBeginChanges = 0xCB;

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvTableDataItem)
    KVTLB_MEMBERS(IKvBrokers)
};

class TKvBrokerRec
    : public TKvItemRec<TKvBrokerRec, kvtlb::IKvBrokerRec, &kvtlb::CLSID_KvBrokerRec, &kvtlb::IID_IKvBrokerRec,
                        TKvBrokers, kvtlb::IKvBrokers, ulmar::TBrokersDataItem> {
public:
    KV_COM_MAP(TKvBrokerRec, IKvBrokerRec)

    static constexpr const char16_t* kProgId = u"kvhub2.KvBrokerRec";
    static constexpr const char* kClassName = "KvBrokerRec";
    // The list may be gone once the creator has let it go.
    static constexpr const char* kLost = "the brokers are no longer subscribed";

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvBrokerRec)

private:
    // The broker at Index, else the list's index error.
    const ulmar::TBroker& Current() const;
    std::int32_t Count() const;
};

} // namespace kvcom
