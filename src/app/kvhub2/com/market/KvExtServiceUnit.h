// The external-service object: the state, market status, time zone and
// message counters of one gateway service, from an engine status item of its
// own; the members of a part not yet received fail saying so.
#pragma once

#include <memory>

#include "app/kvhub2/com/market/KvExtServiceItem.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvExtService : public TKvRelayedItemObject<TKvExtService, kvtlb::IKvExtService, &kvtlb::CLSID_KvExtService,
                                                  &kvtlb::IID_IKvExtService, &kvtlb::DIID_IKvExtServiceEvents,
                                                  ulmar::TWendrixServiceStatusDataItem> {
public:
    KV_EVENT_COM_MAP(TKvExtService, IKvExtService)

    // Raises "Invalid WendrixServiceId: " + Id for a value without an engine service.
    void Subscribe(std::int32_t id);
    void InternalUnsubscribe() override;

    static constexpr const char16_t* kProgId = u"kvhub2.KvExtService";
    static constexpr const char* kItemName = "ExtService";
    static constexpr com::DISPID kBeginChanges = 0xC9;
    static ulmar::TInterfacedDataItem* AsItem(ulmar::TWendrixServiceStatusDataItem* item)
    {
        return extitem::AsItem(item);
    }

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvExtService)

    void TimezoneChange();
    void StateInfoChange();
    void MessageInfoChange();

private:
    friend TKvRelayedItemObject;
    void HookItem(bool on);
    // The state record, else "State Info not available".
    extitem::TState State() const;
    // The message statistics, else "Message Info not available".
    extitem::TMessageInfo Messages() const;
};

} // namespace kvcom
