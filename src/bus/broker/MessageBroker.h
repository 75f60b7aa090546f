#pragma once
// CMessageBroker: the one door to the message bus. Each operation checks its
// arguments, wraps the call into a broker control message (or passes the
// caller's event or response itself) and queues it on one or both broker
// queue threads; it returns once queued and routes nothing itself. Answers
// come back later on a broker thread through the handlers the caller gave.
//
//   first task   publishers, services, cache cleaning, Ordinary and PassedOn work
//   second task  subscriptions, unsubscriptions and requests in SecondTask mode,
//                every unsubscribe-all
//   both         events (to each task whose engine ever had a subscriber of
//                the type or an ancestor), query and action responses
//                (first, then second);
//                cancelling outstanding requests (second, then first)
//
// Any thread may call any operation, broker threads included. A failed check
// logs "Precondition violated on line: ..." (or "Assert ... failed on
// line: ...") at ERROR, throws CWyvLogicError and queues nothing. The queue
// limits never throw: past them a request or an event is dropped as the
// tasks say (BrokerTask.h); a queue that cannot wake its thread throws
// CWyvRuntimeError ("Broker message queue error: unable to queue message").
// Operations that queue on both tasks stop at the first that throws.
//
// The process has one (instance()): the broker of the installed context
// (bus/remote/BusContext.h), else a default one made on first use. Tests and
// benchmarks make their own, whose engines and handlers then use that one.

#include "bus/broker/AddressNumbers.h"
#include "bus/broker/BrokerTask.h"
#include "bus/broker/HandOver.h"
#include "sys/component/Component.h"
#include "sys/component/Installed.h"
#include "sys/message/Address.h"
#include "sys/message/Filter.h"
#include "sys/message/MessagePtr.h"
#include "sys/overload/OverloadLimits.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace wyv {

class IBrokerCache;
class IBrokerLinkManager;
struct CTimedMembers;

class CMessageBroker {
public:
    struct CSettings {
        uint32_t softLimit = overload::QUEUE_SOFT_LIMIT;
        uint32_t hardLimit = overload::QUEUE_HARD_LIMIT;
        size_t timerCapacity = CEventServiceBroker::DEFAULT_TIMER_CAPACITY;
    };

    // The installed broker, else the default one, made on first use.
    static CMessageBroker* instance();
    // What instance() hands out before its default: a context installs here.
    static LInstalled<CMessageBroker>& installed();

    CMessageBroker();
    explicit CMessageBroker(const CSettings& settings);
    ~CMessageBroker();
    CMessageBroker(const CMessageBroker&) = delete;
    CMessageBroker& operator=(const CMessageBroker&) = delete;

