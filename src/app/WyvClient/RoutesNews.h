#pragma once
// The creators of the news list ("NWS") and broker recommendation ("REC")
// caches.

namespace wyv {

class CCacheManager;
void registerNewsCreator(CCacheManager& cache);           // NWS
void registerRecommendationCreator(CCacheManager& cache); // REC

} // namespace wyv
