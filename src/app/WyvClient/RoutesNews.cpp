/*
 * Files one standard creator per key, CNewsList for news and CBrokerRecommendation for
 * recommendations. The two functions share no state, so the caller decides when each key is added
 * to the cache manager.
 */
#include "app/WyvClient/RoutesNews.h"

#include "dom/broker/BrokerRecommendation.h"
#include "bus/cache/CacheManager.h"
#include "dom/news/NewsList.h"
#include "sys/message/Factory.h"

namespace wyv {

void registerNewsCreator(CCacheManager& cache)
{
    cache.registerCreator("NWS", CCacheableCreator(new LStandardCreator<LSmartPointer<ICacheable>, CNewsList>));
}

void registerRecommendationCreator(CCacheManager& cache)
{
    cache.registerCreator("REC",
                          CCacheableCreator(new LStandardCreator<LSmartPointer<ICacheable>, CBrokerRecommendation>));
}

} // namespace wyv
