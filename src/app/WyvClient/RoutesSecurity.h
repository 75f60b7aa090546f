#pragma once
// The gateway's creators of the security caches, filed by address kind.

#include "bus/cache/CacheManager.h"

namespace wyv {

// "IECO", "IEPO", "AECO", "AEPO", "AACO" and "AAPO" with one shared creator,
// which is handed back: "ACC" is filed with it later.
CCacheableCreator registerOptionCreators(CCacheManager& cache);
// "IX", "EQ", "WR" and "CR".
void registerSecurityCreators(CCacheManager& cache);
// "FT", "CM", "CH" and "TMC".
void registerInstrumentCreators(CCacheManager& cache);

} // namespace wyv
