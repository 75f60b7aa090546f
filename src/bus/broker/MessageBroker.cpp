/*
 * Runs on the calling thread: it checks a call's arguments, packs them into the members of a
 * control message and puts that on a task's queue, where a broker thread picks it up. Publisher
 * and service registrations share one template, queries share wrapQuery, and the public subscribe
 * and unsubscribe forms end in private overloads that take a ticket or an ended flag as well.
 * taskFor turns the caller's mode into a queue, and a deadline is set just before the put. The two
 * tasks share the table of address numbers and the count of queued subscriptions, both of which
 * outlive them. start() launches the threads and the watchdog timer; stop() cancels the timer
 * before it stops the threads.
 */
#include "bus/broker/MessageBroker.h"

#include "bus/broker/BrokerCache.h"
#include "bus/broker/BrokerCodes.h"
#include "bus/broker/BrokerMessages.h"
#include "da/message/CUnSubscription.h"
#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"
#include "sys/timer/TimerQueueAdapter.h"

#include <cstring>
#include <string_view>

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>

namespace wyv {

namespace {

constexpr const char* BROKER_SOURCE = "sys/EventServiceBroker/MessageBroker";
// Serves in start() both as the delay before the first check and as the interval after it: a
// broker started at second 0 is looked at around seconds 5, 10 and 15.
constexpr int WATCHDOG_PERIOD = 5; // seconds between slow-message checks

// A macro, so that __LINE__ is the line of the check itself. Within queueRegistration that is the
// template's line, whichever of the four registration calls brought the bad argument.
#define BROKER_CHECK(condition) wyvPrecondition((condition), BROKER_SOURCE, __LINE__)

// Subtypes of the kind pass too, so callers may send their own message types derived from the
// bus's base ones.
bool isKind(const CWyvMessage& message, const CMessageTypeDef& kind) { return message.getMessageType().isA(kind); }

// Allocates a new address object on each call, which the returned smart pointer owns.
LSmartPointer<CAddress> addressOf(const CWyvMessage& message) { return new CAddress(message.getAddress()); }

// Publisher and service registrations: the type must be of the kind and the
// address set and well formed; the message goes to the first task.
template <typename Control, typename Fill>
void queueRegistration(CBrokerTask& first, const CMessageTypeDef& type, const CMessageTypeDef& kind,
                       const LSmartPointer<CAddress>& address, Fill fill)
{
    BROKER_CHECK(type.isA(kind));
    // Must stay ahead of the next check, which reads through the pointer.
    BROKER_CHECK(!address.isNull());
    BROKER_CHECK(address->isWellFormed());
    LMessagePtr<Control> message(Control::create(type));
    message->members()->address = address;
    // The fill runs here, before the put, so the callers' lambdas may capture their arguments by
    // reference. Once put, the message may already be in the hands of a broker thread and its
    // members must not be written from here.
    fill(*message->members());
    first.putBrokerMessage(message);
}

// Runs the watchdog of both tasks on the shared timer thread. Cancelling
// there waits for a check under way and no call follows it, so a stopped
// broker is never looked at.
class CWatchdogHandler : public ACE_Event_Handler {
public:
    // The untyped argument is the broker that start() gave as this when it scheduled the timer;
    // the cast relies on that pairing. Returning 0 keeps the repeating timer, while -1 would make
    // ACE cancel it.
    int handle_timeout(const ACE_Time_Value&, const void* broker) override
    {
        static_cast<const CMessageBroker*>(broker)->firstTask().checkSlowMessage();
        static_cast<const CMessageBroker*>(broker)->secondTask().checkSlowMessage();
        return 0;
    }
};

// One handler serves any number of brokers, since it has no fields and gets its broker with each
// call. It is never deleted, so no destructor at process exit can pull it from under a timer
// thread that still runs.
CWatchdogHandler& watchdogHandler()
{
    static CWatchdogHandler* handler = new CWatchdogHandler; // lives as long as the shared timer thread
    return *handler;
}

} // namespace

// A static inside the function is built at the first call, so code that installs a broker during
// static initialization does not depend on the order of source files.
LInstalled<CMessageBroker>& CMessageBroker::installed()
{
    static LInstalled<CMessageBroker> slot;
    return slot;
}

// The slot is looked up on each call, so a broker installed later is handed out from then on, even
// if the default was made before. A caller that keeps the pointer does not see such a change.
CMessageBroker* CMessageBroker::instance()
{
    if (CMessageBroker* broker = installed().get())
        return broker;
    return ACE_Singleton<CMessageBroker, ACE_Recursive_Thread_Mutex>::instance();
}

// ACE_Singleton builds the default broker through this constructor, so it must stay callable
// without arguments.
CMessageBroker::CMessageBroker() : CMessageBroker(CSettings{}) {}

// The tasks get a reference to a broker still being built. While the first is constructed m_second
// is null, so a task's constructor must not reach for its sibling through secondTask(), which
// dereferences it.
CMessageBroker::CMessageBroker(const CSettings& settings)
    : m_first(std::make_unique<CBrokerTask>(*this, settings.softLimit, settings.hardLimit, settings.timerCapacity)),
      m_second(std::make_unique<CBrokerTask>(*this, settings.softLimit, settings.hardLimit, settings.timerCapacity))
{
}

CMessageBroker::~CMessageBroker()
{
    // Both tasks stop (and their engines' timer threads with them) before
    // either goes: a timer of one engine answers through the other's queue.
    stop();
    // Left to the members' own destruction, the second task would go first, as the later declared.
    // These resets turn the order round: m_first is already null while the first task is being
    // destroyed, and the second still exists then.
    m_first.reset();
    m_second.reset();
}

// ---- deadlines ----------------------------------------------------------------------

void CMessageBroker::setDeadline(CTimedMembers& members, const CWyvMessage& request) const
{
    // The result of tryGetTimeOut decides, not the value: a request that carries 30 gets 30
    // seconds, one that carries none gets the default, and a 0 reported as set is used as it is.
    uint16_t seconds = 0;
    if (!static_cast<const CRequestMessage&>(request).tryGetTimeOut(seconds))
        seconds = static_cast<uint16_t>(getDefaultRequestTimeout());
    // The clock starts here, ahead of the put, so the time a request spends waiting in the queue
    // counts against its deadline.
    members.setDeadlineFromNow(seconds);
}

// ---- publishers and subscriptions ----------------------------------------------------------

void CMessageBroker::registerPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                                       const LSmartPointer<IPublisher>& publisher)
{
    queueRegistration<CRegisterPublisher>(*m_first, eventType, CEventMessage::getType(), address,
                                          [&](CPublisherMembers& m) { m.publisher = publisher; });
}

