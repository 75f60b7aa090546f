#pragma once
// CApiMarketOnlineStatus: a market online status whose subscription requests
// carry the session id of the link's login, for a client library that speaks
// to the gateway for one session.

#include "dom/market/status/MarketOnlineStatus.h"

namespace wyv {

class CApiMarketOnlineStatus : public CMarketOnlineStatus {
public:
    // sessionId: the eight bytes of the session (TSessionId::asNumber); 0
    // sends the requests without one.
    CApiMarketOnlineStatus(const LSmartPointer<CAddress>& primarySource, const LSmartPointer<CAddress>& heartbeat,
                           uint32_t connectedDelay, uint64_t sessionId);

    void prepareRequest(CMarketOnlineStatusQryReq& request) override;
    uint64_t sessionId() const { return m_sessionId; }

private:
    uint64_t m_sessionId;
};

} // namespace wyv
