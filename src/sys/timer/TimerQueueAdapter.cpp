#include "sys/timer/TimerQueueAdapter.h"

#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/SEHandler.h"
#include "sys/trace/TraceStream.h"

#include <ace/OS_NS_sys_time.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Reverse_Lock_T.h>
#include <ace/Singleton.h>

#include <sys/mman.h>

#include <new>

#include <string>

namespace wyv {

int CTimerUpcall::timeout(ACE_Timer_Queue& queue, ACE_Event_Handler* handler, const void* argument, int recurring,
                          const ACE_Time_Value& now)
{
    RecursiveLockGuard guard(m_gate);
    // Cleared however the handler ends (it may throw), before the gate opens:
    // the guard is destroyed after it.
    struct CEnd {
        CTimerUpcall& upcall;
        ~CEnd() WYV_NO_THREAD_SAFETY_ANALYSIS
        {
            upcall.m_skip = false;
            upcall.m_dispatching = -1;
        }
    } end{*this};
    if (m_skip)
        return 0;
    return ACE_Event_Handler_Handle_Timeout_Upcall::timeout(queue, handler, argument, recurring, now);
}

CTimerNodePool::CTimerNodePool(size_t capacity)
{
    if (capacity == 0)
        return;
    void* mapped = ::mmap(nullptr, capacity * sizeof(Node), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return; // the heap allocates each node itself
    m_nodes = static_cast<Node*>(mapped);
    m_capacity = capacity;
}

CTimerNodePool::~CTimerNodePool()
{
    if (m_nodes)
        ::munmap(m_nodes, m_capacity * sizeof(Node));
}

CTimerNodePool::Node* CTimerNodePool::take()
{
    if (Node* node = m_free) {
        m_free = node->get_next();
        ++m_out;
        return node;
    }
    if (m_used < m_capacity) {
        ++m_out;
        return new (&m_nodes[m_used++]) Node;
    }
    return nullptr;
}

void CTimerNodePool::give(Node* node)
{
    node->set_next(m_free);
    m_free = node;
    // None out after a crowd's timers: the pages they touched go back.
    if (--m_out != 0 || m_used * sizeof(Node) < RESET_BYTES)
        return;
    ::madvise(m_nodes, m_used * sizeof(Node), MADV_DONTNEED);
    m_used = 0;
    m_free = nullptr;
}

namespace {

// ACE keeps the heap's list of free timer ids private, and frees a node and
// its id in one call. A pool node is freed here, so its id must be given back
// here too: an explicit instantiation may name a private member, which hands
// its address out through the friend below.
using ReleaseId = void (CTimerHeap::Base::*)(long);
struct CReleaseIdTag {
    friend ReleaseId releaseIdOf(CReleaseIdTag);
};
template <ReleaseId Member>
struct CReleaseIdAccess {
    friend ReleaseId releaseIdOf(CReleaseIdTag) { return Member; }
};
template struct CReleaseIdAccess<&CTimerHeap::Base::push_freelist>;

} // namespace

// Frees what is still scheduled while free_node is still this class's: ACE's
// destructor would hand the pool's nodes to delete.
CTimerHeap::~CTimerHeap() { Base::close(); }

CTimerHeap::Node* CTimerHeap::alloc_node()
{
    if (Node* node = take())
        return node;
    return Base::alloc_node();
}

void CTimerHeap::free_node(Node* node)
{
    if (!owns(node)) {
        Base::free_node(node);
        return;
    }
    (this->*releaseIdOf(CReleaseIdTag{}))(node->get_timer_id());
    give(node);
}

int CTimerHeap::dispatch_info_i(const ACE_Time_Value& now, ACE_Timer_Node_Dispatch_Info_T<ACE_Event_Handler*>& info)
{
    ACE_Timer_Node_T<ACE_Event_Handler*>* first = is_empty() ? nullptr : get_first();
    const long id = first ? first->get_timer_id() : -1;
    const int taken = Base::dispatch_info_i(now, info);
    upcall_functor().m_dispatching = taken && info.recurring_timer_ ? id : -1;
    return taken;
}

int CTimerHeap::cancel(long timerId, const void** argument, int dontCallHandleClose)
{
    CTimerUpcall& upcall = upcall_functor();
    RecursiveLockGuard guard(upcall.m_gate);
    // Under the heap's lock too: the timer thread may take the timer for its
    // next call between a look at m_dispatching and the removal.
    ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, heapGuard, this->mutex(), -1);
    const bool beingCalled = timerId != -1 && upcall.m_dispatching == timerId;
    const int result = Base::cancel(timerId, argument, dontCallHandleClose);
    if (result == 1 && beingCalled)
        upcall.m_skip = true;
    return result;
}

template <class TQ>
WYV_Thread_Timer_Queue_Adapter<TQ>::WYV_Thread_Timer_Queue_Adapter(ACE_Thread_Manager* manager, TQ* timerQueue)
    : Base(manager, timerQueue), m_wake(this->mutex())
{
}

template <class TQ>
int WYV_Thread_Timer_Queue_Adapter<TQ>::activate(long flags, int threads, int forceActive, long priority, int groupId,
                                                 ACE_Task_Base* task, ACE_hthread_t handles[], void* stacks[],
                                                 size_t stackSizes[], ACE_thread_t threadIds[], const char* names[])
{
    {
        ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, guard, this->mutex(), -1);
        m_active = true; // deactivated earlier, perhaps
    }
    return Base::activate(flags, threads, forceActive, priority, groupId, task, handles, stacks, stackSizes, threadIds,
                          names);
}