void CMessageBroker::unregisterPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                                         const LSmartPointer<IPublisher>& publisher)
{
    queueRegistration<CUnRegisterPublisher>(*m_first, eventType, CEventMessage::getType(), address,
                                            [&](CPublisherMembers& m) { m.publisher = publisher; });
}

void CMessageBroker::subscribe(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                               const LSmartPointer<IServiceRequestor>& requestor, MessageHandler eventHandler,
                               MessageHandler responseHandler, int synch, EBrokerMode mode)
{
    // The empty ticket marks an ordinary subscription; handOverSubscription is the one public form
    // that passes a ticket on.
    subscribe(message, filter, requestor, eventHandler, responseHandler, synch, mode, HandOverPtr());
}

void CMessageBroker::subscribe(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                               const LSmartPointer<IServiceRequestor>& requestor, MessageHandler eventHandler,
                               MessageHandler responseHandler, int synch, EBrokerMode mode, const HandOverPtr& handOver)
{
    const LSmartPointer<CAddress> address = addressOf(*message);
    const CMessageTypeDef& type = message->getMessageType();
    // The caller does not name the event type: the registry relates it to the subscription's type.
    // A subscription type related to something other than an event is refused below.
    const CMessageTypeDef& eventType = CMessageTypeRegistry::instance()->getRelatedType(type.getId());
    BROKER_CHECK(type.isA(CSubscription::getType()));
    BROKER_CHECK(eventType.isA(CEventMessage::getType()));
    BROKER_CHECK(address->isWellFormed());
    // The bare base type passes the isA check above, yet it stands for no particular event, so it
    // is refused by its id.
    BROKER_CHECK(type.getId() != CSubscription::getType().getId());

    auto& subscription = static_cast<CSubscription&>(*message);
    // Four cases: Subscribe set to true goes through; set to false is refused, as that marks a
    // query; missing on an open message is filled in on the caller's own message; missing on a
    // sealed one is refused, as it can no longer be added. The cast above is covered by the type
    // check.
    if (subscription.hasSubscribe()) {
        wyvAssert(subscription.getSubscribe(), "Bad subscribe value", BROKER_SOURCE, __LINE__);
    } else {
        wyvAssert(!subscription.isSealed(), "Cannot add subcribe value", BROKER_SOURCE, __LINE__);
        subscription.setSubscribe(true);
    }

    LMessagePtr<CBrokerSubscription> wrapped(CBrokerSubscription::create());
    CSubscriptionMembers& m = *wrapped->members();
    m.request = message;
    m.requestor = requestor;
    m.eventHandler = eventHandler;
    m.responseHandler = responseHandler;
    // Just the value 1 switches it on: 2 or -1 counts as off, unlike dropCache, where anything but
    // 0 counts.
    m.synch = synch == 1;
    m.mode = mode;
    m.filter = filter;
    m.handOver = handOver;
    // Set before the put, so the subscription is already counted when it enters the queue. The key
    // is built as subscriptionQueued builds it, from address text and event type. A wildcard
    // subscription is left out, so subscriptionQueued does not report it for the addresses it
    // covers.
    if (!address->hasValidWildcards())
        m.queued.set(m_queuedSubscriptions, CQueuedSubscriptions::keyOf(address->text(), eventType.getId()));
    setDeadline(m, *message);
    // A normal return does not prove that the subscription will be processed: past the queue
    // limits a request is dropped without an exception.
    taskFor(mode).putRequest(wrapped);
}

