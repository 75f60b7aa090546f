#pragma once
// CEquityPropertyHolder: what an equity and a warrant add to their kind to
// keep the equity properties. It takes EquityPropertyUpd and its snapshot
// answers through the handlers it gives the broker and answers local
// EquityPropertyQryReq once the first snapshot arrived. Made for CSecurity
// and CDerivative only.

#include "dom/security/EquityProperties.h"
#include "dom/security/Security.h"

namespace wyv {

template <typename Base>
class CEquityPropertyHolder : public Base {
public:
    void unregisterServices(const LSmartPointer<CAddress>& address) override;

    // Handlers.
    void equityPropertyUpd(const LMessagePtr<CWyvMessage>& message);
    void equityPropertyQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveEquityPropertyQryReq(const LMessagePtr<CWyvMessage>& request);

    const CEquityProperties& properties() const { return m_properties; }

protected:
    MessageHandler streamHandler(uint16_t typeId, bool response) override;

private:
    bool m_propertyService WYV_GUARDED_BY(Base::m_lock) = false;
    uint32_t m_propertySeqNo WYV_GUARDED_BY(Base::m_lock) = 0;
    CEquityProperties m_properties WYV_GUARDED_BY(Base::m_lock);
};

} // namespace wyv
