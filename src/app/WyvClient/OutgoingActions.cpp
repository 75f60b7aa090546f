// The set-up that waits for the first server link: what the gateway serves
// from its own components once a server is there.
#include "app/WyvClient/WyvClient.h"

#include "app/WyvClient/RoutesAccounts.h"
#include "app/WyvClient/RoutesMarket.h"
#include "app/WyvClient/RoutesNews.h"
#include "app/WyvClient/RoutesOrders.h"
#include "app/WyvClient/RoutesSecurity.h"
#include "app/WyvClient/RoutesSymbolCache.h"

#include "bus/broker/MessageBroker.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

void CWyvClient::setupDefaultRoutes()
{
    // One set-up per process; the flag goes up only once it succeeded, so a
    // set-up that threw half-way runs again on the next server link.
    LockGuard guard(m_outgoingLock);
    if (m_outgoingActions.load())
        return;
    WYV_TRACE(0x1000, LOG_DEBUG) << "Initialising outgoing actions." << CTraceStream::endLine;
    // The heartbeat and the online-status components first: the strategy
    // watches the statuses they publish.
    m_marketStatus = setupMarketStatusRoutes();
    CMessageBroker* broker = &m_bus.broker;
    // The manager with its disk cache, strategy, expiry table and namespaces.
    const LSmartPointer<CCacheManager> cache = makeGatewayCacheManager(*broker);
    addPriceHistCacheFilter(*cache);
    // The cacheable creators; the kinds the broker keeps for the server.
    registerMarketCacheCreators(*cache);                              // MKTSUM, MKTMVR
    registerUserAccCacheCreator(*cache);                              // AUTH
    const CCacheableCreator options = registerOptionCreators(*cache); // IECO ... AAPO
    addKeptKinds(*broker);                                            // DB, RPT, AUTH
    cache->registerCreator("ACC", options);
    registerOrderCacheCreators(*cache);    // HLD, ORD, OAU
    registerSecurityCreators(*cache);      // IX, EQ, WR, CR
    registerNewsCreator(*cache);           // NWS
    registerInstrumentCreators(*cache);    // FT, CM, CH, TMC
    registerRecommendationCreator(*cache); // REC
    registerBrokerScheduleCreator(*cache); // BSC
    registerSymbolCacheCreators(*cache);   // the market-status prefix, then the symbol lists
    // Until a status component serves them, the order system's and the
    // markets' status for client libraries (CLI.MKTST.*) come from the server.
    broker->addServerKind("MKTST");
    broker->setCacheManager(cache);
    m_outgoingActions.store(true);
}

} // namespace wyv
