#pragma once
// The creators of the news list ("NWS") and broker recommendation ("REC")
// caches.

namespace wyv {

class CCacheManager;
void registerNewsCreators(CCacheManager& cache);

} // namespace wyv
