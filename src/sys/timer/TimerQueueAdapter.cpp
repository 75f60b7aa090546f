#include "sys/timer/TimerQueueAdapter.h"

#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/SEHandler.h"
#include "sys/trace/TraceStream.h"

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>

#include <string>

namespace wyv {

int CTimerUpcall::timeout(ACE_Timer_Queue& queue, ACE_Event_Handler* handler, const void* argument, int recurring,
                          const ACE_Time_Value& now)
{
    ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, guard, m_gate, -1);
    // Cleared however the handler ends (it may throw).
    struct CEnd {
        CTimerUpcall& upcall;
        ~CEnd()
        {
            upcall.m_skip = false;
            upcall.m_dispatching = -1;
        }
    } end{*this};
    if (m_skip)
        return 0;
    return ACE_Event_Handler_Handle_Timeout_Upcall::timeout(queue, handler, argument, recurring, now);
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
    ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, guard, upcall.m_gate, -1);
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
int WYV_Thread_Timer_Queue_Adapter<TQ>::cancel(long timerId, const void** argument)
{
    ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, guard, this->timer_queue()->upcall_functor().gate(), -1);
    return ACE_Thread_Timer_Queue_Adapter<TQ>::cancel(timerId, argument);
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
        // An exception leaves ACE's loop through its cancellation cleanup,
        // which already unlocks the adapter's mutex; the loop's own guard then
        // finds it unowned, which a recursive mutex answers with EPERM only.
        int result = 0;
        if (runGuarded("Timer thread", LOG_ERROR, [&] { result = ACE_Thread_Timer_Queue_Adapter<TQ>::svc(); })) {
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
