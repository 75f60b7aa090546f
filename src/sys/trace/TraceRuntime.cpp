#include "sys/trace/TraceRuntime.h"

#include <atomic>

namespace wyv {

namespace {

class CPlainRuntime final : public CTraceRuntime {
public:
    void prepareProcess() override {}
    std::string logPath(const std::string& fileName) override { return fileName; }
    struct tm localTime(time_t utc) override
    {
        struct tm t {};
        ::localtime_r(&utc, &t);
        return t;
    }
    void guardThread() override {}
    bool runGuarded(const char*, int32_t, const std::function<void()>& step) override
    {
        try {
            step();
            return true;
        } catch (...) {
            return false;
        }
    }
    void endProcess(int, const char*) override {}
};

// Constant-initialised, so it is ready for other static initialisers that log before main.
constinit CPlainRuntime g_plain;
std::atomic<CTraceRuntime*> g_installed{nullptr};

} // namespace

CTraceRuntime& traceRuntime()
{
    // Acquire pairs with the release in installTraceRuntime: a thread that sees the pointer also
    // sees the object it points to as fully built.
    CTraceRuntime* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : g_plain;
}

void installTraceRuntime(CTraceRuntime* runtime) { g_installed.store(runtime, std::memory_order_release); }

} // namespace wyv
