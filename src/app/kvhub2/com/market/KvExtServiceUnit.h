// The external-service object: the state, market status, time zone and
// message counters of one gateway service, from an engine status item of its
// own; the members of a part not yet received fail saying so.
#pragma once

#include <memory>

#include "app/kvhub2/com/market/KvExtServiceItem.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvExtService : public TKvEventDataObject<TKvExtService, kvtlb::IKvExtService, &kvtlb::CLSID_KvExtService,
                                                &kvtlb::IID_IKvExtService, &kvtlb::DIID_IKvExtServiceEvents> {
public:
    KV_EVENT_COM_MAP(TKvExtService, IKvExtService)

    void FinalRelease();

    // Raises "Invalid WendrixServiceId: " + Id for a value without an engine service.
    void Subscribe(std::int32_t id);
    void InternalUnsubscribe() override;
    ulmar::TWendrixServiceStatusDataItem* Item() const { return FItem; }

    static constexpr const char16_t* kProgId = u"kvhub2.KvExtService";

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvExtService)

    void TimezoneChange();
    void StateInfoChange();
    void MessageInfoChange();

private:
    void DataItemBeginChanges(ulmar::TDataItem*);
    void DataItemEndChanges(ulmar::TDataItem*);
    void DataItemStatusChange(ulmar::TDataItem*);
    void FireSelf(com::DISPID id);
    void DoUnsubscribe();
    void Hook(bool on);
    ulmar::TWendrixServiceStatusDataItem* Held() const;
    // The state record, else "State Info not available".
    extitem::TState State() const;
    // The message statistics, else "Message Info not available".
    extitem::TMessageInfo Messages() const;
    kvtlb::IKvExtService* Self() { return static_cast<kvtlb::IKvExtService*>(this); }

    ulmar::TWendrixServiceStatusDataItem* FItem = nullptr;
    std::shared_ptr<void> FRelay;
};

} // namespace kvcom
