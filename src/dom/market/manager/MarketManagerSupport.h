#pragma once
// What the market manager's sources share: log areas, the source name of its
// assertions, and small message helpers.

#include "dom/orderbook/CacheBroker.h"

#include "sys/message/MessageDump.h"
#include "sys/message/MessageKinds.h"
#include "sys/trace/TraceStream.h"

#include <cstdint>

namespace wyv {

constexpr uint32_t AREA_MARKET_MANAGER = 0x4000000;
constexpr uint32_t AREA_MARKET_SYMBOLS = 0x40000;
constexpr const char* MARKET_MANAGER_SOURCE = "Market/MarketManager";

inline void putTimeOut(CWyvMessage& request, uint16_t seconds)
{
    request.putField(CRequestMessage::FIELD_TIME_OUT, &seconds);
}

inline uint8_t resultCodeOf(const LMessagePtr<CWyvMessage>& response)
{
    return static_cast<const CResponseMessage&>(*response).getResultCode();
}

} // namespace wyv
