#include "dom/orderbook/CacheBroker.h"

#include "da/message/CUnSubscription.h"

#include <atomic>

namespace wyv {

namespace {
std::atomic<CMessageBroker*> g_broker{nullptr};
}

CMessageBroker& cacheBroker()
{
    CMessageBroker* broker = g_broker.load();
    return broker ? *broker : *CMessageBroker::instance();
}

void setCacheBroker(CMessageBroker* broker) { g_broker.store(broker); }

void cacheUnsubscribe(const CAddress& address, const CMessageTypeDef& type, IServiceRequestor* who)
{
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(address.c_str()));
    off->setSubsType(type);
    cacheBroker().removeSubscriber(off.copyOut<CWyvMessage>(), who, 0, 0);
}

} // namespace wyv
