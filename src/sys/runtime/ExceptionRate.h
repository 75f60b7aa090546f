#pragma once
// The process-wide exception-rate guard. Every rung of the catch ladder calls
// checkExceptionRate after its log line; more than 300 exceptions inside one
// counting period end the process through systemShutdown. A period runs from
// its first exception until an exception comes more than 30 seconds later,
// which is still counted in the old period and starts a new one at 0.

#include <cstdint>

namespace wyv {

void checkExceptionRate();
// Exceptions counted in the current period.
uint32_t exceptionRateCount();

// Seconds since 1970, for tests that move time; null restores the system clock.
void setExceptionRateClock(int64_t (*clock)());
// Back to the state at process start (count 0, period start 0).
void resetExceptionRate();

} // namespace wyv
