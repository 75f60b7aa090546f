#include "sys/timer/TimerQueueAdapter.h"

#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/SEHandler.h"
#include "sys/trace/TraceStream.h"

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>

#include <string>

namespace wyv {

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
