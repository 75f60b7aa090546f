#include "bus/broker/BrokerTask.h"

#include "bus/broker/BrokerClock.h"
#include "bus/broker/BrokerCodes.h"
#include "bus/broker/BrokerLinks.h"
#include "bus/broker/BrokerMessages.h"
#include "bus/broker/LinkLoad.h"
#include "bus/broker/MessageBroker.h"
#include "bus/broker/QuoteConflation.h"
#include "da/message/CAuthenticateQryReq.h"
#include "da/message/CConnectionClosed.h"
#include "da/message/CConnectionFailed.h"
#include "da/message/CConnectionOpened.h"
#include "da/message/CHeartBeatUpd.h"
#include "da/message/CFailResponse.h"
#include "da/message/CLoginQryReq.h"
#include "da/message/CLoginQryResp.h"
#include "da/message/CLogoutActionReq.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CSystemResponse.h"
#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "platform/text/ErrnoText.h"
#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"
#include "sys/memory/DataBlock.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/memory/SliceArena.h"
#include "sys/message/MessageDump.h"
#include "sys/overload/OverloadLimits.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/TraceStream.h"

#include <ace/Malloc_Allocator.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_Thread.h>

#include <algorithm>
#include <array>
#include <new>
#include <cerrno>
#include <deque>
#include <unordered_set>
#include <utility>