void CMessageBroker::handOverSubscription(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                                          const LSmartPointer<IServiceRequestor>& requestor,
                                          MessageHandler eventHandler, MessageHandler responseHandler, int synch,
                                          const HandOverPtr& handOver)
{
    // PassedOn makes taskFor choose the first task, as any mode other than SecondTask does.
    subscribe(message, filter, requestor, eventHandler, responseHandler, synch, EBrokerMode::PassedOn, handOver);
}

void CMessageBroker::unsubscribe(const LMessagePtr<CWyvMessage>& message,
                                 const LSmartPointer<IServiceRequestor>& requestor, uint8_t dropCache, EBrokerMode mode)
{
    unsubscribe(message, requestor, dropCache, mode, false);
}

void CMessageBroker::unsubscribeEnded(const LMessagePtr<CWyvMessage>& message,
                                      const LSmartPointer<IServiceRequestor>& requestor, EBrokerMode mode)
{
    // Passes 0 for dropCache, so the ended subscription does not ask for its cache to be dropped.
    unsubscribe(message, requestor, 0, mode, true);
}

void CMessageBroker::unsubscribe(const LMessagePtr<CWyvMessage>& message,
                                 const LSmartPointer<IServiceRequestor>& requestor, uint8_t dropCache, EBrokerMode mode,
                                 bool endedUpstream)
{
    // The static_cast that follows relies on this check.
    BROKER_CHECK(message->getMessageType().isA(CUnSubscription::getType()));
    const auto& unsubscription = static_cast<const CUnSubscription&>(*message);
    BROKER_CHECK(unsubscription.getSubsType().isA(CEventMessage::getType()));
    // An unsubscription may name the subscribed address in a field of its own, which then wins
    // over the address the message itself bears. Without that field the message's address is
    // taken.
    const LSmartPointer<CAddress> address =
        unsubscription.hasSubsAddress() ? unsubscription.getSubsAddress() : addressOf(*message);
    BROKER_CHECK(address->isWellFormed());

    LMessagePtr<CBrokerUnSubscription> wrapped(CBrokerUnSubscription::create());
    CUnSubscriptionMembers& m = *wrapped->members();
    m.request = message;
    m.requestor = requestor;
    m.mode = mode;
    m.dropCache = dropCache != 0;
    m.endedUpstream = endedUpstream;
    // Follows the rule of setDeadline but reads the time-out through CUnSubscription. setDeadline
    // casts its message to CRequestMessage, and nothing here has checked that this one is of that
    // type.
    uint16_t seconds = 0;
    if (!unsubscription.tryGetTimeOut(seconds))
        seconds = static_cast<uint16_t>(getDefaultRequestTimeout());
    m.setDeadlineFromNow(seconds);
    taskFor(mode).putBrokerMessage(wrapped);
}

