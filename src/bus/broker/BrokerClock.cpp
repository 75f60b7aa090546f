/*
 * Reads the system's wall and monotonic clocks and adds one shared offset, kept in microseconds
 * and scaled to each reader's unit. The offset is a lone atomic that publishes no other data, so
 * relaxed access is enough. Advances add up until a reset, which sets the clocks back by the whole
 * sum.
 */
#include "bus/broker/BrokerClock.h"

#include <ace/OS_NS_sys_time.h>

#include <atomic>
#include <chrono>
#include <ctime>

namespace wyv {

namespace {
std::atomic<int64_t> g_offsetUsec{0};
} // namespace

ACE_Time_Value brokerTimeNow()
{
    ACE_Time_Value now = ACE_OS::gettimeofday();
    const int64_t offset = g_offsetUsec.load(std::memory_order_relaxed);
    // An offset of 1500000 is split into 1 second and 500000 microseconds.
    if (offset != 0)
        now += ACE_Time_Value(static_cast<time_t>(offset / 1000000), static_cast<suseconds_t>(offset % 1000000));
    return now;
}

uint64_t brokerTickCount()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // The added 1 keeps the tick above 0; brokerTickOf adds the same 1, so ticks from either can
    // be compared.
    return static_cast<uint64_t>(ms + g_offsetUsec.load(std::memory_order_relaxed) / 1000) + 1;
}

uint64_t brokerCoarseTickCount()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return static_cast<uint64_t>(ms + g_offsetUsec.load(std::memory_order_relaxed) / 1000) + 1;
}

uint64_t brokerNanoTicks()
{
    // The steady clock's own source, read without its wrapper: an inline
    // message reads it twice for each link it sends to.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return static_cast<uint64_t>(ns + g_offsetUsec.load(std::memory_order_relaxed) * 1000);
}

void advanceBrokerClock(const ACE_Time_Value& by)
{
    g_offsetUsec.fetch_add(static_cast<int64_t>(by.sec()) * 1000000 + by.usec(), std::memory_order_relaxed);
}

void resetBrokerClock() { g_offsetUsec.store(0, std::memory_order_relaxed); }

} // namespace wyv
