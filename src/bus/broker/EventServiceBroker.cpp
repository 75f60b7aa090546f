// The subscription side of the engine: subscribing (exact and wildcard),
// unsubscribing, cache entries and the answers the engine makes itself.
#include "bus/broker/EventServiceBroker.h"

#include "bus/broker/BrokerCache.h"
#include "bus/broker/BrokerClock.h"
#include "bus/broker/BrokerCodes.h"
#include "bus/broker/BrokerLinks.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CQrySuccessResponse.h"
#include "da/message/CUnSubscription.h"
#include "sys/error/Assert.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <vector>

namespace wyv {

namespace {

constexpr const char* ESB_SOURCE = "sys/EventServiceBroker/EventServiceBroker";
using namespace bus;

CTraceStream& esbLine(int32_t level) { return bus::line(level); }

// Keys store the address of the definition returned here (subscriptionKeyOf, subscribe), so it has
// to outlive the keys built from it.
const CMessageTypeDef& eventTypeOf(const CWyvMessage& request)
{
    return CMessageTypeRegistry::instance()->getRelatedType(request.getTypeId());
}

// The filter shown is the one of the subscription coming in: both callers pass theirs, not that of
// the entry about to be erased.
void logReplaced(const char* what, const CAddress& at, const CMessageTypeDef& type,
                 const LSmartPointer<IFilter>& filter)
{
    CTraceStream& line = esbLine(LOG_INFO) << what << at.text() << ", " << typeLabel(type);
    if (filter)
        line << ", " << filter->describe();
    line << CTraceStream::endLine;
}

} // namespace

// ---- answers ---------------------------------------------------------------------

void CEventServiceBroker::answerQuery(const LMessagePtr<CWyvMessage>& request, uint8_t resultCode)
{
    m_broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(request, resultCode, 0)));
}

void CEventServiceBroker::answerSuccess(const LMessagePtr<CWyvMessage>& request)
{
    m_broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQrySuccessResponse::createResponseTo(request, 0)));
}

// Can be null: callers test it before they ask for a link, and go on as if no link had been found.
IBrokerLinkManager* CEventServiceBroker::linkManager() const { return m_broker.linkManager(); }

// Lets the engine end a subscription for which no requestor sent a message: unsubscribeAll and
// cleanCache feed the result to removeSubscription as if it had come from outside.
LMessagePtr<CWyvMessage> CEventServiceBroker::unsubscriptionFor(const CAddressTypeKey& key)
{
    LMessagePtr<CUnSubscription> unsubscription(CUnSubscription::createFromAddressText(key.address->c_str()));
    unsubscription->setSubsType(*key.type);
    return unsubscription;
}

CAddressTypeKey CEventServiceBroker::subscriptionKeyOf(const CWyvMessage& request)
{
    return CAddressTypeKey{LSmartPointer<CAddress>(new CAddress(request.getAddress())), &eventTypeOf(request)};
}

// A requestor that is no link, or an empty one, makes the cast yield null and so gives false.
bool CEventServiceBroker::isLink(const LSmartPointer<IServiceRequestor>& requestor)
{
    return dynamic_cast<IBrokerLink*>(requestor.raw()) != nullptr;
}

bool CEventServiceBroker::hasLeft(const LSmartPointer<IServiceRequestor>& requestor)
{
    const auto* link = dynamic_cast<const IBrokerLink*>(requestor.raw());
    return link && link->hasLeft();
}

// Cancels a timer and frees the message pointer that armExpiry allocated for it. The id -1 stands
// for "no timer". If the cancel succeeds, the handler will not run any more and the argument has
// to be freed here; if it fails, the argument is left alone. The site number goes into the error
// line, to tell the callers apart.
void CEventServiceBroker::cancelHeldTimer(long id, int site, bool logMissing)
{
    if (id == -1)
        return;
    const void* argument = nullptr;
    if (cancelTimer(id, &argument)) {
        if (argument)
            deleteHeldMessagePtr(argument);
        else
            traceStream().setLevel(LOG_ERROR) << "Timer did not have RequestMessage" << site << CTraceStream::endLine;
    } else if (logMissing) {
        esbLine(LOG_DEBUG) << "Could not find timer, may have expired" << CTraceStream::endLine;
    }
}

// Gives up the request an entry has outstanding and returns its transaction id, or 0 if there is
// none or the id is recorded for another requestor. Callers run it while the entry still exists,
// erase the entry, and then pass the result to releaseWaiting.
uint32_t CEventServiceBroker::dropOwnRequest(const CSubscriptionEntry& entry)
{
    const uint32_t transactionId = entry.getTransactionId();
    auto it = m_outstanding.find(transactionId);
    if (it == m_outstanding.end() || identityOf(it->second.requestor) != identityOf(entry.getRequestor()))
        return 0;
    // The timer's id lives in the record, so it is cancelled before the record is erased.
    cancelRequestTimer(it->second.timer);
    m_outstanding.erase(it);
    // Keeps the separately stored count in step with the map; an erase without this line would
    // leave it too high.
    m_outstandingHeld.store(m_outstanding.size());
    return transactionId;
}

// ---- subscribing ---------------------------------------------------------------------

void CEventServiceBroker::addSubscription(const LMessagePtr<CSubscription>& request, LSmartPointer<IFilter> filter,
                                          LSmartPointer<IServiceRequestor> requestor, MessageHandler eventHandler,
                                          MessageHandler responseHandler, bool synch, EBrokerMode mode)
{
    // The clean-up of a link that went overtakes what it sent before: a
    // subscription of it that comes after would be held for nobody.
    if (mode != EBrokerMode::PassedOn && hasLeft(requestor)) {
        if (CTraceStream::isEnabled(AREA, LOG_DEBUG))
            esbLine(LOG_DEBUG) << "Subscription of a link that has gone, dropped: " << request->getAddress()
                               << CTraceStream::endLine;
        return;
    }
    const CAddress address(request->getAddress());
    if (address.hasValidWildcards())
        subscribeWildcard(request, filter, requestor, eventHandler, responseHandler, mode);
    else
        subscribe(request, std::move(filter), std::move(requestor), eventHandler, responseHandler, synch, mode);
}