    // ---- publishers and subscriptions ----
    void registerPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                           const LSmartPointer<IPublisher>& publisher);
    void unregisterPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                             const LSmartPointer<IPublisher>& publisher);
    // message: a subtype of Subscription whose related type is an event type;
    // Subscribe is added (true) when missing. synch is set when 1 is passed.
    void subscribe(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                   const LSmartPointer<IServiceRequestor>& requestor, MessageHandler eventHandler,
                   MessageHandler responseHandler, int synch, EBrokerMode mode);
    // As subscribe, handed to the first task (PassedOn) with a ticket the
    // first task takes when it processes it and its sender may withdraw
    // first (HandOver.h).
    void handOverSubscription(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                              const LSmartPointer<IServiceRequestor>& requestor, MessageHandler eventHandler,
                              MessageHandler responseHandler, int synch, const HandOverPtr& handOver);
    // Any thread: a subscription to the address and event type is queued
    // for a task or in its hands.
    bool subscriptionQueued(const std::string& address, uint16_t eventType) const
    {
        return m_queuedSubscriptions.any(CQueuedSubscriptions::keyOf(address, eventType));
    }
    // message: an UnSubscription naming an event type and a well-formed address.
    void unsubscribe(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IServiceRequestor>& requestor,
                     uint8_t dropCache, EBrokerMode mode);
    // As unsubscribe, for a subscription the server has ended already (its
    // session ended): nothing of it goes to the server.
    void unsubscribeEnded(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IServiceRequestor>& requestor,
                          EBrokerMode mode);
    void unsubscribeAll(const LSmartPointer<IServiceRequestor>& requestor);
    void unsubscribeAllAt(const LSmartPointer<CAddress>& pattern, const LSmartPointer<IServiceRequestor>& requestor);
    // The two above reach the subscriptions made in SecondTask mode only; this
    // one those made with the mode given.
    void unsubscribeAllIn(const LSmartPointer<IServiceRequestor>& requestor, EBrokerMode mode);
    void publish(const LMessagePtr<CWyvMessage>& event);

    // ---- services and requests ----
    void provideService(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                        const LSmartPointer<IServiceProvider>& provider, MessageHandler handler);
    void revokeService(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                       const LSmartPointer<IServiceProvider>& provider);
    // A query names one address; a subscription type sent as a query gets
    // Subscribe false.
    void sendQueryRequest(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                          const LSmartPointer<IServiceRequestor>& requestor, MessageHandler responseHandler,
                          EBrokerMode mode);
    // A query the second engine passes on to the first (PassedOn): it was
    // checked when it was sent, and the engine read the seconds its queue
    // deadline gets, as sendQueryRequest reads them.
    void passOnQueryRequest(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                            const LSmartPointer<IServiceRequestor>& requestor, MessageHandler responseHandler,
                            uint16_t seconds);
    // The snapshot request of a subscription the first engine counted already
    // on a cache, queued again on the first task as PassedOn: it
    // is routed, not counted or recorded once more.
    void resumeSubscriptionRequest(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                                   const LSmartPointer<IServiceRequestor>& requestor, MessageHandler responseHandler);
    // The requestor's subscription, which the first task took up (its
    // ticket), failed on the second (a time-out, say): what the first
    // counted of it goes.
    void releaseFailedSubscription(const LMessagePtr<CWyvMessage>& unsubscription,
                                   const LSmartPointer<IServiceRequestor>& requestor);
    void sendQueryResponse(const LMessagePtr<CWyvMessage>& response);
    void sendActionRequest(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IServiceRequestor>& requestor,
                           MessageHandler responseHandler, EBrokerMode mode);
    void sendActionResponse(const LMessagePtr<CWyvMessage>& response);
    void cancelOutstandingRequests(const LSmartPointer<IServiceRequestor>& requestor);
    void cleanCache(const LSmartPointer<CAddress>& pattern);

    // ---- convenience forms ----
    void subscribeUnfiltered(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IServiceRequestor>& requestor,
                             MessageHandler eventHandler, MessageHandler responseHandler, int synch, EBrokerMode mode)
    {
        subscribe(message, LSmartPointer<IFilter>(), requestor, eventHandler, responseHandler, synch, mode);
    }
    void subscribeFiltered(const LMessagePtr<CWyvMessage>& message, IServiceRequestor* requestor,
                           const LSmartPointer<IFilter>& filter, MessageHandler eventHandler,
                           MessageHandler responseHandler, int synch, EBrokerMode mode)
    {
        subscribe(message, filter, LSmartPointer<IServiceRequestor>(requestor), eventHandler, responseHandler, synch,
                  mode);
    }
    void addSubscriber(const LMessagePtr<CWyvMessage>& message, IServiceRequestor* subscriber,
                       MessageHandler eventHandler, MessageHandler responseHandler, int synch, EBrokerMode mode)
    {
        subscribeUnfiltered(message, LSmartPointer<IServiceRequestor>(subscriber), eventHandler, responseHandler, synch,
                            mode);
    }
    void removeSubscriber(const LMessagePtr<CWyvMessage>& message, IServiceRequestor* subscriber, int dropCache,
                          EBrokerMode mode)
    {
        unsubscribe(message, LSmartPointer<IServiceRequestor>(subscriber), static_cast<uint8_t>(dropCache), mode);
    }
    void sendQueryRequestUnfiltered(const LMessagePtr<CWyvMessage>& message,
                                    const LSmartPointer<IServiceRequestor>& requestor, MessageHandler responseHandler,
                                    EBrokerMode mode)
    {
        sendQueryRequest(message, LSmartPointer<IFilter>(), requestor, responseHandler, mode);
    }
    void sendQueryRequestFiltered(const LMessagePtr<CWyvMessage>& message, IServiceRequestor* requestor,
                                  const LSmartPointer<IFilter>& filter, MessageHandler responseHandler,
                                  EBrokerMode mode)
    {
        sendQueryRequest(message, filter, LSmartPointer<IServiceRequestor>(requestor), responseHandler, mode);
    }
    // NOLINTNEXTLINE(performance-unnecessary-value-param): these two take their request by value
    void sendQueryRequestByValue(LMessagePtr<CWyvMessage> message, IServiceRequestor* requestor,
                                 MessageHandler responseHandler, EBrokerMode mode)
    {
        sendQueryRequestUnfiltered(message, LSmartPointer<IServiceRequestor>(requestor), responseHandler, mode);
    }
    // NOLINTNEXTLINE(performance-unnecessary-value-param): these two take their request by value
    void sendActionRequestByValue(LMessagePtr<CWyvMessage> message, IServiceRequestor* requestor,
                                  MessageHandler responseHandler, EBrokerMode mode)
    {
        sendActionRequest(message, LSmartPointer<IServiceRequestor>(requestor), responseHandler, mode);
    }
    void registerPublisherComponent(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                                    IPublisher* publisher)
    {
        registerPublisher(address, eventType, LSmartPointer<IPublisher>(publisher));
    }
    void unregisterPublisherComponent(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                                      IPublisher* publisher)
    {
        unregisterPublisher(address, eventType, LSmartPointer<IPublisher>(publisher));
    }
    void provideServiceComponent(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                                 IServiceProvider* provider, MessageHandler handler)
    {
        provideService(address, requestType, LSmartPointer<IServiceProvider>(provider), handler);
    }
    void revokeServiceComponent(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                                IServiceProvider* provider)
    {
        revokeService(address, requestType, LSmartPointer<IServiceProvider>(provider));
    }
    void unsubscribeAll(IServiceRequestor* requestor) { unsubscribeAll(LSmartPointer<IServiceRequestor>(requestor)); }
    // Unsubscribes the message's address and event type, then subscribes the
    // message again with the handlers.
    void resubscribe(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IServiceRequestor>& requestor,
                     MessageHandler eventHandler, MessageHandler responseHandler, int synch, EBrokerMode mode);

    // ---- control ----
    void start() WYV_EXCLUDES(m_controlLock);
    void stop() WYV_EXCLUDES(m_controlLock);
    bool isStarted() const { return m_started.load(); }
    // Processes the first task's queue on the calling thread.
    void exercise();
    int32_t getDefaultRequestTimeout() const;
    void setDefaultRequestTimeout(int32_t seconds);
    uint32_t getQueueLimit() const;
    void setQueueLimit(uint32_t hardLimit);
    void setThrottleLimit(uint32_t limit);
    uint32_t getSlowMessageLimit() const;
    void setSlowMessageLimit(uint32_t milliseconds);
    // The second task's engine only.
    void setSubscribeDefaultFlag(bool flag);
    void checkSlowMessages();
    CBrokerTask::CStatistics getFirstTaskStatistics() const;
    CBrokerTask::CStatistics getSecondTaskStatistics() const;
    // Blocks until neither queue is in its soft-limit state; the last wait's result.
    int waitForQueueRecovery();
    // Both engines.
    void addServerKind(const std::string& kind);
    // The first task's engine only.
    void setCacheManager(const LSmartPointer<IBrokerCache>& cache);
    // The first task's engine only (CEventServiceBroker::setRenewLostLinks).
    void setRenewLostLinks(bool on);
    // A cache manager that holds a cache strategy has been handed over.
    bool isCachingEnabled() const;
    // Not owned; must outlive the broker's use of it. Null: no links.
    void setLinkManager(IBrokerLinkManager* manager) { m_linkManager.store(manager); }
    IBrokerLinkManager* linkManager() const { return m_linkManager.load(); }

    // Both threads process a scoped put at once while both are idle
    // (BrokerTask.h, inline processing).
    void setInlineProcessing(bool on);
    // Whether links route the requests and answers they bring in scoped puts
    // too, not only their events (off by default: answers may reach code
    // that holds locks of its own when it puts).
    void setInlineRequests(bool on) { m_inlineRequests.store(on); }
    bool inlineRequests() const { return m_inlineRequests.load(); }
    // The numbers of the addresses both engines route exactly.
    CAddressNumbers& addressNumbers() { return m_addressNumbers; }
    CBrokerTask& firstTask() const { return *m_first; }
    CBrokerTask& secondTask() const { return *m_second; }

