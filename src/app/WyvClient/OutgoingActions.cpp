// The set-up that waits for the first server link: what the gateway serves
// from its own components once a server is there.
#include "app/WyvClient/WyvClient.h"

#include "app/WyvClient/RoutesMarket.h"

#include "sys/EventServiceBroker/MessageBroker.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

void CWyvClient::setupDefaultRoutes()
{
    // One set-up per process; the flag goes up only once it succeeded, so a
    // set-up that threw half-way runs again on the next server link.
    std::lock_guard<std::mutex> guard(m_outgoingLock);
    if (m_outgoingActions.load())
        return;
    WYV_TRACE(0x1000, LOG_DEBUG) << "Initialising outgoing actions." << CTraceStream::endLine;
    m_marketStatus = setupMarketStatusRoutes();
    // The cache manager with its strategy and the cacheable creators come
    // with the caches.
    CMessageBroker* broker = CMessageBroker::instance();
    for (const char* kind : {"DB", "RPT", "AUTH"})
        broker->addServerKind(kind);
    // Until the cacheable creators exist, the kinds they will serve go to the
    // server uncached; without this no quote or trade reaches a local client.
    for (const char* kind : {"MKTSUM", "MKTMVR", "IECO", "IEPO", "AECO", "AEPO", "AACO", "AAPO", "HLD", "ORD", "OAU",
                             "IX", "EQ", "WR", "CR", "NWS", "FT"})
        broker->addServerKind(kind);
    m_outgoingActions.store(true);
}

} // namespace wyv