// Finds the publisher first, then lets a passed-on request without one go to a cache, stores the
// entry, starts the publisher and last hands the request to onQueryRequest. The entry goes in
// before the publisher is started, so that what it publishes at once finds its subscriber.
void CEventServiceBroker::subscribe(const LMessagePtr<CSubscription>& request, LSmartPointer<IFilter> filter,
                                    LSmartPointer<IServiceRequestor> requestor, MessageHandler eventHandler,
                                    MessageHandler responseHandler, bool synch, EBrokerMode mode)
{
    const CAddressTypeKey key{LSmartPointer<CAddress>(new CAddress(request->getAddress())), &eventTypeOf(*request)};
    CSubscribeCall call{std::move(filter), std::move(requestor), eventHandler, responseHandler, synch, mode};
    // Holds pointers into the publisher maps, not copies: they must stay valid until
    // startPublishing below.
    CPublisherMatch publisher = publisherOf(key);
    if (mode == EBrokerMode::PassedOn && !publisher.exact && !publisher.wildcard &&
        passedWithoutPublisher(request, key, call))
        return;
    // From here on call.mode counts, not mode: a new cache has turned PassedOn into Ordinary. The
    // ticket is shared between the entry and what goes to the other thread, so that unsubscribe
    // can withdraw a subscription still queued there.
    if (call.mode == EBrokerMode::SecondTask)
        call.handOver = std::make_shared<CHandOver>();
    // A passed-on subscriber has its entry in the thread it came from, and here at most a place
    // among a cache's holders. A request turned over to a new cache is Ordinary by now, so the
    // cache gets an entry. May clear publisher on a self subscription.
    if (call.mode != EBrokerMode::PassedOn)
        addExactSubscription(request, key, call, publisher);
    if (publisher.exact) {
        // Exact publishers are counted: the first subscriber starts them, and a second one, which
        // brings the count to 2, does not start them again.
        if (publisher.exact->addSubscriber() == 1 && publisher.exact->getPublisher())
            publisher.exact->getPublisher()->startPublishing(key.address, *key.type);
    } else if (publisher.wildcard && publisher.wildcard->getPublisher()) {
        // No count is kept here for a wildcard publisher, so it is told of each subscription, with
        // the exact address wanted.
        publisher.wildcard->getPublisher()->startPublishing(key.address, *key.type);
    }
    // What goes on to the other thread from here goes with the entry's ticket.
    struct CPending {
        HandOverPtr& slot;
        // Runs on every way out, an exception included: a ticket left in the slot would be
        // attached to a later request that has nothing to do with it.
        ~CPending() { slot.reset(); }
    } pending{m_pendingHandOver = call.handOver};
    // The response handler comes before the event handler here, the reverse of the order in
    // subscribe's own parameters.
    onQueryRequest(request, call.filter, call.requestor, call.responseHandler, call.eventHandler, call.synch,
                   call.mode);
}

// An exact publisher wins over a wildcard one. Among the wildcard publishers of the type, the
// first whose address matches is taken, and the others are not looked at. Both pointers stay null
// if nothing matches.
CEventServiceBroker::CPublisherMatch CEventServiceBroker::publisherOf(const CAddressTypeKey& key)
{
    CPublisherMatch match;
    if (auto it = m_exactPublishers.find(key); it != m_exactPublishers.end()) {
        match.exact = &it->second;
        return match;
    }
    auto [first, last] = m_wildcardPublishers.equal_range(key.type->getId());
    for (auto it = first; it != last; ++it) {
        if (it->second.getAddress() && it->second.getAddress()->matches(*key.address)) {
            match.wildcard = &it->second;
            break;
        }
    }
    return match;
}

// True means the request is done with here: answered, or waiting for a cache's snapshot. False
// means subscribe goes on, either with the call rewritten for a new cache or with the request
// unchanged.
bool CEventServiceBroker::passedWithoutPublisher(const LMessagePtr<CSubscription>& request, const CAddressTypeKey& key,
                                                 CSubscribeCall& call)
{
    const LSmartPointer<CAddress>& address = key.address;
    IBrokerCache* cache = cacheManager();
    if (cache && cache->canCache(address, request->getMessageType())) {
        if (m_exactSubscriptions.count(key) != 0)
            return joinedCache(request, key, call);
        // The result is turned round: a cache that was set up still has to be subscribed, so
        // subscribe must go on, while a failed one has ended the request.
        return !subscribedThroughNewCache(request, key, *cache, call);
    }
    // Without a cache only an address of the server kind can still be served, by asking upstream;
    // the rest is refused here, with a code that tells a missing cache entry from a missing cache
    // manager.
    if (!isServerKind(address)) {
        if (cache) {
            esbLine(LOG_WARN) << "Caching not available for request: " << address->text() << CTraceStream::endLine;
            answerQuery(request, NOCACHE);
        } else {
            esbLine(LOG_WARN) << "No publisher found for: " << address->text() << CTraceStream::endLine;
            answerQuery(request, NOPUBLISHER);
        }
        return true;
    }
    // Counted per key because no entry is stored for such a subscription; unsubscribe turns to
    // dropPassedOn for the same key when it finds no publisher.
    ++m_passedOn[key].count;
    return false;
}

