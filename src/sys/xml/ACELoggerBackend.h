#pragma once
// Routes the network library's own log messages into the trace log: one line
// "ACE LOG: <text>" in area 0x2000, at a level taken from the ACE priority.

#include <ace/Log_Msg_Backend.h>

#include <cstdint>

namespace wyv {

class CWyvACELoggerBackend : public ACE_Log_Msg_Backend {
public:
    int open(const ACE_TCHAR* loggerKey) override;
    int reset() override;
    int close() override;
    ssize_t log(ACE_Log_Record& record) override;

    // Trace level of an ACE priority (LM_INFO, LM_WARNING, ...).
    static int32_t traceLevelOf(unsigned long priority);
};

// Makes the process's ACE logging go to the trace log only (not to stderr).
// Called once at process start; the back end lives until the process ends.
void installACELogBridge();

} // namespace wyv
