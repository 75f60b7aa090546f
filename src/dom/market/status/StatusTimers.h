#pragma once
// The timers and the clock of the status components (market online status,
// heartbeat) and the caches that publish on a period. By default they are the
// program's shared timer thread and the system clock; a test host installs its
// own, whose clock it moves and whose timers it fires itself.
//
// schedule returns an id that is never -1, or -1 when nothing was scheduled;
// delay and interval are whole seconds, interval 0 makes a one-shot. cancel
// returns once the handler no longer runs and is never called again. Any
// thread may call them.

#include <cstdint>
#include <ctime>

class ACE_Event_Handler;

namespace wyv {

class IStatusTimers {
public:
    virtual ~IStatusTimers();
    virtual long schedule(ACE_Event_Handler* handler, uint32_t delaySeconds, uint32_t intervalSeconds) = 0;
    // The same, handing `argument` to each handle_timeout. Timers that keep
    // no argument hand null.
    virtual long scheduleWithArgument(ACE_Event_Handler* handler, const void* argument, uint32_t delaySeconds,
                                      uint32_t intervalSeconds);
    virtual void cancel(long timerId) = 0;
    // Seconds since 1970.
    virtual time_t now() = 0;
};

// The shared timer thread and the system clock.
IStatusTimers& sharedStatusTimers();

} // namespace wyv