namespace wyv {

namespace {

constexpr const char* TASK_SOURCE = "sys/EventServiceBroker/BrokerTask";
using overload::QUEUE_WATER_MARK;
// Events dropped past the hard limit: a line for the first and each this many.
constexpr uint64_t DROPPED_EVENTS_LINE = 10000;
constexpr uint64_t CONFLATED_EVENTS_LINE = 100000;
// The queue entry at whose turn the conflated state updates are processed.
constexpr ACE_Message_Block::ACE_Message_Type CONFLATED_MARK = ACE_Message_Block::MB_USER + 1;
// The entry at whose turn the subscribers of dropped events are told.
constexpr ACE_Message_Block::ACE_Message_Type DROPPED_MARK = ACE_Message_Block::MB_USER + 2;
// A heavy link's request queued in turn with the events (holdHeavyRequest).
constexpr ACE_Message_Block::Message_Flags HEAVY_REQUEST = ACE_Message_Block::USER_FLAGS;
using overload::HEAVY_REQUESTS_QUEUED;
// Past this many queued, requests are dropped.
uint32_t discardLevelOf(uint32_t hardLimit)
{
    return static_cast<uint32_t>(uint64_t{hardLimit} * overload::QUEUE_DISCARD_PERCENT / 100);
}
using namespace bus;

const CMessageTypeDef& noMessageType()
{
    static const CMessageTypeDef* none = new CMessageTypeDef(0, "NOMESSAGE");
    return *none;
}

CTraceStream& brokerLine(int32_t level) { return bus::line(level); }

uint8_t resultCodeOf(const CWyvMessage& response)
{
    uint8_t code = 0;
    field::tryGet(response, CResponseMessage::FIELD_RESULT_CODE, code);
    return code;
}

const char* kindWord(int kind)
{
    static const char* const words[] = {"",
                                        "event",
                                        "query response",
                                        "action response",
                                        "subscription",
                                        "unsubscription",
                                        "unsubscription all",
                                        "query request",
                                        "action request",
                                        "register publisher",
                                        "unregister publisher",
                                        "provide service",
                                        "revoke service",
                                        "clean cache",
                                        "cancel outStanding requests"};
    return words[kind];
}

// The members of a control message; a buffer without them (a copy, or bytes
// from elsewhere) is refused.
template <typename Control>
typename Control::MembersType& membersOf(const LMessagePtr<CWyvMessage>& message)
{
    auto* members = static_cast<const Control&>(*message).members();
    wyvAssert(members != nullptr, "Broker message without members", TASK_SOURCE, __LINE__);
    return *members;
}

// The tasks whose processing the calling thread is inside, innermost first.
struct CProcessingFrame {
    const CBrokerTask* task;
    CProcessingFrame* outer;
};
thread_local CProcessingFrame* t_processing = nullptr;
// Open CInlineScopes of the thread; 0 inside any processing.
thread_local uint32_t t_inlineScopes = 0;
// The task whose inline message the thread is processing, outside a task's
// own thread (null otherwise).
thread_local const CBrokerTask* t_inlineTask = nullptr;
// The thread is making the deferred puts below.
thread_local bool t_replaying = false;
// Puts into other tasks made meanwhile, at most this many for one scoped put.
constexpr size_t DEFERRED_PUT_LIMIT = 16;

// The events the thread holds (CBrokerTask::openHeld), for at most two
// tasks: each task's entries in the order they were put.
struct CHeldEvents {
    bool open = false;
    CBrokerTask* tasks[2] = {};
    std::vector<ACE_Message_Block*> entries[2];
};
thread_local CHeldEvents t_held;
// No slot is free for the task.
constexpr size_t NO_SLOT = 2;

size_t heldSlot(CHeldEvents& held, CBrokerTask* task)
{
    for (size_t i = 0; i < 2; ++i)
        if (held.tasks[i] == task)
            return i;
    for (size_t i = 0; i < 2; ++i)
        if (!held.tasks[i]) {
            held.tasks[i] = task;
            return i;
        }
    return NO_SLOT;
}

// The request a broker request message carries, and who asked (null for any
// other message).
struct CCarried {
    WYV_Data_Block* request = nullptr;
    IServiceRequestor* requestor = nullptr;
};

CCarried carriedRequest(const CWyvMessage& message)
{
    const auto carried = [](auto* members) {
        return members ? CCarried{members->request.block(), members->requestor.raw()} : CCarried{};
    };
    switch (message.getTypeId()) {
        case CBrokerSubscription::TYPE_ID: return carried(static_cast<const CBrokerSubscription&>(message).members());
        case CBrokerQueryRequest::TYPE_ID: return carried(static_cast<const CBrokerQueryRequest&>(message).members());
        case CBrokerActionRequest::TYPE_ID: return carried(static_cast<const CBrokerActionRequest&>(message).members());
        default: return {};
    }
}

// The transactions of light links' requests, for their answers to go ahead
// as they did: one slot per id modulo LIGHT_ANSWERS, which a later light id
// of the same slot takes over. The ids are the process's own, counted up, so
// a slot turns over only after that many ids; an answer whose id lost its
// slot goes at its ordinary priority. Lock-free: every answer asks, on any
// thread, and one process-wide mutex there made the answers of every link
// queue up behind each other.
class CLightAnswers {
public:
    static constexpr size_t LIGHT_ANSWERS = 8192;
    static CLightAnswers& instance()
    {
        static CLightAnswers* const answers = new CLightAnswers; // for puts at any time, exit included
        return *answers;
    }
    void add(uint32_t transaction) { slotOf(transaction).store(transaction, std::memory_order_release); }
    bool has(uint32_t transaction) const
    {
        return transaction != 0 && slotOf(transaction).load(std::memory_order_acquire) == transaction;
    }

private:
    std::atomic<uint32_t>& slotOf(uint32_t transaction) const { return m_slots[transaction % LIGHT_ANSWERS]; }
    mutable std::array<std::atomic<uint32_t>, LIGHT_ANSWERS> m_slots{};
};

uint64_t movingAverage(std::atomic<uint64_t>& average, uint64_t sample)
{
    const uint64_t before = average.load(std::memory_order_relaxed);
    const uint64_t after = before - before / 8 + sample / 8;
    average.store(after, std::memory_order_relaxed);
    return after;
}

// Marks the thread as inside the task's processing, with its inline scopes
// suspended: a handler may hold a lock of its own when it puts.
class CProcessingMark {
public:
    explicit CProcessingMark(const CBrokerTask* task)
        : m_frame{task, t_processing}, m_scopes(std::exchange(t_inlineScopes, 0))
    {
        t_processing = &m_frame;
    }
    ~CProcessingMark()
    {
        t_processing = m_frame.outer;
        t_inlineScopes = m_scopes;
    }
    CProcessingMark(const CProcessingMark&) = delete;
    CProcessingMark& operator=(const CProcessingMark&) = delete;

private:
    CProcessingFrame m_frame;
    uint32_t m_scopes;
};

// The queue entries of an event for both tasks, in one chunk of the pool: a
// quote queued for the two took an allocation and a free of its own for
// each. Each entry's release gives back its share; the last the chunk.
struct CEntryPair {
    std::atomic<uint32_t> live{2};
};
// Where the entries lie in a pair's chunk, behind its count.
constexpr size_t PAIR_SLOTS =
    (sizeof(CEntryPair) + alignof(ACE_Message_Block) - 1) / alignof(ACE_Message_Block) * alignof(ACE_Message_Block);
constexpr size_t PAIR_BYTES = PAIR_SLOTS + 2 * sizeof(ACE_Message_Block);

// The message block allocator of one slot of the pairs. Entries are never
// copied, so it hands out nothing itself.
class CPairSlot final : public ACE_New_Allocator {
public:
    explicit CPairSlot(size_t slot) : m_offset(PAIR_SLOTS + slot * sizeof(ACE_Message_Block)) {}
    void* malloc(size_t) override { return nullptr; }
    void free(void* entry) override
    {
        auto* pair = reinterpret_cast<CEntryPair*>(static_cast<unsigned char*>(entry) - m_offset);
        if (pair->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            pair->~CEntryPair();
            msgAllocatorFree(pair);
        }
    }

private:
    size_t m_offset;
};

CPairSlot& pairSlot(size_t slot)
{
    static CPairSlot* const slots[2] = {new CPairSlot(0), new CPairSlot(1)}; // for releases at any time, exit included
    return *slots[slot];
}

// Two entries of the event's block, each with a reference of its own; false
// when the pool has no room.
bool newEntryPair(WYV_Data_Block* block, ACE_Message_Block* (&entries)[2])
{
    void* memory = msgAllocatorAllocate(PAIR_BYTES);
    if (!memory)
        return false;
    new (memory) CEntryPair;
    for (size_t i = 0; i < 2; ++i) {
        block->duplicate();
        void* slot = static_cast<unsigned char*>(memory) + PAIR_SLOTS + i * sizeof(ACE_Message_Block);
        entries[i] = new (slot) ACE_Message_Block(block, 0, &pairSlot(i));
        entries[i]->msg_priority(CBrokerTask::PRIORITY_EVENT);
    }
    return true;
}

// A held event's entry over the block, taking over the reference the caller
// took: from the thread's arena of entries, so that a read's quotes take one
// allocation for many entries, not one per quote; from the pools when the
// arena has none.
ACE_Message_Block* heldEntry(WYV_Data_Block* block)
{
    ACE_Message_Block* entry = CSliceArena::entry(block);
    if (!entry)
        entry = CMsgAllocator::instance()->newMessageBlock(block);
    wyvPrecondition(entry != nullptr, TASK_SOURCE, __LINE__);
    entry->msg_priority(CBrokerTask::PRIORITY_EVENT);
    return entry;
}

} // namespace

CBrokerTask::CInlineScope::CInlineScope() { ++t_inlineScopes; }

CBrokerTask::CInlineScope::~CInlineScope()
{
    if (t_inlineScopes != 0)
        --t_inlineScopes;
}

bool CBrokerTask::insideProcessing() const
{
    for (const CProcessingFrame* f = t_processing; f; f = f->outer)
        if (f->task == this)
            return true;
    return false;
}

CBrokerTask::CBrokerTask(CMessageBroker& broker, uint32_t softLimit, uint32_t hardLimit, size_t timerCapacity)
    : m_broker(broker), m_engine(std::make_unique<CEventServiceBroker>(broker, timerCapacity)), m_softLimit(softLimit),
      m_recoveryLevel(softLimit / overload::QUEUE_RECOVERY_DIVISOR), m_discardLevel(discardLevelOf(hardLimit)),
      m_hardLimit(hardLimit), m_currentType(&noMessageType()),
      m_queue(std::make_unique<CPriorityQueue>(QUEUE_WATER_MARK, QUEUE_WATER_MARK, PRIORITY_REQUEST, PRIORITY_RESPONSE,
                                               PRIORITY_TIMEOUT_RESPONSE, overload::QUEUE_THROTTLE_LIMIT))
{
    msg_queue(m_queue.get());
}

CBrokerTask::~CBrokerTask()
{
    if (!m_stopped.load())
        stop();
    else if (m_threadStarted.load())
        wait();
    releaseHeldRequests(); // one put as it stopped
}

void CBrokerTask::startThread()
{
    m_running.store(true);
    brokerLine(LOG_INFO) << "Starting Broker Task Thread" << CTraceStream::endLine;
    // Set before the thread runs: a handler of its first message may stop the task.
    m_threadStarted.store(true);
    if (activate(THR_NEW_LWP | THR_JOINABLE, 1) == -1) {
        m_threadStarted.store(false);
        brokerLine(LOG_ERROR) << "Failed to start broker thread" << CTraceStream::endLine;
    }
}

void CBrokerTask::stop()
{
    // Stopped from a handler: the thread shuts its engine down on its way
    // out, once the message in hand is done. Told before it can leave.
    const bool fromHandler = m_threadStarted.load() && insideProcessing();
    if (fromHandler)
        m_shutdownOnExit.store(true);
    m_running.store(false);
    m_stopped.store(true);
    m_queue->close();
    releaseHeldRequests();
    if (m_threadStarted.load()) {
        if (fromHandler)
            return;
        wait();
        m_threadStarted.store(false);
    }
    // An inline message may still be in hand on another thread.
    LockGuard hand(m_hand);
    shutdownEngine();
}

void CBrokerTask::shutdownEngine()
{
    if (m_engineShutDown)
        return;
    m_engineShutDown = true;
    m_engine->shutdown();
}

// ---- putting -------------------------------------------------------------------------

int CBrokerTask::putEvent(const LMessagePtr<CWyvMessage>& event)
{
    // A link's events go with the session requests, ahead of a light link's
    // answers: a server link's ConnectionOpened sets up the routes that the
    // requests of the session its login answer opens take.
    const CMessageTypeDef& type = event->getMessageType();
    for (const uint16_t link : {CConnectionOpened::TYPE_ID, CConnectionClosed::TYPE_ID, CConnectionFailed::TYPE_ID})
        if (type.isKindOf(link))
            return put(event, PRIORITY_SESSION, false, ECounter::Events);
    return put(event, PRIORITY_EVENT, false, ECounter::Events);
}

int CBrokerTask::putRequest(const LMessagePtr<CWyvMessage>& request)
{
    wyvPrecondition(!request.isNull(), TASK_SOURCE, __LINE__);
    const CCarried carried = carriedRequest(*request);
    const auto* load = dynamic_cast<const ILinkLoad*>(carried.requestor);
    const bool light = load && carried.request && load->lightLoad();
    // A light link's answers follow its requests ahead (a client's login's
    // among them), but not a subscription's snapshot: it would pass the
    // address's events queued before it, which the new subscriber then gets
    // behind its snapshot, numbered at or below it.
    if (light && request->getTypeId() != CBrokerSubscription::TYPE_ID)
        CLightAnswers::instance().add(LMessagePtr<CWyvMessage>(carried.request)->getTransactionId());
    if (isSessionRequest(*request))
        return put(request, PRIORITY_SESSION, false, ECounter::Requests);
    if (light)
        return put(request, PRIORITY_LIGHT, false, ECounter::Requests);
    return put(request, heavyRequestPriority(), true, ECounter::Requests);
}

unsigned long CBrokerTask::heavyRequestPriority() const
{
    // In turn with the events, not behind all of them: below them, a crowd's
    // quotes kept the subscriptions of the clients that came later from the
    // service for many seconds, and those were sent half the quotes of the
    // first. A throttle counts the requests at their own priority.
    return m_throttled.load() ? PRIORITY_REQUEST : PRIORITY_EVENT;
}

bool CBrokerTask::holdHeavyRequest(ACE_Message_Block* entry)
{
    entry->set_self_flags(HEAVY_REQUEST);
    LockGuard guard(m_heavyLock);
    if (m_heavyQueued < HEAVY_REQUESTS_QUEUED && m_heavyHeld.empty()) {
        ++m_heavyQueued;
        return false;
    }
    m_heavyHeld.push_back(entry);
    return true;
}

void CBrokerTask::heavyRequestTaken()
{
    ACE_Message_Block* next = nullptr;
    {
        LockGuard guard(m_heavyLock);
        if (m_heavyHeld.empty()) {
            m_heavyQueued -= std::min<size_t>(m_heavyQueued, 1);
            return;
        }
        next = m_heavyHeld.front();
        m_heavyHeld.pop_front();
    }
    // Only this task's thread takes entries, so the held keep their order.
    if (m_queue->enqueue_tail(next) == -1) {
        next->release(); // stopped meanwhile
        m_requestsQueued.fetch_sub(1);
    }
}

void CBrokerTask::releaseHeldRequests()
{
    std::deque<ACE_Message_Block*> held;
    {
        LockGuard guard(m_heavyLock);
        held.swap(m_heavyHeld);
        m_heavyQueued = 0;
    }
    for (ACE_Message_Block* entry : held) {
        entry->release();
        m_requestsQueued.fetch_sub(1);
    }
}

int CBrokerTask::putQueryResponse(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t code = resultCodeOf(*response);
    uint8_t part = 0;
    const bool partial = field::tryGet(*response, CQueryResponse::FIELD_PARTIAL_RESPONSE, part);
    unsigned long priority = PRIORITY_RESPONSE;
    if (response->getMessageType().isKindOf(CUserAccQryResp::TYPE_ID))
        priority = PRIORITY_SESSION;
    else if (response->getMessageType().isKindOf(CLoginQryResp::TYPE_ID))
        priority = CLightAnswers::instance().has(response->getTransactionId()) ? PRIORITY_LIGHT : PRIORITY_LOGIN_ANSWER;
    else if (code == TIMEOUT)
        priority = PRIORITY_TIMEOUT_RESPONSE;
    else if (CLightAnswers::instance().has(response->getTransactionId()))
        priority = PRIORITY_LIGHT;
    else if (code == SUCCESS && partial && (part == 1 || part == 2))
        priority = PRIORITY_PARTIAL_RESPONSE;
    return put(response, priority, false, ECounter::Responses);
}

int CBrokerTask::putActionResponse(const LMessagePtr<CWyvMessage>& response)
{
    unsigned long priority = PRIORITY_RESPONSE;
    if (response->getMessageType().isA(CSystemResponse::getType()))
        priority = PRIORITY_SYSTEM_RESPONSE;
    else if (resultCodeOf(*response) == TIMEOUT)
        priority = PRIORITY_TIMEOUT_RESPONSE;
    else if (CLightAnswers::instance().has(response->getTransactionId()))
        priority = PRIORITY_LIGHT;
    return put(response, priority, false, ECounter::Responses);
}

int CBrokerTask::putBrokerMessage(const LMessagePtr<CWyvMessage>& message)
{
    return put(message, PRIORITY_BROKER_MESSAGE, false, ECounter::BrokerMessages);
}

int CBrokerTask::put(const LMessagePtr<CWyvMessage>& message, unsigned long priority, bool droppable, ECounter counter,
                     uint64_t readAt)
{
    WYV_Data_Block* block = message.block();
    block->duplicate();
    // An event a read's pass may hold (putEntry) is given its entry where
    // held ones get theirs.
    if (counter == ECounter::Events && priority == PRIORITY_EVENT && !droppable && holding()) {
        placeEntry(heldEntry(block), droppable, counter, readAt);
        return 0;
    }
    ACE_Message_Block* entry = CMsgAllocator::instance()->newMessageBlock(block);
    wyvPrecondition(entry != nullptr, TASK_SOURCE, __LINE__);
    entry->msg_priority(priority);
    placeEntry(entry, droppable, counter, readAt);
    return 0;
}

void CBrokerTask::placeEntry(ACE_Message_Block* entry, bool droppable, ECounter counter, uint64_t readAt)
{
    // An inline message's put into another task, as a request the second
    // thread passes on to the first: made once that message is done and its
    // task idle again, it too may be processed on this thread, instead of
    // waking the other task's thread for each one (a round trip through the
    // gateway took two broker-thread wake-ups, one for the request's
    // pass-on and none else). Made in the order they were put.
    if (t_inlineScopes == 0 && t_inlineTask && t_inlineTask != this && t_processing &&
        t_processing->task == t_inlineTask && m_inline.load(std::memory_order_relaxed) &&
        deferredPuts().size() < DEFERRED_PUT_LIMIT) {
        deferredPuts().push_back({this, entry, droppable, counter});
        return;
    }
    putEntry(entry, droppable, counter, readAt);
}

std::vector<CBrokerTask::CDeferredPut>& CBrokerTask::deferredPuts()
{
    thread_local std::vector<CDeferredPut> puts;
    return puts;
}

void CBrokerTask::putEntry(ACE_Message_Block* entry, bool droppable, ECounter counter, uint64_t readAt)
{
    // An event behind held ones is held too; anything else goes behind them.
    const bool holdable =
        counter == ECounter::Events && !droppable && entry->msg_priority() == PRIORITY_EVENT && holding();
    if (heldAny()) {
        if (holdable) {
            holdEntry(entry);
            return;
        }
        handOffHeld();
    }
    if (t_inlineScopes != 0 && m_inline.load(std::memory_order_relaxed) && tryInline(entry, droppable, counter, readAt))
        return;
    if (holdable) {
        holdEntry(entry);
        return;
    }
    if (counter != ECounter::Requests) {
        enqueue(entry, droppable);
    } else {
        // Counted before it can be taken, so that the count never misses it.
        // A throw leaves the entry queued, and its dispatch takes it off.
        m_requestsQueued.fetch_add(1);
        if (!enqueue(entry, droppable))
            m_requestsQueued.fetch_sub(1);
    }
    m_queued[static_cast<int>(counter)].fetch_add(1, std::memory_order_relaxed);
}

size_t CBrokerTask::queuedCount() { return m_queue->pendingCount(); }

bool CBrokerTask::updateLimitStates(uint32_t n)
{
    const uint32_t soft = m_softLimit.load(), discard = m_discardLevel.load(), hard = m_hardLimit.load();
    LockGuard guard(m_limitLock);
    if (n > discard) {
        if (!m_discardState.exchange(true))
            brokerLine(LOG_ERROR_ALERT) << "BrokerTask message queue hard limit (" << discard
                                        << ") approached, discarding requests" << CTraceStream::endLine;
        if (n > hard)
            return true;
    } else if (n < soft && m_discardState.exchange(false)) {
        brokerLine(LOG_INFO_ALERT) << "BrokerTask message queue recovered below soft limit, max count reached: "
                                   << m_peakCount.load() << CTraceStream::endLine;
    }
    if (n > soft) {
        if (!m_softLimitState.load()) {
            m_recovery.reset();
            brokerLine(LOG_WARN) << "BrokerTask message queue soft limit (" << soft << ") exceeded"
                                 << CTraceStream::endLine;
            m_softLimitState.store(true);
        }
    } else if (n < m_recoveryLevel.load() && m_softLimitState.load()) {
        m_recovery.signal();
        brokerLine(LOG_INFO) << "BrokerTask message queue recovered." << CTraceStream::endLine;
        m_softLimitState.store(false);
        m_peakCount.store(0);
    }
    return false;
}

bool CBrokerTask::isIdle()
{
    if (!m_hand.try_lock())
        return false;
    UniqueLock hand(m_hand, std::adopt_lock);
    return m_queue->isIdle();
}

bool CBrokerTask::inlineWithinShare(uint64_t now, uint64_t share)
{
    const uint64_t gap = std::min(now - m_lastScopedPut.exchange(now, std::memory_order_relaxed), INLINE_GAP_CAP);
    const uint64_t meanGap = movingAverage(m_putGap, gap);
    if (m_queue->pendingCount() != 0 || insideProcessing())
        return false;
    return m_inlineCost.load(std::memory_order_relaxed) * share <= meanGap ||
           m_overShare.fetch_add(1, std::memory_order_relaxed) % INLINE_PROBE == INLINE_PROBE - 1;
}

uint64_t CBrokerTask::processInline(const LMessagePtr<CWyvMessage>& message, uint64_t start)
{
    CProcessingMark mark(this);
    struct Inline {
        const CBrokerTask* outer;
        ~Inline() { t_inlineTask = outer; }
    } inlineMark{std::exchange(t_inlineTask, this)};
    const uint64_t sent = CDeliveryRun::sendTime();
    {
        // Links' events go out once the message is done, as after a take.
        CDeliveryRun run;
        // The hand is held around the call; the analysis does not follow it into the lambda.
        runGuarded("in broker inline", LOG_ERROR,
                   [&]() WYV_NO_THREAD_SAFETY_ANALYSIS { dispatchMessage(message, false, brokerTickOf(start)); });
    }
    // A sample far above the average (the thread was preempted, say) moves
    // it by a bounded step: a real rise still shows within a few dozen. The
    // links' sends made at once are the thread's writing, which the held
    // ones also cost it after the message, uncounted: not the processing's.
    const uint64_t end = brokerNanoTicks();
    const uint64_t cost = m_inlineCost.load(std::memory_order_relaxed);
    const uint64_t own = end - start - std::min(end - start, CDeliveryRun::sendTime() - sent);
    movingAverage(m_inlineCost, std::min(own, std::max(2 * cost, INLINE_COST_FLOOR)));
    return end;
}

bool CBrokerTask::tryInline(ACE_Message_Block* entry, bool droppable, ECounter counter, uint64_t readAt)
{
    // Cheap tests first; the queue's own lock decides idleness below.
    if (!inlineAllowed())
        return false;
    // The put's own reading serves as the start: the checks since cost little.
    // A caller's reading of just before counts the put (a reading costs
    // about 35 ns); the start of an inline message is then read afresh.
    uint64_t now = readAt != 0 ? readAt : brokerNanoTicks();
    if (!inlineWithinShare(now, counter == ECounter::Events ? INLINE_EVENT_SHARE : INLINE_SHARE))
        return false;
    if (!m_hand.try_lock())
        return false; // a message is in hand: this one queues behind it
    UniqueLock hand(m_hand, std::adopt_lock);
    // With the hand held nobody takes from the queue: idle now means that
    // this message is the next one the thread would have taken.
    if (m_stopped.load() || !m_queue->isIdle())
        return false;
    // Never ahead of what the other thread holds: it takes a try of its hand,
    // so two tasks' puts never wait for each other here.
    if (CBrokerTask* sibling = m_sibling.load(); sibling && !sibling->isIdle())
        return false;
    // A request counts as queued until its dispatch takes it off, as put() has it.
    const bool request = counter == ECounter::Requests;
    if (request)
        m_requestsQueued.fetch_add(1);
    bool admitted = false;
    try {
        admitted = admit(entry, droppable, 0);
    } catch (...) {
        if (request)
            m_requestsQueued.fetch_sub(1);
        throw;
    }
    m_queued[static_cast<int>(counter)].fetch_add(1, std::memory_order_relaxed);
    if (!admitted) {
        if (request)
            m_requestsQueued.fetch_sub(1);
        return true;
    }
    m_inlineCount.fetch_add(1, std::memory_order_relaxed);
    const bool outermost = !t_replaying;
    if (readAt != 0)
        now = brokerNanoTicks();
    {
        LMessagePtr<CWyvMessage> message(static_cast<WYV_Data_Block*>(entry->data_block()));
        entry->release();
        processInline(message, now);
    }
    hand.unlock();
    if (outermost)
        replayDeferred();
    return true;
}

void CBrokerTask::queueEvent(const LMessagePtr<CWyvMessage>& event)
{
    WYV_Data_Block* block = event.block();
    block->duplicate();
    if (holding()) {
        holdEntry(heldEntry(block));
        return;
    }
    ACE_Message_Block* entry = CMsgAllocator::instance()->newMessageBlock(block);
    wyvPrecondition(entry != nullptr, TASK_SOURCE, __LINE__);
    entry->msg_priority(PRIORITY_EVENT);
    enqueue(entry, false);
    m_queued[static_cast<int>(ECounter::Events)].fetch_add(1, std::memory_order_relaxed);
}

void CBrokerTask::queueEventPair(CBrokerTask& second, const LMessagePtr<CWyvMessage>& event, uint64_t readAt)
{
    ACE_Message_Block* entries[2];
    if (!newEntryPair(event.block(), entries)) {
        queueEvent(event);
        second.put(event, PRIORITY_EVENT, false, ECounter::Events, readAt);
        return;
    }
    enqueue(entries[0], false);
    m_queued[static_cast<int>(ECounter::Events)].fetch_add(1, std::memory_order_relaxed);
    second.placeEntry(entries[1], false, ECounter::Events, readAt);
}

void CBrokerTask::putEventPair(CBrokerTask& second, const LMessagePtr<CWyvMessage>& event)
{
    // Only a scoped put into the two tasks of one broker conflates; the checks
    // below are tryInline's for each in turn, so either goes where its own
    // put would have gone. What it saves is the queue entries of both and
    // a try of the first's hand for the second's sibling test (a quote to
    // the cache and to the links took two puts, each with its own entry).
    // Held with those held before it, or where it would have queued.
    const bool hold = holding();
    if (heldAny()) {
        if (hold) {
            holdEventPair(second, event);
            return;
        }
        handOffHeld();
    }
    if (t_inlineScopes == 0 || m_sibling.load() != &second || second.m_sibling.load() != this ||
        !m_inline.load(std::memory_order_relaxed) || !second.m_inline.load(std::memory_order_relaxed) ||
        !inlineAllowed()) {
        if (hold) {
            holdEventPair(second, event);
            return;
        }
        putEvent(event);
        second.putEvent(event);
        return;
    }
    const uint64_t now = brokerNanoTicks();
    if (!inlineWithinShare(now, INLINE_EVENT_SHARE) || !m_hand.try_lock()) {
        if (hold)
            holdEventPair(second, event);
        else
            queueEventPair(second, event, now);
        return;
    }
    UniqueLock hand(m_hand, std::adopt_lock);
    if (m_stopped.load() || !m_queue->isIdle() || !second.isIdle()) {
        hand.unlock();
        if (hold)
            holdEventPair(second, event);
        else
            queueEventPair(second, event, now);
        return;
    }
    // An event is never dropped, and with nothing queued the limits never
    // refuse it: admit only records the count's crossing.
    admitIdle();
    m_queued[static_cast<int>(ECounter::Events)].fetch_add(1, std::memory_order_relaxed);
    m_inlineCount.fetch_add(1, std::memory_order_relaxed);
    const bool outermost = !t_replaying;
    const uint64_t end = processInline(event, now);
    // What the first put into the second meanwhile goes first, as the two
    // puts have it; so does anything queued here since (the second's put
    // tests that this task is idle).
    if (!deferredPuts().empty()) {
        hand.unlock();
        if (outermost)
            replayDeferred();
        second.putEvent(event);
        return;
    }
    const bool firstIdle = m_queue->isIdle();
    hand.unlock();
    if (!second.inlineAllowed()) {
        second.queueEvent(event);
        return;
    }
    if (!second.inlineWithinShare(end, INLINE_EVENT_SHARE) || !firstIdle || !second.m_hand.try_lock()) {
        second.queueEvent(event);
        return;
    }
    UniqueLock secondHand(second.m_hand, std::adopt_lock);
    if (second.m_stopped.load() || !second.m_queue->isIdle()) {
        secondHand.unlock();
        second.queueEvent(event);
        return;
    }
    second.admitIdle();
    second.m_queued[static_cast<int>(ECounter::Events)].fetch_add(1, std::memory_order_relaxed);
    second.m_inlineCount.fetch_add(1, std::memory_order_relaxed);
    second.processInline(event, end);
    secondHand.unlock();
    if (outermost)
        replayDeferred();
}

bool CBrokerTask::openHeld() { return !std::exchange(t_held.open, true); }

void CBrokerTask::closeHeld()
{
    handOffHeld();
    t_held.open = false;
}

bool CBrokerTask::holding() { return t_held.open && t_inlineScopes != 0; }

bool CBrokerTask::heldAny() { return !t_held.entries[0].empty() || !t_held.entries[1].empty(); }

void CBrokerTask::holdEntry(ACE_Message_Block* entry)
{
    size_t slot = heldSlot(t_held, this);
    if (slot == NO_SLOT) {
        handOffHeld();
        slot = heldSlot(t_held, this);
    }
    std::vector<ACE_Message_Block*>& entries = t_held.entries[slot];
    entries.push_back(entry);
    if (entries.size() >= HELD_EVENTS)
        handOffHeld();
}

void CBrokerTask::holdEventPair(CBrokerTask& second, const LMessagePtr<CWyvMessage>& event)
{
    CHeldEvents& held = t_held;
    size_t mine = heldSlot(held, this), theirs = heldSlot(held, &second);
    if (mine == NO_SLOT || theirs == NO_SLOT) {
        handOffHeld();
        mine = heldSlot(held, this);
        theirs = heldSlot(held, &second);
    }
    ACE_Message_Block* entries[2];
    for (ACE_Message_Block*& entry : entries) {
        event.block()->duplicate();
        entry = heldEntry(event.block());
    }
    held.entries[mine].push_back(entries[0]);
    held.entries[theirs].push_back(entries[1]);
    if (held.entries[mine].size() >= HELD_EVENTS || held.entries[theirs].size() >= HELD_EVENTS)
        handOffHeld();
}

void CBrokerTask::handOffHeld()
{
    CHeldEvents& held = t_held;
    // Taken off the thread first: the sends before an insertion
    // (flushDetached) may lead to puts, which then find nothing held.
    CBrokerTask* const tasks[2] = {std::exchange(held.tasks[0], nullptr), std::exchange(held.tasks[1], nullptr)};
    std::vector<ACE_Message_Block*> entries[2];
    for (size_t i = 0; i < 2; ++i)
        entries[i].swap(held.entries[i]);
    for (size_t i = 0; i < 2; ++i) {
        if (entries[i].empty())
            continue;
        runGuarded("in broker held events", LOG_ERROR, [&] { tasks[i]->queueHeld(entries[i]); });
        for (ACE_Message_Block* entry : entries[i])
            if (entry)
                entry->release(); // left by a failure
        entries[i].clear();
        if (held.entries[i].empty())
            held.entries[i].swap(entries[i]); // its storage for the next ones
    }
}

void CBrokerTask::queueHeld(std::vector<ACE_Message_Block*>& entries)
{
    m_queued[static_cast<int>(ECounter::Events)].fetch_add(static_cast<uint32_t>(entries.size()),
                                                           std::memory_order_relaxed);
    // What this thread delivered inline and still holds goes first, as enqueue has it.
    CDeliveryRun::flushDetached();
    const auto n = static_cast<uint32_t>(m_queue->pendingCount());
    // Where the queue conflates, each event's put decides for it (enqueue).
    if (m_stopped.load() || m_conflating.load() || n + entries.size() - 1 > conflateLevel()) {
        for (ACE_Message_Block*& entry : entries)
            enqueue(std::exchange(entry, nullptr), false);
        entries.clear();
        return;
    }
    const uint64_t openings = m_openings.load();
    ACE_Message_Block* head = nullptr;
    ACE_Message_Block* last = nullptr;
    uint32_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        ACE_Message_Block* entry = std::exchange(entries[i], nullptr);
        // Admitted as its own put would be, behind the ones before it.
        if (!admit(entry, false, n + static_cast<uint32_t>(i)))
            continue;
        if (last)
            last->next(entry);
        else
            head = entry;
        last = entry;
        ++kept;
    }
    entries.clear();
    if (!head)
        return;
    m_queueAttempts.fetch_add(kept, std::memory_order_relaxed);
    m_handOffs.fetch_add(1, std::memory_order_relaxed);
    const int queued = m_queue->enqueueRun(head);
    const int error = errno;
    // A generation opened meanwhile may have its mark ahead of these (enqueue).
    if (m_openings.load() != openings)
        sealNewest();
    if (queued != -1)
        return;
    if (error == ESHUTDOWN) {
        while (ACE_Message_Block* entry = head) { // the task stopped meanwhile
            head = entry->next();
            entry->next(nullptr);
            entry->release();
        }
        return;
    }
    // Otherwise they are queued; only their consumer could not be woken.
    brokerLine(LOG_ERROR) << "BrokerTask unable to queue message: errno = " << errnoNumberText(error)
                          << CTraceStream::endLine;
    throw CWyvRuntimeError("Broker message queue error: unable to queue message");
}

