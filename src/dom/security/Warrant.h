#pragma once
// CWarrant: a derivative that also keeps the equity properties it receives
// through the broker's subscriptions with its handlers, and answers local
// EquityPropertyQryReq from them.

#include "dom/security/Derivative.h"
#include "dom/security/EquityProperties.h"

namespace wyv {

class CWarrant : public CDerivative {
public:
    CWarrant() = default;

    void unregisterBroker() override { CDerivative::unregisterBroker(); }
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void unregisterServices(const LSmartPointer<CAddress>& address) override;

    void equityPropertyUpd(const LMessagePtr<CWyvMessage>& message);
    void equityPropertyQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveEquityPropertyQryReq(const LMessagePtr<CWyvMessage>& request);

    const CEquityProperties& properties() const { return m_properties; }

private:
    bool m_propertyService = false;
    uint32_t m_propertySeqNo = 0;
    CEquityProperties m_properties;
};

// The EquityPropertyQryResp both the equity and the warrant answer with.
void sendEquityProperties(const LMessagePtr<CWyvMessage>& request, const CEquityProperties& properties,
                          uint32_t sequence);

} // namespace wyv