void CMessageBroker::unsubscribeAll(const LSmartPointer<IServiceRequestor>& requestor)
{
    // With a wildcard in each part the pattern does not narrow the choice, which leaves the
    // requestor to decide what ends.
    unsubscribeAllAt(LSmartPointer<CAddress>(new CAddress("*.*.*")), requestor);
}

void CMessageBroker::unsubscribeAllAt(const LSmartPointer<CAddress>& pattern,
                                      const LSmartPointer<IServiceRequestor>& requestor)
{
    LMessagePtr<CUnSubscriptionAll> message(CUnSubscriptionAll::createFromAddress(pattern));
    message->members()->requestor = requestor;
    // Unlike the wrapped messages, this one carries no inner request: the pattern is its own
    // address, and the time limit is set as its time-out field instead of as a deadline in the
    // members.
    message->setTimeOut(static_cast<uint16_t>(getDefaultRequestTimeout()));
    m_second->putBrokerMessage(message);
}

void CMessageBroker::unsubscribeAllIn(const LSmartPointer<IServiceRequestor>& requestor, EBrokerMode mode)
{
    LMessagePtr<CUnSubscriptionAll> message(
        CUnSubscriptionAll::createFromAddress(LSmartPointer<CAddress>(new CAddress("*.*.*"))));
    message->members()->requestor = requestor;
    message->setTimeOut(static_cast<uint16_t>(getDefaultRequestTimeout()));
    // With SecondTask this queues the same message as unsubscribeAll. With Ordinary or PassedOn it
    // goes to the first task, so a requestor that subscribed in modes of both tasks needs one call
    // for each.
    taskFor(mode).putBrokerMessage(message);
}

void CMessageBroker::setInlineProcessing(bool on)
{
    // Each task learns its sibling before either is switched on, so no inline processing starts on
    // a task that does not know the other yet.
    m_first->setInlineSibling(m_second.get());
    m_second->setInlineSibling(m_first.get());
    m_first->setInlineProcessing(on);
    m_second->setInlineProcessing(on);
}

void CMessageBroker::publish(const LMessagePtr<CWyvMessage>& event)
{
    BROKER_CHECK(isKind(*event, CEventMessage::getType()));
    // A thread whose engine has no subscriber of the type is spared the event.
    const CMessageTypeDef& type = event->getMessageType();
    // The first engine's answer is kept for the whole call, while the second's is asked for anew
    // at each decision. If neither wants the type, the address is not looked up and normally
    // nothing is queued.
    const bool first = m_first->engine().mayWantEvent(type);
    // Looked up once here, for both engines (AddressNumbers.h).
    if (first || m_second->engine().mayWantEvent(type))
        noteRoute(*event.block());
    // Wanted by both: one put for the two, which may process it in both at once.
    if (first && m_second->engine().mayWantEvent(type)) {
        // The pair put covers both tasks; without the return the single puts below would deliver
        // the event a second time.
        m_first->putEventPair(*m_second, event);
        return;
    }
    if (first)
        m_first->putEvent(event);
    // Asked again: the first's processing may have subscribed on the second.
    if (m_second->engine().mayWantEvent(type))
        m_second->putEvent(event);
}

