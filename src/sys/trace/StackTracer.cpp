/*
 * Walks a thread's stack, formats it as a report of limited size and writes it to the trace log as
 * one entry. Both logging methods do this only when the area is enabled, starting the watchdog
 * first, then readying the unwinder, then capturing frames for writeStack. At their end they raise
 * a process-wide trace count, which the watchdog compares with the value it saw at its start to
 * tell whether anything finished.
 */
#include "sys/trace/StackTracer.h"

#include "sys/trace/StackTraceHook.h"
#include "sys/trace/TraceRuntime.h"
#include "sys/trace/TraceStream.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace wyv {

namespace {

constexpr size_t kMaxFrames = 128;

std::atomic<uint8_t> g_traceCount{0};
std::atomic<bool> g_watchdogRunning{false};
std::atomic<int64_t> g_watchdogMs{30000};
std::once_flag g_symbolsOnce;
std::atomic<bool> g_symbolsReady{false};

// Appends one formatted item, or reports that it would not fit.
bool appendItem(std::string& report, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool appendItem(std::string& report, const char* format, ...)
{
    // Room for an item of kReportSize characters and the terminator. vsnprintf returns the full
    // length even when it cuts the text, so an item too long for the buffer fails the size check
    // below and is never read from it. With 4900 characters in the report, an item of 60 would
    // make 4960, over 4950, and is refused whole.
    char buf[CStackTracer::kReportSize + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0 || report.size() + static_cast<size_t>(n) > CStackTracer::kReportSize)
        return false;
    report.append(buf, static_cast<size_t>(n));
    return true;
}

// "SYM" for names from the module's symbol table, as a symbol file would give.
const char* symbolType(const platform::SymbolInfo& info)
{
    if (!info.hasSymbol)
        return "-nosymbols-";
    return info.source == platform::SymbolInfo::FromSymbolTable ? "SYM" : "-exported-";
}

// Keeps the caller's sticky level and area across the tracer's own lines.
class CStreamState {
public:
    CStreamState() : m_stream(traceStream()), m_level(m_stream.level()), m_area(m_stream.area()) {}
    // Nested use works: writeStack's own state puts back what logExceptionStack set, and the outer
    // one then puts back the caller's values.
    ~CStreamState() { m_stream.setArea(m_area).setLevel(m_level); }
    CTraceStream& at(int32_t level) { return m_stream.setArea(CStackTracer::kArea).setLevel(level); }

private:
    CTraceStream& m_stream;
    int32_t m_level;
    uint32_t m_area;
};

} // namespace

bool CStackTracer::ensureSymbols()
{
    std::call_once(g_symbolsOnce, [] {
        // The first walk loads the unwinder's library; do it before a fault needs it.
        platform::StackFrame probe[2];
        // Runs once per process; the outcome is stored, so a failed first walk is not tried again.
        g_symbolsReady.store(platform::captureStack(probe, 2) > 0);
    });
    return g_symbolsReady.load();
}

std::string CStackTracer::formatReport(const platform::StackFrame* frames, size_t count, uintptr_t stackPointer)
{
    std::string report;
    appendItem(report,
               "Stack Trace:\r\n--# FV RIP------------- RetAddr--------- FramePtr-------- StackPtr-------- Symbol\r\n");
    for (size_t i = 0; i < count; ++i) {
        const platform::StackFrame& f = frames[i];
        // Frames run from the innermost outwards, so a frame's return address is the next one's
        // pc, and 0 for the last. Its stack pointer is the frame address of the function it
        // called; the innermost has no such neighbour and takes the argument.
        uintptr_t ret = i + 1 < count ? frames[i + 1].pc : 0;
        uintptr_t sp = i == 0 ? stackPointer : frames[i - 1].cfa;
        if (!appendItem(report, "%3d .. %016lx %016lx %016lx %016lx ", static_cast<int>(i),
                        static_cast<unsigned long>(f.pc), static_cast<unsigned long>(ret),
                        static_cast<unsigned long>(f.cfa), static_cast<unsigned long>(sp)))
            break;
        if (f.pc == 0) {
            if (!appendItem(report, "(-nosymbols- PC == 0)\r\n"))
                break;
            continue;
        }
        // A return address points behind its call; look up the call itself.
        uintptr_t lookup = f.signalFrame ? f.pc : f.pc - 1;
        platform::SymbolInfo info = platform::describeAddress(lookup);
        bool fits = true;
        if (info.hasSymbol) {
            // Measured to the pc shown, not to the lookup address. With pc 0x1013 the lookup is
            // 0x1012; a displacement of 0x12 puts the symbol at 0x1000, and the line says +19
            // bytes.
            long displacement = static_cast<long>(f.pc - (lookup - info.displacement));
            fits = appendItem(report, "%s", info.name.c_str()) &&
                   (displacement == 0 || appendItem(report, " %+ld bytes", displacement)) &&
                   appendItem(report, "\r\n    Sig:  %s\r\n", info.mangled.c_str()) &&
                   appendItem(report, "    Decl: %s\r\n", info.declaration.c_str());
        } else {
            fits = appendItem(report, "\r\n");
        }
        if (fits && info.hasModule)
            fits = appendItem(report, "    Mod:  %s[%s], base: %016lxh\r\n", info.moduleName.c_str(),
                              info.modulePath.c_str(), static_cast<unsigned long>(info.moduleBase)) &&
                   appendItem(report, "    Sym:  type: %s, file: %s\r\n", symbolType(info), info.modulePath.c_str());
        // Items of this frame that did fit stay. Stopping here keeps a shorter later item from
        // slipping in after a gap.
        if (!fits)
            break;
    }
    return report;
}

void CStackTracer::writeStack(const platform::StackFrame* frames, size_t count, uintptr_t stackPointer)
{
    LockGuard g(m_lock);
    std::string report = formatReport(frames, count, stackPointer);
    CStreamState state;
    state.at(LOG_INFO) << report << CTraceStream::endLine;
}

void CStackTracer::logCurrentStack()
{
    if (CTraceStream::isAreaEnabled(kArea)) {
        // Started before the symbols, because the first walk loads a library and is watched as
        // well.
        startWatchdog();
        if (ensureSymbols()) {
            // One more than the limit, since this function's own frame is dropped: 129 captured
            // leave up to 128 reported.
            platform::StackFrame frames[kMaxFrames + 1];
            size_t n = platform::captureStack(frames, kMaxFrames + 1);
            // frames[0] is this function; its frame address is the caller's stack pointer.
            if (n > 1)
                writeStack(frames + 1, n - 1, frames[0].cfa);
        } else {
            CStreamState state;
            state.at(LOG_INFO) << "cant init stack trace" << CTraceStream::endLine;
        }
    }
    // Counted on every path, also with the area off or the unwinder not ready.
    g_traceCount.fetch_add(1);
}

void CStackTracer::logExceptionStack(const platform::FaultRecord& record)
{
    if (CTraceStream::isAreaEnabled(kArea)) {
        startWatchdog();
        CStreamState state;
        if (ensureSymbols()) {
            state.at(LOG_ERROR) << "Exception detected" << CTraceStream::endLine;
            platform::StackFrame frames[kMaxFrames];
            size_t n = platform::captureStack(frames, kMaxFrames);
            // Skips the frames of the fault handling, which lie inside the faulting one, so the
            // report starts where the fault happened and matches the recorded stack pointer.
            size_t first = platform::frameIndexOf(frames, n, record.address);
            writeStack(frames + first, n - first, record.stackPointer);
        } else {
            state.at(LOG_ERROR) << "cant init excep stack trace" << CTraceStream::endLine;
        }
    }
    g_traceCount.fetch_add(1);
}

void CStackTracer::startWatchdog()
{
    // The exchange lets just one caller through, even when several threads start a trace together.
    if (g_watchdogRunning.exchange(true))
        return;
    uint8_t given = g_traceCount.load();
    auto timeout = std::chrono::milliseconds(g_watchdogMs.load());
    // Both values are copied into the detached thread, which outlives this call. A timeout set
    // later applies to the next watchdog.
    std::thread([given, timeout] {
        std::this_thread::sleep_for(timeout);
        // If the count was 5 at the start, 6 or more now means a trace finished; still 5 ends the
        // process.
        if (g_traceCount.load() == given)
            traceRuntime().endProcess(-1, "8Stack Tracing stuck");
        g_watchdogRunning.store(false);
    }).detach();
}

uint8_t CStackTracer::traceCount() { return g_traceCount.load(); }

void CStackTracer::setWatchdogTimeout(std::chrono::milliseconds timeout) { g_watchdogMs.store(timeout.count()); }

void writeCurrentStackTrace() { traceStream().stackTracer()->logCurrentStack(); }

} // namespace wyv
