/*
 * Fills two registries at set-up: the cache manager learns to make account caches, the broker
 * learns which kinds stay with the server.
 */
#include "app/WyvClient/RoutesAccounts.h"

#include "bus/broker/MessageBroker.h"
#include "bus/local/UserAccCache.h"

namespace wyv {

void registerUserAccCacheCreator(CCacheManager& cache)
{
    cache.registerCreator("AUTH", CCacheableCreator(new CUserAccCacheCreator));
}

void addKeptKinds(CMessageBroker& broker)
{
    for (const char* kind : {"DB", "RPT", "AUTH"})
        broker.addServerKind(kind);
}

} // namespace wyv
