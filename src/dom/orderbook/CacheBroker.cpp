#include "dom/orderbook/CacheBroker.h"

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

} // namespace wyv
