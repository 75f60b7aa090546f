#include "dom/orders/OrderBaseCache.h"

#include "bus/broker/MessageBroker.h"

namespace wyv {

CMessageBroker& COrderBaseCache::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

void COrderBaseCache::provide(const CMessageTypeDef& requestType, MessageHandler handler)
{
    broker().provideServiceComponent(m_address, requestType, static_cast<IServiceProvider*>(this), handler);
}

void COrderBaseCache::revoke(const CMessageTypeDef& requestType)
{
    broker().revokeServiceComponent(m_address, requestType, static_cast<IServiceProvider*>(this));
}

} // namespace wyv
