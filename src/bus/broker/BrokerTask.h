#pragma once
// CBrokerTask: one broker queue thread. Producers on any thread put messages
// into its priority queue; its thread takes them out one at a time, highest
// priority first, and hands each to its own engine, which only this thread
// touches (drainQueue runs the same processing on the caller's thread, for
// use while no task thread runs).
//
//   priority  put                 what
//   35        putActionResponse   SystemResponse kinds
//   30        putBrokerMessage    registrations, services, unsubscriptions, cleaning, cancels
//   27        putRequest, putQueryResponse  logins, sessions' account queries and
//             putEvent            logouts, the answers to account queries, and
//                                 links' events (opened, closed, failed)
//   26        putRequest, putQuery/ActionResponse  the requests of links with a
//                                 light load (ILinkLoad) and their answers, a
//                                 local client's login's among them (not a
//                                 subscription's snapshot)
//   25        putEvent            events
//   22        putQueryResponse    the answers to other logins
//   20        putQuery/ActionResponse  other answers
//   25 (15)   putRequest          subscriptions, queries, actions (droppable): in
//                                 turn with the events, at 15 under a throttle
//   10        putQueryResponse    successful middle and last parts
//    5        putQuery/ActionResponse  TIMEOUT answers
//
// Limits, on the count n already queued when a message is put: n > discard
// level (80 % of the hard limit) drops requests (a link's is answered
// RETRY_OPERATION, see answerDropped). Past the soft limit (or the hard limit
// where that is lower) a state update
// (QuoteConflation.h) waits beside the queue, conflated with the one pending of
// its address and type, so the newest state goes out and none is lost: the
// first of such a generation queues a mark, at whose turn this thread takes
// them all, once what was queued before them is done. While a generation
// takes them, a state update conflates with the newest of its address there
// when that is of its type, else it joins as the address's newest. An event
// that does not conflate closes the newest generation to its address: the
// address's next update goes behind it (a generation of its own, whose mark
// is queued behind it), so an address's messages keep their order. The
// marks are queued under the lock that opens their generations, in their
// order, whatever thread puts. Other events
// past the hard limit are dropped (counted, a line for the first of an
// episode and each 10,000th; conflates the same, each 100,000th). A full
// queue is the load's limit, not a fault: no put throws for it, so no thread
// that answers, times out or closes a link meets it. Answers pass both: one
// comes per request, which the links' bounds hold. Broker control messages,
// the requests of logins and sessions, and the account and link events pass
// both too (alwaysAdmitted): what a client that leaves held is let go, and
// logins are answered. So do a light link's requests and their answers: a
// newcomer's first subscriptions pass a crowd's backlog of quotes and of
// requests, each link's first few at a time (a link's load makes it heavy). The session requests and the account answers also go
// ahead of events: behind a backlog of quotes a newcomer's login would wait
// for all of it. A login's answer goes ahead of the other answers (a burst of
// snapshots), and a light link's ahead of events too, but links' events go
// ahead of both: the server link's ConnectionOpened, put just before it,
// must reach the host first (it sets up the routes the session's next
// requests take).
//
// n > soft limit starts a soft-limit episode (one WARN line) that ends
// when n < soft / 10 (one INFO line and the recovery event). Each state
// change is logged once, also when several producers cross a limit together.
//
// Requests whose deadline passed while queued are answered TIMEOUT on this
// thread instead of being routed (not PassedOn ones). A watchdog that another
// thread calls escalates a message stuck past the slow-message limit and ends
// the process at the sixth escalation. More than 90 failures in a 30-second
// window suppress the per-message failure reports until a quieter window.
//
// stop() closes the queue (what is queued is released unanswered), waits for
// the thread and any inline message (below) to finish the message in hand and
// then shuts the engine down, so the two never overlap; called from inside
// this task's processing (its thread, or an inline message), it leaves the
// shutdown to the thread's exit. A put after stop is released at once.
//
// Inline processing (opt-in, setInlineProcessing): a put that finds the task
// idle (nothing queued, nothing taken, no message in hand) processes its
// message at once on the putting thread instead of queueing it and waking the
// task's thread, which costs far more than a small message's processing. The
// message is the one the thread would have taken next, so order and
// priorities hold. Only puts made while the thread has a CInlineScope open
// qualify: its owner promises to hold no lock that the processing may need.
// One message is in hand per task at a time, whoever holds it (m_hand): a
// put that finds one in hand queues, and the thread takes what was queued
// once the one in hand is done. Puts made from inside any processing queue
// (the scope is suspended there), so processing never recurses, and a
// putting thread processes at most its own message and what it put into the
// other task (below); what queues behind it is the thread's. An inline
// message's puts into another task (a request the second thread passes on
// to the first, an answer for the other) are held until the message is done
// and then made in order as scoped puts, so they too may be processed
// inline; at most 16 for one scoped put, the rest queue. Not while the task is stopped, not started, or throttled.
// Nor while inline messages would take more than 1/INLINE_SHARE (half) of
// the putting threads' time, inline events more than 1/INLINE_EVENT_SHARE
// (a quarter): recent inline processing time against the
// recent interval between scoped puts (moving averages, the outliers of
// processing time damped). Past that the thread takes them, and its runs
// write each link once for many messages; every 64th such put is still
// processed inline, to measure again.
//
// Held events (openHeld, the frames of one read): while a thread holds, its
// events that are not processed inline wait on the thread, and each task
// gets those for it in one insertion with at most one wake-up, when holding
// closes, when HELD_EVENTS wait for one task, or before any other put the
// thread makes. So they stand in the queue as if put one by one where the
// first of them was: nothing the thread puts after them passes them, and
// they pass nothing queued before. The limits and counts take them one by
// one at the insertion; where the queue conflates they are put one by one.

