#include "app/kvhub2/com/market/KvExtServiceUnit.h"

namespace kvcom {

using namespace ulmar;

using TRelay = TKvRelay<TKvExtService>;

namespace {

void relayTimezone(void* r)
{
    if (auto* owner = static_cast<TRelay*>(r)->Owner)
        owner->TimezoneChange();
}
void relayState(void* r)
{
    if (auto* owner = static_cast<TRelay*>(r)->Owner)
        owner->StateInfoChange();
}
void relayMessages(void* r)
{
    if (auto* owner = static_cast<TRelay*>(r)->Owner)
        owner->MessageInfoChange();
}

// The own service status as its type-library value, by its row of the status table.
std::int32_t statusToKvOleEnum(std::uint8_t status)
{
    for (const TKvInfo& row : ServiceMarketStatusKvInfos)
        if (row.Id == status)
            return row.OleEnum;
    throw ERangeError();
}

} // namespace

void TKvExtService::Subscribe(std::int32_t id)
{
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvExtServiceUnit");
    TWendrixServiceId service{};
    if (!TryKvOleEnumToWendrixServiceId(id, service))
        throw KvException("Invalid WendrixServiceId: " + std::to_string(id));
    TWendrixServiceStatusDataItem* item = extitem::Subscribe(*UlmarConnection, static_cast<std::uint8_t>(service));
    Hold(item, "Invalid data item class for a service status");
}

void TKvExtService::HookItem(bool on)
{
    void* relay = RelayOf();
    extitem::Hook(FItem, {relay, &relayTimezone}, {relay, &relayState}, {relay, &relayMessages}, on);
}

extitem::TState TKvExtService::State() const
{
    extitem::TState s = extitem::State(Held());
    if (!s.Available)
        throw KvException("State Info not available");
    return s;
}

extitem::TMessageInfo TKvExtService::Messages() const
{
    extitem::TMessageInfo m = extitem::Messages(Held());
    if (!m.Available)
        throw KvException("Message Info not available");
    return m;
}

void TKvExtService::TimezoneChange() { FireSelf(0xCC); }
void TKvExtService::MessageInfoChange() { FireSelf(0xCD); }
void TKvExtService::StateInfoChange() { FireSelf(0xCE); }

KV_DATA_ITEM_MEMBERS(TKvExtService, extitem::AsItem(Held()), extitem::ServiceId(Held()),
                     static_cast<kvtlb::kvDataItemType>(kvtlb::kvDataItemType_ExtService),
                     extitem::AsItem(Held())->ChangedTime(), FItem != nullptr)

#define KV_EXT_GET(Name, Type, init, expr) KV_MEMBER_GET(TKvExtService, Name, Type, init, expr)
KV_EXT_GET(HasStateInfo, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(extitem::State(Held()).Available))
KV_EXT_GET(Online, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(State().Online))
KV_EXT_GET(Closed, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(State().Closed))
KV_EXT_GET(Status, kvtlb::kvExtServiceStatus, kvtlb::kvExtServiceStatus{},
           static_cast<kvtlb::kvExtServiceStatus>(statusToKvOleEnum(State().Status)))
KV_EXT_GET(TimezoneName, com::BSTR, nullptr, KvBstr(State().TimezoneName))
KV_EXT_GET(CurrentTimezoneOffset, double, 0, State().CurrentTimezoneOffset)
KV_EXT_GET(TimeDelta, double, 0, State().TimeDelta)
KV_EXT_GET(LocalToMarketTimeDelta, double, 0, extitem::State(Held()).LocalToMarketTimeDelta)
KV_EXT_GET(WendrixMarketStatus, kvtlb::kvWendrixMarketStatus, kvtlb::kvWendrixMarketStatus{},
           static_cast<kvtlb::kvWendrixMarketStatus>(
               WendrixMarketStatusToKvOleEnum(TWendrixMarketStatus(State().MarketStatus))))
KV_EXT_GET(WendrixMarketOnlineStatus, kvtlb::kvWendrixMarketOnlineStatus, kvtlb::kvWendrixMarketOnlineStatus{},
           static_cast<kvtlb::kvWendrixMarketOnlineStatus>(
               WendrixMarketOnlineStatusToKvOleEnum(TWendrixMarketOnlineStatus(State().MarketOnlineStatus))))
KV_EXT_GET(HasMessageInfo, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(extitem::Messages(Held()).Available))
KV_EXT_GET(LastMessageArriveTime, com::DATE, 0, Messages().LastMessageArriveTime)
KV_EXT_GET(ResponseMessageCount, com::LONG, 0, Messages().ResponseMessageCount)
KV_EXT_GET(UpdateMessageCount, com::LONG, 0, Messages().UpdateMessageCount)
KV_EXT_GET(StatusAsDisplay, com::BSTR, nullptr,
           KvBstr(ServiceMarketStatusToKvDisplay(TGatewayServiceStatus(State().Status))))
KV_EXT_GET(WendrixMarketStatusAsDisplay, com::BSTR, nullptr,
           KvBstr(WendrixMarketStatusToKvDisplay(TWendrixMarketStatus(State().MarketStatus))))
KV_EXT_GET(WendrixMarketOnlineStatusAsDisplay, com::BSTR, nullptr,
           KvBstr(WendrixMarketOnlineStatusToKvDisplay(TWendrixMarketOnlineStatus(State().MarketOnlineStatus))))

} // namespace kvcom
