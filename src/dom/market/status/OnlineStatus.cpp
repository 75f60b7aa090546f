/*
 * Turns feed states and market status numbers into fixed texts. Both functions return string
 * literals for every input, so callers get no null and free nothing.
 */
#include "dom/market/status/OnlineStatus.h"

namespace wyv {

const char* onlineStatusToString(uint32_t state)
{
    switch (state) {
        case OFFLINE: return "OFFLINE";
        case ONLINE: return "ONLINE";
        case RECOVERY: return "RECOVERY";
        case START_RECOVERY: return "START_RECOVERY";
        case DISCONNECTED: return "DISCONNECTED";
        default: return "error, unknown OnlineStatus";
    }
}

const char* marketStatusToString(uint32_t status)
{
    // The index is the status value itself, so the null gaps must stay to keep later names in
    // place.
    static const char* const kNames[] = {
        "UNKNOWN",      nullptr,     "CLOSED",       "PRE_OPEN",           "LUNCH",  "LATE_TRADING",
        "TRADING_HALT", "PRE_NIGHT", "OPEN_NIGHT",   "SLEEP_MODE",         nullptr,  "SUSPENDED",
        "INQUIRY",      "IN_OPEN",   "ADJUST",       "AFTERHOURS_ADJUST",  "NORMAL", "PRE_NR",
        "ABB_AUCTION",  "ADJUST_ON", "CSPA",         "SYSTEM_MAINTENANCE", nullptr,  nullptr,
        "PRE_CSPA",     nullptr,     "PURGE_ORDERS",
    };
    // Higher bits are ignored: 0x0110 gives 0x10, index 16, "NORMAL".
    const uint32_t low = status & 0xFF;
    if (low < sizeof kNames / sizeof kNames[0] && kNames[low] != nullptr)
        return kNames[low];
    return "error, unknown MarketStatus";
}

} // namespace wyv