#include "bus/broker/EventServiceBroker.h"
#include "platform/sync/Lockable.h"
#include "sys/message/ConflationMap.h"
#include "sys/message/MessagePtr.h"
#include "sys/overload/OverloadLimits.h"
#include "sys/queue/PriorityQueue.h"
#include "sys/task/WyvTask.h"

#include <ace/Manual_Event.h>
#include <ace/Thread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace wyv {

class CMessageBroker;

class CBrokerTask : public CWyvTask {
public:
    static constexpr uint32_t DEFAULT_SLOW_MESSAGE_LIMIT = 20000; // ms
    static constexpr uint32_t FAILURE_WINDOW = 30;                // s
    static constexpr uint32_t FAILURE_LIMIT = 90;
    static constexpr uint32_t ESCALATION_LIMIT = 6;
    // Messages whose deliveries to links a run holds at most (BrokerLinks.h).
    // A run ends with the take it came in, so only a queue that has fallen
    // behind makes runs this long: there each link's write then carries 25
    // quotes at 20 links where it carried 3 (at 64, the writes' system calls
    // were most of a routed quote's CPU), and a quote waits at most a few
    // hundred microseconds more for its run's end.
    static constexpr uint32_t RUN_LENGTH = 512;
    // A batch's blocks the thread starts before it tells its queue.
    static constexpr size_t STARTED_STEP = 32;
    // Events a thread holds for one task at most (openHeld). A read's frames
    // are seldom more; a longer pass is handed off in steps, so its first
    // quotes do not wait for all of it.
    static constexpr size_t HELD_EVENTS = 64;
    // Inline processing stays under 1/INLINE_SHARE of the putting threads' time.
    static constexpr uint64_t INLINE_SHARE = 2;
    // An event's under 1/INLINE_EVENT_SHARE. A quote's fan-out to 100 links
    // at 10,000 a second took about half the time between quotes, so at a
    // share of 2 the task settled inline in one run and queued in the next;
    // at 4 its thread takes them, writing each link once for many: p50 0.94
    // and p99 0.87 of what share 2 gave, the other rates unchanged. Requests
    // keep 2: at 8 every request of a round trip woke the thread (2.2x the time).
    static constexpr uint64_t INLINE_EVENT_SHARE = 4;
    static constexpr uint32_t INLINE_PROBE = 64;
    // Longer gaps between puts count as this long (ns).
    static constexpr uint64_t INLINE_GAP_CAP = 10000000;
    // A processing time sample counts as at most twice the average, or this.
    static constexpr uint64_t INLINE_COST_FLOOR = 50000;
    // The queue's own put stays beside the counted one below.
    using CWyvTask::put;

