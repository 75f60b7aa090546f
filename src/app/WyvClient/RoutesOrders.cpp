/*
 * Connects order-related classes to two separate registries. Cache creators and the price-history
 * filter go to the cache manager passed in, while the session filters go to the factory behind
 * filterFactoryInstance. The broker filters must be registered before the history filters, because
 * the field tables are set up there.
 */
#include "app/WyvClient/RoutesOrders.h"

#include "dom/brokerage/BrokerSchedule.h"
#include "dom/orders/BrokerIdFilters.h"
#include "dom/orders/ExecutionReportCache.h"
#include "dom/orders/FilterSupport.h"
#include "dom/orders/HoldingCache.h"
#include "dom/orders/OrderAuthorisationCache.h"
#include "dom/orders/PriceHistRequestFilter.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/RequestFilters.h"

namespace wyv {

namespace {

// The key is filed with a creator, not with a filter: an instance is made when the factory uses
// that creator.
template <typename Filter>
void registerFilter(const char* key)
{
    filterFactoryInstance()->registerCreator(
        key, LSmartPointer<IBaseCreator<LSmartPointer<IFilter>>>(new LStandardCreator<LSmartPointer<IFilter>, Filter>));
}

} // namespace

void addPriceHistCacheFilter(CCacheManager& cache)
{
    cache.addFilter(typeDefinition(CPriceHistCacheFilter::HISTORICAL_PRICE_QRY_REQ),
                    LSmartPointer<IFilter>(new CPriceHistCacheFilter));
}

void registerOrderCacheCreators(CCacheManager& cache)
{
    cache.registerCreator("HLD", CCacheableCreator(new CHoldingCacheCreator));
    cache.registerCreator("ORD", CCacheableCreator(new CExecutionReportCacheCreator));
    cache.registerCreator("OAU", CCacheableCreator(new COrderAuthorisationCacheCreator));
}

void registerBrokerScheduleCreator(CCacheManager& cache)
{
    cache.registerCreator("BSC", CCacheableCreator(new CBrokerScheduleCreator));
}

void registerBrokerFilters()
{
    initTradeFilterFields();
    initOrderFilterFields();
    // Belongs to the "PH" filter, whose key is filed only later by registerHistoryFilters.
    initPriceHistFilterFields();
    registerFilter<CBrokerIdTradeFilter>("TF");
    registerFilter<CBrokerIdOrderFilter>("OF");
}

void registerHistoryFilters()
{
    registerFilter<CBrokerIdTradeHistoryFilter>("TH");
    registerFilter<CPriceHistRequestFilter>("PH");
}

} // namespace wyv
