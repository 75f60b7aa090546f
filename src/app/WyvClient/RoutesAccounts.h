#pragma once
// The gateway's set-up for user accounts: the "AUTH" creator of the account
// cache, and the kinds the broker keeps for the server ("DB", "RPT" and
// "AUTH": a subscription of such a kind that no cache takes still goes to
// the server).

#include "bus/cache/CacheManager.h"

namespace wyv {

class CMessageBroker;

// "AUTH": the user-account cache (S<session>.AUTH.USR).
void registerUserAccCacheCreator(CCacheManager& cache);
// "DB", "RPT" and "AUTH", in that order, on both broker engines.
void addKeptKinds(CMessageBroker& broker);

} // namespace wyv
