#pragma once
// What guards and measures a broker engine's requests away from its tables:
// the request timeout handler, the statistics timer handler and record, and
// the stopwatch of each outstanding request, and the deadlines of the
// outstanding requests. The handlers run on the engine's own timer thread;
// none touches the engine's tables.

#include "platform/sync/Lockable.h"
#include "sys/message/MessagePtr.h"
#include "sys/timer/TimerQueueAdapter.h"

#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

#include <chrono>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wyv {

class CEventServiceBroker;
class CMessageBroker;

// Answers a request whose timeout ran out with TIMEOUT (2): a QryFailResponse
// for a query, a FailResponse for an action, sent through the message broker
// so that the engine matches it to the outstanding request on its own thread
// like any answer. The argument is a heap-held message pointer to the request
// (newHeldMessagePtr), which the handler frees. Logs "Request Timeout for "
// and the request, except for a TimerActionReq, whose timeout is its tick.
class RequestTimerHandler : public ACE_Event_Handler {
public:
    explicit RequestTimerHandler(CMessageBroker& broker);
    ~RequestTimerHandler() override;
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;

private:
    CMessageBroker& m_broker;
};

// The timeouts of an engine's outstanding requests: a deadline each, in a
// heap of their own, and one timer on the engine's timer thread set for the
// earliest, which answers the requests due through the handler above. A
// request's answer takes its deadline out and leaves the timer alone: the
// timer, once due, finds nothing due and is set for the earliest left. (A
// timer of its own per request was scheduled and cancelled on every round
// trip: five lock pairs and an allocation.)
//
// Any thread may add and remove (the engine's); the timer's handler runs on
// the timer thread. Lock order: the timer gate, this lock, the adapter's.
// This lock is never held while a request is answered.
class CRequestDeadlines : public ACE_Event_Handler {
public:
    // At most capacity deadlines at once.
    CRequestDeadlines(RequestTimerHandler& answer, CTimerQueueAdapter& timers, size_t capacity);
    ~CRequestDeadlines() override;
    CRequestDeadlines(const CRequestDeadlines&) = delete;
    CRequestDeadlines& operator=(const CRequestDeadlines&) = delete;

    // An id for the request's deadline (absolute, on the broker clock); -1
    // when full, stopped, or the timer cannot be set.
    long add(const LMessagePtr<CWyvMessage>& request, const ACE_Time_Value& due) WYV_EXCLUDES(m_lock);
    // True when the deadline was still pending: it is not answered now.
    bool remove(long id) WYV_EXCLUDES(m_lock);
    // The timer thread has ended: what is pending goes unanswered.
    void stop() WYV_EXCLUDES(m_lock);
    size_t pending() const WYV_EXCLUDES(m_lock);

    int handle_timeout(const ACE_Time_Value& now, const void* argument) override WYV_EXCLUDES(m_lock);

private:
    struct CSlot {
        LMessagePtr<CWyvMessage> request;
        ACE_Time_Value due;
        uint64_t order = 0;      // equal deadlines come due in the order added
        uint32_t generation = 0; // told apart from the slot's earlier deadlines
        uint32_t heapIndex = 0;
        bool live = false;
    };
    bool earlier(uint32_t a, uint32_t b) const WYV_REQUIRES(m_lock);
    void place(size_t at, uint32_t slot) WYV_REQUIRES(m_lock);
    void siftUp(size_t at) WYV_REQUIRES(m_lock);
    void siftDown(size_t at) WYV_REQUIRES(m_lock);
    // Takes the slot's deadline out of the heap and frees the slot.
    LMessagePtr<CWyvMessage> take(uint32_t slot) WYV_REQUIRES(m_lock);
    // Sets the timer for due unless one is set for no later.
    void armLocked(const ACE_Time_Value& due) WYV_REQUIRES(m_lock);

    RequestTimerHandler& m_answer;
    CTimerQueueAdapter& m_timers;
    const size_t m_capacity;
    mutable Mutex m_lock;
    std::vector<CSlot> m_slots WYV_GUARDED_BY(m_lock);
    std::vector<uint32_t> m_free WYV_GUARDED_BY(m_lock);
    std::vector<uint32_t> m_heap WYV_GUARDED_BY(m_lock); // slots, earliest first
    uint64_t m_order WYV_GUARDED_BY(m_lock) = 0;
    // The timer set (-1: none), its deadline, and the token it carries: a
    // timer replaced by an earlier one may still call once.
    long m_armedId WYV_GUARDED_BY(m_lock) = -1;
    ACE_Time_Value m_armedAt WYV_GUARDED_BY(m_lock);
    uintptr_t m_armedToken WYV_GUARDED_BY(m_lock) = 0;
    bool m_stopped WYV_GUARDED_BY(m_lock) = false;
};

// Seconds from a request to its first successful answer, over the engine's life.
class CRequestStats {
public:
    void addSample(double seconds);
    double getMin() const { return m_min; }
    double getMax() const { return m_max; }
    double getLast() const { return m_last; }
    double getAverage() const { return m_count ? m_total / m_count : 0.0; }
    uint32_t getCount() const { return m_count; }

private:
    double m_min = DBL_MAX;
    double m_max = 0;
    double m_last = 0;
    double m_total = 0;
    uint32_t m_count = 0;
};

// Writes the engine's statistics ("Request Times: min=..., max=..., last=...,
// avg=...", area 0x8000); the argument is the engine.
class CStatTimerHandler : public ACE_Event_Handler {
public:
    ~CStatTimerHandler() override;
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;
};

// A monotonic stopwatch; elapsed stays 0 until a started watch is stopped.
class CStopWatch {
public:
    void start()
    {
        m_started = true;
        m_start = std::chrono::steady_clock::now();
    }
    void stop()
    {
        if (m_started)
            m_elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }
    double getElapsed() const { return m_elapsed; }

private:
    std::chrono::steady_clock::time_point m_start{};
    double m_elapsed = 0;
    bool m_started = false;
};

} // namespace wyv
