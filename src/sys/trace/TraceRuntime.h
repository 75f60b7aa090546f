#pragma once
// What the trace log asks of the run-time above it: the process prepared
// before the first writer starts, the log folder, the local time of the
// stamps, the fault guard and catch ladder of the writer thread, and the
// orderly end of the process.
//
// The run-time installs its services before main, in every program and
// library that links it. Until then, or without it, the log prepares
// nothing, names its file as given, stamps in the C library's local time,
// runs its writer unguarded (an exception ends the step) and leaves the
// process running where it would end it.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace wyv {

class CTraceRuntime {
public:
    // Once, before the process log's writer thread starts.
    virtual void prepareProcess() = 0;
    // Where a log file of this name lives.
    virtual std::string logPath(const std::string& fileName) = 0;
    // Broken-down local time of a UTC instant, for the stamps.
    virtual struct tm localTime(time_t utc) = 0;
    // Guards the calling thread against processor faults for the rest of its life.
    virtual void guardThread() = 0;
    // Runs the step inside the catch ladder; false when it ended with an exception.
    virtual bool runGuarded(const char* words, int32_t level, const std::function<void()>& step) = 0;
    // Ends the process in order; returns when no orderly end is possible.
    virtual void endProcess(int exitCode, const char* finalText) = 0;

protected:
    // Never destroyed: threads may log until the process ends.
    ~CTraceRuntime() = default;
};

// The services in use: the installed ones, else the plain ones above.
CTraceRuntime& traceRuntime();
// Installs the run-time's services (null: the plain ones again).
void installTraceRuntime(CTraceRuntime* runtime);

} // namespace wyv