void CMessageBroker::noteRoute(const WYV_Data_Block& block) const
{
    // A missing or unreadable address leaves the block without a note, and publish still queues
    // the event, so the engines must cope with a block that has none.
    CFieldValue at{nullptr, 0};
    try {
        at = block.message()->findFieldValue(CWyvMessage::FIELD_ADDRESS);
    } catch (const CWyvException&) {
        return; // the engines refuse it as they always did
    }
    if (!at.data)
        return;
    const char* text = reinterpret_cast<const char*>(at.data);
    // The field's length bounds the scan, as the text need not end in a zero byte. A field of 8
    // bytes that holds "A.B" and a zero gives the 3 characters before it; one without a zero gives
    // 8. The view points into the event's block and is good for this call alone.
    block.setRouteNote(m_addressNumbers.noteOf(std::string_view(text, strnlen(text, at.length))));
}

void CMessageBroker::resubscribe(const LMessagePtr<CWyvMessage>& message,
                                 const LSmartPointer<IServiceRequestor>& requestor, MessageHandler eventHandler,
                                 MessageHandler responseHandler, int synch, EBrokerMode mode)
{
    // The unsubscription has to be queued before the new subscription, else it would end the one
    // just made. Both use the same mode and so the same task, and the event type comes from the
    // registry lookup that subscribe makes too. The cache is kept, and the new subscription has no
    // filter, even if the old one had.
    LMessagePtr<CUnSubscription> unsubscription(CUnSubscription::createFromAddressText(message->getAddress()));
    unsubscription->setSubsType(CMessageTypeRegistry::instance()->getRelatedType(message->getTypeId()));
    unsubscribe(unsubscription, requestor, 0, mode);
    subscribeUnfiltered(message, requestor, eventHandler, responseHandler, synch, mode);
}

// ---- services and requests ---------------------------------------------------------------

void CMessageBroker::provideService(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                                    const LSmartPointer<IServiceProvider>& provider, MessageHandler handler)
{
    // The template is given the request base type here, so an event type is refused as a service
    // just as a request type is refused for a publisher.
    queueRegistration<CProvideService>(*m_first, requestType, CRequestMessage::getType(), address,
                                       [&](CServiceMembers& m) {
                                           m.provider = provider;
                                           m.handler = handler;
                                       });
}

void CMessageBroker::revokeService(const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType,
                                   const LSmartPointer<IServiceProvider>& provider)
{
    // The handler stays unset: a revocation names the provider, address and type, not the handler.
    queueRegistration<CRevokeService>(*m_first, requestType, CRequestMessage::getType(), address,
                                      [&](CServiceMembers& m) { m.provider = provider; });
}

namespace {

// A query in its control message, all but its deadline set.
LMessagePtr<CBrokerQueryRequest> wrapQuery(const LMessagePtr<CWyvMessage>& message,
                                           const LSmartPointer<IFilter>& filter,
                                           const LSmartPointer<IServiceRequestor>& requestor,
                                           MessageHandler responseHandler, EBrokerMode mode)
{
    // The deadline is left to the callers because its source differs: sendQueryRequest and
    // resumeSubscriptionRequest read it from the message, passOnQueryRequest is given the seconds.
    LMessagePtr<CBrokerQueryRequest> wrapped(CBrokerQueryRequest::create());
    CQueryMembers& m = *wrapped->members();
    m.request = message;
    m.requestor = requestor;
    m.responseHandler = responseHandler;
    m.mode = mode;
    m.filter = filter;
    return wrapped;
}

} // namespace

