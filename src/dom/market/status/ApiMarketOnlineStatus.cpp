/*
 * Puts the session id given at construction into the market status queries of the base class,
 * through the prepareRequest hook.
 */
#include "dom/market/status/ApiMarketOnlineStatus.h"

#include "da/message/CMarketOnlineStatusQryReq.h"

namespace wyv {

namespace {
constexpr uint16_t kFieldSessionId = 79;
}

CApiMarketOnlineStatus::CApiMarketOnlineStatus(const LSmartPointer<CAddress>& primarySource,
                                               const LSmartPointer<CAddress>& heartbeat, uint32_t connectedDelay,
                                               uint64_t sessionId)
    : CMarketOnlineStatus(primarySource, heartbeat, connectedDelay), m_sessionId(sessionId)
{
}

void CApiMarketOnlineStatus::prepareRequest(CMarketOnlineStatusQryReq& request)
{
    // 0 means no session: the request goes out untouched.
    if (m_sessionId == 0)
        return;
    // The little-endian number of the eight bytes: the id, then the instance.
    const TSessionId session(static_cast<uint32_t>(m_sessionId), static_cast<uint16_t>(m_sessionId >> 32));
    // For 0x0000000200000007 the id is 7 and the instance 2; the casts drop bits 48 to 63.
    field::set<TSessionId>(request, kFieldSessionId, session);
}

} // namespace wyv