// Adds the requestor to a cache entry that exists for the key. An entry whose expiry timer is
// armed is looked for first, since it must be rescued before the timer runs; otherwise the first
// cache entry is taken. False leaves the request to subscribe, which passes it to onQueryRequest.
bool CEventServiceBroker::joinedCache(const LMessagePtr<CSubscription>& request, const CAddressTypeKey& key,
                                      CSubscribeCall& call)
{
    const std::span<CSubscriptionEntry> entries = exactEntries(key);
    for (CSubscriptionEntry& entry : entries) {
        if (!entry.hasExpiryTimer())
            continue;
        // Taken over before it expired.
        wyvAssert(entry.isCache(), "Only cacheable can have expiry timer", ESB_SOURCE, __LINE__);
        // The id is read before the entry is reset, as both calls below need it. All three places
        // have to agree: the entry, the list of unheld ones and the timer itself. A timer left
        // armed would later ask for the removal of a cache that is in use.
        const long timer = entry.getExpiryTimer();
        entry.setExpiryTimer(-1);
        forgetUnheld(key, timer);
        cancelHeldTimer(timer, 1, true);
        // The count rises only if addHolder accepts the requestor. Unsubscribing removes a holder
        // once and lowers the count once, so a repeated subscription that raised it again would
        // keep the cache from ever reaching 0.
        if (entry.addHolder(call.requestor))
            entry.addReference();
        // Its link went meanwhile: it waits for its new snapshot.
        if (renewIfLost(key, entry, request)) {
            // Waiting requests are filed under the id of the cache entry's own request, not under
            // their own, because that is the answer they depend on.
            m_waiting[entry.getTransactionId()].push_back({request, call.filter, call.requestor, call.responseHandler});
            return true;
        }
        onQueryRequest(request, call.filter, call.requestor, call.responseHandler, call.eventHandler, call.synch,
                       call.mode);
        return true;
    }
    for (CSubscriptionEntry& entry : entries) {
        if (!entry.isCache())
            continue;
        if (entry.addHolder(call.requestor))
            entry.addReference();
        renewIfLost(key, entry, request);
        // Its snapshot has not come yet: asking the server again would make
        // a second upstream subscription.
        if (m_outstanding.count(entry.getTransactionId())) {
            // For example, request 7 created the cache and is still outstanding when request 9
            // joins: 9 is queued under 7 and sends nothing to the server itself.
            m_waiting[entry.getTransactionId()].push_back({request, call.filter, call.requestor, call.responseHandler});
            return true;
        }
        break;
    }
    return false;
}

// Puts a new cache object in the requestor's place: on true the call has the cacheable as its
// requestor, with its handlers, and subscribe carries on with it as an ordinary subscription. On
// false nothing is to be subscribed, and the caller stops.
bool CEventServiceBroker::subscribedThroughNewCache(const LMessagePtr<CSubscription>& request,
                                                    const CAddressTypeKey& key, IBrokerCache& cache,
                                                    CSubscribeCall& call)
{
    const LSmartPointer<CAddress>& address = key.address;
    const CMessageTypeDef& eventType = *key.type;
    LSmartPointer<ICacheable> cacheable = cache.createCacheable(address, request->getMessageType());
    if (!cacheable) {
        esbLine(LOG_WARN) << "Could not cache request: " << address->text() << CTraceStream::endLine;
        answerQuery(request, NOCACHE);
        return false;
    }
    esbLine(LOG_INFO) << "Created cache: " << address->text() << " ," << eventType.getName() << CTraceStream::endLine;
    // True means the object has dealt with the message itself, and no subscription follows.
    if (cacheable->consumeMessage(request)) {
        // Nobody else took the object up: it cannot serve the request.
        if (cacheable->refCount() == 1)
            answerQuery(request, NOCACHE);
        return false;
    }
    // Saved before the requestor is overwritten: addExactSubscription enters it as the cache's
    // first holder, and without it the later unsubscription would find nobody to remove.
    call.holder = call.requestor;
    call.requestor = static_cast<ISubscriber*>(cacheable.raw());
    call.eventHandler = cacheable->getMessageHandler(address, eventType);
    call.responseHandler = cacheable->getResponseHandler(address, eventType);
    cacheable->setName(address->text());
    // The call is half rewritten at this point. That does no harm, because false makes subscribe
    // return without using it.
    if (!call.eventHandler || !call.responseHandler) {
        esbLine(LOG_WARN) << "No callback provided for type: " << typeLabel(eventType)
                          << " for cache obj: " << address->text() << CTraceStream::endLine;
        answerQuery(request, NOCACHE);
        return false;
    }
    // Ordinary instead of PassedOn makes subscribe store an entry for the cache in this thread,
    // and no hand-over ticket is made for it.
    call.mode = EBrokerMode::Ordinary;
    // The cache is shared: later subscribers join it through joinedCache with filters of their
    // own, so the first one's filter must not narrow what it receives.
    call.filter = LSmartPointer<IFilter>();
    call.synch = true;
    call.cacheSubscription = true;
    return true;
}

