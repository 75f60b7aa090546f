#pragma once
// Process-level handlers that the host installs at the start of its run.
//
// Process control requests arrive as signals: SIGINT ("CTRL-C"), SIGQUIT
// ("BREAK"), SIGHUP ("CLOSE") and SIGTERM ("SHUTDOWN") end the process with
// exit code -1 once the trace log has stopped; SIGUSR1 and SIGUSR2 are logged
// and ignored. The signal handler itself only writes the signal's number to a
// pipe; a watcher thread does the logging and ending, where that is safe.
//
// A processor fault on a thread without a fault translator reaches the
// last-chance filter, which logs it with the stack and ends the process
// through systemShutdown.

#include "platform/faults/Faults.h"

#include <cstdint>

namespace wyv {

class CProcessHandlers {
public:
    CProcessHandlers();
    // Restores nothing: the handlers stay for the life of the process.
    ~CProcessHandlers() = default;
    CProcessHandlers(const CProcessHandlers&) = delete;
    CProcessHandlers& operator=(const CProcessHandlers&) = delete;
};

// Handles one control signal; returns true for those that leave the process
// running (the others do not return).
bool consoleControlHandler(int signalNumber);
void topLevelExceptionFilter(const platform::FaultRecord& record);
[[noreturn]] void pureVirtualCallHandler();

// "EXCEPTION_ACCESS_VIOLATION", ..., "Unknown EXCEPTION".
const char* exceptionCodeName(uint32_t code);

} // namespace wyv