void CMessageBroker::sendQueryRequest(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                                      const LSmartPointer<IServiceRequestor>& requestor, MessageHandler responseHandler,
                                      EBrokerMode mode)
{
    // The text's own check: an address made only for it was an allocation per request.
    const char* address = message->getAddress();
    BROKER_CHECK(isKind(*message, CQueryRequest::getType()));
    BROKER_CHECK(!CAddress::hasValidWildcards(address));
    // A subscription type may be sent as a plain query. Subscribe set to true is refused, set to
    // false passes, and missing is filled in with false. Unlike in subscribe, a sealed message
    // without the field is not refused but goes on unchanged.
    if (isKind(*message, CSubscription::getType())) {
        auto& subscription = static_cast<CSubscription&>(*message);
        if (subscription.hasSubscribe())
            wyvAssert(!subscription.getSubscribe(), "Bad subscribe value", BROKER_SOURCE, __LINE__);
        else if (!subscription.isSealed())
            subscription.setSubscribe(false);
    }
    LMessagePtr<CBrokerQueryRequest> wrapped = wrapQuery(message, filter, requestor, responseHandler, mode);
    CQueryMembers& m = *wrapped->members();
    setDeadline(m, *message);
    taskFor(mode).putRequest(wrapped);
}

void CMessageBroker::passOnQueryRequest(const LMessagePtr<CWyvMessage>& message, const LSmartPointer<IFilter>& filter,
                                        const LSmartPointer<IServiceRequestor>& requestor,
                                        MessageHandler responseHandler, uint16_t seconds)
{
    // The second task's own control message goes on when it is the one in
    // hand for this very request: nothing reads its members once they were
    // handed to the engine, and a new one cost about 1,100 instructions, an
    // allocation and two pool blocks to make and destroy per request.
    LMessagePtr<CBrokerQueryRequest> wrapped(m_second->messageInHand());
    CQueryMembers* held =
        wrapped && wrapped->getTypeId() == CBrokerQueryRequest::TYPE_ID ? wrapped->members() : nullptr;
    // Reuse needs the very same query: the same message block, by identity and not by content, and
    // the same filter, requestor and handler. The mode test also guards against queueing one
    // control message twice: after a first pass-on it reads PassedOn, so another pass-on of the
    // same query while it is still in hand builds a new one.
    if (held && held->mode == EBrokerMode::SecondTask && held->request.block() == message.block() &&
        held->filter == filter && held->requestor == requestor && held->responseHandler == responseHandler)
        held->mode = EBrokerMode::PassedOn;
    else
        wrapped = wrapQuery(message, filter, requestor, responseHandler, EBrokerMode::PassedOn);
    CQueryMembers& m = *wrapped->members();
    // Replaces the deadline a reused control message had on the second task; the seconds count
    // afresh from this point.
    m.setDeadlineFromNow(seconds);
    m_first->putRequest(wrapped);
}

void CMessageBroker::resumeSubscriptionRequest(const LMessagePtr<CWyvMessage>& message,
                                               const LSmartPointer<IFilter>& filter,
                                               const LSmartPointer<IServiceRequestor>& requestor,
                                               MessageHandler responseHandler)
{
    // This does not go through sendQueryRequest, which would refuse the message: a subscription
    // that came through subscribe has Subscribe set to true. Here the flag is left as it is.
    BROKER_CHECK(isKind(*message, CSubscription::getType()));
    LMessagePtr<CBrokerQueryRequest> wrapped =
        wrapQuery(message, filter, requestor, responseHandler, EBrokerMode::PassedOn);
    CQueryMembers& m = *wrapped->members();
    setDeadline(m, *message);
    m_first->putRequest(wrapped);
}