// Stores the subscription, replacing an earlier one of the same requestor for the same key. If the
// requestor is itself the publisher found, the match is cleared through the reference, so that
// subscribe neither counts nor starts it.
void CEventServiceBroker::addExactSubscription(const LMessagePtr<CSubscription>& request, const CAddressTypeKey& key,
                                               const CSubscribeCall& call, CPublisherMatch& publisher)
{
    const CAddress& address = *key.address;
    const CMessageTypeDef& eventType = *key.type;
    const LSmartPointer<IPublisher>& found = publisher.exact      ? publisher.exact->getPublisher()
                                             : publisher.wildcard ? publisher.wildcard->getPublisher()
                                                                  : LSmartPointer<IPublisher>();
    // Asking for a match first matters: without one, found is empty, and an empty requestor could
    // be taken for its equal.
    if ((publisher.exact || publisher.wildcard) && identityOf(found) == identityOf(call.requestor)) {
        esbLine(LOG_WARN) << "Self subscription for: " << address.text() << ", " << typeLabel(eventType)
                          << CTraceStream::endLine;
        publisher = CPublisherMatch{};
    }
    // A subscription waits if the caller asked for it or if the engine's default says so; a live
    // link that subscribes again overrides both below.
    bool waits = call.synch || m_subscribeDefault.load();
    bool replacedLive = false;
    if (ExactSlot* slot = m_exactSubscriptions.find(key)) {
        for (size_t i = 0; i < slot->run().size(); ++i) {
            const CSubscriptionEntry& earlier = slot->run()[i];
            // Requestors are compared by object identity. Since each insertion first removes the
            // earlier entry, one match is enough.
            if (identityOf(earlier.getRequestor()) != identityOf(call.requestor))
                continue;
            // A link live here carries subscribers beyond it that the new
            // snapshot does not reach: its events go on, and each of them
            // judges what its own snapshot held.
            if (!earlier.isSynch() && isLink(call.requestor)) {
                // For example, a link with a live entry subscribes again with synch set: waits
                // goes from true back to false, the old entry is erased, and the new one starts
                // live with replacedLive set.
                waits = false;
                replacedLive = true;
            }
            logReplaced("Subscription exists, removing: ", address, eventType, call.filter);
            // earlier refers into the run and is dead after this, and the indexes have shifted, so
            // the loop is left at once.
            m_exactSubscriptions.erase(*slot, i);
            break;
        }
    }
    CSubscriptionEntry entry(call.requestor, call.eventHandler, call.filter, call.cacheSubscription,
                             request->getTransactionId(), waits);
    entry.setReplacedLive(replacedLive);
    entry.setResponseHandler(call.responseHandler);
    // This first reference belongs to the subscriber itself or, for a cache, to call.holder. That
    // is why the addHolder for it below adds none.
    entry.addReference();
    if (call.cacheSubscription) {
        entry.addHolder(call.holder);
        // A cleaned one's subscribers: this one counts them now, as its
        // request renews their subscription at the server.
        for (auto it = m_orphans.begin(); it != m_orphans.end(); ++it) {
            // The orphans were recorded by cleanCache. With call.holder counted as 1, an orphan
            // record of three holders, one of them that same requestor and turned down by
            // addHolder, brings the count to 3.
            if (!CAddressTypeKeyEqual{}(it->key, key))
                continue;
            for (const auto& holder : it->holders)
                if (entry.addHolder(holder))
                    entry.addReference();
            // The holders now belong to the entry. A record left behind would have them counted in
            // two places, and the erase ends the use of the iterator.
            m_orphans.erase(it);
            break;
        }
    }
    entry.setHandOver(call.handOver);
    noteInterest(eventType.getId());
    // The entry is moved from here, so it has to be complete before; its flags, holders and ticket
    // are set above.
    m_exactSubscriptions.insert(key, std::move(entry));
}

// Starts the publishers that match the pattern, stores the pattern unless the request was passed
// on, and then settles who answers: the other thread, the server, or the engine itself. A pattern
// can match many publishers, so unlike in subscribe the search does not stop at the first.
void CEventServiceBroker::subscribeWildcard(const LMessagePtr<CSubscription>& request,
                                            const LSmartPointer<IFilter>& filter,
                                            const LSmartPointer<IServiceRequestor>& requestor,
                                            MessageHandler eventHandler, MessageHandler responseHandler,
                                            EBrokerMode mode)
{
    const LSmartPointer<CAddress> pattern(new CAddress(request->getAddress()));
    const CMessageTypeDef& eventType = eventTypeOf(*request);
    const CRefCounter* self = identityOf(requestor);
    const CRefCounter* lastMatched = nullptr;
    bool matchedAny = false;
    bool found = false;

    for (auto& [key, entry] : m_exactPublishers) {
        if (!key.address || key.type->getId() != eventType.getId() || !pattern->matches(*key.address))
            continue;
        lastMatched = identityOf(entry.getPublisher());
        matchedAny = true;
        if (entry.getPublisher() && lastMatched != self) {
            // The pattern is handed over, not the publisher's own address, and only when this is
            // its first subscriber.
            if (entry.addSubscriber() == 1)
                entry.getPublisher()->startPublishing(pattern, eventType);
            found = true;
        }
    }
    auto [first, last] = m_wildcardPublishers.equal_range(eventType.getId());
    for (auto it = first; it != last; ++it) {
        const CPublisherEntry& entry = it->second;
        // Here both sides are patterns: it is the publisher's that must match the subscriber's.
        if (!entry.getAddress() || !entry.getAddress()->matches(*pattern))
            continue;
        lastMatched = identityOf(entry.getPublisher());
        matchedAny = true;
        if (entry.getPublisher() && lastMatched != self) {
            entry.getPublisher()->startPublishing(pattern, eventType);
            found = true;
        }
    }

    if (mode != EBrokerMode::PassedOn) {
        if (matchedAny && lastMatched == self) {
            esbLine(LOG_WARN) << "Self wildcard subscription for: " << pattern->text() << ", " << typeLabel(eventType)
                              << CTraceStream::endLine;
            found = false;
        }
        CWildcardSubscriptionEntry entry(pattern, requestor, eventHandler, filter);
        auto [from, to] = m_wildcardSubscriptions.equal_range(eventType.getId());
        for (auto it = from; it != to; ++it) {
            // An earlier pattern of the same requestor that covers the new one is replaced, and
            // the loop ends there because the erase has invalidated the iterator.
            if (identityOf(it->second.getRequestor()) == self && it->second.covers(*pattern)) {
                logReplaced("Wildcard subscription exists, removing: ", *pattern, eventType, filter);
                m_wildcardSubscriptions.erase(it);
                break;
            }
        }
        entry.addReference();
        noteInterest(eventType.getId());
        m_wildcardSubscriptions.emplace(eventType.getId(), std::move(entry));
        // The immediate answer below needs a request to reach the requestor.
        if (!m_outstanding.count(request->getTransactionId()))
            recordOutstanding(request, filter, requestor, responseHandler);
    }

    // With no publisher here, a server pattern has to go upstream. The second thread does not send
    // it itself: it passes the request on, and the same method, run again as PassedOn, stores no
    // entry but forwards the message and records the holder.
    if (!found && isServerKind(pattern)) {
        if (mode == EBrokerMode::SecondTask) {
            m_broker.subscribe(request, filter, requestor, eventHandler, responseHandler, 1, EBrokerMode::PassedOn);
        } else {
            IBrokerLinkManager* links = linkManager();
            LSmartPointer<IBrokerLink> link =
                links ? links->manageProxies(pattern, false, false, 0, LMessagePtr<CWyvMessage>())
                      : LSmartPointer<IBrokerLink>();
            if (link) {
                link->forwardUnchanged(request);
                // Recorded only after the message has gone out on a link. A requestor that was
                // answered NOTFOUND is no holder, so its unsubscription is not sent to the server.
                holdUpstreamWildcard(*pattern, eventType, requestor);
            } else {
                answerQuery(request, NOTFOUND);
            }
        }
    } else {
        // Also reached when nothing matched but the pattern is not of the server kind: the
        // subscription stands, with no publisher yet.
        answerSuccess(request);
    }
}