void CBrokerTask::replayDeferred()
{
    // A replayed message processed inline may defer more: they follow in order.
    std::vector<CDeferredPut>& puts = deferredPuts();
    if (puts.empty())
        return;
    t_replaying = true; // what they defer in turn is made by this loop, not a nested one
    for (size_t i = 0; i < puts.size(); ++i) {
        const CDeferredPut put = puts[i];
        runGuarded("in broker inline", LOG_ERROR, [&] { put.task->putEntry(put.entry, put.droppable, put.counter); });
    }
    puts.clear();
    t_replaying = false;
}

bool CBrokerTask::admit(ACE_Message_Block* entry, bool droppable, uint32_t n)
{
    for (uint32_t peak = m_peakCount.load(); n > peak && !m_peakCount.compare_exchange_weak(peak, n);) {}
    // The states only change at a crossing; test without the lock first.
    const bool crossing =
        (n > m_discardLevel.load()) != m_discardState.load() || (n > m_softLimit.load()) != m_softLimitState.load() ||
        (m_softLimitState.load() && n < m_recoveryLevel.load()) || (m_discardState.load() && n < m_softLimit.load());
    if ((crossing || n > m_hardLimit.load()) && updateLimitStates(n) && entry && !droppable &&
        entry->msg_priority() == PRIORITY_EVENT && !alwaysAdmitted(entry)) {
        dropEvent(entry);
        return false;
    }
    if (droppable && n > m_discardLevel.load() && !alwaysAdmitted(entry)) {
        answerDropped(entry);
        entry->release(); // dropped: the discard-state line is all the log tells
        return false;
    }
    return true;
}

