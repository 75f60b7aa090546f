/*
 * Builds market status addresses from one process-wide prefix and turns status values into display
 * names.
 */
#include "dom/Symbol/MarketStatusAddress.h"

namespace wyv {

namespace {
std::string& prefixText()
{
    static std::string* const text = new std::string; // read by broker threads until the process ends
    return *text;
}
} // namespace

void setMarketStatusPrefix(const std::string& prefix) { prefixText() = prefix; }

std::string marketStatusPrefix() { return prefixText(); }

// Prefix "X" and market "ASX" give "X.MKTST.ASX"; while the prefix is still empty the address
// starts with the dot, ".MKTST.ASX".
std::string marketStatusAddress(std::string market) { return prefixText() + ".MKTST." + market; }

std::string onlineStatusToString(uint8_t status)
{
    switch (status) {
        case ONLINE_STATUS_OFFLINE: return "OFFLINE";
        case ONLINE_STATUS_ONLINE: return "ONLINE";
        case ONLINE_STATUS_RECOVERY: return "RECOVERY";
        case ONLINE_STATUS_START_RECOVERY: return "START_RECOVERY";
        case ONLINE_STATUS_DISCONNECTED: return "DISCONNECTED";
        default: return "error, unknown OnlineStatus";
    }
}

} // namespace wyv
