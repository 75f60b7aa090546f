#pragma once
// The address at which a market's online status is queried and published,
// built from the process-wide prefix.
//
// The prefix is process-wide, empty at start; the gateway sets it once while
// it starts, before any broker thread can build an address from it, and only
// reads it afterwards (so it has no lock).

#include "dom/market/status/OnlineStatus.h"

#include <cstdint>
#include <string>

namespace wyv {

void setMarketStatusPrefix(const std::string& prefix);
std::string marketStatusPrefix();

// prefix + ".MKTST." + market; the market is not checked.
std::string marketStatusAddress(const std::string& market);

} // namespace wyv
