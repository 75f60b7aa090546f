#pragma once
// The gateway's cache set-up for the symbol caches: the cache manager with
// its disk cache, the market cache strategy with its expiry table and status
// namespaces, the market-status prefix and the symbol-list creators.

#include "bus/cache/CacheManager.h"

namespace wyv {

class CMessageBroker;

// The cache manager (with the disk cache) holding the registered strategy.
LSmartPointer<CCacheManager> makeGatewayCacheManager(CMessageBroker& broker);
// Sets the market-status prefix, then files the symbol-list creators.
void registerSymbolCacheCreators(CCacheManager& cache);

} // namespace wyv
