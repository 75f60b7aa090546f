/*
 * Ends the subscription of an unused cache object when its timer runs out. The timer's argument is
 * a heap-held pointer to an unsubscription message; the handler takes it over, has the broker
 * behind the owning manager's engine remove the subscriber, and logs what expired.
 */
#include "bus/cache/ExpiryTimerHandler.h"

#include "bus/broker/BrokerRecords.h"
#include "bus/broker/EventServiceBroker.h"
#include "bus/broker/MessageBroker.h"
#include "bus/cache/CacheManager.h"
#include "da/message/CUnSubscription.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr const char* EXPIRY_SOURCE = "Cache/ExpiryTimerHandler";
}

ExpiryTimerHandler::ExpiryTimerHandler(CCacheManager& owner) : m_owner(owner) {}

ExpiryTimerHandler::~ExpiryTimerHandler() = default;

int ExpiryTimerHandler::handle_timeout(const ACE_Time_Value&, const void* argument)
{
    wyvAssert(argument != nullptr, "Timer: Unsubs SP missing", EXPIRY_SOURCE, 30);
    LMessagePtr<CWyvMessage> message = *static_cast<const LMessagePtr<CWyvMessage>*>(argument);
    wyvAssert(!message.isNull(), "Request missing", EXPIRY_SOURCE, 32);
    // The local copy keeps the message alive once the held pointer is freed. Freeing it makes the
    // argument good for a single expiry, so the timer must not repeat with it.
    deleteHeldMessagePtr(argument);

    CEventServiceBroker* engine = m_owner.broker();
    wyvAssert(engine != nullptr, "Broker invalid", EXPIRY_SOURCE, __LINE__);
    engine->broker().removeSubscriber(message, nullptr, 1, EBrokerMode::Ordinary);

    // The cast is unchecked, so whoever schedules the timer must pass a CUnSubscription.
    const auto& unsubscription = static_cast<const CUnSubscription&>(*message);
    if (unsubscription.hasSubsAddress()) {
        if (CTraceStream::isEnabled(0x1, LOG_ERROR))
            traceStream().setArea(0x1).setLevel(LOG_ERROR)
                << "OLDSTYLE Cache expired for " << unsubscription.getSubsAddress<CAddress>()->text()
                << CTraceStream::endLine;
    } else if (CTraceStream::isEnabled(0x1, LOG_INFO)) {
        traceStream().setArea(0x1).setLevel(LOG_INFO)
            << "Cache expired for " << unsubscription.getAddress() << ", " << unsubscription.getSubsType().getName()
            << CTraceStream::endLine;
    }
    return 0;
}

} // namespace wyv