// Each requestor is listed once per pattern and type, however often it subscribes, so that a
// single unsubscription releases it.
void CEventServiceBroker::holdUpstreamWildcard(const CAddress& pattern, const CMessageTypeDef& type,
                                               const LSmartPointer<IServiceRequestor>& requestor)
{
    auto& holders = m_wildcardsUpstream[CQueuedSubscriptions::keyOf(pattern.text(), type.getId())];
    if (std::none_of(holders.begin(), holders.end(),
                     [&](const auto& h) { return identityOf(h) == identityOf(requestor); }))
        holders.push_back(requestor);
}

// True means the requestor was among the holders, whether or not anything was sent. With holders A
// and B, the release of A only shortens the list; that of B empties it and forwards the
// unsubscription. An empty unsubscription clears the record without telling the server.
bool CEventServiceBroker::releaseUpstreamWildcard(const LSmartPointer<CAddress>& pattern, const CMessageTypeDef& type,
                                                  const LSmartPointer<IServiceRequestor>& requestor,
                                                  const LMessagePtr<CWyvMessage>& unsubscription)
{
    const auto it = m_wildcardsUpstream.find(CQueuedSubscriptions::keyOf(pattern->text(), type.getId()));
    if (it == m_wildcardsUpstream.end() ||
        !std::erase_if(it->second, [&](const auto& h) { return identityOf(h) == identityOf(requestor); }))
        return false;
    if (!it->second.empty())
        return true;
    // Erased before a link is looked for, so that the record goes even if there is none; the
    // iterator may not be used afterwards.
    m_wildcardsUpstream.erase(it);
    IBrokerLinkManager* links = linkManager();
    const LSmartPointer<IBrokerLink> link =
        links && unsubscription ? links->manageProxies(pattern, false, false, 0, LMessagePtr<CWyvMessage>())
                                : LSmartPointer<IBrokerLink>();
    if (!link)
        return true;
    esbLine(LOG_INFO) << "Wildcard subscription ended at the server: " << pattern->text() << ", " << typeLabel(type)
                      << CTraceStream::endLine;
    link->forwardUnchanged(unsubscription);
    return true;
}

// ---- unsubscribing ---------------------------------------------------------------------

void CEventServiceBroker::removeSubscription(const LMessagePtr<CWyvMessage>& unsubscription,
                                             const LSmartPointer<IServiceRequestor>& requestor,
                                             const CUnsubscribeOptions& options)
{
    const auto& message = static_cast<const CUnSubscription&>(*unsubscription);
    const CAddress address(message.hasSubsAddress() ? message.getSubsAddress<CAddress>()->text()
                                                    : std::string(message.getAddress()));
    if (address.hasValidWildcards())
        unsubscribeWildcard(unsubscription, requestor, options);
    else
        unsubscribe(unsubscription, requestor, options);
}

