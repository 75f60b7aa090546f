#pragma once
// The timer threads: an ACE timer heap with a thread of its own that calls
// each expired timer's handle_timeout. The program shares one of them
// (timerQueueAdapterInstance: keep-alive and idle checks, delayed re-requests,
// heartbeats); each broker runs another.
//
//   long id = timerQueueAdapterInstance()->schedule(handler, arg, absoluteTime, interval);
//   timerQueueAdapterInstance()->cancel(id);
//
// schedule returns a timer id or -1; an interval of zero makes a one-shot. Any
// thread may schedule and cancel, and so may a handler on the timer thread. A
// timer cancelled before it is due never fires. Handlers run one at a time on
// the timer thread.
//
// The thread body survives what handlers throw, processor faults included: the
// catch ladder logs each one ("Timer thread", level 7), counts it in the
// exception-rate guard and enters the dispatch loop again on the same heap, so
// the other timers stay scheduled. After 100,000 restarts the next failure
// ends the thread ("Unrecoverable exception in timer thread: ..."). deactivate()
// ends it with "Timer thread exiting with code: 0".

#include "platform/sync/Lockable.h"

#include <ace/Condition_Recursive_Thread_Mutex.h>
#include <ace/Event_Handler_Handle_Timeout_Upcall.h>
#include <ace/Synch_Traits.h>
#include <ace/Timer_Heap_T.h>
#include <ace/Thread_Manager.h>
#include <ace/Timer_Queue_Adapters.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace wyv {

// ACE calls handlers with neither the adapter's lock nor the heap's held, so a
// cancel from another thread could return while the handler still runs, or
// just before a repeating timer's next call, already taken off the heap. The
// gate closes that: handlers run under it, cancel takes it first, and a
// repeating timer cancelled between being taken and being called is skipped.
// Lock order: gate, adapter, heap. The gate is recursive because a handler,
// called under it, may cancel a timer, which takes it again.
class CTimerUpcall : public ACE_Event_Handler_Handle_Timeout_Upcall {
public:
    int timeout(ACE_Timer_Queue& queue, ACE_Event_Handler* handler, const void* argument, int recurring,
                const ACE_Time_Value& now) WYV_EXCLUDES(m_gate);

    RecursiveMutex& gate() WYV_RETURN_CAPABILITY(m_gate) { return m_gate; }

private:
    friend class CTimerHeap;
    RecursiveMutex m_gate;
    // The repeating timer taken for its call and not yet called (-1: none);
    // set under the heap's lock, read under the gate.
    std::atomic<long> m_dispatching{-1};
    bool m_skip WYV_GUARDED_BY(m_gate) = false;
};

// The nodes of a heap made with its timers preallocated: the whole capacity is
// one mapping made up front, so scheduling never allocates, but a page of it
// becomes resident only once a timer first lands there. (ACE's own
// preallocation links every node as it makes them: 9.4 MB resident for a
// heap of 100,000, whether or not a timer is ever scheduled.)
class CTimerNodePool {
public:
    using Node = ACE_Timer_Node_T<ACE_Event_Handler*>;
    // Once every node is back, and those used took this many bytes, their
    // pages go back to the system (nodes are made afresh from the first).
    static constexpr size_t RESET_BYTES = size_t{1} << 20;

    explicit CTimerNodePool(size_t capacity);
    ~CTimerNodePool();
    CTimerNodePool(const CTimerNodePool&) = delete;
    CTimerNodePool& operator=(const CTimerNodePool&) = delete;

    // A free node, or null once all of them are out.
    Node* take();
    void give(Node* node);
    bool owns(const Node* node) const { return node >= m_nodes && node < m_nodes + m_capacity; }

private:
    Node* m_nodes = nullptr;
    size_t m_capacity = 0;
    size_t m_used = 0;      // nodes ever handed out: the rest were never touched
    size_t m_out = 0;       // handed out and not given back
    Node* m_free = nullptr; // given back, linked through their next pointers
};

