#pragma once
// CEventServiceBroker: the routing engine of one broker queue thread ("ESB"
// in the log). It keeps who subscribed to which address and event type, who
// publishes them, who serves which requests and which requests still wait for
// their answer, and applies the operations its thread takes from the queue.
//
// Threads: every operation runs on the owning broker thread, one at a time,
// so the tables have no lock. Handlers and filters run inside the operations
// on that thread; they must not call the engine, only queue further work
// through the message broker. The engine's own timer thread runs request
// timeouts, cache expiry and the statistics timer; those handlers only queue
// messages or read the statistics under the statistics lock. The settings
// (default timeout, subscribe default, server kinds, response cache, link
// manager) may be set from any thread.
//
// Modes (EBrokerMode): Ordinary; SecondTask, held by the second broker thread,
// whose engine passes what it cannot serve to the first thread; PassedOn,
// passed on that way, so not recorded again here.
//
// Answers the engine makes itself go through the message broker, so that they
// reach the outstanding request of whichever thread holds it: QryFailResponse
// (queries, subscriptions) or FailResponse (actions) with 2 TIMEOUT,
// 3 NOPUBLISHER, 5 NOCACHE, 6 NOSERVICE or 7 NOTFOUND; QrySuccessResponse for
// wildcard subscriptions.

#include "bus/broker/BrokerMode.h"
#include "bus/broker/BrokerRecords.h"
#include "bus/broker/RequestTimer.h"
#include "bus/broker/NumberedRoutes.h"
#include "platform/sync/Lockable.h"
#include "sys/component/Component.h"
#include "sys/message/Address.h"
#include "sys/message/Filter.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessagePtr.h"
#include "sys/timer/TimerQueueAdapter.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wyv {

class IBrokerCache;
class CMessageBroker;
class IBrokerLink;
class IBrokerLinkManager;

class CEventServiceBroker {
public:
    static constexpr size_t DEFAULT_TIMER_CAPACITY = 100000;
    static constexpr int32_t STATISTICS_PERIOD = 600;
    // Cache entries that no subscriber holds any more wait for their expiry
    // timer with their upstream subscription still made. Past this many the
    // oldest goes at once, its UnSubscription queued as its expiry would
    // queue it; the expiry time itself stays the strategy's.
    static constexpr size_t DEFAULT_UNHELD_CACHE_LIMIT = 1000;

    // Starts the engine's timer thread over a preallocated heap of
    // timerCapacity timers.
    explicit CEventServiceBroker(CMessageBroker& broker, size_t timerCapacity = DEFAULT_TIMER_CAPACITY);
    ~CEventServiceBroker();
    CEventServiceBroker(const CEventServiceBroker&) = delete;
    CEventServiceBroker& operator=(const CEventServiceBroker&) = delete;

    CMessageBroker& broker() const { return m_broker; }

