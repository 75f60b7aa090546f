// The request side of the engine: service providers, outstanding requests
// with their timeouts, routing, responses and the replay of held events.
#include "bus/broker/EventServiceBroker.h"

#include "bus/broker/BrokerCache.h"
#include "bus/broker/BrokerClock.h"
#include "bus/broker/BrokerCodes.h"
#include "bus/broker/BrokerLinks.h"
#include "bus/broker/MessageBroker.h"
#include "bus/broker/SpareNode.h"
#include "da/message/CFailResponse.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CUnSubscription.h"
#include "sys/error/Assert.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <utility>

namespace wyv {

namespace {

// Carries a request from its arrival to its last answer. It is tried on the cache, recorded in
// m_outstanding under its transaction id with a deadline, then given to a provider, to the other
// broker task or to a server link. Answers find their way back by that id through response, which
// calls the requestor, feeds the cache and, for a subscription, replays the events held meanwhile
// or undoes the subscription. Requests that waited on an outstanding one are released when it
// leaves the table.
constexpr const char* ESB_SOURCE = "sys/EventServiceBroker/EsbRequests";
using namespace bus;

CTraceStream& esbLine(int32_t level) { return bus::line(level); }

// Subscriptions are kept out because they ask for more than one answer: only plain queries are
// answered from the cache or stored in it.
bool isPlainQuery(const CMessageTypeDef& type)
{
    return type.isA(CQueryRequest::getType()) && !type.isA(CSubscription::getType());
}

// The request's address, made the first time a step needs it: a request
// that no provider here may serve made one for nothing.
const LSmartPointer<CAddress>& addressFor(const char* text, LSmartPointer<CAddress>& address)
{
    // Fills the caller's own pointer, so the steps after this one share the same address. Once it
    // is set, the text is not looked at again.
    if (!address)
        address = LSmartPointer<CAddress>(new CAddress(text));
    return address;
}

} // namespace

// The subscription type alone does not decide, as an unsubscription can have it too. The flag must
// be there and be true; a missing flag counts as not subscribing.
bool CEventServiceBroker::isSubscribing(const CWyvMessage& request)
{
    if (!request.getMessageType().isA(CSubscription::getType()))
        return false;
    bool subscribe = false;
    return field::tryGet(request, CSubscription::FIELD_SUBSCRIBE, subscribe) && subscribe;
}

void CEventServiceBroker::answerFailure(const LMessagePtr<CWyvMessage>& request, uint8_t resultCode)
{
    // An action gets a failure response through the broker; every other request is answered as a
    // query.
    if (request->getMessageType().isA(CActionRequest::getType()))
        m_broker.sendActionResponse(LMessagePtr<CWyvMessage>(CFailResponse::createResponseTo(request, resultCode, 0)));
    else
        answerQuery(request, resultCode);
}

// ---- providers -------------------------------------------------------------------------------

void CEventServiceBroker::provideService(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                                         const LSmartPointer<IServiceProvider>& provider, MessageHandler handler)
{
    Providers& table = address->hasValidWildcards() ? m_wildcardProviders : m_exactProviders;
    const CAddressTypeKey key{address, &requestType};
    // emplace leaves an existing key as it is, so the old provider has to be erased first for the
    // new one to take its place.
    if (auto it = table.find(key); it != table.end()) {
        traceStream().setLevel(LOG_WARN) << "Multiple service providers, overwriting : addr = " << address->text()
                                         << ", type = " << typeLabel(requestType) << CTraceStream::endLine;
        table.erase(it);
    }
    table.emplace(key, CProviderEntry(provider, handler));
    // The flag says that the type has had an exact provider here, not that it has one now:
    // revokeService does not clear it. Wildcard providers set no flag, because request walks their
    // table whatever mayHaveProvider says.
    if (&table == &m_exactProviders)
        m_provided[requestType.getId()] = true;
    if (table.count(key) != 1)
        wyvAssert(false, "Postcondition", ESB_SOURCE, __LINE__);
}

void CEventServiceBroker::revokeService(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                                        const LSmartPointer<IServiceProvider>&)
{
    Providers& table = address->hasValidWildcards() ? m_wildcardProviders : m_exactProviders;
    const CAddressTypeKey key{address, &requestType};
    if (table.count(key) != 1)
        traceStream().setLevel(LOG_WARN) << "No service provider found to revoke : addr = " << address->text()
                                         << ", type = " << typeLabel(requestType) << CTraceStream::endLine;
    // The key alone decides, the provider passed in is not compared. With no entry for the key,
    // erase does nothing beyond the warning above.
    table.erase(key);
}

size_t CEventServiceBroker::hasProvider(const LSmartPointer<CAddress>& address,
                                        const CMessageTypeDef& requestType) const
{
    wyvPrecondition(requestType.isA(CRequestMessage::getType()), ESB_SOURCE, __LINE__);
    wyvPrecondition(!address.isNull() && address->isWellFormed(), ESB_SOURCE, __LINE__);
    return m_exactProviders.count(CAddressTypeKey{address, &requestType});
}

// ---- requests -------------------------------------------------------------------------------

long CEventServiceBroker::scheduleRequestTimer(const LMessagePtr<CWyvMessage>& request, uint16_t* queueSeconds)
{
    uint16_t seconds = 0;
    const bool own = static_cast<const CRequestMessage&>(*request).tryGetTimeOut(seconds);
    // The request's own time-out wins over the default. With 30 seconds of its own, timer and
    // queueSeconds both get 30; without one, the timer takes this engine's default and
    // queueSeconds the broker's, which may differ.
    const int32_t timeout = own ? seconds : m_defaultTimeout.load();
    if (queueSeconds)
        *queueSeconds = own ? seconds : static_cast<uint16_t>(m_broker.getDefaultRequestTimeout());
    return m_deadlines.add(request, brokerTimeNow() + ACE_Time_Value(timeout));
}

bool CEventServiceBroker::recordOutstanding(const LMessagePtr<CWyvMessage>& request,
                                            const LSmartPointer<IFilter>& filter,
                                            const LSmartPointer<IServiceRequestor>& requestor,
                                            MessageHandler responseHandler, uint16_t* queueSeconds)
{
    const long timer = scheduleRequestTimer(request, queueSeconds);
    // The request is recorded all the same, with -1 for its timer: it then waits for its answer
    // without a deadline.
    if (timer == -1)
        traceStream().setLevel(LOG_ERROR) << "Timeout scheduling failed" << CTraceStream::endLine;
    // The map node of an earlier request is used again where there is one. An id already in the
    // table is refused and the first request keeps its entry.
    auto [it, inserted] = emplaceIntoSpare(m_outstanding, m_spareOutstanding, request->getTransactionId(),
                                           COutstandingRequest(request, filter, requestor, responseHandler, timer));
    // Copies the size into an atomic beside the map. It has to be stored again after each insert
    // or erase, or it goes out of date.
    m_outstandingHeld.store(m_outstanding.size());
    if (!inserted) {
        if (m_spareOutstanding) // a refused entry lets go of what it held now
            m_spareOutstanding.mapped() = COutstandingRequest({}, {}, {}, nullptr, -1);
        // The timer was set before the insert was tried. Left running, it would time out under the
        // id of the request that holds the entry.
        cancelRequestTimer(timer);
        traceStream().setLevel(LOG_WARN) << "Req insert fail: " << request->getAddress() << ", "
                                         << typeLabel(request->getMessageType()) << CTraceStream::endLine;
        return false;
    }
    // Started only while statistics are on; response stops it under the same test.
    if (CTraceStream::isAreaEnabled(STATISTICS_AREA))
        it->second.stopwatch.start();
    return true;
}

void CEventServiceBroker::request(const LMessagePtr<CWyvMessage>& request, LSmartPointer<IFilter> filter,
                                  LSmartPointer<IServiceRequestor> requestor, MessageHandler responseHandler,
                                  MessageHandler eventHandler, bool synch, EBrokerMode mode)
{
    // Read at once: a request without one fails before anything is recorded.
    const char* addressText = request->getAddress();
    LSmartPointer<CAddress> address;
    const uint32_t transactionId = request->getTransactionId();
    // Answers, deadlines and waiting requests all go by this id, so a second request under an id
    // still outstanding is refused before anything changes.
    wyvPrecondition(m_outstanding.find(transactionId) == m_outstanding.end(), ESB_SOURCE, __LINE__);
    const CMessageTypeDef& type = request->getMessageType();
    IBrokerCache* cache = cacheManager();

    bool answered = false;
    if (cache && isPlainQuery(type)) {
        IBrokerCache::CachedResponseCursor cursor = cache->findCachedResponse(request);
        while (LMessagePtr<CWyvMessage> stored = cache->nextCachedResponse(cursor)) {
            // The stored answer serves later requests too, so the new id is written into a clone.
            LMessagePtr<CWyvMessage> copy = stored.clone();
            copy->setTransactionIdInPlace(transactionId);
            // The checksum is computed over the whole message, the id included. It must come after
            // the new id is set, or it would belong to the old one.
            if (copy->isSealed())
                putByteBefore(copy->bytes(), copy->getLength(),
                              computeMessageChecksum(copy->bytes(), copy->getLength()));
            m_broker.sendQueryResponse(copy);
            answered = true;
        }
        if (!answered && cache->filterRequest(request) && mode == EBrokerMode::PassedOn) {
            // The other thread holds the requestor's own request; this one is
            // recorded without requestor, only to collect the answers for the
            // cache. A request made here keeps its requestor, which collects
            // them as well. Without the session's filter either: the cache
            // keeps the service's answer, and each session's filter rebuilds
            // it on its own delivery.
            mode = EBrokerMode::Ordinary;
            requestor = LSmartPointer<IServiceRequestor>();
            filter = LSmartPointer<IFilter>();
        }
    }

    uint16_t queueSeconds = 0;
    if (mode != EBrokerMode::PassedOn) {
        recordOutstanding(request, filter, requestor, responseHandler, &queueSeconds);
        if (type.isKindOf(TIMER_ACTION_REQ))
            return; // the timer is the answer
    }
    // Cached answers went out, so no provider, other task or server is asked. The request was
    // still recorded above unless it was passed on, for response to find its requestor.
    if (answered)
        return;

    // Exact providers are tried first, for the type and its ancestors, and patterns only after
    // them. The flag test comes before the lookup so that a type without providers costs no
    // address.
    bool routed = mayHaveProvider(type) && routeByType(request, type, requestor, address);
    if (!routed) {
        // Unlike the exact search, this one compares the type id itself and does not climb to
        // ancestors. The first entry that matches takes the request and the walk ends.
        for (auto& [key, entry] : m_wildcardProviders) {
            if (key.type->getId() != type.getId() || !key.address->matches(*addressFor(addressText, address)) ||
                !entry.provider)
                continue;
            auto& provider = entry; // clang 14 lambdas cannot capture a structured binding
            runGuarded("in broker request", LOG_ERROR,
                       [&] { invokeHandler(provider.target, provider.handler, request); });
            // Set even if the handler failed: a request that has been handed to a provider is not
            // offered to anyone else.
            routed = true;
            break;
        }
    }
    if (routed)
        return;

    // No provider here, so the other side gets it, marked as passed on. That mark makes the
    // receiver settle it or send it to a server rather than pass it on once more.
    if (mode == EBrokerMode::SecondTask) {
        if (type.isA(CQueryRequest::getType())) {
            // The exchange empties m_pendingHandOver, so the ticket goes with this subscription
            // only and the next one cannot be counted by it.
            if (isSubscribing(*request) && m_pendingHandOver)
                m_broker.handOverSubscription(request, filter, requestor, eventHandler, responseHandler, synch ? 1 : 0,
                                              std::exchange(m_pendingHandOver, HandOverPtr()));
            else if (isSubscribing(*request))
                m_broker.subscribe(request, filter, requestor, eventHandler, responseHandler, synch ? 1 : 0,
                                   EBrokerMode::PassedOn);
            else
                m_broker.passOnQueryRequest(request, filter, requestor, responseHandler, queueSeconds);
        } else if (type.isA(CActionRequest::getType())) {
            m_broker.sendActionRequest(request, requestor, responseHandler, EBrokerMode::PassedOn);
        } else {
            esbLine(LOG_INFO) << "Unknown request type" << CTraceStream::endLine;
        }
        return;
    }
    addressFor(addressText, address);
    if (mode == EBrokerMode::PassedOn) {
        // A passed-on request goes to a server only if the cache can hold its address and type or
        // the address is of a server kind. All others end here with NOSERVICE.
        if (!((cache && cache->canCache(address, type)) || isServerKind(address))) {
            traceStream().setLevel(LOG_WARN) << "No service found for: " << address->text()
                                             << ", type: " << typeLabel(type) << CTraceStream::endLine;
            if (type.isA(CQueryRequest::getType())) {
                // The subscription had been counted at a publisher of the related event type. That
                // is released before the failure is answered, or the publisher would go on for a
                // subscriber that never was.
                if (type.isA(CSubscription::getType()))
                    releasePublisherFor(address, CMessageTypeRegistry::instance()->getRelatedType(type.getId()),
                                        requestor);
                answerQuery(request, NOSERVICE);
            } else if (type.isA(CActionRequest::getType())) {
                answerFailure(request, NOSERVICE);
            }
            return;
        }
    }
    // A subscription passed on that no link takes ends here: a publisher
    // registered later has nobody to learn of.
    if (!routeToServer(request, type, address) && mode == EBrokerMode::PassedOn && isSubscribing(*request))
        dropPassedOn(subscriptionKeyOf(*request));
}

// True means a link took the request. On false the failure has been answered here already, so
// callers must not answer it again.
bool CEventServiceBroker::routeToServer(const LMessagePtr<CWyvMessage>& request, const CMessageTypeDef& type,
                                        const LSmartPointer<CAddress>& address)
{
    uint8_t priority = 0;
    bool alternate = false;
    // Only this type may carry a priority or ask for the other connection; the rest go with 0 and
    // false. A missing field leaves the same defaults.
    if (type.isKindOf(CONNECTION_PRIORITY_QRY_REQ)) {
        field::tryGet(*request, FIELD_CONNECTION_PRIORITY, priority);
        field::tryGet(*request, FIELD_SWITCH_CONNECTION, alternate);
    }
    IBrokerLinkManager* links = linkManager();
    LSmartPointer<IBrokerLink> link =
        links ? links->manageProxies(address, true, alternate, priority, LMessagePtr<CWyvMessage>())
              : LSmartPointer<IBrokerLink>();
    if (link) {
        link->forwardUnchanged(request);
        // Remembers which link the request went out on. A subscription that fails later can only
        // be ended on that very link.
        noteUpstream(request, link);
        return true;
    }
    // The deadline is dropped before the failure is sent, so a time-out cannot follow as a second
    // answer. -1 stands for no timer.
    if (auto it = m_outstanding.find(request->getTransactionId()); it != m_outstanding.end()) {
        cancelRequestTimer(it->second.timer);
        it->second.timer = -1;
    }
    answerFailure(request, NOTFOUND);
    return false;
}

bool CEventServiceBroker::mayHaveProvider(const CMessageTypeDef& type) const
{
    if (m_provided[type.getId()])
        return true;
    // Leaves out the root type just as routeByType does, so the two agree on which ancestors
    // count.
    const uint16_t root = CWyvMessage::getType().getId();
    for (uint16_t id : type.ancestorIds())
        if (id != root && m_provided[id])
            return true;
    return false;
}

bool CEventServiceBroker::routeByType(const LMessagePtr<CWyvMessage>& request, const CMessageTypeDef& type,
                                      const LSmartPointer<IServiceRequestor>& requestor,
                                      LSmartPointer<CAddress>& address)
{
    // A type that never had an exact provider here is not looked up; its ancestors still are.
    const uint16_t id = type.getId();
    if (m_provided[id]) {
        // An entry whose provider is null counts as no entry: the search goes on with the
        // ancestors.
        if (auto it = m_exactProviders.find(CAddressTypeKey{addressFor(request->getAddress(), address), &type});
            it != m_exactProviders.end() && it->second.provider) {
            // Giving a provider its own request would have it wait on itself. The return ends the
            // search along this type, its parents included; the caller may still try another
            // branch or a pattern.
            if (identityOf(it->second.provider) == identityOf(requestor))
                return false; // never a provider's own request
            const CProviderEntry& entry = it->second;
            runGuarded("in broker request type", LOG_ERROR,
                       [&] { invokeHandler(entry.target, entry.handler, request); });
            return true;
        }
    }
    // Climbs depth first, and the first ancestor with a provider takes the request. A provider for
    // a base type therefore serves derived types that have none of their own.
    for (uint32_t i = 0; i < type.parentCount(); ++i) {
        const CMessageTypeDef* parent = type.parent(i);
        if (parent && parent->getId() != CWyvMessage::getType().getId() &&
            routeByType(request, *parent, requestor, address))
            return true;
    }
    return false;
}

// ---- responses -------------------------------------------------------------------------------

void CEventServiceBroker::response(const LMessagePtr<CWyvMessage>& response, bool more, bool* handlerFailed)
{
    const uint32_t transactionId = response->getTransactionId();
    const uint8_t code = static_cast<const CResponseMessage&>(*response).getResultCode();
    auto it = m_outstanding.find(transactionId);
    if (it == m_outstanding.end()) {
        // A subscription leaves the table once it is answered, so a later retry code finds no
        // entry here, yet the live subscription still has to be ended.
        if (code == RETRY_OPERATION)
            endAnsweredSubscription(response);
        return; // answered, cancelled, timed out or held by the other thread
    }
    // A copy: handlers below may not touch the table, but the entry is only ours until erased.
    COutstandingRequest& outstanding = it->second;
    const LMessagePtr<CWyvMessage> request = outstanding.request;
    const LSmartPointer<IServiceRequestor> requestor = outstanding.requestor;
    const CMessageTypeDef& type = request->getMessageType();
    const bool subscription = isSubscribing(*request);

    if (code != TIMEOUT) {
        cancelRequestTimer(outstanding.timer);
        outstanding.timer = -1;
    }
    // Each part sets a full new deadline. The time-out limits the wait between two parts, not the
    // time for the whole answer.
    if (more) {
        outstanding.timer = scheduleRequestTimer(request);
        if (outstanding.timer == -1)
            traceStream().setLevel(LOG_ERROR) << "Timeout rescheduling failed" << CTraceStream::endLine;
    }
    // The filter may point this at a rebuilt answer, which the handler and the cache then get. The
    // original stays in response, for its sequence number and part field below.
    LMessagePtr<CWyvMessage> delivered = response;
    if (outstanding.filter)
        outstanding.filter->filterResponse(delivered);
    bool failed = false;
    // A request recorded only to feed the cache has no requestor. That is no failure: the call is
    // skipped and the answer still reaches the cache.
    if (outstanding.responseHandler && requestor) {
        const MessageHandler handler = outstanding.responseHandler;
        failed =
            !runGuarded("in broker response", LOG_ERROR, [&] { invokeHandler(requestor.raw(), handler, delivered); });
    }
    if (handlerFailed)
        *handlerFailed = failed;
    IBrokerCache* cache = cacheManager();
    if (code == SUCCESS && cache && isPlainQuery(type))
        cache->addResponse(request, delivered);
    // A handler that failed counts like a failed answer, even with SUCCESS. keptLiveAfterFailure
    // is asked first, because an older subscription may still stand behind the failed request.
    if (subscription && (code != SUCCESS || failed) && !keptLiveAfterFailure(*request, requestor, code))
        endFailedSubscription(request, requestor, code);
    // The handler and the clean-up above may have removed the entry, so neither the old iterator
    // nor the reference may be used any more.
    it = m_outstanding.find(transactionId);
    if (it == m_outstanding.end()) {
        releaseWaiting(transactionId);
        return;
    }
    // Waits for the last part. Until then the snapshot is incomplete and new events go on being
    // held.
    if (subscription && code == SUCCESS && !more)
        replaySynch(it->second, response);
    if (code == SUCCESS && CTraceStream::isAreaEnabled(STATISTICS_AREA)) {
        uint8_t part = 0;
        const bool partial = field::tryGet(*response, CQueryResponse::FIELD_PARTIAL_RESPONSE, part);
        if (!more || (partial && part == 0)) {
            it->second.stopwatch.stop();
            // The statistics have a lock of their own, held just for the sample.
            LockGuard guard(m_statisticsLock);
            m_statistics.addSample(it->second.stopwatch.getElapsed());
        }
    }
    // The entry stays only while further good parts are due. A failure ends the request even if
    // more was announced.
    if (!(more && code == SUCCESS)) {
        // What the entry held goes now, as an erase would have let it go.
        m_spareOutstanding = m_outstanding.extract(it);
        m_spareOutstanding.mapped() = COutstandingRequest({}, {}, {}, nullptr, -1);
        m_outstandingHeld.store(m_outstanding.size());
        // Comes after the entry has gone, so requests that waited on this id do not find it
        // outstanding any more.
        releaseWaiting(transactionId);
    }
}

void CEventServiceBroker::endFailedSubscription(const LMessagePtr<CWyvMessage>& request,
                                                const LSmartPointer<IServiceRequestor>& requestor, uint8_t code)
{
    const CAddressTypeKey key = subscriptionKeyOf(*request);
    HandOverPtr handedOver;
    const CRefCounter* upstream = nullptr;
    std::vector<LSmartPointer<IServiceRequestor>> holders;
    // The hand-over ticket, the link and the holders are read here because removeSubscription
    // below takes the entry away with them.
    for (CSubscriptionEntry& entry : exactEntries(key)) {
        if (identityOf(entry.getRequestor()) != identityOf(requestor))
            continue;
        handedOver = entry.handOver();
        // Link and holders are taken only if the entry belongs to the failed request; an entry
        // made by another request keeps its own.
        if (entry.getTransactionId() == request->getTransactionId()) {
            upstream = entry.upstreamLink();
            holders = entry.takeHolders();
        }
        break;
    }
    const LMessagePtr<CWyvMessage> unsubscription = unsubscriptionFor(key);
    removeSubscription(unsubscription, requestor, {.localOnly = true, .dropCache = true, .immediate = true});
    // The other thread took what it was handed and may count it: it is told.
    if (handedOver && !handedOver->withdraw())
        m_broker.releaseFailedSubscription(unsubscription, requestor);
    // No answer came in time, or the handler failed on one, or another
    // subscriber's request of the key went out meanwhile: the server may
    // hold the subscription all the same, and a subscriber that had the
    // answer follows it there. It is ended once none does.
    upstream = heldUpstreamAfterFailure(key, request->getTransactionId(), upstream, code);
    if (!upstream)
        return;
    // With nobody left to serve, the server is told at once. Otherwise the holders are kept with
    // the key in m_orphans, and releaseOrphan ends it when the last one lets go.
    if (holders.empty())
        endAtServer(key, upstream, "after its request failed");
    else
        m_orphans.push_back({key, std::move(holders), upstream});
}

void CEventServiceBroker::endAtServer(const CAddressTypeKey& key, const CRefCounter* upstream, const char* why,
                                      bool kept)
{
    // Without kept, one remaining subscription of the key is enough to leave the server alone. A
    // failed renewal passes kept, because its own entry is still in the table and would block the
    // call.
    if (!kept && subscriptionCount(key.address, *key.type) != 0)
        return;
    IBrokerLinkManager* links = linkManager();
    const LSmartPointer<IBrokerLink> link =
        links ? links->manageProxies(key.address, false, false, 0, LMessagePtr<CWyvMessage>())
              : LSmartPointer<IBrokerLink>();
    // The unsubscription makes sense only on the link the subscription went out on. If that link
    // has gone or another has taken its place, nothing is sent.
    if (!link || identityOf(link) != upstream)
        return;
    esbLine(LOG_INFO) << "Subscription ended at the server " << why << ": " << key.address->text() << ", "
                      << typeLabel(*key.type) << CTraceStream::endLine;
    link->forwardUnchanged(unsubscriptionFor(key));
    noteEndedUpstream(key, upstream);
}

// True means the subscription stays and the caller must not end it. False, also given when the
// requestor has no entry for the key, lets endFailedSubscription clean up.
bool CEventServiceBroker::keptLiveAfterFailure(const CWyvMessage& request,
                                               const LSmartPointer<IServiceRequestor>& requestor, uint8_t code)
{
    const CAddressTypeKey key = subscriptionKeyOf(request);
    for (CSubscriptionEntry& entry : exactEntries(key)) {
        if (identityOf(entry.getRequestor()) != identityOf(requestor))
            continue;
        // The requestor subscribed here again since (a client that logged in
        // again on its link): the failure is of that earlier round, whose
        // answer it is, and the live entry stays. A late time-out of the
        // earlier round ended the live subscription.
        if (entry.getTransactionId() != request.getTransactionId()) {
            // If the live entry has transaction 12 and the failure is for 11, the failure is out
            // of date and the entry is left as it is.
            esbLine(LOG_INFO) << "Failure of an earlier subscription, the newer one kept: " << key.address->text()
                              << ", " << typeLabel(*key.type) << CTraceStream::endLine;
            return true;
        }
        if (entry.isRenewing() && (code == TIMEOUT || code == NOTFOUND)) {
            // Its renewal went out on a link and had no answer in time: the
            // server may hold it all the same. It is ended there, and the
            // next subscriber renews it again.
            if (const CRefCounter* upstream = entry.upstreamLink()) {
                // The entry forgets its link before the server is told, and upstream keeps the
                // identity for the comparison in endAtServer.
                entry.loseUpstream();
                endAtServer(key, upstream, "after its renewal had no answer", true);
            }
            entry.renewalFailed();
            esbLine(LOG_INFO) << "Subscription renewal failed, kept for its next subscriber: " << key.address->text()
                              << ", " << typeLabel(*key.type) << CTraceStream::endLine;
            return true;
        }
        if (!entry.replacedLive())
            return false;
        // The link's subscribers beyond it that the earlier subscription
        // serves still follow the address: only the new one failed.
        entry.setReplacedLive(false);
        // The flag is down now, so it covers one failure: the next, unless something raises the
        // flag again, ends the subscription.
        esbLine(LOG_INFO) << "Subscription kept after its renewal failed: " << key.address->text() << ", "
                          << typeLabel(*key.type) << CTraceStream::endLine;
        return true;
    }
    return false;
}

void CEventServiceBroker::releaseWaiting(uint32_t transactionId)
{
    auto it = m_waiting.find(transactionId);
    if (it == m_waiting.end())
        return;
    // The list is moved out and its entry erased before any call, so whatever the calls put under
    // the same id starts a fresh list instead of changing the one being walked.
    const std::vector<CWaitingRequest> waiting = std::move(it->second);
    m_waiting.erase(it);
    for (const CWaitingRequest& w : waiting) {
        const CAddressTypeKey key = subscriptionKeyOf(*w.request);
        // While a cache still follows the key, it has this subscriber counted and only the request
        // itself needs to go on.
        if (hasCacheEntry(key)) {
            m_broker.resumeSubscriptionRequest(w.request, w.filter, w.requestor, w.responseHandler);
            continue;
        }
        // The cache that counted it went: a new one counts it, unless it lets
        // go before its subscription comes up again.
        HandOverPtr handOver = std::make_shared<CHandOver>();
        // The ticket is noted here as well as sent along, which is how withdrawInTransit can take
        // it back while it is still queued.
        m_inTransit.push_back({key, identityOf(w.requestor), handOver});
        m_broker.handOverSubscription(w.request, w.filter, w.requestor, nullptr, w.responseHandler, 1, handOver);
    }
}

void CEventServiceBroker::releaseOrphan(const CAddressTypeKey& key, const LSmartPointer<IServiceRequestor>& requestor)
{
    for (auto it = m_orphans.begin(); it != m_orphans.end(); ++it) {
        if (!CAddressTypeKeyEqual{}(it->key, key))
            continue;
        const CRefCounter* holder = identityOf(requestor);
        const auto found = std::find_if(it->holders.begin(), it->holders.end(),
                                        [&](const auto& h) { return identityOf(h) == holder; });
        // A requestor that is not among the holders changes nothing, so letting go twice does not
        // end the subscription early.
        if (found == it->holders.end())
            return;
        it->holders.erase(found);
        if (!it->holders.empty())
            return;
        // Moved out before the erase, which would take the key and link with it; endAtServer needs
        // both. It still checks for new subscriptions to the key and sends nothing if there are
        // any.
        const COrphan orphan = std::move(*it);
        m_orphans.erase(it);
        endAtServer(orphan.key, orphan.link, "once the last subscriber of its cache let go");
        return;
    }
}

bool CEventServiceBroker::hasCacheEntry(const CAddressTypeKey& key) const
{
    const std::span<const CSubscriptionEntry> entries = exactEntries(key);
    return std::any_of(entries.begin(), entries.end(), [](const CSubscriptionEntry& e) { return e.isCache(); });
}

void CEventServiceBroker::withdrawInTransit(const CAddressTypeKey& key,
                                            const LSmartPointer<IServiceRequestor>& requestor)
{
    if (m_inTransit.empty())
        return;
    const CRefCounter* holder = identityOf(requestor);
    // Each call also sweeps out the tickets already taken up, whatever their key or holder, which
    // keeps the list from growing. Among those still queued, only the ones of this requestor and
    // key are withdrawn.
    std::erase_if(m_inTransit, [&](const CInTransit& t) {
        if (!t.handOver->queued())
            return true; // taken up: counted where it went
        if (t.holder != holder || !CAddressTypeKeyEqual{}(t.key, key))
            return false;
        t.handOver->withdraw();
        return true;
    });
}

void CEventServiceBroker::forgetWaiting(uint32_t transactionId, const LSmartPointer<IServiceRequestor>& requestor)
{
    auto it = m_waiting.find(transactionId);
    // A null requestor is turned away, since its identity would match every waiting request that
    // has no requestor either.
    if (it == m_waiting.end() || !requestor)
        return;
    std::erase_if(it->second,
                  [&](const CWaitingRequest& w) { return identityOf(w.requestor) == identityOf(requestor); });
    // The id goes with its last request, so releaseWaiting finds either a list with something in
    // it or nothing.
    if (it->second.empty())
        m_waiting.erase(it);
}

void CEventServiceBroker::replaySynch(const COutstandingRequest& outstanding, const LMessagePtr<CWyvMessage>& response)
{
    const uint32_t snapshot = response->getSeqNumber();
    const std::span<CSubscriptionEntry> entries = exactEntries(subscriptionKeyOf(*outstanding.request));
    for (CSubscriptionEntry& entry : entries) {
        if (entry.getTransactionId() != response->getTransactionId())
            continue;
        // The held events go out before the entry turns live. The other way round, a new event
        // could overtake older ones still in the queue.
        replayNewer(outstanding.eventQueue.raw(), entry, snapshot);
        entry.clearSynch();
        // An answer that came over a link lost since renews nothing: the
        // entry stays lost, for its next subscriber to renew.
        if (!entry.isStale() || entry.upstreamLink())
            entry.renewed();
        return;
    }
    // A link that subscribed here again while this snapshot was on its way:
    // the subscriber beyond it this one was for follows the address from now
    // on, so the link goes live with what both subscriptions held, as when
    // it subscribes again while live; the newer one judges by its own snapshot.
    for (CSubscriptionEntry& entry : entries) {
        // Reached only if no entry has the answer's transaction id. It applies to links alone: for
        // any other requestor that subscribed again, the older answer replays nothing.
        if (!entry.isSynch() || identityOf(entry.getRequestor()) != identityOf(outstanding.requestor) ||
            !isLink(entry.getRequestor()))
            continue;
        replayNewer(outstanding.eventQueue.raw(), entry, snapshot);
        if (const auto newer = m_outstanding.find(entry.getTransactionId()); newer != m_outstanding.end())
            replayNewer(newer->second.eventQueue.raw(), entry, snapshot);
        entry.clearSynch();
        // Marks that a working subscription stands behind the newer request. If that one fails,
        // keptLiveAfterFailure sees the mark and keeps the entry.
        entry.setReplacedLive(true);
        return;
    }
}

// Hands over the held events that came after the snapshot and empties the queue either way. With a
// snapshot of 100 and events 99, 100 and 101 held, only 101 is delivered. A null queue means that
// no event came meanwhile.
void CEventServiceBroker::replayNewer(CEventQueue* queue, const CSubscriptionEntry& entry, uint32_t snapshot)
{
    while (queue && !queue->empty()) {
        const LMessagePtr<CWyvMessage> event = queue->pop();
        if (event->getSeqNumber() <= snapshot)
            continue; // the snapshot holds it already
        // The guard is set per event, so one that makes the handler fail does not cost the
        // subscriber the rest.
        runGuarded("in broker synch", LOG_ERROR, [&] { deliverEvent(entry, event); });
    }
}

// Drops every outstanding request of the requestor without answering it, as the one who would get
// the answer is leaving. Requests of others that waited on them are released.
void CEventServiceBroker::cancelRequests(const LSmartPointer<IServiceRequestor>& requestor)
{
    esbLine(LOG_INFO) << "cancel requests" << CTraceStream::endLine;
    for (auto it = m_outstanding.begin(); it != m_outstanding.end();) {
        auto current = it++;
        if (identityOf(current->second.requestor) != identityOf(requestor))
            continue;
        cancelRequestTimer(current->second.timer);
        // Copied first: the key goes with the erased entry but is still needed to release the
        // waiting requests. The loop iterator has already moved on.
        const uint32_t transactionId = current->first;
        m_outstanding.erase(current);
        m_outstandingHeld.store(m_outstanding.size());
        releaseWaiting(transactionId);
    }
    // A link's requests are cancelled when it has gone: so has what went
    // out on it.
    if (isLink(requestor))
        loseUpstream(identityOf(requestor));
}

// ---- the dispatch entries ------------------------------------------------------------------

void CEventServiceBroker::onQueryRequest(const LMessagePtr<CQueryRequest>& query, LSmartPointer<IFilter> filter,
                                         LSmartPointer<IServiceRequestor> requestor, MessageHandler responseHandler,
                                         MessageHandler eventHandler, bool synch, EBrokerMode mode)
{
    // A query is asked for its answer, so without a requestor or a response handler it is logged
    // and dropped before anything is recorded.
    if (requestor && responseHandler) {
        request(query, std::move(filter), std::move(requestor), responseHandler, eventHandler, synch, mode);
        return;
    }
    esbLine(LOG_INFO) << "Query request ignored, no callback : addr = " << query->getAddress()
                      << ", type = " << query->getMessageType().getName() << CTraceStream::endLine;
}

void CEventServiceBroker::onActionRequest(const LMessagePtr<CActionRequest>& action,
                                          LSmartPointer<IServiceRequestor> requestor, MessageHandler responseHandler,
                                          EBrokerMode mode)
{
    // An action is wanted for its effect and goes ahead even without a requestor or handler;
    // response then just has nobody to call. Filters and event handlers belong to queries and stay
    // empty.
    request(action, LSmartPointer<IFilter>(), std::move(requestor), responseHandler, nullptr, false, mode);
}

void CEventServiceBroker::onQueryResponse(const LMessagePtr<CQueryResponse>& response)
{
    uint8_t part = 0;
    // Only a successful answer with a part field other than 2 announces more. Parts 0 and 1 keep
    // the request open and 2 closes it, as do a missing field and any failure.
    const bool more = response->getResultCode() == SUCCESS &&
                      field::tryGet(*response, CQueryResponse::FIELD_PARTIAL_RESPONSE, part) && part != 2;
    // The parameter hides the method of the same name, hence the this.
    this->response(response, more);
}

void CEventServiceBroker::onActionResponse(const LMessagePtr<CActionResponse>& response)
{
    // An action has a single answer, so its entry leaves the table with this one whatever the
    // result.
    this->response(response, false);
}

} // namespace wyv
