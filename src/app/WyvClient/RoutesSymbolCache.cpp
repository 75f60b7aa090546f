#include "app/WyvClient/RoutesSymbolCache.h"

#include "da/message/COrderBookFullUpd.h"
#include "da/message/CUserAccUpd.h"
#include "dom/cache/MarketCacheStrategy.h"
#include "dom/diskcache/DiskCache.h"
#include "dom/symbol/CombinationSymbolCache.h"
#include "dom/symbol/MarketStatusAddress.h"
#include "dom/symbol/SymbolCache.h"
#include "bus/broker/MessageBroker.h"

#include <cstdlib>

namespace wyv {

namespace {
constexpr uint32_t DEFAULT_EXPIRY = 900;
constexpr uint32_t FULL_BOOK_EXPIRY = 10;
// A session's account ("S<session>.AUTH.USR") has one subscriber, the link
// the session is bound to, and its cache keeps none of the account: once
// that subscriber is gone, whether it unsubscribed or left (and so logged
// the session out), the cache and the service's subscription end at once.
constexpr uint32_t ACCOUNT_EXPIRY = 0;

// Test runs shorten the expiry of the cached subscriptions no client holds.
uint32_t defaultExpiry()
{
    const char* text = std::getenv("WYV_EXPIRY_SECONDS");
    if (text == nullptr || *text == '\0')
        return DEFAULT_EXPIRY;
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(text, &end, 10);
    return *end == '\0' && seconds >= 1 && seconds <= 3600 ? static_cast<uint32_t>(seconds) : DEFAULT_EXPIRY;
}
} // namespace

LSmartPointer<CCacheManager> makeGatewayCacheManager(CMessageBroker& broker)
{
    CCacheManager::setDiskCacheFactory(&CDiskCache::create);
    LSmartPointer<CCacheManager> cache(new CCacheManager(true));
    LSmartPointer<CMarketCacheStrategy> strategy(new CMarketCacheStrategy(defaultExpiry(), &broker));
    strategy->setName("MCS.CS.ADM");
    std::vector<CExpiryRule> rules;
    for (const char* pattern :
         {"*.IECO.CLI", "*.AACO.CLI", "*.AECO.CLI", "*.IEPO.CLI", "*.AAPO.CLI", "*.AEPO.CLI", "*.WR.CLI"})
        rules.push_back(
            {LSmartPointer<CAddress>(new CAddress(pattern)), &COrderBookFullUpd::getType(), FULL_BOOK_EXPIRY});
    rules.push_back({LSmartPointer<CAddress>(new CAddress("*.AUTH.*")), &CUserAccUpd::getType(), ACCOUNT_EXPIRY});
    strategy->setExpiryTable(rules);
    for (const char* status : {"WYVCLI.MKTST.CLI", "WYVCLI.MKTST.ASX", "WYVCLI.NWSST.AUS", "WYVCLI.MKTST.NSX",
                               "WYVCLI.NWSST.AAP", "WYVCLI.NWSST.DJN", "WYVCLI.MKTST.FOR", "WYVCLI.MKTST.FX"})
        strategy->addNamespace(LSmartPointer<CAddress>(new CAddress(status)));
    strategy->registerBroker();
    cache->setCacheStrategy(LSmartPointer<ICacheStrategy>(strategy.raw()));
    return cache;
}

void registerSymbolCacheCreators(CCacheManager& cache)
{
    // Before any symbol cache can exist: they build their status address from it.
    setMarketStatusPrefix("WYVCLI");
    for (const char* kind : {"EQSM", "OPSM", "WRSM", "IXSM", "CRSM"})
        cache.registerCreator(kind, CCacheableCreator(new CSymbolCacheCreator));
    cache.registerCreator("CBSM", CCacheableCreator(new CCombinationSymbolCacheCreator));
}

} // namespace wyv