void CBrokerTask::answerDropped(ACE_Message_Block* entry)
{
    const LMessagePtr<CWyvMessage> message(static_cast<WYV_Data_Block*>(entry->data_block()));
    const auto answer = [&](const auto* members, bool action) {
        if (!members || !members->request)
            return;
        const auto failure = [&] {
            return LMessagePtr<CWyvMessage>(
                action ? CFailResponse::createResponseTo(members->request, RETRY_OPERATION, 0)
                       : CQryFailResponse::createResponseTo(members->request, RETRY_OPERATION, 0));
        };
        // The other engine holds the request and its timer: the answer goes
        // there as any answer does, which every requestor takes on that
        // engine's thread. Left to the timer, it came as TIMEOUT 20 s on.
        if (members->mode == EBrokerMode::PassedOn) {
            runGuarded("in broker dropped request", LOG_ERROR, [&] {
                if (action)
                    m_broker.sendActionResponse(failure());
                else
                    m_broker.sendQueryResponse(failure());
            });
            return;
        }
        IServiceRequestor* requestor = members->requestor.raw();
        if (!members->responseHandler || !dynamic_cast<IBrokerLink*>(requestor))
            return;
        invokeHandler(requestor, members->responseHandler, failure());
    };
    switch (message->getTypeId()) {
        case CBrokerSubscription::TYPE_ID:
            answer(static_cast<const CBrokerSubscription&>(*message).members(), false);
            break;
        case CBrokerQueryRequest::TYPE_ID:
            answer(static_cast<const CBrokerQueryRequest&>(*message).members(), false);
            break;
        case CBrokerActionRequest::TYPE_ID:
            answer(static_cast<const CBrokerActionRequest&>(*message).members(), true);
            break;
        default: break;
    }
}