private:
    // Notes the number of the event's address on its block, for the engines.
    void noteRoute(const WYV_Data_Block& block) const;
    CBrokerTask& taskFor(EBrokerMode mode) const { return mode == EBrokerMode::SecondTask ? *m_second : *m_first; }
    void setDeadline(CTimedMembers& members, const CWyvMessage& request) const;
    void subscribe(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                   const LSmartPointer<IServiceRequestor>& requestor, MessageHandler eventHandler,
                   MessageHandler responseHandler, int synch, EBrokerMode mode, const HandOverPtr& handOver);
    void unsubscribe(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IServiceRequestor>& requestor,
                     uint8_t dropCache, EBrokerMode mode, bool endedUpstream);

    // Before the tasks: their engines hold numbers of it till they go.
    CAddressNumbers m_addressNumbers;
    // Before the tasks: the subscriptions their queues hold count in it.
    CQueuedSubscriptions m_queuedSubscriptions;
    std::unique_ptr<CBrokerTask> m_first;
    std::unique_ptr<CBrokerTask> m_second;
    std::atomic<bool> m_inlineRequests{false};
    std::atomic<bool> m_started{false};
    std::atomic<IBrokerLinkManager*> m_linkManager{nullptr};
    Mutex m_controlLock;
    long m_watchdogTimer WYV_GUARDED_BY(m_controlLock) = -1;
};

} // namespace wyv
