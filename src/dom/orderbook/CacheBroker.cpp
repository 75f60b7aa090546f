/*
 * Holds the one process-wide pointer that picks the broker for cache traffic, and builds on it the
 * ending of subscriptions and, beside it, the check for failed answers; while the pointer is null,
 * each call falls back to CMessageBroker::instance().
 */
#include "dom/orderbook/CacheBroker.h"

#include "da/message/CUnSubscription.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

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
    cacheBroker().removeSubscriber(off.copyOut<CWyvMessage>(), who, 0, EBrokerMode::Ordinary);
}

void cacheUnsubscribeOnce(bool& subscribed, const LSmartPointer<CAddress>& address, const CMessageTypeDef& type,
                          IServiceRequestor* who)
{
    if (!subscribed)
        return;
    cacheUnsubscribe(*address, type, who);
    // Cleared once the unsubscription has been sent, so a repeated call does nothing.
    subscribed = false;
}

bool requestFailed(const LMessagePtr<CWyvMessage>& response, const char* prefix)
{
    // The cast is unchecked, so the caller must pass an answer message, not an update.
    const auto& r = static_cast<const CResponseMessage&>(*response);
    if (r.isSuccess())
        return false;
    traceStream().setLevel(LOG_ERROR) << prefix << resultCodeName(r.getResultCode()) << " " << r.dump(0)
                                      << CTraceStream::endLine;
    return true;
}

} // namespace wyv