    enum EPriority : unsigned long {
        PRIORITY_SYSTEM_RESPONSE = 35,
        PRIORITY_BROKER_MESSAGE = 30,
        PRIORITY_SESSION = 27,
        PRIORITY_LIGHT = 26,
        PRIORITY_EVENT = 25,
        PRIORITY_LOGIN_ANSWER = 22,
        PRIORITY_RESPONSE = 20,
        PRIORITY_REQUEST = 15,
        PRIORITY_PARTIAL_RESPONSE = 10,
        PRIORITY_TIMEOUT_RESPONSE = 5,
    };

    struct CStatistics {
        uint32_t eventsQueued, requestsQueued, responsesQueued, brokerMessagesQueued;
        uint32_t eventsProcessed, requestsProcessed, responsesProcessed, brokerMessagesProcessed;
    };

    CBrokerTask(CMessageBroker& broker, uint32_t softLimit, uint32_t hardLimit,
                size_t timerCapacity = CEventServiceBroker::DEFAULT_TIMER_CAPACITY);
    ~CBrokerTask() override;

    // While one is open on a thread, that thread's puts into tasks with
    // inline processing on may be processed at once (see above). Open one
    // only where the thread holds no lock that any handler may take.
    class CInlineScope {
    public:
        CInlineScope();
        ~CInlineScope();
        CInlineScope(const CInlineScope&) = delete;
        CInlineScope& operator=(const CInlineScope&) = delete;
    };

    void startThread();
    void stop();
    void setInlineProcessing(bool on) { m_inline.store(on); }
    // A task that shares this one's producers (the broker's other thread):
    // a put is processed inline only while that one is idle too, so that an
    // event never overtakes a message the other still holds for its thread
    // (an answer that came first on the same link, say).
    void setInlineSibling(CBrokerTask* sibling) { m_sibling.store(sibling); }
    bool inlineProcessing() const { return m_inline.load(); }
    // Messages processed on a putting thread so far.
    uint32_t getInlineCount() const { return m_inlineCount.load(); }
    // Nothing queued or taken and no message in hand at this moment.
    bool isIdle() WYV_EXCLUDES(m_hand);

    // Each shares the message's buffer with the queue; 0. The limits may
    // drop the message (see above); they never throw.
    int putEvent(const LMessagePtr<CWyvMessage>& event);
    int putRequest(const LMessagePtr<CWyvMessage>& request);
    int putQueryResponse(const LMessagePtr<CWyvMessage>& response);
    int putActionResponse(const LMessagePtr<CWyvMessage>& response);
    int putBrokerMessage(const LMessagePtr<CWyvMessage>& message);
    // An event for this task and then its sibling, as putEvent here and then
    // there: a scoped put that would process it inline in both does so
    // without a queue entry for either, one task after the other.
    void putEventPair(CBrokerTask& second, const LMessagePtr<CWyvMessage>& event);

    // Opens holding on the calling thread (false when it was open already);
    // closeHeld hands what is held off and closes it. See above.
    static bool openHeld();
    static void closeHeld();

    // Processes what is queued on the calling thread; the last take-out
    // result (negative once the queue is empty).
    int drainQueue();
    void checkSlowMessage();
    int waitForRecovery();