    // ---- subscriptions and publishers ----
    void addSubscription(const LMessagePtr<CSubscription>& request, LSmartPointer<IFilter> filter,
                         LSmartPointer<IServiceRequestor> requestor, MessageHandler eventHandler,
                         MessageHandler responseHandler, bool synch, EBrokerMode mode);
    void subscribe(const LMessagePtr<CSubscription>& request, LSmartPointer<IFilter> filter,
                   LSmartPointer<IServiceRequestor> requestor, MessageHandler eventHandler,
                   MessageHandler responseHandler, bool synch, EBrokerMode mode);
    void subscribeWildcard(const LMessagePtr<CSubscription>& request, const LSmartPointer<IFilter>& filter,
                           const LSmartPointer<IServiceRequestor>& requestor, MessageHandler eventHandler,
                           MessageHandler responseHandler, EBrokerMode mode);
    // How an unsubscription goes about it.
    struct CUnsubscribeOptions {
        EBrokerMode mode = EBrokerMode::Ordinary;
        // Only this engine's entries go: nothing is passed on or sent out.
        bool localOnly = false;
        // A cache entry that nobody holds any more goes (one still held stays),
        // instead of only losing a reference.
        bool dropCache = false;
        // A cache entry goes at once, held or not, its expiry timer cancelled.
        bool immediate = false;
        // The requestor's subscription failed on the thread that passed it
        // on: only what it counted here goes; no publisher is released.
        bool failed = false;
        // The server ended it already (its session ended): nothing goes to
        // the server for it, now or when a cache it leaves expires.
        bool endedUpstream = false;
    };
    // unsubscription: an UnSubscription (SubsType, SubsAddress or Address).
    void removeSubscription(const LMessagePtr<CWyvMessage>& unsubscription,
                            const LSmartPointer<IServiceRequestor>& requestor, const CUnsubscribeOptions& options);
    void unsubscribe(const LMessagePtr<CWyvMessage>& unsubscription, const LSmartPointer<IServiceRequestor>& requestor,
                     const CUnsubscribeOptions& options);
    // A wildcard subscription that went to the server is ended there by its
    // last subscriber's unsubscription (not by a failed one's).
    void unsubscribeWildcard(const LMessagePtr<CWyvMessage>& unsubscription,
                             const LSmartPointer<IServiceRequestor>& requestor, const CUnsubscribeOptions& options);
    void unsubscribeAll(const LSmartPointer<CAddress>& address, const LSmartPointer<IServiceRequestor>& requestor);
    void cleanCache(const LSmartPointer<CAddress>& pattern);
    void registerPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                           const LSmartPointer<IPublisher>& publisher);
    void unregisterPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                             const LSmartPointer<IPublisher>& publisher);
    void publish(const LMessagePtr<CWyvMessage>& event);
    // The same for an event whose type the caller has resolved already.
    void publish(const LMessagePtr<CWyvMessage>& event, const CMessageTypeDef& type);
    // Any thread: false only when no subscription for the type or one of its
    // ancestors was ever made on this engine, so such an event would reach
    // nobody here and need not be queued for it.
    bool mayWantEvent(const CMessageTypeDef& type) const;
    // Events of these keys (address, event type id) were dropped on their
    // way here; of these types, at addresses no longer noted. Each exact
    // subscriber of one that is a link (a client beyond it) is answered
    // RETRY_OPERATION to its own subscription,
    // which ends as its unsubscription would end it, and a cache of one goes,
    // so that the next snapshot comes from the service. A subscription whose
    // snapshot is still on its way ends as one whose answer failed, for good
    // (a link's live entry it replaced goes too). The answers sent, and
    // those whose handler failed (logged).
    struct CTold {
        size_t sent = 0;
        size_t failed = 0;
    };
    CTold endDropped(const std::vector<std::pair<std::string, uint16_t>>& keys, const std::vector<uint16_t>& types);
    // An address an event goes to: its text (ends with a NUL) and its
    // number here (none: no exact entry here has it).
    struct CEventAddress {
        std::string_view text;
        CRouteNumber number;
    };
    void publishAs(const LMessagePtr<CWyvMessage>& event, const CMessageTypeDef& type, const CEventAddress& address);
    void publishAsParents(const LMessagePtr<CWyvMessage>& event, const CMessageTypeDef& type,
                          const CEventAddress& address);
    bool releasePublisher(const CAddressTypeKey& key, bool wildcard, const LSmartPointer<IServiceRequestor>& requestor);
    bool releasePublisherFor(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type,
                             const LSmartPointer<IServiceRequestor>& requestor);
    size_t subscriptionCount(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) const;
    bool hasPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType) const;
    size_t wildcardSubscriptionCount(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType) const;
    size_t cacheEntryCount(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type, int32_t n) const;

    // ---- services, requests and responses ----
    void provideService(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                        const LSmartPointer<IServiceProvider>& provider, MessageHandler handler);
    void revokeService(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                       const LSmartPointer<IServiceProvider>& provider);
    // A request whose TransactionId is already outstanding here is a
    // precondition failure: nothing is recorded or routed.
    void request(const LMessagePtr<CWyvMessage>& request, LSmartPointer<IFilter> filter,
                 LSmartPointer<IServiceRequestor> requestor, MessageHandler responseHandler,
                 MessageHandler eventHandler, bool synch, EBrokerMode mode);
    // Whether the type or an ancestor below the root ever had an exact
    // provider here: routeByType finds none otherwise, so the walk is spared.
    bool mayHaveProvider(const CMessageTypeDef& type) const;
    // address: the request's, made here when a lookup first needs it.
    bool routeByType(const LMessagePtr<CWyvMessage>& request, const CMessageTypeDef& type,
                     const LSmartPointer<IServiceRequestor>& requestor, LSmartPointer<CAddress>& address);
    // handlerFailed, when given: whether the requestor's handler failed on it.
    void response(const LMessagePtr<CWyvMessage>& response, bool more, bool* handlerFailed = nullptr);
    void cancelRequests(const LSmartPointer<IServiceRequestor>& requestor);
    size_t hasProvider(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType) const;

    // The entries of the broker thread's dispatch.
    void onQueryRequest(const LMessagePtr<CQueryRequest>& query, LSmartPointer<IFilter> filter,
                        LSmartPointer<IServiceRequestor> requestor, MessageHandler responseHandler,
                        MessageHandler eventHandler, bool synch, EBrokerMode mode);
    void onActionRequest(const LMessagePtr<CActionRequest>& action, LSmartPointer<IServiceRequestor> requestor,
                         MessageHandler responseHandler, EBrokerMode mode);
    void onQueryResponse(const LMessagePtr<CQueryResponse>& response);
    void onActionResponse(const LMessagePtr<CActionResponse>& response);

    // ---- lifecycle, settings, statistics ----
    // Stops the timer thread (pending timeouts are dropped unanswered),
    // releases the response cache and empties the tables. Once only.
    void shutdown();
    void clearAll();
    int32_t getDefaultRequestTimeout() const { return m_defaultTimeout.load(); }
    void setDefaultRequestTimeout(int32_t seconds) { m_defaultTimeout.store(seconds); }
    void setSubscribeDefaultFlag(bool flag) { m_subscribeDefault.store(flag); }
    // The first broker thread's engine only; calls IBrokerCache::setBroker.
    void setCacheManager(const LSmartPointer<IBrokerCache>& cache);
    // A subscription whose request went out on a link that is lost is
    // marked lost; a cache's is renewed by its next subscriber's request, so
    // that subscriber never takes what the cache held when the link went.
    // Off by default (the gateway's first engine).
    void setRenewLostLinks(bool on);
    IBrokerCache* cacheManager() const { return m_cache.load(std::memory_order_acquire); }
    void addServerKind(const std::string& kind);
    // The address's kind, or "*", is a server kind; the type is not read.
    bool isServerKind(const LSmartPointer<CAddress>& address, const CMessageTypeDef* type = nullptr) const;
    void setUnheldCacheLimit(size_t limit) { m_unheldLimit.store(limit); }
    size_t getUnheldCacheLimit() const { return m_unheldLimit.load(); }
    // This engine's thread only: cache entries waiting for their expiry.
    size_t unheldCacheCount() const { return m_unheldByTimer.size(); }
    void copyStatistics(CRequestStats& out) const;
    // One DBG line per table entry (area 1); changes nothing.
    void dump() const;

    // ---- the engine's timer thread ----
    // Absolute expiry on the broker clock; -1 when refused.
    long scheduleTimer(ACE_Event_Handler* handler, const void* argument, const ACE_Time_Value& expiry);
    // True when the timer was still pending; its argument is handed back.
    bool cancelTimer(long id, const void** argument);
    // Makes the timer thread look at the clock again (after tests moved it).
    void pokeTimers();
    bool hasStatisticsTimer() const { return m_statTimerScheduled; }
    size_t outstandingCount() const { return m_outstanding.size(); }
    // Whether any request waits here for its answer; any thread may ask. Set
    // as the table changes, before a request recorded here is routed.
    bool holdsRequests() const { return m_outstandingHeld.load() != 0; }

