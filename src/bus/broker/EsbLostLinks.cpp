// What the engine's subscriptions sent out on links. Each entry whose
// subscription request a link took keeps the link and the handler of its
// answers. When the link is lost (its outstanding requests are cancelled),
// these are marked lost: nothing comes for them any more, and nothing of
// them goes out again by itself, as each request named a session that ended
// with the link. A cache's next subscriber renews the cache with its own
// request, under a new transaction, as a synchronous subscription: what
// comes before the new snapshot waits for it, and the subscriber waits for
// that snapshot rather than being answered from what the cache held when its
// link went.
#include "bus/broker/EventServiceBroker.h"

#include "bus/broker/BrokerCodes.h"
#include "bus/broker/BrokerLinks.h"
#include "sys/message/TransactionManager.h"
#include "sys/trace/TraceStream.h"

#include <vector>

namespace wyv {

void CEventServiceBroker::setRenewLostLinks(bool on) { m_renewLostLinks.store(on); }

void CEventServiceBroker::noteUpstream(const LMessagePtr<CWyvMessage>& request, const LSmartPointer<IBrokerLink>& link)
{
    if (!m_renewLostLinks.load() || !isSubscribing(*request))
        return;
    const CAddressTypeKey key = subscriptionKeyOf(*request);
    m_atServer[key] = CAtServer{identityOf(link), request->getTransactionId()};
    const auto held = m_outstanding.find(request->getTransactionId());
    if (held == m_outstanding.end())
        return; // passed on: the other thread holds its entry, and its subscriber subscribes again
    for (CSubscriptionEntry& entry : exactEntries(key)) {
        if (entry.getTransactionId() != request->getTransactionId() ||
            identityOf(entry.getRequestor()) != identityOf(held->second.requestor))
            continue;
        entry.setUpstream(identityOf(link), held->second.responseHandler);
        m_upstreamLinks.insert(identityOf(link));
        return;
    }
}

void CEventServiceBroker::noteEndedUpstream(const CAddressTypeKey& key, const CRefCounter* link)
{
    if (auto it = m_atServer.find(key); it != m_atServer.end() && it->second.link == link)
        m_atServer.erase(it);
}

const CRefCounter* CEventServiceBroker::heldUpstreamAfterFailure(const CAddressTypeKey& key, uint32_t transactionId,
                                                                 const CRefCounter* upstream, uint8_t code)
{
    const bool unanswered = code == bus::TIMEOUT || code == bus::SUCCESS;
    const auto it = m_atServer.find(key);
    if (it == m_atServer.end())
        return unanswered ? upstream : nullptr;
    if (it->second.transactionId != transactionId)
        return it->second.link;
    if (unanswered)
        return upstream ? upstream : it->second.link;
    // Refused, by the server or before it went out.
    m_atServer.erase(it);
    return nullptr;
}

void CEventServiceBroker::loseUpstream(const CRefCounter* link)
{
    std::erase_if(m_orphans, [&](const COrphan& o) { return o.link == link; });
    std::erase_if(m_atServer, [&](const auto& held) { return held.second.link == link; });
    if (!m_renewLostLinks.load() || m_upstreamLinks.erase(link) == 0)
        return;
    size_t lost = 0;
    m_exactSubscriptions.forEach([&](const CAddressTypeKey&, CSubscriptionEntry& entry) {
        if (entry.upstreamLink() != link)
            return;
        entry.loseUpstream();
        ++lost;
    });
    if (lost != 0)
        bus::line(LOG_INFO) << "Subscriptions lost with their link: " << lost << CTraceStream::endLine;
}

LMessagePtr<CWyvMessage> CEventServiceBroker::renewalOf(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CWyvMessage> renewal = request.clone();
    renewal->setTransactionIdInPlace(CTransactionManager::instance()->makeTransaction());
    if (renewal->isSealed())
        putByteBefore(renewal->bytes(), renewal->getLength(),
                      computeMessageChecksum(renewal->bytes(), renewal->getLength()));
    return renewal;
}

bool CEventServiceBroker::renewIfLost(const CAddressTypeKey& key, CSubscriptionEntry& entry,
                                      const LMessagePtr<CWyvMessage>& subscriber)
{
    // Lost, and not under way on a link that is there.
    if (!entry.isStale() || entry.upstreamLink() || !entry.upstreamResponseHandler())
        return false;
    const uint32_t previous = entry.getTransactionId();
    if (auto held = m_outstanding.find(previous); held != m_outstanding.end()) {
        // Its request, or its renewal, went out on a link lost since:
        // nothing answers it, and who waits for it waits for the renewal.
        cancelRequestTimer(held->second.timer);
        m_outstanding.erase(held);
        m_outstandingHeld.store(m_outstanding.size());
    }
    // The subscriber's own request: it names a session that is open now.
    LMessagePtr<CWyvMessage> request = renewalOf(subscriber);
    const uint32_t transactionId = request->getTransactionId();
    entry.renewAs(transactionId);
    // Who waited for the previous snapshot waits for this one.
    if (auto waiting = m_waiting.find(previous); waiting != m_waiting.end()) {
        std::vector<CWaitingRequest> moved = std::move(waiting->second);
        m_waiting.erase(waiting);
        std::vector<CWaitingRequest>& into = m_waiting[transactionId];
        into.insert(into.end(), moved.begin(), moved.end());
    }
    bus::line(LOG_INFO) << "Subscription renewed: " << key.address->text() << ", " << typeLabel(*key.type)
                        << CTraceStream::endLine;
    if (!recordOutstanding(request, entry.getFilter(), entry.getRequestor(), entry.upstreamResponseHandler()))
        return false;
    routeToServer(request, request->getMessageType(), key.address);
    // No link took it: it was answered, and nobody waits for it.
    return m_outstanding.count(transactionId) != 0;
}

} // namespace wyv
