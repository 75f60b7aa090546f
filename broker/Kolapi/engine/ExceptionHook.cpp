/*
 * Turns processor faults into C++ exceptions that carry a stack trace, and formats such traces for
 * the log and for error reports. GuardKolapiThread installs TranslateFault for a thread; the
 * EKolapiFault it throws can then be caught and handed to LogKolapiFault or BuildBugReport. Faults
 * seen by the host come in through HandleHostException, which logs those raised in this module and
 * records their trace itself. Both routes log through the worker held in gLogWorker and log
 * nothing while it is null. Addresses are named from one shared module table, which
 * RefreshKolapiModules replaces as a whole.
 */
#include "broker/Kolapi/engine/ExceptionHook.h"
#include "platform/sync/Lockable.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "broker/Kolapi/engine/KolapiBaseWorker.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "platform/stacktrace/StackTrace.h"

namespace kolapi {

// Some codes share a name, so a logged name does not always tell the code: 0xC000008F, 0xC0000090
// and 0xC0000092 give FLOAT_INVALID_OPERATION. The results are string literals, so a caller can
// keep the pointer.
const char* ExceptionCodeName(std::uint32_t code)
{
    switch (code) {
        case 0xC0000005: return "ACCESS_VIOLATION";
        case 0xC000008C: return "ARRAY_BOUNDS_EXCEEDED";
        case 0xC000008D:
        case 0xC0000093: return "FLOAT_DENORMAL_OPERAND";
        case 0xC000008E: return "FLOAT_DIVIDE_BY_ZERO";
        case 0xC000008F:
        case 0xC0000090:
        case 0xC0000092: return "FLOAT_INVALID_OPERATION";
        case 0xC0000091: return "FLOAT_OVERFLOW";
        case 0xC0000094: return "INTEGER_DIVIDE_BY_ZERO";
        case 0xC0000095: return "INTEGER_OVERFLOW";
        case 0xC0000096: return "PRIVILEGED_INSTRUCTION";
        case 0xC00000FD: return "STACK_OVERFLOW";
        case 0xC000013A: return "CONTROL_C_EXIT";
        default: return "EXTERNAL EXCEPTION";
    }
}

namespace {

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

} // namespace

std::string ReformatTrace(const std::string& trace)
{
    std::string out, line;
    auto flush = [&] {
        // Lines shorter than 17 characters pass unchanged, which also keeps the substr calls below
        // in range. A frame line such as "0000000000401000 app run+0x10" keeps its address and
        // blank, gains two blanks and ends with "app run+0x10".
        if (line.find("NO RTLI AVAILABLE") != std::string::npos ||
            line.find("Brute-force trace") != std::string::npos ||
            line.find("Stackframe-based trace") != std::string::npos || line.size() < 17)
            out += line;
        else
            out += line.substr(0, 17) + "  " + Trim(line.substr(17));
        out += "\r\n";
        line.clear();
    };
    for (char c : trace) {
        if (c == '\n')
            flush();
        else if (c != '\r')
            line += c;
    }
    // Text after the last line feed still becomes a line; a trace ending in a line feed gets no
    // extra empty one.
    if (!line.empty())
        flush();
    return out;
}

void LogKolapiException(TKolapiBaseWorkingThread& worker, const char* errorClass, std::uint32_t code,
                        const std::string& trace)
{
    worker.LogText(std::string("KOLAPI EXCEPTION: GNE : ") + (errorClass ? errorClass : ExceptionCodeName(code)));
    worker.LogText("KOLAPI EXCEPTION: " + ReformatTrace(trace));
}

EKolapiFault::EKolapiFault(std::uint32_t code, std::uintptr_t address, std::string trace)
    : std::runtime_error(ExceptionCodeName(code)), FCode(code), FAddress(address), FTrace(std::move(trace))
{
}

namespace {

std::atomic<TKolapiBaseWorkingThread*> gLogWorker{nullptr};

wyv::Mutex gModulesLock;
std::shared_ptr<const wyv::platform::ModuleTable> gModules WYV_GUARDED_BY(gModulesLock);

// The returned shared_ptr keeps the table alive for its reader even if RefreshKolapiModules swaps
// in a new one meanwhile.
std::shared_ptr<const wyv::platform::ModuleTable> Modules()
{
    wyv::LockGuard g(gModulesLock);
    if (!gModules)
        gModules = wyv::platform::ModuleTable::take();
    return gModules;
}

constexpr std::size_t kTraceFrames = 48;

// "<address> <module> <function>+0x<offset>": the address fills the first 16
// characters and a blank the 17th, as the trace's readers expect. A return
// address is looked up at its call, one byte before it.
std::string FrameLine(std::uintptr_t address, bool exact)
{
    // A return address can already belong to the next function when the call was the last
    // instruction. For a function at 0x1000 and a return address of 0x1010, 0x100F is looked up
    // and its displacement 0xF is printed with 1 added back, as +0x10.
    const wyv::platform::SymbolInfo info = Modules()->describe(exact ? address : address - 1);
    char line[768];
    const auto at = static_cast<unsigned long long>(address);
    if (info.hasSymbol)
        std::snprintf(line, sizeof line, "%016llX %s %s+0x%llx\n", at, info.moduleName.c_str(), info.name.c_str(),
                      static_cast<unsigned long long>(info.displacement) + (exact ? 0 : 1));
    else if (info.hasModule)
        std::snprintf(line, sizeof line, "%016llX %s +0x%llx\n", at, info.moduleName.c_str(),
                      static_cast<unsigned long long>(address - info.moduleBase));
    else
        std::snprintf(line, sizeof line, "%016llX ?\n", at);
    return line;
}

// Runs on the faulting thread's signal stack; the throw unwinds from the
// faulting instruction into the thread's own handlers.
[[noreturn]] void TranslateFault(const wyv::platform::FaultRecord& record)
{
    // The trace is built before the throw, while the faulting frames are still on the stack.
    throw EKolapiFault(record.code, record.address, RecordTrace(record.address));
}

bool InOwnModule(const void* address)
{
    if (!address)
        return false;
    const auto modules = Modules();
    const wyv::platform::SymbolInfo own = modules->describe(reinterpret_cast<std::uintptr_t>(&HandleHostException));
    const wyv::platform::SymbolInfo at = modules->describe(reinterpret_cast<std::uintptr_t>(address));
    return own.hasModule && at.hasModule && ::strcasecmp(own.moduleName.c_str(), at.moduleName.c_str()) == 0;
}

} // namespace

void RefreshKolapiModules()
{
    auto table = wyv::platform::ModuleTable::take();
    wyv::LockGuard g(gModulesLock);
    gModules = std::move(table);
}

std::string RecordTrace(std::uintptr_t faultAddress)
{
    // The walk goes through the signal frame of a fault; the trace starts at
    // the faulting instruction, or with it when the walk does not pass it.
    wyv::platform::StackFrame frames[kTraceFrames];
    const std::size_t n = wyv::platform::captureStack(frames, kTraceFrames, 1);
    std::size_t first = faultAddress ? wyv::platform::frameIndexOf(frames, n, faultAddress) : 0;
    std::string trace = "Stackframe-based trace\n";
    // The fault address gets a line of its own when the walk has no frame at it; n is tested first
    // because an empty walk leaves nothing in frames to compare.
    if (faultAddress && (n == 0 || frames[first].pc != faultAddress))
        trace += FrameLine(faultAddress, true);
    // A signal frame's pc and the fault address name the instruction itself, not a return address,
    // so they are looked up without the step back.
    for (; first < n; ++first)
        trace += FrameLine(frames[first].pc, frames[first].signalFrame || frames[first].pc == faultAddress);
    return trace;
}

namespace {

std::string Hex8(std::uintptr_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

std::string BuildBugReport(const std::string& senderClass, const std::exception& error)
{
    std::uintptr_t global = 0, local = 0;
    std::string trace;
    if (const auto* fault = dynamic_cast<const EKolapiFault*>(&error)) {
        global = fault->Address();
        const wyv::platform::SymbolInfo at = Modules()->describe(global);
        // With a module based at 0x400000, a fault at 0x401234 gives 00001234; with no module
        // found, 4096 is subtracted instead, giving 00400234.
        local = at.hasModule ? global - at.moduleBase : global - 4096;
        trace = fault->Trace();
    } else {
        trace = RecordTrace(0);
    }
    const TKolapiHeldMemory held = KolapiHeldMemory();
    // No host program here carries a version block.
    std::string report = "Internal API\r\nKOLAPI version: Version not available\r\n\r\n";
    report += "Class: " + senderClass + "\r\n";
    report += "Object name: \r\n";
    report += "Type: " + wyv::platform::demangle(typeid(error).name()) + "\r\n";
    report += "Parent Form Class: \r\n";
    report += "Parent Form Name: \r\n";
    report += "Global address: " + Hex8(global) + "\r\n";
    report += "Local address: " + Hex8(local) + "\r\n\r\n";
    report += "AllocMemCount: " + std::to_string(held.Blocks) + "\r\n";
    report += "AllocMemSize: " + std::to_string(held.Bytes) + "\r\n\r\n";
    report += std::string("Message: ") + error.what() + "\r\n\r\n\r\n";
    for (char c : trace) {
        if (c == '\n')
            report += "\r\n";
        else if (c != '\r')
            report += c;
    }
    return report;
}

wyv::platform::FaultTranslator GuardKolapiThread()
{
    // The first walk loads the unwinder; a signal handler must not be the one to.
    wyv::platform::StackFrame warm[2];
    wyv::platform::captureStack(warm, 2);
    return wyv::platform::installFaultTranslator(&TranslateFault);
}

void* HandleHostException(TKolapiExceptionRecord* record, TKolapiExceptObjHook previous)
{
    if (record && InOwnModule(record->ExceptionAddress))
        if (TKolapiBaseWorkingThread* worker = gLogWorker.load())
            LogKolapiException(*worker, nullptr, record->ExceptionCode,
                               RecordTrace(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress)));
    return previous ? previous(record) : nullptr;
}

// The slot does not own the worker: take it out before the worker is destroyed, since the logging
// functions use the pointer without a lock. The returned value lets the caller restore the earlier
// one.
TKolapiBaseWorkingThread* SetExceptionLogWorker(TKolapiBaseWorkingThread* worker)
{
    return gLogWorker.exchange(worker);
}

// Uses the trace stored in the fault, because the stack has been unwound by the time a handler
// calls this.
void LogKolapiFault(const EKolapiFault& fault)
{
    if (TKolapiBaseWorkingThread* worker = gLogWorker.load())
        LogKolapiException(*worker, nullptr, fault.Code(), fault.Trace());
}

} // namespace kolapi
