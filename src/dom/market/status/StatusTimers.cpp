/*
 * Supplies the status components with timers and a clock through one interface, whose shared
 * implementation forwards to the program's timer queue adapter and reads the system time. Callers
 * pass relative delays; the absolute first expiry is worked out here, and the returned id is what
 * cancel expects.
 */
#include "dom/market/status/StatusTimers.h"

#include "sys/timer/TimerQueueAdapter.h"

#include <ace/OS_NS_sys_time.h>

namespace wyv {

IStatusTimers::~IStatusTimers() = default;

long IStatusTimers::scheduleWithArgument(ACE_Event_Handler* handler, const void*, uint32_t delaySeconds,
                                         uint32_t intervalSeconds)
{
    // Goes through the virtual schedule, so an implementation that overrides only that one still
    // serves both calls.
    return schedule(handler, delaySeconds, intervalSeconds);
}

namespace {

class CSharedStatusTimers : public IStatusTimers {
public:
    long schedule(ACE_Event_Handler* handler, uint32_t delaySeconds, uint32_t intervalSeconds) override
    {
        // The queue takes an absolute first expiry but a relative interval, so only the delay is
        // added to the current time.
        const ACE_Time_Value first = ACE_OS::gettimeofday() + ACE_Time_Value(static_cast<time_t>(delaySeconds));
        return timerQueueAdapterInstance()->schedule(handler, nullptr, first,
                                                     ACE_Time_Value(static_cast<time_t>(intervalSeconds)));
    }
    long scheduleWithArgument(ACE_Event_Handler* handler, const void* argument, uint32_t delaySeconds,
                              uint32_t intervalSeconds) override
    {
        const ACE_Time_Value first = ACE_OS::gettimeofday() + ACE_Time_Value(static_cast<time_t>(delaySeconds));
        return timerQueueAdapterInstance()->schedule(handler, argument, first,
                                                     ACE_Time_Value(static_cast<time_t>(intervalSeconds)));
    }
    void cancel(long timerId) override
    {
        // Lets a caller pass on the id of a schedule call that failed.
        if (timerId != -1)
            timerQueueAdapterInstance()->cancel(timerId);
    }
    time_t now() override { return ACE_OS::gettimeofday().sec(); }
};

} // namespace

IStatusTimers& sharedStatusTimers()
{
    // Never destroyed: made by the first session, after the library's exit
    // step was registered, it would go before that step stops the threads
    // that use it.
    static auto* timers = new CSharedStatusTimers;
    return *timers;
}

} // namespace wyv
