#include "sys/runtime/ExceptionRate.h"

#include "sys/runtime/Shutdown.h"
#include "sys/trace/TraceStream.h"

#include <atomic>
#include <ctime>

namespace wyv {

namespace {

constexpr uint32_t kLimit = 300;
constexpr int64_t kPeriodSeconds = 30;

int64_t systemSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::atomic<uint32_t> g_count{0};
std::atomic<int64_t> g_periodStart{0};
std::atomic<int64_t (*)()> g_clock{systemSeconds};

void putSeconds(CTraceStream& s, int64_t seconds)
{
    auto v = static_cast<uint64_t>(seconds);
    s.putInt64Hex(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
}

} // namespace

void checkExceptionRate()
{
    int64_t now = g_clock.load()();
    uint32_t n = g_count.fetch_add(1) + 1;
    int64_t start = g_periodStart.load();
    if (n == 1) {
        CTraceStream& s = traceStream().setLevel(LOG_ERROR_ALERT);
        s << "New Exception detected at ";
        putSeconds(s, now - start);
        s << " seconds from period start." << CTraceStream::endLine;
    }
    if (n > kLimit) {
        CTraceStream& s = traceStream().setLevel(LOG_ERROR_ALERT);
        s << "Excessive exception rate, " << std::to_string(n) << " in ";
        putSeconds(s, now - start);
        s << " seconds, terminating." << CTraceStream::endLine;
        systemShutdown(-1);
        return;
    }
    if (now - start > kPeriodSeconds) {
        g_periodStart.store(now);
        g_count.store(0);
    }
}

uint32_t exceptionRateCount() { return g_count.load(); }

void setExceptionRateClock(int64_t (*clock)()) { g_clock.store(clock ? clock : systemSeconds); }

void resetExceptionRate()
{
    g_count.store(0);
    g_periodStart.store(0);
}

} // namespace wyv