void CBrokerTask::dropEvent(ACE_Message_Block* entry)
{
    noteDropped(entry);
    entry->release();
    if (const uint64_t n = m_droppedEvents.fetch_add(1) + 1; n % DROPPED_EVENTS_LINE == 1)
        brokerLine(LOG_ERROR) << "BrokerTask message queue hard limit (" << m_hardLimit.load()
                              << ") exceeded, events dropped: " << n << " so far" << CTraceStream::endLine;
}

void CBrokerTask::noteDropped(ACE_Message_Block* entry)
{
    const LMessagePtr<CWyvMessage> event(static_cast<WYV_Data_Block*>(entry->data_block()));
    const uint16_t type = event->getTypeId();
    bool mark = false;
    {
        LockGuard guard(m_droppedLock);
        std::string key = std::to_string(type) + ' ' + event->getAddress();
        if (m_droppedSeen.size() < DROPPED_KEYS) {
            if (m_droppedSeen.insert(std::move(key)).second)
                m_droppedKeys.emplace_back(event->getAddress(), type);
        } else if (!m_droppedSeen.count(key) &&
                   std::find(m_droppedTypes.begin(), m_droppedTypes.end(), type) == m_droppedTypes.end()) {
            m_droppedTypes.push_back(type);
        }
        mark = !std::exchange(m_droppedMarked, true);
    }
    if (!mark)
        return;
    // Behind the backlog: one notice for what a queue's worth of drops hit.
    auto* markEntry = new ACE_Message_Block(size_t{0}, DROPPED_MARK);
    markEntry->msg_priority(PRIORITY_EVENT);
    if (m_queue->enqueue_tail(markEntry) == -1)
        markEntry->release(); // stopped meanwhile
}

void CBrokerTask::tellDropped()
{
    std::vector<std::pair<std::string, uint16_t>> keys;
    std::vector<uint16_t> types;
    {
        LockGuard guard(m_droppedLock);
        keys.swap(m_droppedKeys);
        types.swap(m_droppedTypes);
        m_droppedSeen.clear();
        m_droppedMarked = false;
    }
    size_t sent = 0, failed = 0;
    runGuarded("in broker dropped", LOG_ERROR, [&] {
        const CEventServiceBroker::CTold told = m_engine->endDropped(keys, types);
        sent = told.sent;
        failed = told.failed;
    });
    // Counted once sent: a subscriber whose answer could not go is named apart.
    CTraceStream& line = brokerLine(sent + failed != 0 ? LOG_ERROR : LOG_INFO);
    line << "BrokerTask message queue hard limit (" << m_hardLimit.load()
         << ") exceeded, subscribers told to subscribe again: " << sent
         << " (addresses with events dropped: " << keys.size() << (types.empty() ? "" : ", and more") << ")";
    if (failed != 0)
        line << "; subscribers whose answer could not be sent: " << failed;
    line << CTraceStream::endLine;
}

