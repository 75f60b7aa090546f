#pragma once
// The address at which a market's online status is queried and published,
// and the display names of the online-status values.
//
// The prefix is process-wide, empty at start; the gateway sets it once while
// it starts, before any broker thread can build an address from it, and only
// reads it afterwards (so it has no lock).

#include <cstdint>
#include <string>

namespace wyv {

// Online status values (field MarketOnline).
enum TOnlineStatus : uint8_t {
    ONLINE_STATUS_OFFLINE = 1,
    ONLINE_STATUS_ONLINE = 2,
    ONLINE_STATUS_RECOVERY = 3,
    ONLINE_STATUS_START_RECOVERY = 4,
    ONLINE_STATUS_DISCONNECTED = 5,
};

void setMarketStatusPrefix(const std::string& prefix);
std::string marketStatusPrefix();

// prefix + ".MKTST." + market; the market is not checked.
std::string marketStatusAddress(std::string market);

// "OFFLINE" ... "DISCONNECTED"; "error, unknown OnlineStatus" otherwise.
std::string onlineStatusToString(uint8_t status);

} // namespace wyv