    CStatistics getStatistics() const;
    uint32_t getQueueLimit() const { return m_hardLimit.load(); }
    void setQueueLimit(uint32_t hardLimit);
    void setThrottleLimit(uint32_t limit);
    uint32_t getSlowMessageLimit() const { return m_slowMessageLimit.load(); }
    void setSlowMessageLimit(uint32_t milliseconds) { m_slowMessageLimit.store(milliseconds); }
    int32_t getDefaultRequestTimeout() const { return m_engine->getDefaultRequestTimeout(); }
    void setDefaultRequestTimeout(int32_t seconds) { m_engine->setDefaultRequestTimeout(seconds); }
    void setSubscribeDefaultFlag(bool flag) { m_engine->setSubscribeDefaultFlag(flag); }

    CEventServiceBroker& engine() { return *m_engine; }
    // Whether a response may concern this task: a request is queued here or
    // its engine holds one, or the queue's throttle counts every response.
    // Any thread may ask.
    bool mayTakeResponse() const
    {
        // The queued count first: a request leaves it only after its engine
        // has recorded it.
        return m_requestsQueued.load() != 0 || m_engine->holdsRequests() || m_throttled.load();
    }
    size_t queuedCount();
    // The message this task's processing on the calling thread has in hand;
    // null on any other thread, where the slot may change (and its message
    // go) under it.
    WYV_Data_Block* messageInHand() const
    {
        return insideProcessing() ? m_current.load(std::memory_order_relaxed) : nullptr;
    }
    uint32_t getPeakCount() const { return m_peakCount.load(); }
    // Events the hard limit dropped so far, and state updates it conflated with
    // a newer one.
    uint64_t getDroppedEvents() const { return m_droppedEvents.load(); }
    uint64_t getConflatedEvents() const { return m_conflatedEvents.load(); }
    uint32_t getEscalationCount() const { return m_escalations.load(); }
    uint32_t getQueueAttempts() const { return m_queueAttempts.load(); }
    // The puts' insertions into the queue (a held run counts once), the
    // reader's wake-ups they made, and the thread's take-outs.
    uint64_t getHandOffs() const { return m_handOffs.load(); }
    uint64_t getWakeUps() const { return m_queue->wakeUps(); }
    uint64_t getTakeOuts() const { return m_takeOuts.load(); }
    bool isRunning() const { return m_running.load(); }

    int32_t svcBody() override;

private:
    enum class EKind : uint8_t {
        None,
        Event,
        QueryResponse,
        ActionResponse,
        Subscription,
        UnSubscription,
        UnSubscriptionAll,
        QueryRequest,
        ActionRequest,
        RegisterPublisher,
        UnRegisterPublisher,
        ProvideService,
        RevokeService,
        CleanCache,
        CancelRequests,
    };
    enum class ECounter : uint8_t { Events, Requests, Responses, BrokerMessages };