void CMessageBroker::releaseFailedSubscription(const LMessagePtr<CWyvMessage>& unsubscription,
                                               const LSmartPointer<IServiceRequestor>& requestor)
{
    LMessagePtr<CBrokerUnSubscription> wrapped(CBrokerUnSubscription::create());
    CUnSubscriptionMembers& m = *wrapped->members();
    m.request = unsubscription;
    m.requestor = requestor;
    m.mode = EBrokerMode::PassedOn;
    // Tells the first task that this is the release of a failed subscription and not a caller's
    // unsubscription; no other operation here sets it.
    m.failed = true;
    // The default is used whatever time-out the unsubscription may carry.
    m.setDeadlineFromNow(static_cast<uint16_t>(getDefaultRequestTimeout()));
    m_first->putBrokerMessage(wrapped);
}

void CMessageBroker::sendQueryResponse(const LMessagePtr<CWyvMessage>& response)
{
    BROKER_CHECK(isKind(*response, CQueryResponse::getType()));
    // Each engine matches an answer to the requests it holds; one that holds
    // none is not woken for it, unless the answer may end an answered
    // subscription there (RETRY_OPERATION, which is rare).
    uint8_t code = 0;
    // An answer without a result code counts as one that ends nothing. The short-circuit keeps the
    // 0 in code from being compared when the field is missing.
    const bool mayEnd =
        field::tryGet(*response, CResponseMessage::FIELD_RESULT_CODE, code) && code == bus::RETRY_OPERATION;
    // An answer that neither task may take is queued nowhere, and the caller is not told.
    for (CBrokerTask* task : {m_first.get(), m_second.get()})
        if (mayEnd || task->mayTakeResponse())
            task->putQueryResponse(response);
}

void CMessageBroker::sendActionRequest(const LMessagePtr<CWyvMessage>& message,
                                       const LSmartPointer<IServiceRequestor>& requestor,
                                       MessageHandler responseHandler, EBrokerMode mode)
{
    // Actions follow the path of queries but have no filter and no Subscribe flag to settle.
    BROKER_CHECK(isKind(*message, CActionRequest::getType()));
    BROKER_CHECK(!CAddress::hasValidWildcards(message->getAddress()));
    LMessagePtr<CBrokerActionRequest> wrapped(CBrokerActionRequest::create());
    CActionMembers& m = *wrapped->members();
    m.request = message;
    m.requestor = requestor;
    m.responseHandler = responseHandler;
    m.mode = mode;
    setDeadline(m, *message);
    taskFor(mode).putRequest(wrapped);
}

void CMessageBroker::sendActionResponse(const LMessagePtr<CWyvMessage>& response)
{
    BROKER_CHECK(isKind(*response, CActionResponse::getType()));
    // The result code is not looked at here: the exception for RETRY_OPERATION concerns
    // subscriptions, which are answered by query responses.
    for (CBrokerTask* task : {m_first.get(), m_second.get()})
        if (task->mayTakeResponse())
            task->putActionResponse(response);
}

void CMessageBroker::cancelOutstandingRequests(const LSmartPointer<IServiceRequestor>& requestor)
{
    // One message per task: each holds its members.
    for (CBrokerTask* task : {m_second.get(), m_first.get()}) {
        LMessagePtr<CCancelOutStandingRequests> message(CCancelOutStandingRequests::create());
        message->members()->requestor = requestor;
        task->putBrokerMessage(message);
    }
}

void CMessageBroker::cleanCache(const LSmartPointer<CAddress>& pattern)
{
    BROKER_CHECK(!pattern.isNull());
    BROKER_CHECK(pattern->isWellFormed());
    // Goes to the first task alone, since setCacheManager gives the cache to that task's engine.
    m_first->putBrokerMessage(LMessagePtr<CWyvMessage>(CCleanCache::createFromAddress(pattern)));
}

// ---- control ---------------------------------------------------------------------------

// Start and stop run under one lock, so a stop issued from a handler while
// start is still under way waits for it and then cancels the watchdog that
// start scheduled. The tasks are joined outside it: their handlers may stop.
void CMessageBroker::start()
{
    LockGuard guard(m_controlLock);
    // Set before the threads run, so a handler called on them early on already finds isStarted()
    // true.
    m_started.store(true);
    m_first->startThread();
    m_second->startThread();
    // Nothing else looks at a stuck message: the shared timer thread does, once it runs.
    m_watchdogTimer = timerQueueAdapterInstance()->schedule(&watchdogHandler(), this,
                                                            ACE_OS::gettimeofday() + ACE_Time_Value(WATCHDOG_PERIOD),
                                                            ACE_Time_Value(WATCHDOG_PERIOD));
}