template <class TQ>
void WYV_Thread_Timer_Queue_Adapter<TQ>::deactivate()
{
    ACE_GUARD(ACE_SYNCH_RECURSIVE_MUTEX, guard, this->mutex());
    m_active = false;
    m_wake.signal();
}

template <class TQ>
long WYV_Thread_Timer_Queue_Adapter<TQ>::schedule(ACE_Event_Handler* handler, const void* argument,
                                                  const ACE_Time_Value& due, const ACE_Time_Value& interval)
{
    ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, guard, this->mutex(), -1);
    const long id = this->timer_queue()->schedule(handler, argument, due, interval);
    if (id != -1 && due < m_wakeAt)
        m_wake.signal();
    return id;
}

template <class TQ>
int WYV_Thread_Timer_Queue_Adapter<TQ>::cancel(long timerId, const void** argument)
{
    RecursiveLockGuard gate(this->timer_queue()->upcall_functor().gate());
    ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, adapterGuard, this->mutex(), -1);
    if (timerId == -1) {
        m_wake.signal();
        return 0;
    }
    return this->timer_queue()->cancel(timerId, argument);
}

template <class TQ>
int WYV_Thread_Timer_Queue_Adapter<TQ>::cancelNoWait(long timerId)
{
    // The adapter's lock is not held while handlers run.
    ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, guard, this->mutex(), -1);
    return timerId == -1 ? 0 : this->timer_queue()->cancelUngated(timerId);
}

template <class TQ>
int WYV_Thread_Timer_Queue_Adapter<TQ>::dispatchLoop()
{
    ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, guard, this->mutex(), -1);
    m_thread = ACE_Thread::self();
    TQ& heap = *this->timer_queue();
    while (m_active) {
        if (heap.is_empty()) {
            m_wakeAt = ACE_Time_Value::max_time;
            m_wake.wait();
        } else {
            const ACE_Time_Value now = heap.gettimeofday();
            const ACE_Time_Value earliest = heap.earliest_time();
            if (earliest > now) {
                m_wakeAt = earliest;
                // The heap's clock may not be the system's: wait the distance.
                const ACE_Time_Value until = ACE_OS::gettimeofday() + (earliest - now);
                m_wake.wait(&until);
            }
        }
        m_wakeAt = ACE_Time_Value::zero;
        // The heap has a lock of its own; handlers may schedule and cancel.
        ACE_Reverse_Lock<ACE_SYNCH_RECURSIVE_MUTEX> unlocked(this->mutex());
        ACE_GUARD_RETURN(ACE_Reverse_Lock<ACE_SYNCH_RECURSIVE_MUTEX>, released, unlocked, -1);
        heap.expire();
    }
    return 0;
}

template <class TQ>
int WYV_Thread_Timer_Queue_Adapter<TQ>::svc()
{
    CSEHandlerScope guard;
    uint32_t restarts = 0;
    for (;;) {
        if (restarts > kRestartLimit) {
            traceStream().setArea(0).setLevel(LOG_ERROR)
                << "Unrecoverable exception in timer thread: exiting timer thread" << CTraceStream::endLine;
            return 0;
        }
        ++restarts;
        int result = 0;
        if (runGuarded("Timer thread", LOG_ERROR, [&] { result = dispatchLoop(); })) {
            traceStream().setArea(0).setLevel(LOG_INFO)
                << "Timer thread exiting with code: " << std::to_string(result) << CTraceStream::endLine;
            return result;
        }
    }
}

template class WYV_Thread_Timer_Queue_Adapter<CTimerHeap>;

CTimerQueueAdapter* timerQueueAdapterInstance()
{
    return ACE_Singleton<CTimerQueueAdapter, ACE_Recursive_Thread_Mutex>::instance();
}

} // namespace wyv