    // readAt: brokerNanoTicks as the caller read it just before, or 0.
    int put(const LMessagePtr<CWyvMessage>& message, unsigned long priority, bool droppable, ECounter counter,
            uint64_t readAt = 0);
    // A new entry of a put, held for after an inline message (below) or put.
    void placeEntry(ACE_Message_Block* entry, bool droppable, ECounter counter, uint64_t readAt = 0);
    // A put's entry, processed inline or queued.
    void putEntry(ACE_Message_Block* entry, bool droppable, ECounter counter, uint64_t readAt = 0);
    // A put into a task made by another task's inline message, held until
    // that message is done (see put).
    struct CDeferredPut {
        CBrokerTask* task;
        ACE_Message_Block* entry;
        bool droppable;
        ECounter counter;
    };
    static std::vector<CDeferredPut>& deferredPuts();
    // Makes the thread's deferred puts, in order, each as a scoped put.
    static void replayDeferred();
    // False when the entry was dropped (a stopped task, the discard level).
    bool enqueue(ACE_Message_Block* entry, bool droppable);
    // The limits for a put that found n queued: false when the entry was
    // dropped (and released).
    bool admit(ACE_Message_Block* entry, bool droppable, uint32_t n);
    // Never dropped by the limits: broker control messages, the requests of
    // logins and sessions (LoginQryReq, AuthenticateQryReq, UserAccQryReq,
    // LogoutActionReq), light links' requests, account updates (UserAccUpd) and the link events
    // (ConnectionOpened, ConnectionClosed, ConnectionFailed). Asked only past
    // a limit.
    static bool alwaysAdmitted(ACE_Message_Block* entry);
    // A heavy link's request's priority (putRequest).
    unsigned long heavyRequestPriority() const;
    // Of the heavy links' requests in turn with the events, at most
    // HEAVY_REQUESTS_QUEUED wait in the queue at once; the rest are held in
    // their order, each let in behind what is queued as one queued is
    // taken, so a burst of them never stands before a quote all at once.
    // True when the entry was held.
    bool holdHeavyRequest(ACE_Message_Block* entry) WYV_EXCLUDES(m_heavyLock);
    void heavyRequestTaken() WYV_EXCLUDES(m_heavyLock);
    void releaseHeldRequests() WYV_EXCLUDES(m_heavyLock);
    // A request of a login or a session (as above).
    static bool isSessionRequest(const CWyvMessage& control);
    // An event past the hard limit: released, counted and logged.
    void dropEvent(ACE_Message_Block* entry);
    // Its address and type noted for the engine, which tells their
    // subscribers (endDropped) at the turn of a mark that the first note
    // since the last one queues behind what is queued.
    void noteDropped(ACE_Message_Block* entry) WYV_EXCLUDES(m_droppedLock);
    void tellDropped() WYV_EXCLUDES(m_droppedLock);
    // Past it state updates are conflated: the soft limit, or the hard one
    // below it. A backlog a queue's length deep kept every client's quotes,
    // a newcomer's or a light client's among them, seconds behind.
    uint32_t conflateLevel() const { return std::min(m_softLimit.load(), m_hardLimit.load()); }
    // An event put while n were queued, past the conflate level or while a
    // generation of state updates takes them (above): true when it was conflated
    // into it; otherwise it goes on to the limits.
    bool conflateEvent(ACE_Message_Block* entry, uint32_t n) WYV_EXCLUDES(m_conflationLock);
    // A mark's turn: the oldest generation's state updates processed, in the
    // order their keys came.
    void processConflated() WYV_REQUIRES(m_hand) WYV_EXCLUDES(m_conflationLock);
    // The newest generation takes no more updates.
    void sealNewest() WYV_EXCLUDES(m_conflationLock);
    // A request dropped at the discard level is answered RETRY_OPERATION at
    // once: one the other engine holds (PassedOn) through the broker, so that
    // it reaches that engine's record of it; one a link made (a local
    // client's, whose link counts it in flight until answered) through the
    // link's handler, which any thread may call. Others stay unanswered: their
    // handlers may take locks their putting thread holds.
    void answerDropped(ACE_Message_Block* entry);
    // admit of an event put that found nothing queued: a count of 0 is past
    // no level, so only a limit state to leave makes it cross, and the rest
    // of admit's tests are spared (about 35 instructions each time).
    void admitIdle()
    {
        if (m_discardState.load() || m_softLimitState.load())
            admit(nullptr, false, 0);
    }
    // Processes the entry on this thread when the task is idle: true when it
    // was taken (processed, or dropped by the limits).
    bool tryInline(ACE_Message_Block* entry, bool droppable, ECounter counter, uint64_t readAt = 0)
        WYV_EXCLUDES(m_hand);
    // The cheap tests of an inline put, before it counts as a scoped put.
    bool inlineAllowed() const
    {
        return m_running.load() && !m_stopped.load() && !m_throttled.load() && m_threadStarted.load();
    }
    // Counts a scoped put made at now; false when its message queues instead
    // (something is queued, the thread is inside this task's processing, or
    // inline messages took more than their share).
    bool inlineWithinShare(uint64_t now, uint64_t share);
    // An admitted message processed on this thread, from start; when it ended.
    uint64_t processInline(const LMessagePtr<CWyvMessage>& message, uint64_t start) WYV_REQUIRES(m_hand);
    // An event queued as a put that was not processed inline.
    void queueEvent(const LMessagePtr<CWyvMessage>& event);
    // An event queued here and put into the second, their entries allocated together.
    void queueEventPair(CBrokerTask& second, const LMessagePtr<CWyvMessage>& event, uint64_t readAt);
    // Holding is open and the thread may hold (an inline scope is open).
    static bool holding();
    // Something is held on the calling thread.
    static bool heldAny();
    // The entry held for this task, the event for this task and the second.
    void holdEntry(ACE_Message_Block* entry);
    void holdEventPair(CBrokerTask& second, const LMessagePtr<CWyvMessage>& event);
    // What the thread holds, handed to each task (queueHeld), first slot first.
    static void handOffHeld();
    // Held entries of events queued in one insertion; the vector is left empty.
    void queueHeld(std::vector<ACE_Message_Block*>& entries);
    // Inside this task's processing on the calling thread (its own thread,
    // or an inline message).
    bool insideProcessing() const;
    // The limit states for a put that found n queued; true when the hard
    // limit refuses it.
    bool updateLimitStates(uint32_t n) WYV_EXCLUDES(m_limitLock);
    void dispatch(ACE_Message_Block* entry, bool mayYield) WYV_REQUIRES(m_hand);
    // startTick: brokerTickCount when the processing started, for the watchdog.
    void dispatchMessage(const LMessagePtr<CWyvMessage>& message, bool mayYield, uint64_t startTick)
        WYV_REQUIRES(m_hand);
    ECounter process(const LMessagePtr<CWyvMessage>& message, const CMessageTypeDef& type);
    // A subscription, query or action: routed while its deadline holds,
    // answered TIMEOUT here once it passed.
    template <typename Control, typename Route>
    ECounter processTimed(EKind kind, const LMessagePtr<CWyvMessage>& message, bool action, const char* expiredLine,
                          Route route);
    void setCurrent(EKind kind, const LMessagePtr<CWyvMessage>& message, const LMessagePtr<CWyvMessage>& embedded);
    void applyFailureRate() WYV_REQUIRES(m_hand);
    void reportUndelivered();
    void shutdownEngine() WYV_REQUIRES(m_hand);