bool CBrokerTask::conflateEvent(ACE_Message_Block* entry, uint32_t n)
{
    const LMessagePtr<CWyvMessage> event(static_cast<WYV_Data_Block*>(entry->data_block()));
    const IConflationPolicy& policy = CQuoteConflation::instance();
    const char* address = event->getAddress() ? event->getAddress() : "";
    {
        LockGuard guard(m_conflationLock);
        const bool open = m_conflating.load() && !m_generations.back().sealed;
        if (!policy.conflates(*event)) {
            // Queued behind the newest generation's mark: a later update of
            // its address must not go out at that mark, before it.
            if (open)
                m_generations.back().closed.insert(address);
            return false;
        }
        if (!open || m_generations.back().closed.count(address) != 0) {
            if (n <= conflateLevel())
                return false; // behind what of its address is queued
            m_generations.emplace_back(policy);
            m_conflating.store(true);
            m_openings.fetch_add(1);
            // Queued inside the lock: a generation's mark stands in the queue
            // before anything put after the generation took its first update,
            // and the marks come in the generations' order.
            auto* markEntry = new ACE_Message_Block(size_t{0}, CONFLATED_MARK);
            markEntry->msg_priority(PRIORITY_EVENT);
            if (m_queue->enqueue_tail(markEntry) == -1)
                markEntry->release(); // stopped meanwhile
        }
        CConflationMap& generation = m_generations.back().pending;
        const size_t pending = generation.size();
        generation.offer(event);
        if (generation.size() == pending) {
            if (const uint64_t conflated = m_conflatedEvents.fetch_add(1) + 1; conflated % CONFLATED_EVENTS_LINE == 1)
                brokerLine(LOG_ERROR) << "BrokerTask message queue "
                                      << (m_softLimit.load() < m_hardLimit.load() ? "soft" : "hard") << " limit ("
                                      << conflateLevel()
                                      << ") exceeded, quotes folded into the newest of their address and type: "
                                      << conflated << " so far" << CTraceStream::endLine;
        }
    }
    entry->release();
    return true;
}

void CBrokerTask::sealNewest()
{
    LockGuard guard(m_conflationLock);
    if (!m_generations.empty())
        m_generations.back().sealed = true;
}

void CBrokerTask::processConflated()
{
    std::vector<LMessagePtr<CWyvMessage>> pending;
    {
        LockGuard guard(m_conflationLock);
        if (m_generations.empty())
            return;
        m_generations.front().pending.drain(pending);
        m_generations.pop_front();
        if (m_generations.empty())
            m_conflating.store(false);
    }
    uint32_t inRun = 0;
    for (const LMessagePtr<CWyvMessage>& event : pending) {
        dispatchMessage(event, false, brokerCoarseTickCount());
        if (++inRun % RUN_LENGTH == 0)
            CDeliveryRun::flush();
    }
}

bool CBrokerTask::alwaysAdmitted(ACE_Message_Block* entry)
{
    // A lost unsubscription or cancel would keep what a gone client held for
    // good; a lost login or account query leaves a link or a session without
    // an answer; a lost account update or link event leaves a session or a
    // link's state untold; a lost heartbeat counts a live feed lost. Each is
    // small, and one comes per session, subscription, link or beat.
    if (!entry)
        return false;
    const unsigned long priority = entry->msg_priority();
    if (priority == PRIORITY_BROKER_MESSAGE || priority == PRIORITY_SESSION || priority == PRIORITY_LIGHT ||
        priority == PRIORITY_LOGIN_ANSWER)
        return true;
    if (priority != PRIORITY_EVENT)
        return false;
    const LMessagePtr<CWyvMessage> message(static_cast<WYV_Data_Block*>(entry->data_block()));
    const CMessageTypeDef& type = message->getMessageType();
    for (const uint16_t kept : {CUserAccUpd::TYPE_ID, CConnectionOpened::TYPE_ID, CConnectionClosed::TYPE_ID,
                                CConnectionFailed::TYPE_ID, CHeartBeatUpd::TYPE_ID})
        if (type.isKindOf(kept))
            return true;
    return false;
}

bool CBrokerTask::isSessionRequest(const CWyvMessage& message)
{
    WYV_Data_Block* const request = carriedRequest(message).request;
    if (!request)
        return false;
    const CMessageTypeDef& type = LMessagePtr<CWyvMessage>(request)->getMessageType();
    for (const uint16_t session :
         {CLoginQryReq::TYPE_ID, CAuthenticateQryReq::TYPE_ID, CUserAccQryReq::TYPE_ID, CLogoutActionReq::TYPE_ID})
        if (type.isKindOf(session))
            return true;
    return false;
}

bool CBrokerTask::enqueue(ACE_Message_Block* entry, bool droppable)
{
    // What this thread delivered inline and still holds goes before anything
    // the task's thread delivers for this message.
    CDeliveryRun::flushDetached();
    if (m_stopped.load()) {
        entry->release(); // never taken out once stopped
        return false;
    }
    // The queue's lock-free count: the limits are decided before the insertion
    // takes the lock, once.
    const bool event = entry->msg_priority() == PRIORITY_EVENT && !droppable;
    // Read before the event's decisions: a generation opened after it may
    // have its mark queued before this event (below).
    const uint64_t openings = event ? m_openings.load() : 0;
    const auto n = static_cast<uint32_t>(m_queue->pendingCount());
    if (event && (n > conflateLevel() || m_conflating.load()) && conflateEvent(entry, n))
        return true;
    if (!admit(entry, droppable, n))
        return false;
    if (droppable && entry->msg_priority() == PRIORITY_EVENT && holdHeavyRequest(entry))
        return true;
    m_queueAttempts.fetch_add(1, std::memory_order_relaxed);
    m_handOffs.fetch_add(1, std::memory_order_relaxed);
    struct CAfter {
        CBrokerTask& task;
        bool event;
        uint64_t openings;
        ~CAfter()
        {
            // A generation opened meanwhile, its mark perhaps ahead of this
            // event: no later update goes out at that mark, so none of this
            // event's address can pass it.
            if (event && task.m_openings.load() != openings)
                task.sealNewest();
        }
    } after{*this, event, openings};
    if (m_queue->enqueue_tail(entry) == -1) {
        const int error = errno;
        if (error == ESHUTDOWN) {
            entry->release(); // the task stopped meanwhile
            return false;
        }
        // Otherwise the entry is queued; only its consumer could not be woken.
        brokerLine(LOG_ERROR) << "BrokerTask unable to queue message: errno = " << errnoNumberText(error)
                              << CTraceStream::endLine;
        brokerLine(LOG_ERROR) << "(bytes = " << static_cast<uint64_t>(m_queue->message_bytes())
                              << ", length = " << static_cast<uint64_t>(m_queue->message_length())
                              << ", count = " << static_cast<uint64_t>(m_queue->message_count()) << ")"
                              << CTraceStream::endLine;
        throw CWyvRuntimeError("Broker message queue error: unable to queue message");
    }
    return true;
}

void CBrokerTask::setQueueLimit(uint32_t hardLimit)
{
    m_hardLimit.store(hardLimit);
    m_discardLevel.store(discardLevelOf(hardLimit));
}

void CBrokerTask::setThrottleLimit(uint32_t limit)
{
    if (limit == 0)
        return;
    m_throttled.store(true);
    m_queue->setThrottleLimit(limit);
}

int CBrokerTask::waitForRecovery() { return m_recovery.wait(); }

CBrokerTask::CStatistics CBrokerTask::getStatistics() const
{
    return CStatistics{m_queued[0].load(),    m_queued[1].load(),    m_queued[2].load(),    m_queued[3].load(),
                       m_processed[0].load(), m_processed[1].load(), m_processed[2].load(), m_processed[3].load()};
}

// ---- taking out ---------------------------------------------------------------------------