private:
    // Each key's entries in the order they were made, by the address's number.
    using ExactSubscriptions = CNumberedRoutes<CSubscriptionEntry>;
    using ExactSlot = ExactSubscriptions::CSlot;
    using WildcardSubscriptions = std::unordered_multimap<uint16_t, CWildcardSubscriptionEntry>;
    using ExactPublishers =
        std::unordered_map<CAddressTypeKey, CPublisherEntry, CAddressTypeKeyHash, CAddressTypeKeyEqual>;
    using WildcardPublishers = std::unordered_multimap<uint16_t, CPublisherEntry>;
    using Providers = std::unordered_map<CAddressTypeKey, CProviderEntry, CAddressTypeKeyHash, CAddressTypeKeyEqual>;
    using Outstanding = std::unordered_map<uint32_t, COutstandingRequest>;
    // A subscription to a cache whose own snapshot is still on its way: it
    // is counted on the cache entry, and its request waits for that answer
    // instead of going to the server a second time.
    struct CWaitingRequest {
        LMessagePtr<CWyvMessage> request;
        LSmartPointer<IFilter> filter;
        LSmartPointer<IServiceRequestor> requestor;
        MessageHandler responseHandler;
    };
    using Waiting = std::unordered_map<uint32_t, std::vector<CWaitingRequest>>;
    // Per key, the subscriptions passed on here as PassedOn that found no
    // publisher and go on to a provider or the server: their entries are the
    // second thread's, so a publisher registered later learns of them here.
    struct CPassedOn {
        int32_t count = 0;
    };
    using PassedOn = std::unordered_map<CAddressTypeKey, CPassedOn, CAddressTypeKeyHash, CAddressTypeKeyEqual>;

    // The steps of subscribe(). What a subscription brings, as a cache
    // object that takes it over as PassedOn replaces it; and the publisher of
    // its key: the exact one, else the first wildcard one that covers it.
    struct CSubscribeCall {
        LSmartPointer<IFilter> filter;
        LSmartPointer<IServiceRequestor> requestor;
        MessageHandler eventHandler;
        MessageHandler responseHandler;
        bool synch;
        EBrokerMode mode;
        bool cacheSubscription = false;
        // Who a cache object's entry counts for it: the subscription's own
        // requestor, which the object replaces.
        LSmartPointer<IServiceRequestor> holder{};
        // The ticket of what the entry hands over to the other thread.
        HandOverPtr handOver{};
    };
    struct CPublisherMatch {
        CPublisherEntry* exact = nullptr;
        CPublisherEntry* wildcard = nullptr;
    };
    CPublisherMatch publisherOf(const CAddressTypeKey& key);
    // A PassedOn subscription that no publisher here serves: true when it has
    // been dealt with (answered, waiting for a cache's snapshot, or handed to
    // a cache entry), false when it goes on as the call now says.
    bool passedWithoutPublisher(const LMessagePtr<CSubscription>& request, const CAddressTypeKey& key,
                                CSubscribeCall& call);
    bool joinedCache(const LMessagePtr<CSubscription>& request, const CAddressTypeKey& key, CSubscribeCall& call);
    // True when a new cache object took the subscription over (the call is
    // its own then); false when the request was answered or consumed.
    bool subscribedThroughNewCache(const LMessagePtr<CSubscription>& request, const CAddressTypeKey& key,
                                   IBrokerCache& cache, CSubscribeCall& call);
    // Records the requestor's entry, replacing its earlier one; a self
    // subscription clears the publisher.
    void addExactSubscription(const LMessagePtr<CSubscription>& request, const CAddressTypeKey& key,
                              const CSubscribeCall& call, CPublisherMatch& publisher);
    void answerQuery(const LMessagePtr<CWyvMessage>& request, uint8_t resultCode);
    void answerFailure(const LMessagePtr<CWyvMessage>& request, uint8_t resultCode);
    void answerSuccess(const LMessagePtr<CWyvMessage>& request);
    // Schedules the timeout of the request (TimeOut or the default); the
    // seconds a broker queue gives it, by the message broker's rule, go to
    // queueSeconds.
    long scheduleRequestTimer(const LMessagePtr<CWyvMessage>& request, uint16_t* queueSeconds = nullptr);
    // Records an outstanding request with its timer; false when not inserted.
    bool recordOutstanding(const LMessagePtr<CWyvMessage>& request, const LSmartPointer<IFilter>& filter,
                           const LSmartPointer<IServiceRequestor>& requestor, MessageHandler responseHandler,
                           uint16_t* queueSeconds = nullptr);
    // Cancels a timer and frees its argument; logs "Timer did not have
    // RequestMessage<site>" when the timer held none.
    void cancelHeldTimer(long id, int site, bool logMissing);
    // Takes a request's timeout (scheduleRequestTimer's id) out; -1 is none.
    void cancelRequestTimer(long id) { m_deadlines.remove(id); }
    // An UnSubscription of the key (SubsType set).
    static LMessagePtr<CWyvMessage> unsubscriptionFor(const CAddressTypeKey& key);
    // False when no link took it (it is answered NOTFOUND then).
    bool routeToServer(const LMessagePtr<CWyvMessage>& request, const CMessageTypeDef& type,
                       const LSmartPointer<CAddress>& address);
    // A new publisher of a key is told of the subscriptions made before it:
    // the counted ones by their number, as their own subscription would
    // have counted them, wildcard ones each.
    void attachEarlierSubscriptions(const CAddressTypeKey& key, CPublisherEntry& publisher);
    void attachEarlierSubscriptionsWildcard(const LSmartPointer<CAddress>& pattern, const CMessageTypeDef& type,
                                            const CPublisherEntry& publisher);
    // The subscriptions of the key the publisher counted that the tables
    // here do not hold (passed on), or 0.
    int32_t passedOnCountOf(const CAddressTypeKey& key, const CPublisherEntry& publisher) const;
    int32_t heldSubscriptionsOf(const CAddressTypeKey& key, const CRefCounter* publisher) const;
    void dropPassedOn(const CAddressTypeKey& key);
    // Whether the entry's pair still lacks this event and its filter passes
    // it; the pair is marked delivered then. What the subscriber gets: the
    // event, or what its filter pointed rebuilt to (set only with a filter).
    // unique: the entry's mark is known to be absent (the first exact range
    // of an event: one entry per requestor at a key, nothing marked before).
    const LMessagePtr<CWyvMessage>* markDelivery(const CSubscriptionEntry& entry, const LMessagePtr<CWyvMessage>& event,
                                                 LMessagePtr<CWyvMessage>& rebuilt, bool unique = false);
    void replaySynch(const COutstandingRequest& outstanding, const LMessagePtr<CWyvMessage>& response);
    // Hands the entry what the queue held past the snapshot's number, in order.
    static void replayNewer(CEventQueue* queue, const CSubscriptionEntry& entry, uint32_t snapshot);
    // The subscriptions' key of a subscription request: its address and event type.
    static CAddressTypeKey subscriptionKeyOf(const CWyvMessage& request);
    // A link carries subscribers of its own beyond it.
    static bool isLink(const LSmartPointer<IServiceRequestor>& requestor);
    // A link whose departure has been dealt with.
    static bool hasLeft(const LSmartPointer<IServiceRequestor>& requestor);
    // A subscription proper: a Subscription kind that carries Subscribe true.
    static bool isSubscribing(const CWyvMessage& request);
    // What went out on lost links (EsbLostLinks.cpp): the entry of a
    // subscription the link took, the entries of a link that is gone, and
    // the renewal of a lost cache entry by its next subscriber's request.
    void noteUpstream(const LMessagePtr<CWyvMessage>& request, const LSmartPointer<IBrokerLink>& link);
    // An unsubscription of the key went out on the link: the server holds it no more.
    void noteEndedUpstream(const CAddressTypeKey& key, const CRefCounter* link);
    // The link a failed subscription's key may still be held on at the
    // server (null: none): its own request went out and had no answer in
    // time or its handler failed on one (code), or another request of the
    // key went out since. A refusal of the request itself forgets the key.
    const CRefCounter* heldUpstreamAfterFailure(const CAddressTypeKey& key, uint32_t transactionId,
                                                const CRefCounter* upstream, uint8_t code);
    void loseUpstream(const CRefCounter* link);
    // A copy of the request under a new transaction.
    static LMessagePtr<CWyvMessage> renewalOf(const LMessagePtr<CWyvMessage>& request);
    // True when the entry was lost and its renewal is now under way.
    bool renewIfLost(const CAddressTypeKey& key, CSubscriptionEntry& entry, const LMessagePtr<CWyvMessage>& subscriber);
    // A failed subscription whose entry took over from the same link's live
    // one, or a renewal that no link answered (code TIMEOUT or NOTFOUND):
    // the entry stays (true), as the earlier subscription was, or to be
    // renewed by its next subscriber. So does the entry of a newer
    // subscription of the same requestor that replaced the failed one.
    bool keptLiveAfterFailure(const CWyvMessage& request, const LSmartPointer<IServiceRequestor>& requestor,
                              uint8_t code);
    // The failed subscription's entry goes here; what the other thread
    // counted of it goes there, and one the server may hold is ended.
    void endFailedSubscription(const LMessagePtr<CWyvMessage>& request,
                               const LSmartPointer<IServiceRequestor>& requestor, uint8_t code);
    // A cache object that leaves has its snapshot request, if still under
    // way, dropped: an answer would have it serve its address again. Gives
    // that request's transaction id (0: none), whose waiting subscribers
    // the caller releases once the entry has gone.
    uint32_t dropOwnRequest(const CSubscriptionEntry& entry);
    // Once the cache's snapshot request (by its transaction id) has ended,
    // the requests that waited for it are routed again, behind whatever
    // service the cache offered with its answer. When the cache has gone
    // meanwhile, they come back as subscriptions instead, each to be
    // counted by a new one (in transit until then).
    void releaseWaiting(uint32_t transactionId);
    // The subscriber's subscription in transit to the key, if any, is
    // withdrawn: it let go meanwhile.
    void withdrawInTransit(const CAddressTypeKey& key, const LSmartPointer<IServiceRequestor>& requestor);
    bool hasCacheEntry(const CAddressTypeKey& key) const;
    // A subscriber told that its subscription ended (answer): its entry goes
    // as its unsubscription would take it (endedUpstream: the server ended
    // it already), then the answer reaches it.
    // The mode of this engine's own subscriptions: SecondTask on the second
    // broker thread's engine, Ordinary on the first's.
    EBrokerMode taskMode() const;
    // True when the answer reached it (its handler did not fail).
    bool endTold(const CAddressTypeKey& key, const LSmartPointer<IServiceRequestor>& requestor, MessageHandler handler,
                 const LMessagePtr<CWyvMessage>& answer, bool endedUpstream);
    // A RETRY_OPERATION answer that no request here waits for: the answered
    // subscription of its transaction, if one is here, ended upstream (its
    // events were dropped there) and ends here too.
    void endAnsweredSubscription(const LMessagePtr<CWyvMessage>& answer);
    // The key's subscription at the server, made on the link, is ended there,
    // unless another subscriber here has it now (kept: the entry that made it
    // stays, to be renewed) or the link is not the one in use.
    void endAtServer(const CAddressTypeKey& key, const CRefCounter* link, const char* why, bool kept = false);
    // A subscriber of a cache entry that went lets go.
    void releaseOrphan(const CAddressTypeKey& key, const LSmartPointer<IServiceRequestor>& requestor);
    // A subscriber that let go of a cache no longer waits for its snapshot.
    void forgetWaiting(uint32_t transactionId, const LSmartPointer<IServiceRequestor>& requestor);
    IBrokerLinkManager* linkManager() const;
    // A wildcard subscription sent to the server is held there by each of
    // its subscribers here (first thread, or passed on from the second);
    void holdUpstreamWildcard(const CAddress& pattern, const CMessageTypeDef& type,
                              const LSmartPointer<IServiceRequestor>& requestor);
    // the last to let go ends it there with the unsubscription (none: it
    // failed there). True when the requestor was one of them.
    bool releaseUpstreamWildcard(const LSmartPointer<CAddress>& pattern, const CMessageTypeDef& type,
                                 const LSmartPointer<IServiceRequestor>& requestor,
                                 const LMessagePtr<CWyvMessage>& unsubscription);
    // The unheld cache entries, oldest first (EsbUnheld.cpp): one that got
    // its expiry timer, one that a subscriber took over or that went (its
    // key tells it from a later entry whose timer got the same id), and the
    // oldest let go while there are more than the limit.
    void noteUnheld(const CAddressTypeKey& key, long timer);
    // Schedules the cache entry's expiry, which queues the UnSubscription,
    // and notes it unheld; false when no timer could be had.
    bool armExpiry(const CAddressTypeKey& key, CSubscriptionEntry& entry,
                   const LMessagePtr<CWyvMessage>& unsubscription, uint32_t seconds);
    // A subscription of the key is queued for a broker thread, made there or
    // handed over from the other (MessageBroker.h).
    bool isSubscriptionQueued(const CAddressTypeKey& key) const;
    // An unheld cache entry that such a subscription is about to take over
    // is kept, its expiry started again, instead of going.
    void keepForQueuedSubscription(const CAddressTypeKey& key, CSubscriptionEntry& entry,
                                   const LMessagePtr<CWyvMessage>& unsubscription);
    void forgetUnheld(const CAddressTypeKey& key, long timer);
    void trimUnheld();
    void stopTimers();
    bool tablesEmpty() const;

    CMessageBroker& m_broker;
    ExactSubscriptions m_exactSubscriptions;
    // The number of the event's address here, from the note its block
    // carries (looked up again when it has none, or one gone stale).
    CRouteNumber routeNumberOf(const WYV_Data_Block& block, std::string_view text);
    // The number when this engine holds its address, else none.
    CRouteNumber ownNumberOf(CRouteNumber number) const;
    // The entries of the key (empty when none); valid until its next change.
    std::span<CSubscriptionEntry> exactEntries(const CAddressTypeKey& key);
    std::span<const CSubscriptionEntry> exactEntries(const CAddressTypeKey& key) const;
    WildcardSubscriptions m_wildcardSubscriptions;
    // One bit per event type id that ever had a subscription here; set on
    // this engine's thread before the subscription is answered.
    std::array<std::atomic<uint64_t>, 1024> m_interest{};
    void noteInterest(uint16_t typeId)
    {
        m_interest[typeId >> 6].fetch_or(uint64_t{1} << (typeId & 63), std::memory_order_release);
    }
    // Whether the type ever had a subscription here, exact or wildcard (read
    // on this engine's thread, which sets it).
    bool hadSubscription(uint16_t typeId) const
    {
        return (m_interest[typeId >> 6].load(std::memory_order_relaxed) & (uint64_t{1} << (typeId & 63))) != 0;
    }
    ExactPublishers m_exactPublishers;
    WildcardPublishers m_wildcardPublishers;
    Providers m_exactProviders;
    // One bit per request type id that ever had an exact provider here (this
    // engine's thread only): a request looks its address up only at the
    // levels of its ancestry that may hold one.
    std::bitset<65536> m_provided; // by type id
    Providers m_wildcardProviders;
    Outstanding m_outstanding;
    // The node of the last entry an answer ended, emptied, for the next
    // request's entry: one request at a time then allocates none.
    Outstanding::node_type m_spareOutstanding;
    std::atomic<size_t> m_outstandingHeld{0}; // m_outstanding.size()
    Waiting m_waiting;
    struct CInTransit {
        CAddressTypeKey key;
        const CRefCounter* holder;
        HandOverPtr handOver;
    };
    std::vector<CInTransit> m_inTransit;
    // What cache entries that went (cleaned, or failed on an answer their
    // subscribers had) counted, whose subscription at the server stays for
    // those subscribers (served by the link's events now): a new cache of
    // the key takes them over; once the last lets go, the subscription is
    // ended at the server.
    struct COrphan {
        CAddressTypeKey key;
        std::vector<LSmartPointer<IServiceRequestor>> holders;
        const CRefCounter* link;
    };
    std::vector<COrphan> m_orphans;
    // The ticket of the entry whose subscription subscribe() routes now,
    // for request() to hand over with it.
    HandOverPtr m_pendingHandOver;
    // By pattern and event type (CQueuedSubscriptions::keyOf).
    std::unordered_map<std::string, std::vector<LSmartPointer<IServiceRequestor>>> m_wildcardsUpstream;
    PassedOn m_passedOn;
    struct CUnheld {
        CAddressTypeKey key;
        long timer = -1;
    };
    std::list<CUnheld> m_unheld;
    std::unordered_map<long, std::list<CUnheld>::iterator> m_unheldByTimer;
    std::atomic<size_t> m_unheldLimit{DEFAULT_UNHELD_CACHE_LIMIT};
    bool m_unheldPastLimit = false;
    std::atomic<bool> m_renewLostLinks{false};
    // The links subscriptions here went out on since they were last lost.
    std::unordered_set<const CRefCounter*> m_upstreamLinks;
    // Per key, the link the last subscription of it went out on and its
    // transaction, until an unsubscription of it goes there, the server
    // refuses it or the link is lost: whatever became of the entry that made
    // it, the server may hold it while this stands.
    struct CAtServer {
        const CRefCounter* link = nullptr;
        uint32_t transactionId = 0;
    };
    std::unordered_map<CAddressTypeKey, CAtServer, CAddressTypeKeyHash, CAddressTypeKeyEqual> m_atServer;
    mutable Mutex m_serverKindLock;
    std::unordered_set<std::string> m_serverKinds WYV_GUARDED_BY(m_serverKindLock);
    CDeliveryMarks m_delivered;

    RequestTimerHandler m_requestTimer;
    std::unique_ptr<CTimerHeap> m_timerHeap;
    std::unique_ptr<CTimerQueueAdapter> m_timerThread;
    CRequestDeadlines m_deadlines;
    bool m_timersStopped = false;
    std::atomic<int32_t> m_defaultTimeout{10};
    std::atomic<bool> m_subscribeDefault{false};
    // Installed once from the set-up thread, read by the broker thread.
    std::atomic<IBrokerCache*> m_cache{nullptr};
    LSmartPointer<IBrokerCache> m_cacheHold;
    int32_t m_statisticsPeriod = STATISTICS_PERIOD;
    mutable Mutex m_statisticsLock;
    CRequestStats m_statistics WYV_GUARDED_BY(m_statisticsLock);
    CStatTimerHandler m_statTimer;
    long m_statTimerId = 0;
    bool m_statTimerScheduled = false;
    bool m_shutDown = false;
};

} // namespace wyv
