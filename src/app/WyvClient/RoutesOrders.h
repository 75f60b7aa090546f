#pragma once
// The gateway's set-up for the order and holding caches and the request
// filters: the response cache's price-history filter, the creators of the
// holding, order, authorisation and brokerage schedule caches, and, at host
// start-up, the session filters' field tables and factory keys.

#include "bus/cache/CacheManager.h"

namespace wyv {

// The response cache keeps the answers of historical price queries (type 369).
void addPriceHistCacheFilter(CCacheManager& cache);
// The "HLD", "ORD" and "OAU" creators, in that order.
void registerOrderCacheCreators(CCacheManager& cache);
// The "BSC" creator.
void registerBrokerScheduleCreator(CCacheManager& cache);

// Host start-up, before the session filters run: the filters' field ids, then
// the keys "TF" and "OF" (before the broker-activity keys "BR" and "SR").
void registerBrokerFilters();
// After "BR" and "SR": the keys "TH" and "PH".
void registerHistoryFilters();

} // namespace wyv
