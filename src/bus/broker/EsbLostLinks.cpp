// What the engine's subscriptions sent out on links. Each entry whose
// subscription request a link took keeps the link, the request and the
// handler of its answers; a key whose subscriptions the second thread passed
// on keeps the last request a link took. When the link is lost (its
// outstanding requests are cancelled), these are marked lost: nothing comes
// for them any more. Once a server link is logged in again (the
// ConnectionOpened it publishes), each entry still in use sends its request
// again under a new transaction, as a synchronous subscription: what comes
// before the new snapshot waits for it, and the requestor (a cache object,
// say) takes that snapshot as its own. A passed-on key is sent again once,
// its answer wanted by nobody here. A cache's next subscriber renews the
// cache as well, and waits for the new snapshot rather than being answered
// from what the cache held when its link went.
#include "bus/broker/EventServiceBroker.h"

#include "bus/broker/BrokerCodes.h"
#include "bus/broker/BrokerLinks.h"
#include "da/message/CConnectionOpened.h"
#include "sys/message/TransactionManager.h"
#include "sys/trace/TraceStream.h"

#include <vector>

namespace wyv {

void CEventServiceBroker::setRenewLostLinks(bool on)
{
    m_renewLostLinks.store(on);
    if (on)
        noteInterest(CConnectionOpened::TYPE_ID); // the sign that a server link is back
}

void CEventServiceBroker::noteUpstream(const LMessagePtr<CWyvMessage>& request, const LSmartPointer<IBrokerLink>& link)
{
    if (!m_renewLostLinks.load() || !isSubscribing(*request))
        return;
    const CAddressTypeKey key = subscriptionKeyOf(*request);
    const auto held = m_outstanding.find(request->getTransactionId());
    if (held == m_outstanding.end()) {
        // Passed on: the other thread holds its entry.
        if (auto passed = m_passedOn.find(key); passed != m_passedOn.end()) {
            passed->second.request = request;
            passed->second.link = identityOf(link);
            passed->second.lost = false;
            m_upstreamLinks.insert(identityOf(link));
        }
        return;
    }
    auto [first, last] = m_exactSubscriptions.equal_range(key);
    for (auto it = first; it != last; ++it) {
        CSubscriptionEntry& entry = it->second;
        if (entry.getTransactionId() != request->getTransactionId() ||
            identityOf(entry.getRequestor()) != identityOf(held->second.requestor))
            continue;
        entry.setUpstream(identityOf(link), request, held->second.responseHandler);
        m_upstreamLinks.insert(identityOf(link));
        return;
    }
}

void CEventServiceBroker::loseUpstream(const CRefCounter* link)
{
    if (!m_renewLostLinks.load() || m_upstreamLinks.erase(link) == 0)
        return;
    size_t lost = 0;
    for (auto& [key, entry] : m_exactSubscriptions) {
        if (entry.upstreamLink() != link)
            continue;
        entry.loseUpstream();
        ++lost;
    }
    for (auto& [key, passed] : m_passedOn) {
        if (passed.link != link)
            continue;
        passed.link = nullptr;
        passed.lost = true;
        ++lost;
    }
    if (lost != 0)
        bus::line(LOG_INFO) << "Subscriptions lost with their link: " << lost << CTraceStream::endLine;
}

void CEventServiceBroker::onLinkEvent(const CWyvMessage& event)
{
    bool incoming = true;
    if (field::tryGet(event, 64, incoming) && !incoming)
        renewLost();
}

void CEventServiceBroker::renewLost()
{
    size_t renewed = 0;
    for (auto& [key, entry] : m_exactSubscriptions) {
        // An unused cache waits for its expiry; a subscriber that takes it
        // over renews it.
        if (entry.isStale() && !entry.hasExpiryTimer() && renewIfLost(key, entry))
            ++renewed;
    }
    // Those passed on once each: nobody here waits for the answer, the
    // second thread's subscribers have theirs.
    for (auto& [key, passed] : m_passedOn) {
        if (!passed.lost || passed.count <= 0 || !passed.request)
            continue;
        bus::line(LOG_INFO) << "Subscription renewed: " << key.address->text() << ", " << typeLabel(*key.type)
                            << CTraceStream::endLine;
        routeToServer(renewalOf(passed.request), passed.request->getMessageType(), key.address);
        ++renewed;
    }
    if (renewed != 0)
        bus::line(LOG_INFO) << "Subscriptions renewed with a server link: " << renewed << CTraceStream::endLine;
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

bool CEventServiceBroker::renewIfLost(const CAddressTypeKey& key, CSubscriptionEntry& entry)
{
    // Lost, and not under way on a link that is there.
    if (!entry.isStale() || entry.upstreamLink() || !entry.upstreamRequest())
        return false;
    const uint32_t previous = entry.getTransactionId();
    if (auto held = m_outstanding.find(previous); held != m_outstanding.end()) {
        // Its first request, sent on the link that went, ends as any other
        // unanswered one does.
        if (!entry.isRenewing())
            return false;
        // A renewal sent on a link lost since: nothing answers it.
        cancelRequestTimer(held->second.timer);
        m_outstanding.erase(held);
        m_outstandingHeld.store(m_outstanding.size());
    }
    LMessagePtr<CWyvMessage> request = renewalOf(entry.upstreamRequest());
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
    return true;
}

} // namespace wyv