void CMessageBroker::stop()
{
    {
        LockGuard guard(m_controlLock);
        // -1 means that no timer is scheduled, so a stop before any start, or the destructor's
        // stop after an explicit one, skips the cancel. Resetting the id matters because ACE hands
        // out freed ids again: a second cancel could hit somebody else's timer.
        if (m_watchdogTimer != -1) {
            timerQueueAdapterInstance()->cancel(m_watchdogTimer);
            m_watchdogTimer = -1;
        }
    }
    m_first->stop();
    m_second->stop();
    // Cleared last, so isStarted() still answers true while the tasks are stopping.
    m_started.store(false);
}

void CMessageBroker::exercise() { m_first->drainQueue(); }

// Read from the first task for both, here and in the getters of the queue and slow-message limits,
// as the matching setters write the same value to the two. Setting one task directly, through
// firstTask() or secondTask(), would break that.
int32_t CMessageBroker::getDefaultRequestTimeout() const { return m_first->getDefaultRequestTimeout(); }

void CMessageBroker::setDefaultRequestTimeout(int32_t seconds)
{
    m_first->setDefaultRequestTimeout(seconds);
    m_second->setDefaultRequestTimeout(seconds);
}

uint32_t CMessageBroker::getQueueLimit() const { return m_first->getQueueLimit(); }

void CMessageBroker::setQueueLimit(uint32_t hardLimit)
{
    // The limit holds for each queue by itself, not for their sum: 1000 lets 1000 messages wait in
    // each, 2000 in the broker.
    m_first->setQueueLimit(hardLimit);
    m_second->setQueueLimit(hardLimit);
}

void CMessageBroker::setThrottleLimit(uint32_t limit)
{
    m_first->setThrottleLimit(limit);
    m_second->setThrottleLimit(limit);
}

uint32_t CMessageBroker::getSlowMessageLimit() const { return m_first->getSlowMessageLimit(); }

void CMessageBroker::setSlowMessageLimit(uint32_t milliseconds)
{
    m_first->setSlowMessageLimit(milliseconds);
    m_second->setSlowMessageLimit(milliseconds);
}

void CMessageBroker::setSubscribeDefaultFlag(bool flag) { m_second->setSubscribeDefaultFlag(flag); }

void CMessageBroker::checkSlowMessages()
{
    // The same two checks the watchdog makes, on the calling thread and without waiting for the
    // timer.
    m_first->checkSlowMessage();
    m_second->checkSlowMessage();
}

CBrokerTask::CStatistics CMessageBroker::getFirstTaskStatistics() const { return m_first->getStatistics(); }

CBrokerTask::CStatistics CMessageBroker::getSecondTaskStatistics() const { return m_second->getStatistics(); }

int CMessageBroker::waitForQueueRecovery()
{
    m_first->waitForRecovery();
    return m_second->waitForRecovery();
}

void CMessageBroker::addServerKind(const std::string& kind)
{
    m_first->engine().addServerKind(kind);
    m_second->engine().addServerKind(kind);
}

void CMessageBroker::setCacheManager(const LSmartPointer<IBrokerCache>& cache)
{
    m_first->engine().setCacheManager(cache);
}

void CMessageBroker::setRenewLostLinks(bool on) { m_first->engine().setRenewLostLinks(on); }

bool CMessageBroker::isCachingEnabled() const
{
    // False without a cache manager, and also with one that has no strategy yet, so handing over a
    // manager is not enough by itself.
    const IBrokerCache* cache = m_first->engine().cacheManager();
    return cache && cache->hasStrategy();
}

} // namespace wyv
