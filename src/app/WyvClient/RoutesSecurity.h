#pragma once
// The gateway's creators of the security caches, filed by address kind.

#include "dom/Cache/CacheManager.h"

namespace wyv {

// The option kinds (one shared creator, also under "ACC"), then "IX", "EQ",
// "WR", "CR", "FT", "CM", "CH" and "TMC".
void registerSecurityCreators(CCacheManager& cache);

} // namespace wyv
