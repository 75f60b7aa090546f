#pragma once
// The online states of a market or news feed as the servers report them in
// MarketOnline, and the texts every log line uses for them and for the
// market status values.

#include <cstdint>

namespace wyv {

// The value of MarketOnline.
using TMarketOnline = uint8_t;

enum : TMarketOnline {
    OFFLINE = 1,
    ONLINE = 2,
    RECOVERY = 3,
    START_RECOVERY = 4,
    DISCONNECTED = 5,
};

// The state's name; "error, unknown OnlineStatus" for any other value.
const char* onlineStatusToString(uint32_t state);
// The name of the low byte of a market status value; "error, unknown
// MarketStatus" for the values without one.
const char* marketStatusToString(uint32_t status);

} // namespace wyv