namespace {

// The entries of a batch and their messages were written on other cores:
// the next entry's message and the one after's entry are asked for while
// this one is processed, so the loads that would have waited for them find
// them here (about a third of a broker thread's time at saturation).
void prefetchAhead(const ACE_Message_Block* next)
{
    if (!next)
        return;
    if (const ACE_Message_Block* after = next->next())
        __builtin_prefetch(after);
    if (const ACE_Data_Block* block = next->data_block()) {
        // An inline block's frame follows it in the same chunk.
        const char* at = reinterpret_cast<const char*>(block);
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
        __builtin_prefetch(at + 128);
        __builtin_prefetch(at + 192);
    }
}

} // namespace

int32_t CBrokerTask::svcBody()
{
    CProcessingMark mark(this);
    brokerLine(LOG_INFO) << "Running Broker Task SVC routine." << CTraceStream::endLine;
    ACE_Message_Block* batch = nullptr;
    // The links' events of what one take brought (at most RUN_LENGTH
    // messages) go out together once it is done, never held over a wait.
    CDeliveryRun run;
    uint32_t inRun = 0;
    while (m_running.load()) {
        runGuarded("in broker main thread", LOG_ERROR, [this, &batch, &inRun] {
            if (!batch) {
                ACE_Time_Value until = ACE_OS::gettimeofday() + ACE_Time_Value(30000000);
                if (m_queue->takeAll(batch, &until) < 0)
                    return;
                m_takeOuts.fetch_add(1, std::memory_order_relaxed);
            }
            // After an inline message still in hand, never beside it.
            LockGuard hand(m_hand);
            // Blocks started but not yet told to the queue: told every
            // STARTED_STEP and before the batch's last one, so the queue's
            // count is over by less than that inside a batch (where the hand
            // keeps inline processing out anyway) and exact after it.
            struct CStarted {
                CPriorityQueue& queue;
                size_t unannounced = 0;
                void announce()
                {
                    queue.started(unannounced);
                    unannounced = 0;
                }
                ~CStarted()
                {
                    if (unannounced != 0)
                        announce();
                }
            } started{*m_queue};
            while (batch && m_running.load()) {
                // Something more important arrived since the take: it goes first.
                if (m_queue->higherQueued(batch->msg_priority())) {
                    batch = m_queue->mergeQueued(batch);
                    m_takeOuts.fetch_add(1, std::memory_order_relaxed);
                }
                ACE_Message_Block* entry = batch;
                batch = entry->next();
                entry->next(nullptr);
                entry->prev(nullptr);
                prefetchAhead(batch);
                if (++started.unannounced == STARTED_STEP || !batch)
                    started.announce();
                // A yield only inside a batch: after its last message the
                // thread waits on the queue next anyway, and a yield there
                // only lets other work run ahead of the next message.
                dispatch(entry, batch != nullptr);
                if (++inRun >= RUN_LENGTH) {
                    inRun = 0;
                    CDeliveryRun::flush();
                }
            }
            inRun = 0;
            CDeliveryRun::flush();
        });
    }
    // Stopped: the rest of the batch goes unanswered, like the queue's.
    while (ACE_Message_Block* entry = batch) {
        batch = entry->next();
        entry->next(nullptr);
        m_queue->started();
        entry->release();
    }
    brokerLine(LOG_INFO) << "BrokerTask stopping..." << CTraceStream::endLine;
    if (m_shutdownOnExit.load()) {
        LockGuard hand(m_hand);
        shutdownEngine();
    }
    return 0;
}

int CBrokerTask::drainQueue()
{
    int result = -1;
    for (;;) {
        ACE_Message_Block* entry = nullptr;
        ACE_Time_Value now = ACE_Time_Value::zero; // already passed: never waits
        result = getq(entry, &now);
        if (result < 0)
            return result;
        m_takeOuts.fetch_add(1, std::memory_order_relaxed);
        // Without the hand: this runs only while no task thread runs (and so
        // no inline message either), and a message it processes may stop the
        // task, which takes the hand.
        runGuarded("in broker exercise", LOG_ERROR, [&]() WYV_NO_THREAD_SAFETY_ANALYSIS { dispatch(entry, true); });
    }
}

void CBrokerTask::dispatch(ACE_Message_Block* entry, bool mayYield)
{
    if (entry->msg_type() == CONFLATED_MARK) {
        entry->release();
        processConflated();
        return;
    }
    if (entry->msg_type() == DROPPED_MARK) {
        entry->release();
        tellDropped();
        return;
    }
    if (ACE_BIT_ENABLED(entry->self_flags(), HEAVY_REQUEST))
        heavyRequestTaken();
    // The entry's reference passes to the pointer: an add and a release
    // fewer on the count that the other threads holding the message move too.
    LMessagePtr<CWyvMessage> message =
        LMessagePtr<CWyvMessage>::adopt(static_cast<WYV_Data_Block*>(entry->replace_data_block(nullptr)));
    entry->release();
    // A queued message's start for the watchdog, at every message: the
    // coarse clock, which reads no counter.
    dispatchMessage(message, mayYield, brokerCoarseTickCount());
}

void CBrokerTask::dispatchMessage(const LMessagePtr<CWyvMessage>& message, bool mayYield, uint64_t startTick)
{
    ++m_dispatched;
    // Plain stores: the watchdog's reading needs no order beyond its own.
    m_processingStart.store(startTick, std::memory_order_release);
    // Resolved once for the watchdog, process and the engine: two registry
    // lookups a message fewer, about 20 instructions each.
    const CMessageTypeDef& type = message->getMessageType();
    m_currentType.store(&type, std::memory_order_release);
    ECounter counter = ECounter::BrokerMessages;
    const uint16_t typeId = message->getTypeId();
    const bool done = runGuarded("in broker msg proc", LOG_ERROR, [&] { counter = process(message, type); });
    // Recorded by the engine by now, if it waits for an answer here.
    if (typeId == CBrokerSubscription::TYPE_ID || typeId == CBrokerQueryRequest::TYPE_ID ||
        typeId == CBrokerActionRequest::TYPE_ID)
        m_requestsQueued.fetch_sub(1);
    if (done)
        m_processed[static_cast<int>(counter)].fetch_add(1, std::memory_order_relaxed);
    m_processingStart.store(0, std::memory_order_release);
    if (!done)
        applyFailureRate();
    setCurrent(EKind::None, LMessagePtr<CWyvMessage>(), LMessagePtr<CWyvMessage>());
    // A reporter that saw this message copies it before it may go.
    while (m_reporters.load() != 0)
        __builtin_ia32_pause();
    // A putting thread's own work is not held up for the others.
    if (mayYield && m_dispatched % 100 == 0)
        ACE_OS::thr_yield();
}

void CBrokerTask::setCurrent(EKind kind, const LMessagePtr<CWyvMessage>& message,
                             const LMessagePtr<CWyvMessage>& embedded)
{
    if (kind == EKind::None) {
        m_currentKind.store(kind);
        m_current.store(nullptr, std::memory_order_relaxed);
        m_currentEmbedded.store(nullptr, std::memory_order_relaxed);
        return;
    }
    m_current.store(message.block(), std::memory_order_relaxed);
    m_currentEmbedded.store(embedded.block(), std::memory_order_relaxed);
    m_currentKind.store(kind);
}

namespace {

// A timed request whose deadline passed in the queue: TIMEOUT to its
// requestor on this thread, unless another thread holds it (PassedOn).
void expireQueued(const LMessagePtr<CWyvMessage>& request, const LSmartPointer<IServiceRequestor>& requestor,
                  MessageHandler responseHandler, EBrokerMode mode, bool action, const char* line)
{
    if (mode != EBrokerMode::PassedOn) {
        LMessagePtr<CWyvMessage> failure(action ? CFailResponse::createResponseTo(request, TIMEOUT, 0)
                                                : CQryFailResponse::createResponseTo(request, TIMEOUT, 0));
        if (responseHandler && requestor)
            invokeHandler(requestor.raw(), responseHandler, failure);
    }
    if (CTraceStream::isEnabled(0x1, LOG_INFO) && !(action && request->getMessageType().isKindOf(TIMER_ACTION_REQ)))
        brokerLine(LOG_INFO) << line << request->dump(0) << CTraceStream::endLine;
}

} // namespace

template <typename Control, typename Route>
CBrokerTask::ECounter CBrokerTask::processTimed(EKind kind, const LMessagePtr<CWyvMessage>& message, bool action,
                                                const char* expiredLine, Route route)
{
    auto& m = membersOf<Control>(message);
    setCurrent(kind, message, m.request);
    if (m.getRemainingSeconds() > 0)
        route(m);
    else
        expireQueued(m.request, m.requestor, m.responseHandler, m.mode, action, expiredLine);
    return ECounter::Requests;
}