// Works in three steps: release the publisher and what is still in transit, walk the key's
// entries, then act on what is left according to the mode. Ordinary may end the subscription at
// the server, SecondTask passes the removal to the other thread, and PassedOn starts the expiry of
// a cache that lost its last holder.
void CEventServiceBroker::unsubscribe(const LMessagePtr<CWyvMessage>& unsubscription,
                                      const LSmartPointer<IServiceRequestor>& requestor,
                                      const CUnsubscribeOptions& options)
{
    const auto& message = static_cast<const CUnSubscription&>(*unsubscription);
    const LSmartPointer<CAddress> address =
        message.hasSubsAddress() ? message.getSubsAddress<CAddress>() : new CAddress(message.getAddress());
    const CMessageTypeDef& type = message.getSubsType();
    const CAddressTypeKey key{address, &type};
    // The server ended it: it holds nothing of the key to end any more.
    if (options.endedUpstream)
        m_atServer.erase(key);

    // A failed subscription's release finds nothing of it but what a cache
    // entry counts: whether it counted a publisher is not known here.
    const bool publisherFound = !options.failed && releasePublisher(key, false, requestor);
    if (options.mode == EBrokerMode::PassedOn && !publisherFound && !options.failed)
        dropPassedOn(key);
    // A subscription of it on its way back here after the cache it waited
    // for went is dropped when it comes up.
    if (!options.dropCache && !options.immediate) {
        // Left out when a cache is being dropped: that call is about the entry, not about a
        // subscriber, and the orphans cleanCache has just recorded must survive it.
        withdrawInTransit(key, requestor);
        releaseOrphan(key, requestor);
    }
    // Looked up only now, because the steps above apply even to a key without entries: a passed-on
    // subscriber of the server may have none here.
    ExactSlot* slot = m_exactSubscriptions.find(key);
    if (!slot)
        return;

    IBrokerCache* cache = cacheManager();
    int32_t remaining = 0;
    bool touched = false;
    // Its subscription went with a link that was lost: the service holds
    // nothing to end, and the request named a session that ended then.
    bool lost = false;
    // The cache entry whose count went down, by its index in the key's
    // entries (kept as entries before it go).
    constexpr size_t NONE = SIZE_MAX;
    // Kept as an index because erasures can move the entries; a pointer or reference taken in the
    // loop would not survive them.
    size_t countedCache = NONE;
    HandOverPtr handedOver;
    const bool drops = options.dropCache || options.immediate;
    size_t i = 0;
    // An erasure, and what it releases, may move the key's slot: it is
    // found again after each.
    auto eraseAt = [&](size_t at) {
        // With the counted cache at 2 and an erasure at 0, the cache moves to 1 and countedCache
        // follows. The walk resumes at the erased position, where the next entry now stands.
        m_exactSubscriptions.erase(*slot, at);
        if (countedCache == at)
            countedCache = NONE;
        else if (countedCache != NONE && countedCache > at)
            --countedCache;
        i = at;
    };
    while (slot && i < slot->run().size()) {
        const size_t current = i++;
        CSubscriptionEntry& entry = slot->run()[current];
        if (entry.isCache() && !drops) {
            // Only a subscriber it counts lets go of it, once.
            if (!entry.removeHolder(identityOf(requestor)))
                continue;
            // A holder may still be waiting for the cache's snapshot; having let go, it must not
            // stay in that queue.
            forgetWaiting(entry.getTransactionId(), requestor);
            if (options.endedUpstream && !entry.isStale())
                entry.loseUpstream();
        } else if (!entry.isCache() && (options.mode == EBrokerMode::PassedOn ||
                                        identityOf(entry.getRequestor()) != identityOf(requestor))) {
            // The other thread's subscribers have no entry here but in a cache.
            continue;
        }
        // Taken before anything is released: the drop below judges by the count as it stands,
        // while the other branches overwrite it with the lowered one.
        remaining = entry.getReferences();
        lost = lost || entry.isStale() || options.endedUpstream;
        if (entry.isCache()) {
            wyvAssert(options.mode != EBrokerMode::SecondTask && cache != nullptr, "Incorrect cache object", ESB_SOURCE,
                      __LINE__);
            touched = true;
            if (options.dropCache || options.immediate) {
                // Nobody holds it, but a subscriber is on its way to it: it
                // stays, at the server too, for that one to take over.
                if (remaining == 0 && !options.immediate && isSubscriptionQueued(slot->key())) {
                    // Returns at once, so that nothing is sent to the server for a cache that
                    // stays.
                    keepForQueuedSubscription(slot->key(), entry, unsubscription);
                    return;
                }
                if (remaining == 0 || options.immediate) {
                    // Keeps the object alive until this block ends, so that erasing the entry does
                    // not destroy it in the middle of the change.
                    LSmartPointer<IServiceRequestor> cacheable = entry.getRequestor();
                    // Its timer ran, or is cancelled here.
                    const long timer = entry.getExpiryTimer();
                    if (options.immediate && timer != -1) {
                        // Only an immediate drop can meet a timer still armed. The local copy of
                        // the id is used after this for forgetUnheld, as the entry no longer has
                        // it.
                        entry.setExpiryTimer(-1);
                        cancelHeldTimer(timer, 2, true);
                    }
                    if (timer != -1)
                        forgetUnheld(slot->key(), timer);
                    // Has to read the entry, so it comes before the erasure. The waiting requests
                    // are released only after it, when they can no longer find this entry.
                    const uint32_t dropped = dropOwnRequest(entry);
                    if (cacheable)
                        cacheable->unregisterBroker();
                    entry.invalidateReferences();
                    // Sets a dropped entry apart from one whose count reached 0: both let Ordinary
                    // mode end the subscription at the server, but only 0 can lead to an expiry
                    // timer further down.
                    remaining = -1;
                    eraseAt(current);
                    releaseWaiting(dropped);
                    slot = m_exactSubscriptions.find(key);
                } else {
                    // The expiry came too late: a subscriber has taken the cache over since, so it
                    // still has references and stays as it is.
                    esbLine(LOG_INFO) << "Cache reinstated for " << address->text() << ", " << typeLabel(type)
                                      << CTraceStream::endLine;
                    return;
                }
            } else {
                // The entry itself stays, even at 0: whether it expires later or goes now is
                // decided after the walk.
                remaining = entry.releaseReference();
                countedCache = current;
            }
        } else {
            touched = true;
            remaining = entry.releaseReference();
            // Taken out before the erasure; the ticket shows below whether the other thread has
            // begun with the subscription.
            handedOver = entry.handOver();
            eraseAt(current);
            slot = m_exactSubscriptions.find(key);
        }
    }
    if (!touched || options.localOnly)
        return;
    // A subscription of the key went out on a link still there since its
    // entry was lost (another subscriber's request): the server holds that one.
    if (lost && !options.endedUpstream && m_atServer.count(key) != 0)
        lost = false;

    if (options.mode == EBrokerMode::Ordinary) {
        // The server is told only if nothing here needs the subscription: no publisher released,
        // nothing lost with its link, no other subscription of the key, and no reference left.
        if (!publisherFound && !lost && subscriptionCount(address, type) == 0 && remaining <= 0) {
            IBrokerLinkManager* links = linkManager();
            LSmartPointer<IBrokerLink> link =
                links ? links->manageProxies(address, false, false, 0, LMessagePtr<CWyvMessage>())
                      : LSmartPointer<IBrokerLink>();
            if (link) {
                link->forwardUnchanged(unsubscription);
                noteEndedUpstream(key, identityOf(link));
            }
        }
        return;
    }
    if (options.mode == EBrokerMode::SecondTask) {
        // Still queued there: it is dropped when it comes up, and nothing of
        // it is counted to release.
        if (handedOver && handedOver->withdraw())
            return;
        // Named, so that only what the other thread counts of it goes.
        if (options.endedUpstream)
            m_broker.unsubscribeEnded(unsubscription, requestor, EBrokerMode::PassedOn);
        else
            m_broker.removeSubscriber(unsubscription, requestor.raw(), 0, EBrokerMode::PassedOn);
        return;
    }
    // The slot is looked up again because the walk may have moved it; the index has been kept
    // current by eraseAt. Only PassedOn gets this far.
    ExactSlot* cached = countedCache == NONE ? nullptr : m_exactSubscriptions.find(key);
    if (remaining != 0 || !cached || countedCache >= cached->run().size())
        return;
    CSubscriptionEntry& cacheEntry = cached->run()[countedCache];
    if (!publisherFound) {
        // The cache's own entry accounts for the expected 1; a higher number means subscribers
        // besides it.
        if (subscriptionCount(address, type) != 1)
            esbLine(LOG_WARN) << "Unsubscribing (cache object) with local subscriptions remaining: "
                              << message.getAddress() << CTraceStream::endLine;
        // 0 stands for no keeping at all: the cache is then removed at once instead of being given
        // a timer.
        const uint32_t seconds = cache->getExpiryTime(address, type);
        if (seconds != 0) {
            // Without a timer it would never expire: it goes now.
            if (!armExpiry(cached->key(), cacheEntry, unsubscription, seconds)) {
                // Ordinary mode is what lets the removal reach the server; in the present mode it
                // would end here.
                m_broker.unsubscribe(unsubscription, requestor, 1, EBrokerMode::Ordinary);
                return;
            }
            // Comes last on purpose: trimming may let cache entries go, this one among them, so
            // cacheEntry must not be used after it.
            trimUnheld();
        } else {
            esbLine(LOG_INFO) << "Immediate Cache expiry for " << message.getAddress() << CTraceStream::endLine;
            m_broker.unsubscribe(unsubscription, requestor, 1, EBrokerMode::Ordinary);
        }
    } else {
        esbLine(LOG_WARN) << "Deleting cache object " << cached->key().address->text()
                          << " immediately, local publisher found : " << typeLabel(type) << CTraceStream::endLine;
        LSmartPointer<IServiceRequestor> cacheable = cacheEntry.getRequestor();
        // Same order as in the walk above: request, entry, waiting ones. The cacheable is held by
        // the local pointer until it has been told.
        const uint32_t dropped = dropOwnRequest(cacheEntry);
        m_exactSubscriptions.erase(*cached, countedCache);
        releaseWaiting(dropped);
        if (cacheable)
            cacheable->unregisterBroker();
    }
}

