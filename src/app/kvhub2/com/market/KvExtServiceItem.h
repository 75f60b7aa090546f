// The engine's service-status item as the COM layer reaches it (apart from
// the COM conversion tables, which name the engine's enumerations alike).
#pragma once

#include <cstdint>
#include <string>

#include "app/kvhub2/items/core/DataItem.h"

namespace ulmar {
class TWendrixServiceStatusDataItem;
class TUlmarConnection;
} // namespace ulmar

namespace kvcom::extitem {

using TNotify = ulmar::TDelegate<>;

// The state record in the object's terms.
struct TState {
    bool Available = false; // has state info and the record is valid
    bool Online = false;
    bool Closed = false;
    std::uint8_t Status = 0;
    std::string TimezoneName;
    double CurrentTimezoneOffset = 0;
    double TimeDelta = 0;
    double LocalToMarketTimeDelta = 0;
    std::uint8_t MarketStatus = 0;
    std::uint8_t MarketOnlineStatus = 0;
};

struct TMessageInfo {
    bool Available = false;
    double LastMessageArriveTime = 0;
    std::int32_t ResponseMessageCount = 0;
    std::int32_t UpdateMessageCount = 0;
};

// A private item of its own for the service; null when the engine gave another class.
ulmar::TWendrixServiceStatusDataItem* Subscribe(ulmar::TUlmarConnection& engine, std::uint8_t serviceId);
ulmar::TInterfacedDataItem* AsItem(ulmar::TWendrixServiceStatusDataItem* item);
// The time-zone, status-data and received-messages delegates, in that order.
void Hook(ulmar::TWendrixServiceStatusDataItem* item, const TNotify& timezone, const TNotify& state,
          const TNotify& messages, bool on);
std::uint8_t ServiceId(const ulmar::TWendrixServiceStatusDataItem* item);
TState State(const ulmar::TWendrixServiceStatusDataItem* item);
TMessageInfo Messages(const ulmar::TWendrixServiceStatusDataItem* item);

} // namespace kvcom::extitem