CBrokerTask::ECounter CBrokerTask::process(const LMessagePtr<CWyvMessage>& message, const CMessageTypeDef& type)
{
    CEventServiceBroker& engine = *m_engine;
    const LMessagePtr<CWyvMessage> none;
    // A control message goes straight to its case: its only ancestor is the
    // broker message, never an event or a response.
    if (!isBrokerControlType(type.getId())) {
        if (type.isA(CEventMessage::getType())) {
            setCurrent(EKind::Event, message, none);
            engine.publish(message, type);
            return ECounter::Events;
        }
        if (type.isA(CQueryResponse::getType())) {
            setCurrent(EKind::QueryResponse, message, none);
            engine.onQueryResponse(message_downcast<CQueryResponse>(message));
            return ECounter::Responses;
        }
        if (type.isA(CActionResponse::getType())) {
            setCurrent(EKind::ActionResponse, message, none);
            engine.onActionResponse(message_downcast<CActionResponse>(message));
            return ECounter::Responses;
        }
    }
    switch (type.getId()) {
        case CBrokerSubscription::TYPE_ID:
            return processTimed<CBrokerSubscription>(
                EKind::Subscription, message, false,
                "Subs Request timeout when received by messagebroker = ", [&](CSubscriptionMembers& m) {
                    // Handed over and withdrawn meanwhile: its subscriber let go first.
                    if (m.handOver && !m.handOver->take())
                        return;
                    engine.addSubscription(message_downcast<CSubscription>(m.request), m.filter, m.requestor,
                                           m.eventHandler, m.responseHandler, m.synch, m.mode);
                });
        case CBrokerUnSubscription::TYPE_ID: {
            auto& m = membersOf<CBrokerUnSubscription>(message);
            setCurrent(EKind::UnSubscription, message, m.request);
            engine.removeSubscription(
                m.request, m.requestor,
                {.mode = m.mode, .dropCache = m.dropCache, .failed = m.failed, .endedUpstream = m.endedUpstream});
            return ECounter::BrokerMessages;
        }
        case CBrokerQueryRequest::TYPE_ID:
            return processTimed<CBrokerQueryRequest>(
                EKind::QueryRequest, message, false,
                "Qry Request timeout when received by messagebroker = ", [&](CQueryMembers& m) {
                    engine.onQueryRequest(message_downcast<CQueryRequest>(m.request), m.filter, m.requestor,
                                          m.responseHandler, nullptr, false, m.mode);
                });
        case CBrokerActionRequest::TYPE_ID:
            return processTimed<CBrokerActionRequest>(
                EKind::ActionRequest, message, true,
                "Act Request timeout when received by messagebroker = ", [&](CActionMembers& m) {
                    engine.onActionRequest(message_downcast<CActionRequest>(m.request), m.requestor, m.responseHandler,
                                           m.mode);
                });
        case CUnSubscriptionAll::TYPE_ID: {
            auto& m = membersOf<CUnSubscriptionAll>(message);
            setCurrent(EKind::UnSubscriptionAll, message, none);
            if (!m.requestor) {
                brokerLine(LOG_ERROR) << "Subscriber missing in Unsubsall, ignoring." << CTraceStream::endLine;
                return ECounter::BrokerMessages;
            }
            const auto& all = static_cast<const CUnSubscriptionAll&>(*message);
            engine.unsubscribeAll(LSmartPointer<CAddress>(new CAddress(all.getAddress())), m.requestor);
            return ECounter::BrokerMessages;
        }
        case CRegisterPublisher::TYPE_ID: {
            auto& m = membersOf<CRegisterPublisher>(message);
            setCurrent(EKind::RegisterPublisher, message, none);
            engine.registerPublisher(m.address, *m.eventType, m.publisher);
            return ECounter::BrokerMessages;
        }
        case CUnRegisterPublisher::TYPE_ID: {
            auto& m = membersOf<CUnRegisterPublisher>(message);
            setCurrent(EKind::UnRegisterPublisher, message, none);
            engine.unregisterPublisher(m.address, *m.eventType, m.publisher);
            return ECounter::BrokerMessages;
        }
        case CProvideService::TYPE_ID: {
            auto& m = membersOf<CProvideService>(message);
            setCurrent(EKind::ProvideService, message, none);
            engine.provideService(m.address, *m.requestType, m.provider, m.handler);
            return ECounter::BrokerMessages;
        }
        case CRevokeService::TYPE_ID: {
            auto& m = membersOf<CRevokeService>(message);
            setCurrent(EKind::RevokeService, message, none);
            engine.revokeService(m.address, *m.requestType, m.provider);
            return ECounter::BrokerMessages;
        }
        case CCleanCache::TYPE_ID:
            setCurrent(EKind::CleanCache, message, none);
            engine.cleanCache(LSmartPointer<CAddress>(new CAddress(message->getAddress())));
            return ECounter::BrokerMessages;
        case CCancelOutStandingRequests::TYPE_ID: {
            auto& m = membersOf<CCancelOutStandingRequests>(message);
            setCurrent(EKind::CancelRequests, message, none);
            engine.cancelRequests(m.requestor);
            return ECounter::BrokerMessages;
        }
        default: break;
    }
    wyvAssert(false, "Unknown broker message type", TASK_SOURCE, __LINE__);
    return ECounter::BrokerMessages;
}

// ---- failures and the watchdog ----------------------------------------------------------------

void CBrokerTask::applyFailureRate()
{
    const int64_t now = brokerTimeNow().sec();
    if (now - m_windowStart <= static_cast<int64_t>(FAILURE_WINDOW)) {
        ++m_failureCount;
    } else {
        m_windowStart = now;
        if (m_failureCount > FAILURE_LIMIT) {
            brokerLine(LOG_ERROR) << "Exceptions occuring at a high rate, suppressing details."
                                  << "Received " << m_failureCount << " in " << FAILURE_WINDOW << " seconds."
                                  << CTraceStream::endLine;
            m_suppressing = true;
        } else if (m_suppressing) {
            brokerLine(LOG_ERROR) << "Exception rate within acceptable levels."
                                  << "Received " << m_failureCount << " in " << FAILURE_WINDOW << " seconds."
                                  << CTraceStream::endLine;
            m_suppressing = false;
        }
        m_failureCount = 0;
    }
    if (!m_suppressing)
        reportUndelivered();
}

void CBrokerTask::reportUndelivered()
{
    EKind kind;
    LMessagePtr<CWyvMessage> message, embedded;
    // Announced before looking, so dispatch keeps the message until the
    // copies are taken (both sides sequentially consistent).
    m_reporters.fetch_add(1);
    kind = m_currentKind.load();
    if (kind != EKind::None) {
        message.assign(m_current.load());
        embedded.assign(m_currentEmbedded.load());
    }
    m_reporters.fetch_sub(1);
    if (kind == EKind::None || !message)
        return;
    brokerLine(LOG_ERROR) << "Failed to deliver message, of type: " << message->getTypeId() << " ("
                          << kindWord(static_cast<int>(kind)) << ")" << CTraceStream::endLine;
    // The dumps belong to the hex-dump area, whatever their level.
    const bool dumps = CTraceStream::isAreaEnabled(HEX_DUMP_AREA);
    if (dumps)
        traceHexDumpMessage(*message, LOG_ERROR);
    if (embedded) {
        brokerLine(LOG_ERROR) << "Embedded message:" << CTraceStream::endLine;
        if (dumps)
            traceHexDumpMessage(*embedded, LOG_ERROR);
    }
}

void CBrokerTask::checkSlowMessage()
{
    const uint64_t start = m_processingStart.load();
    const uint64_t elapsed = start ? brokerTickCount() - start : 0;
    const uint32_t escalations = m_escalations.load();
    const uint64_t limit = m_slowMessageLimit.load();
    if (escalations >= ESCALATION_LIMIT) {
        systemShutdown(-1, "8The Last Message Processing took too long");
    } else if (start != 0 && elapsed > (escalations + 1) * limit) {
        if (escalations == 0) {
            // The crash dump of the platform has no counterpart here; the line keeps its words.
            traceStream().setArea(0).setLevel(LOG_ERROR_ALERT)
                << static_cast<uint64_t>(elapsed / 1000) << " sec processing last message of type "
                << m_currentType.load()->getName() << ", Minidump has been created." << CTraceStream::endLine;
            reportUndelivered();
        }
        m_escalations.fetch_add(1);
    } else if (escalations != 0 && elapsed < limit) {
        m_escalations.store(0);
    }
}

} // namespace wyv
