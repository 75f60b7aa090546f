// The exception hook's logging: a fault or an error raised inside the
// library, while it is started, becomes two log-text events, its name and
// the stack trace reformatted.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/faults/Faults.h"

namespace kolapi {

class TKolapiBaseWorkingThread;

// A processor fault inside a guarded Kolapi thread, thrown by the fault
// translator from the faulting instruction: its code, the instruction's
// address, and the trace recorded at the fault.
class EKolapiFault : public std::runtime_error {
public:
    EKolapiFault(std::uint32_t code, std::uintptr_t address, std::string trace);
    std::uint32_t Code() const { return FCode; }
    std::uintptr_t Address() const { return FAddress; }
    const std::string& Trace() const { return FTrace; }

private:
    std::uint32_t FCode;
    std::uintptr_t FAddress;
    std::string FTrace;
};

// Installs, for the calling thread, the translator that turns its faults into
// EKolapiFault (the earlier translator is returned for chaining).
wyv::platform::FaultTranslator GuardKolapiThread();

// The worker the hook logs through while the library is started (none: the
// hook logs nothing). Returns the earlier one.
TKolapiBaseWorkingThread* SetExceptionLogWorker(TKolapiBaseWorkingThread* worker);
// Logs a caught fault through that worker, when there is one.
void LogKolapiFault(const EKolapiFault& fault);

// The record a host's run time hands to its exception-object hook when it
// makes an error object for a fault: the code and the faulting address.
struct TKolapiExceptionRecord {
    std::uint32_t ExceptionCode;
    std::uint32_t ExceptionFlags;
    TKolapiExceptionRecord* Next;
    void* ExceptionAddress;
};
using TKolapiExceptObjHook = void* (*)(TKolapiExceptionRecord* record);

// What the hook installed in the host's variable does: a fault whose address
// lies in this library's module is logged (code name and a trace from that
// address), then the host's earlier hook runs and its result is returned
// (null without one).
void* HandleHostException(TKolapiExceptionRecord* record, TKolapiExceptObjHook previous);

// Takes a new table of the loaded modules, which traces and reports name
// their addresses from (the first one needing it takes one itself): the
// library does so when a worker starts and after it loads a library. A
// trace never asks the dynamic loader, whose lock a dlclose holds while it
// waits for the library's threads to end.
void RefreshKolapiModules();

// A trace from the faulting address (0: from the caller) through the frames
// of the calling thread, walked by the platform's stack-trace layer:
// "Stackframe-based trace", then one line a frame (address, module, function).
std::string RecordTrace(std::uintptr_t faultAddress);

// The error report of an error caught by a handler of the sender class:
// the two header lines ("Internal API", "KOLAPI version: "), the sender's and
// the error's classes, the error's address (a fault's instruction; none for
// other errors) and its offset in its module, the library's held blocks and
// bytes, the message, then the stack trace (a fault's, recorded at the
// fault; else the handler's own). Lines end with CR LF.
std::string BuildBugReport(const std::string& senderClass, const std::exception& error);

// The name of an operating-system exception code ("EXTERNAL EXCEPTION" for
// codes not in the table).
const char* ExceptionCodeName(std::uint32_t code);
// Lines end at line feeds (carriage returns dropped); a line of at least 17
// characters becomes its first 17, two blanks and the rest trimmed, unless
// it is one of the trace headers; each output line ends with CR LF.
std::string ReformatTrace(const std::string& trace);
// Logs "KOLAPI EXCEPTION: GNE : <name>" and the reformatted trace through
// the worker; the name is the error's class when there is one.
void LogKolapiException(TKolapiBaseWorkingThread& worker, const char* errorClass, std::uint32_t code,
                        const std::string& trace);

} // namespace kolapi
