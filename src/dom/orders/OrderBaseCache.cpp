/*
 * Provides and revokes one query service for a sub-cache, on the broker it was given or else the
 * process's own.
 */
#include "dom/orders/OrderBaseCache.h"

#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageKinds.h"

namespace wyv {

CMessageBroker& COrderBaseCache::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

void COrderBaseCache::unregisterBroker()
{
    if (!m_providing)
        return;
    broker().revokeServiceComponent(m_address, typeDefinition(m_requestType), static_cast<IServiceProvider*>(this));
    m_providing = false;
}

void COrderBaseCache::provideQueryService(uint16_t requestType, MessageHandler handler)
{
    // Remembered because unregisterBroker must revoke the same request type; m_address must be set
    // before this call.
    m_requestType = requestType;
    m_providing = true;
    broker().provideServiceComponent(m_address, typeDefinition(requestType), static_cast<IServiceProvider*>(this),
                                     handler);
}

} // namespace wyv
