#include "app/kvhub2/com/market/KvExtServiceItem.h"

#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvcom::extitem {

using namespace ulmar;

TWendrixServiceStatusDataItem* Subscribe(TUlmarConnection& engine, std::uint8_t serviceId)
{
    return engine.SubscribeDataItemAs<TWendrixServiceStatusDataItem>(
        std::make_unique<TDataDefinition_WendrixServiceStatus>(serviceId), true);
}

TInterfacedDataItem* AsItem(TWendrixServiceStatusDataItem* item) { return item; }

void Hook(TWendrixServiceStatusDataItem* item, const TNotify& timezone, const TNotify& state, const TNotify& messages,
          bool on)
{
    if (on) {
        item->SubscribeTimezoneChangeEvent(timezone);
        item->SubscribeStatusDataChangeEvent(state);
        item->SubscribeReceivedMessagesDataChangeEvent(messages);
    } else {
        item->UnsubscribeTimezoneChangeEvent(timezone);
        item->UnsubscribeStatusDataChangeEvent(state);
        item->UnsubscribeReceivedMessagesDataChangeEvent(messages);
    }
}

std::uint8_t ServiceId(const TWendrixServiceStatusDataItem* item) { return item->ServiceId(); }

TState State(const TWendrixServiceStatusDataItem* item)
{
    const TExtServiceStatusData& d = item->StateData();
    TState s;
    s.Available = item->HasStateData() && !d.Invalid;
    s.Online = d.Online;
    s.Closed = d.MarketClosed;
    s.Status = d.ServiceStatus;
    s.TimezoneName = d.TimezoneName;
    s.CurrentTimezoneOffset = d.UtcOffset;
    s.TimeDelta = d.UtcClockDifference;
    s.LocalToMarketTimeDelta = d.LocalClockDifference;
    s.MarketStatus = d.MarketStatus;
    s.MarketOnlineStatus = d.MarketOnlineStatus;
    return s;
}

TMessageInfo Messages(const TWendrixServiceStatusDataItem* item)
{
    return {item->HasMessageInfo(), item->LastMessageArriveTime(), item->ResponseMessageCount(),
            item->UpdateMessageCount()};
}

} // namespace kvcom::extitem
