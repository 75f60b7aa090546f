#pragma once
// The broker's clocks. Wall time stamps the deadlines of queued requests,
// drives the engines' request and cache timers and the failure-rate window;
// the millisecond tick drives the slow-message watchdog. Both follow the
// system clock plus one offset, which only tests move (forward), so that
// timeouts can be tested without sleeping. Any thread may read them.

#include <ace/Time_Value.h>

#include <cstdint>

namespace wyv {

ACE_Time_Value brokerTimeNow();
// Milliseconds of a monotonic clock; never 0.
uint64_t brokerTickCount();
// The same from the clock's coarse reading (a fifth of the cost, behind by
// less than the kernel's tick): for a start that the watchdog measures
// against seconds.
uint64_t brokerCoarseTickCount();
// Nanoseconds of the same clock.
uint64_t brokerNanoTicks();
// The millisecond tick of a brokerNanoTicks reading (the offset's
// sub-millisecond part may round it the other way): a caller that read the
// clock just before spares a second reading.
inline uint64_t brokerTickOf(uint64_t nanoTicks) { return nanoTicks / 1000000 + 1; }

// Moves both clocks forward (tests).
void advanceBrokerClock(const ACE_Time_Value& by);
void resetBrokerClock();

} // namespace wyv