// Starts the countdown of a cache nobody holds. The message pointer allocated here belongs to the
// timer once it is scheduled: whoever cancels the timer gets it back and frees it. On failure it
// is freed here, and false tells the caller that the entry has no expiry.
bool CEventServiceBroker::armExpiry(const CAddressTypeKey& key, CSubscriptionEntry& entry,
                                    const LMessagePtr<CWyvMessage>& unsubscription, uint32_t seconds)
{
    LMessagePtr<CWyvMessage>* held = newHeldMessagePtr(unsubscription);
    // The due time is absolute: 30 seconds means the broker's present time plus 30.
    const long timer = scheduleTimer(cacheManager()->getExpiryTimerHandler(), held,
                                     brokerTimeNow() + ACE_Time_Value(static_cast<time_t>(seconds)));
    if (timer == -1) {
        deleteHeldMessagePtr(held);
        traceStream().setLevel(LOG_ERROR) << "Cache timeout scheduling failed" << CTraceStream::endLine;
        return false;
    }
    // The id is kept in the entry and in the unheld list alike; trimUnheld compares the two before
    // it touches an entry, so they have to be set and cleared together.
    entry.setExpiryTimer(timer);
    noteUnheld(key, timer);
    return true;
}

bool CEventServiceBroker::isSubscriptionQueued(const CAddressTypeKey& key) const
{
    return m_broker.subscriptionQueued(key.address->text(), key.type->getId());
}

// Replaces the expiry of a cache that was about to go, instead of dropping it. The old timer is
// cleared from the entry and the list first, so that the entry never counts as unheld twice.
void CEventServiceBroker::keepForQueuedSubscription(const CAddressTypeKey& key, CSubscriptionEntry& entry,
                                                    const LMessagePtr<CWyvMessage>& unsubscription)
{
    // Its timer ran (this is its unsubscription), or was let go early.
    if (const long timer = entry.getExpiryTimer(); timer != -1) {
        entry.setExpiryTimer(-1);
        forgetUnheld(key, timer);
        // A missing timer is not logged: it is the normal case when the timer's own run has led
        // here.
        cancelHeldTimer(timer, 2, false);
    }
    esbLine(LOG_INFO) << "Cache kept for a subscription on its way to it: " << key.address->text() << ", "
                      << typeLabel(*key.type) << CTraceStream::endLine;
    // Its expiry starts again: the subscriber takes it over before, or, if
    // it let go on the way, the cache goes then.
    const uint32_t seconds = cacheManager()->getExpiryTime(key.address, *key.type);
    // At least one second, so that a type with an expiry of 0 also gets a timer and the waiting
    // subscriber a chance to arrive; 30 stays 30.
    armExpiry(key, entry, unsubscription, std::max<uint32_t>(seconds, 1));
}