    // The members fall in three groups, each on lines of its own: the
    // putting threads write the first group at every put, the task's thread
    // the second at every message, and the rest changes rarely. Mixed on
    // shared lines, each message moved them between the two cores about
    // twice over.
    CMessageBroker& m_broker;
    std::unique_ptr<CEventServiceBroker> m_engine;
    std::atomic<uint32_t> m_escalations{0};
    std::atomic<uint32_t> m_softLimit;
    std::atomic<uint32_t> m_recoveryLevel;
    std::atomic<uint32_t> m_discardLevel;
    std::atomic<uint32_t> m_hardLimit;
    std::atomic<uint32_t> m_slowMessageLimit{DEFAULT_SLOW_MESSAGE_LIMIT};
    std::atomic<bool> m_throttled{overload::QUEUE_THROTTLE_LIMIT != 0};
    // Written by the putting threads.
    alignas(64) std::atomic<uint32_t> m_peakCount{0};
    std::atomic<uint64_t> m_droppedEvents{0};
    std::atomic<uint64_t> m_conflatedEvents{0};
    // A generation of state updates takes them (a hint; decided under the lock).
    std::atomic<bool> m_conflating{false};
    // Generations opened so far: a put that sees it move while it queues an
    // event seals the newest (enqueue).
    std::atomic<uint64_t> m_openings{0};
    std::atomic<uint32_t> m_queued[4] = {};
    std::atomic<uint32_t> m_queueAttempts{0};
    std::atomic<uint64_t> m_handOffs{0};
    std::atomic<uint32_t> m_requestsQueued{0}; // put, not yet dispatched (or dropped)
    // Moving averages (1/8 per sample, ns) of the gap between scoped puts and
    // of an inline message's processing; updated without a lock, as a hint.
    std::atomic<uint64_t> m_lastScopedPut{0};
    std::atomic<uint64_t> m_putGap{INLINE_GAP_CAP};
    std::atomic<uint64_t> m_inlineCost{0};
    std::atomic<uint32_t> m_overShare{0};
    std::atomic<uint32_t> m_inlineCount{0};
    // Written by whoever processes a message.
    alignas(64) std::atomic<uint64_t> m_processingStart{0};
    std::atomic<const CMessageTypeDef*> m_currentType;
    std::atomic<uint32_t> m_processed[4] = {};
    std::atomic<uint64_t> m_takeOuts{0};
    uint32_t m_dispatched WYV_GUARDED_BY(m_hand) = 0;
    // What is being processed, for the failure reports of this thread and of
    // the watchdog's. Only this thread writes them; dispatch holds the
    // message until every reporter that may have seen it has taken its own
    // reference (m_reporters), so no lock is taken per message.
    std::atomic<EKind> m_currentKind{EKind::None};
    std::atomic<WYV_Data_Block*> m_current{nullptr};
    std::atomic<WYV_Data_Block*> m_currentEmbedded{nullptr};
    alignas(64) std::atomic<uint32_t> m_reporters{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_threadStarted{false}; // set by startThread, read by stop on any thread
    std::atomic<bool> m_shutdownOnExit{false};
    bool m_engineShutDown WYV_GUARDED_BY(m_hand) = false;
    std::atomic<bool> m_inline{false};
    std::atomic<CBrokerTask*> m_sibling{nullptr};
    // Held by whoever processes a message of this task: the task's thread for
    // each batch it took, a putting thread for its inline message, stop()
    // around the engine's shutdown.
    Mutex m_hand;
    // Limit states change under this lock, so each change is logged once
    // (they are read without it, as a cheap test for a crossing).
    Mutex m_limitLock WYV_ACQUIRED_AFTER(m_hand);
    std::atomic<bool> m_softLimitState{false};
    std::atomic<bool> m_discardState{false};
    int64_t m_windowStart WYV_GUARDED_BY(m_hand) = 0;
    bool m_suppressing WYV_GUARDED_BY(m_hand) = false;
    uint32_t m_failureCount WYV_GUARDED_BY(m_hand) = 0;
    ACE_Manual_Event m_recovery{1};
    Mutex m_conflationLock;
    // A generation of conflated state updates, which go out at its mark's turn.
    struct CGeneration {
        explicit CGeneration(const IConflationPolicy& policy) : pending(policy) {}
        CConflationMap pending;
        // The addresses of events that do not conflate queued since its mark:
        // their later updates go behind them, not into this generation.
        std::unordered_set<std::string> closed;
        // Closed to every address: an event put as it opened may stand
        // behind its mark, unseen by its decisions.
        bool sealed = false;
    };
    // The oldest first; the newest takes more while m_conflating.
    std::deque<CGeneration> m_generations WYV_GUARDED_BY(m_conflationLock);
    // The keys (address, type) of the events dropped since the last mark, at
    // most DROPPED_KEYS of them; past that, the types of the rest.
    static constexpr size_t DROPPED_KEYS = 4096;
    Mutex m_droppedLock;
    std::vector<std::pair<std::string, uint16_t>> m_droppedKeys WYV_GUARDED_BY(m_droppedLock);
    std::unordered_set<std::string> m_droppedSeen WYV_GUARDED_BY(m_droppedLock);
    std::vector<uint16_t> m_droppedTypes WYV_GUARDED_BY(m_droppedLock);
    bool m_droppedMarked WYV_GUARDED_BY(m_droppedLock) = false;
    Mutex m_heavyLock;
    std::deque<ACE_Message_Block*> m_heavyHeld WYV_GUARDED_BY(m_heavyLock);
    size_t m_heavyQueued WYV_GUARDED_BY(m_heavyLock) = 0;
    std::unique_ptr<CPriorityQueue> m_queue;
};

} // namespace wyv
