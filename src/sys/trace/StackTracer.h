#pragma once
// Stack traces into the trace log, in area 0x4000: nothing is done unless
// that area is enabled. One tracer per thread, held by its trace stream.
//
//   Stack Trace:
//   --# FV RIP------------- RetAddr--------- FramePtr-------- StackPtr-------- Symbol
//     0 .. 000055d0c0a1b2c3 000055d0c0a1b400 00007ffd5a3c1e80 00007ffd5a3c1e40 wyv::CFoo::run +19 bytes
//       Sig:  _ZN3wyv4CFoo3runEv
//       Decl: wyv::CFoo::run()
//       Mod:  WyvClient[/opt/wyv/bin/WyvClient], base: 000055d0c0a00000h
//       Sym:  type: SYM, file: /opt/wyv/bin/WyvClient
//
// Names come from the module's symbol table ("SYM") or, in a stripped module,
// from its exports ("-exported-"); frames without either show their numbers
// and module lines.
// A watchdog ends the process ("8Stack Tracing stuck") when a trace has not
// finished 30 seconds after it started.

#include "platform/faults/Faults.h"
#include "platform/stacktrace/StackTrace.h"
#include "platform/sync/Lockable.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace wyv {

class CStackTracer {
public:
    static constexpr uint32_t kArea = 0x4000;
    static constexpr size_t kReportSize = 4950;

    // The calling thread where it stands (used before a logic error is raised).
    void logCurrentStack();
    // The faulting context of a translated fault, from inside its handler.
    void logExceptionStack(const platform::FaultRecord& record);

    // Readies the unwinder once per process; true when it can walk stacks.
    static bool ensureSymbols();
    // The report of the frames, cut before the first item that would pass
    // kReportSize characters. `stackPointer` is the innermost frame's.
    static std::string formatReport(const platform::StackFrame* frames, size_t count, uintptr_t stackPointer);

    // Starts the watchdog unless one runs; it checks the trace count once
    // after the timeout. Traces counted so far (8 bits, wraps).
    static void startWatchdog();
    static uint8_t traceCount();
    static void setWatchdogTimeout(std::chrono::milliseconds timeout);

private:
    // One report at a time, so two faulting threads' frames do not mix.
    void writeStack(const platform::StackFrame* frames, size_t count, uintptr_t stackPointer) WYV_EXCLUDES(m_lock);

    Mutex m_lock;
};

} // namespace wyv
