// The cache entries that no subscriber holds any more, oldest first: each
// keeps its upstream subscription until its expiry timer runs, and past the
// limit the oldest is let go at once, as its timer would have let it go,
// unless a subscriber is on its way to it.
#include "bus/broker/BrokerCache.h"
#include "bus/broker/BrokerCodes.h"
#include "bus/broker/EventServiceBroker.h"
#include "bus/broker/MessageBroker.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

void CEventServiceBroker::noteUnheld(const CAddressTypeKey& key, long timer)
{
    // The id of a timer that ran may come again: that entry is on its way out.
    if (auto it = m_unheldByTimer.find(timer); it != m_unheldByTimer.end()) {
        m_unheld.erase(it->second);
        m_unheldByTimer.erase(it);
    }
    m_unheldByTimer.emplace(timer, m_unheld.insert(m_unheld.end(), CUnheld{key, timer}));
}

void CEventServiceBroker::forgetUnheld(const CAddressTypeKey& key, long timer)
{
    auto it = m_unheldByTimer.find(timer);
    if (it == m_unheldByTimer.end() || !CAddressTypeKeyEqual{}(it->second->key, key))
        return;
    m_unheld.erase(it->second);
    m_unheldByTimer.erase(it);
}

void CEventServiceBroker::trimUnheld()
{
    const size_t limit = m_unheldLimit.load();
    if (m_unheld.size() <= limit) {
        if (m_unheldPastLimit && m_unheld.size() < limit / 2)
            m_unheldPastLimit = false;
        return;
    }
    if (!m_unheldPastLimit) {
        m_unheldPastLimit = true;
        bus::line(LOG_INFO) << "More than " << static_cast<uint64_t>(limit)
                            << " cached subscriptions nobody holds: letting the oldest go before their expiry"
                            << CTraceStream::endLine;
    }
    // One that a subscriber is on its way to goes to the back instead: it is
    // about to be held.
    for (size_t passed = 0; m_unheld.size() > limit && passed < m_unheld.size();) {
        if (isSubscriptionQueued(m_unheld.front().key)) {
            m_unheld.splice(m_unheld.end(), m_unheld, m_unheld.begin());
            ++passed;
            continue;
        }
        const CUnheld oldest = m_unheld.front();
        m_unheld.pop_front();
        m_unheldByTimer.erase(oldest.timer);
        const void* argument = nullptr;
        // A timer that ran has queued its UnSubscription already.
        if (!cancelTimer(oldest.timer, &argument) || !argument)
            continue;
        const LMessagePtr<CWyvMessage> unsubscription = *static_cast<const LMessagePtr<CWyvMessage>*>(argument);
        deleteHeldMessagePtr(argument);
        for (CSubscriptionEntry& entry : exactEntries(oldest.key))
            if (entry.isCache() && entry.getExpiryTimer() == oldest.timer)
                entry.setExpiryTimer(-1);
        if (CTraceStream::isEnabled(0x1, LOG_DEBUG))
            bus::line(LOG_DEBUG) << "Cache let go before its expiry: " << oldest.key.address->text() << ", "
                                 << oldest.key.type->getName() << CTraceStream::endLine;
        // As the expiry timer's handler: the entry goes unless someone took it over meanwhile.
        m_broker.removeSubscriber(unsubscription, nullptr, 1, EBrokerMode::Ordinary);
    }
}

} // namespace wyv