// Removes the requestor's patterns that cover the given one, then what it holds upstream. The two
// are separate: a passed-on pattern has no entry here but may have a holder, so the upstream
// release runs even if nothing was erased.
void CEventServiceBroker::unsubscribeWildcard(const LMessagePtr<CWyvMessage>& unsubscription,
                                              const LSmartPointer<IServiceRequestor>& requestor,
                                              const CUnsubscribeOptions& options)
{
    const auto& message = static_cast<const CUnSubscription&>(*unsubscription);
    const LSmartPointer<CAddress> pattern =
        message.hasSubsAddress() ? message.getSubsAddress<CAddress>() : new CAddress(message.getAddress());
    const CMessageTypeDef& type = message.getSubsType();
    bool erased = false;
    auto [first, last] = m_wildcardSubscriptions.equal_range(type.getId());
    for (auto it = first; it != last;) {
        // Steps on before the erase, which invalidates only the erased element's iterator.
        auto current = it++;
        const CWildcardSubscriptionEntry& entry = current->second;
        if (identityOf(entry.getRequestor()) == identityOf(requestor) && entry.covers(*pattern)) {
            m_wildcardSubscriptions.erase(current);
            erased = true;
        }
    }
    if (erased)
        releasePublisher(CAddressTypeKey{pattern, &type}, true, requestor);
    // What went to the server went from the first thread, which holds its
    // subscribers; one whose subscription failed there holds nothing at the
    // server.
    const bool failed = options.failed || options.localOnly;
    // The release stands first in the condition because it must run in each case; the other two
    // tests only decide whether the removal still has to be passed on.
    if (releaseUpstreamWildcard(pattern, type, requestor, failed ? LMessagePtr<CWyvMessage>() : unsubscription) ||
        !erased || options.mode == EBrokerMode::PassedOn)
        return;
    if (failed)
        m_broker.releaseFailedSubscription(unsubscription, requestor);
    else if (options.mode == EBrokerMode::SecondTask)
        m_broker.removeSubscriber(unsubscription, requestor.raw(), 0, EBrokerMode::PassedOn);
}

// Ends what a requestor holds at the addresses that match, or everything if the address is the
// full wildcard. Each removal runs as SecondTask, so the other thread is told as well and can
// release what it counts for the requestor.
void CEventServiceBroker::unsubscribeAll(const LSmartPointer<CAddress>& address,
                                         const LSmartPointer<IServiceRequestor>& requestor)
{
    const bool all = address->text() == "*.*.*";
    esbLine(LOG_INFO) << "unsubsall: " << address->text() << CTraceStream::endLine;
    // Collected first: each removal may erase entries of its key.
    std::vector<std::pair<CAddressTypeKey, LSmartPointer<IServiceRequestor>>> found;
    // The pairs hold their own pointers to address and requestor, so they stay usable after the
    // entries are gone. A cache entry has its cacheable as requestor, so it is not collected for
    // the subscribers it serves.
    m_exactSubscriptions.forEach([&](const CAddressTypeKey& key, const CSubscriptionEntry& entry) {
        if (identityOf(entry.getRequestor()) == identityOf(requestor) && (all || address->matches(*key.address)))
            found.emplace_back(key, entry.getRequestor());
    });
    // A link that left holds its patterns no more either.
    for (const auto& [typeId, entry] : m_wildcardSubscriptions) {
        // The map knows only the type's id, while a key needs the definition; an id the registry
        // does not know is passed over.
        const CMessageTypeDef* type = CMessageTypeRegistry::instance()->findType(typeId);
        if (type && entry.getPattern() && identityOf(entry.getRequestor()) == identityOf(requestor) &&
            (all || address->matches(*entry.getPattern())))
            found.emplace_back(CAddressTypeKey{entry.getPattern(), type}, entry.getRequestor());
    }
    // One removal may already have erased several covering patterns; a later pair then finds
    // nothing more to erase.
    for (const auto& [key, owner] : found)
        removeSubscription(unsubscriptionFor(key), owner, {.mode = EBrokerMode::SecondTask});
}

// Drops the matching caches but not the interest of their subscribers. If the server still holds
// the subscription, the holders are set aside as orphans, to be counted by the next cache of the
// key or let go one by one; with no holders it is ended at the server.
void CEventServiceBroker::cleanCache(const LSmartPointer<CAddress>& pattern)
{
    esbLine(LOG_INFO) << "Cleaning cached objects" << CTraceStream::endLine;
    std::vector<std::pair<CAddressTypeKey, LSmartPointer<IServiceRequestor>>> found;
    // Subscriptions at the server that no subscriber here holds any more.
    std::vector<std::pair<CAddressTypeKey, const CRefCounter*>> unheld;
    m_exactSubscriptions.forEach([&](const CAddressTypeKey& key, CSubscriptionEntry& entry) {
        if (entry.isCache() && pattern->matches(*key.address)) {
            // Its subscribers still follow the address at the server; so
            // does the subscription, until the last of them lets go.
            const CRefCounter* link = entry.upstreamLink();
            // An entry without a link of its own may still have a subscription out for its key,
            // which is looked up here.
            if (const auto at = m_atServer.find(key); !link && at != m_atServer.end())
                link = at->second.link;
            if (link) {
                // Taken out of the entry before it is dropped; otherwise they would go with it,
                // and nobody would be left to end the subscription at the server.
                std::vector<LSmartPointer<IServiceRequestor>> holders = entry.takeHolders();
                if (holders.empty())
                    unheld.emplace_back(key, link);
                else
                    m_orphans.push_back({key, std::move(holders), link});
            }
            entry.invalidateReferences();
            found.emplace_back(key, entry.getRequestor());
        }
    });
    // PassedOn keeps unsubscribe from telling the server, which only Ordinary does. The immediate
    // flag drops the entry even if a subscriber is on its way to it, and dropCache leaves the
    // orphans recorded above alone.
    for (const auto& [key, owner] : found)
        removeSubscription(unsubscriptionFor(key), owner,
                           {.mode = EBrokerMode::PassedOn, .dropCache = true, .immediate = true});
    // As their expiry would have ended them.
    for (const auto& [key, link] : unheld)
        endAtServer(key, link, "as its cache was cleaned");
}

} // namespace wyv