// ACE releases the adapter's lock while it dispatches, so the heap keeps a
// lock of its own (recursive: a handler may schedule and cancel). The node
// pool is the first base, so that it outlives what ACE's destructor frees.
class CTimerHeap : private CTimerNodePool,
                   public ACE_Timer_Heap_T<ACE_Event_Handler*, CTimerUpcall, ACE_SYNCH_RECURSIVE_MUTEX> {
public:
    using Base = ACE_Timer_Heap_T<ACE_Event_Handler*, CTimerUpcall, ACE_SYNCH_RECURSIVE_MUTEX>;
    using Base::cancel;

    CTimerHeap() : CTimerNodePool(0) {}
    // ACE's arguments; a preallocated heap takes its nodes from the pool.
    template <class... Rest>
    CTimerHeap(size_t capacity, bool preallocated, Rest&&... rest)
        : CTimerNodePool(preallocated ? capacity : 0), Base(capacity, false, std::forward<Rest>(rest)...)
    {
    }
    ~CTimerHeap() override;
    CTimerHeap(const CTimerHeap&) = delete;
    CTimerHeap& operator=(const CTimerHeap&) = delete;

    int cancel(long timerId, const void** argument = nullptr, int dontCallHandleClose = 1) override;
    // The heap's own cancel, under its lock only.
    int cancelUngated(long timerId) { return Base::cancel(timerId, nullptr, 1); }

protected:
    int dispatch_info_i(const ACE_Time_Value& now, ACE_Timer_Node_Dispatch_Info_T<ACE_Event_Handler*>& info) override;
    Node* alloc_node() override;
    void free_node(Node* node) override;
};

// The dispatch loop is our own, so that the thread is woken only when it must
// look again: a timer due before the time it sleeps to. A cancel never wakes
// it (it wakes at worst early, finds nothing and sleeps on), nor does a timer
// due after its wake-up, so a run of requests each scheduling and cancelling
// its timeout costs the timer thread nothing.
template <class TQ>
class WYV_Thread_Timer_Queue_Adapter : public ACE_Thread_Timer_Queue_Adapter<TQ> {
    using Base = ACE_Thread_Timer_Queue_Adapter<TQ>;

public:
    static constexpr uint32_t kRestartLimit = 100000;

    explicit WYV_Thread_Timer_Queue_Adapter(ACE_Thread_Manager* manager = ACE_Thread_Manager::instance(),
                                            TQ* timerQueue = nullptr);

    int activate(long flags = THR_NEW_LWP | THR_JOINABLE, int threads = 1, int forceActive = 0,
                 long priority = ACE_DEFAULT_THREAD_PRIORITY, int groupId = -1, ACE_Task_Base* task = nullptr,
                 ACE_hthread_t handles[] = nullptr, void* stacks[] = nullptr, size_t stackSizes[] = nullptr,
                 ACE_thread_t threadIds[] = nullptr, const char* names[] = nullptr) override;
    void deactivate() override;

    // The thread body; returns the dispatch loop's result (0 after deactivate).
    int svc() override;

    long schedule(ACE_Event_Handler* handler, const void* argument, const ACE_Time_Value& due,
                  const ACE_Time_Value& interval = ACE_Time_Value::zero);
    // Takes the handlers' gate before the adapter's lock (see CTimerUpcall):
    // once it returns 1 the timer's handler is not running and is never called
    // again. An id of -1 cancels nothing and wakes the thread, which reads
    // the clock again.
    int cancel(long timerId, const void** argument = nullptr);
    // Takes the timer off without the gate: the handler is not called for it
    // again, but a call under way goes on and is not waited for (nor the
    // next call of a repeating timer already taken for it). For callers that
    // may hold a lock a handler takes.
    int cancelNoWait(long timerId);

    // The timer thread's id, once it runs; read under mutex().
    ACE_thread_t thr_id() const { return m_thread; }

private:
    int dispatchLoop();

    ACE_Condition<ACE_Recursive_Thread_Mutex> m_wake;
    // Under mutex(): whether the loop goes on, and when the thread next looks
    // at the heap (zero while it is awake, max_time while it waits for a change).
    bool m_active = true;
    ACE_Time_Value m_wakeAt = ACE_Time_Value::zero;
    ACE_thread_t m_thread = ACE_OS::NULL_thread;
};

extern template class WYV_Thread_Timer_Queue_Adapter<CTimerHeap>;
using CTimerQueueAdapter = WYV_Thread_Timer_Queue_Adapter<CTimerHeap>;

// The shared adapter, made on first use and destroyed by ACE at exit. The host
// activates it once at start-up (one thread) and deactivates it at
// shutdown.
CTimerQueueAdapter* timerQueueAdapterInstance();

} // namespace wyv
