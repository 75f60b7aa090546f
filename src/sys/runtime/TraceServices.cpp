// The run-time's services to the trace log (sys/trace/TraceRuntime.h),
// installed before main. Nothing calls this file: its symbol below is named
// on the link line of everything that links the run-time, so that it is
// linked all the same.

#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/runtime/LocalZone.h"
#include "sys/runtime/SEHandler.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/TraceRuntime.h"

namespace wyv {

namespace {

class CRuntimeTraceServices final : public CTraceRuntime {
public:
    void prepareProcess() override { ConfigUtil::instance(); }
    std::string logPath(const std::string& fileName) override { return makeLogPath(fileName); }
    // In the zone of the machine, captured before the process's zone became UTC.
    struct tm localTime(time_t utc) override { return CLocalZone::captured().toLocal(utc); }
    void guardThread() override { CSEHandlerScope guard; } // the guard stays when the scope ends
    bool runGuarded(const char* words, int32_t level, const std::function<void()>& step) override
    {
        return wyv::runGuarded(words, level, step);
    }
    void endProcess(int exitCode, const char* finalText) override { systemShutdown(exitCode, finalText); }
};

constinit CRuntimeTraceServices g_services;

} // namespace

} // namespace wyv

extern "C" const bool wyv_runtime_trace_services = (wyv::installTraceRuntime(&wyv::g_services), true);
