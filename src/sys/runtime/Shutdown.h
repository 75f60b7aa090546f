#pragma once
// The one orderly way to end the process. Records progress in "Shutdown.log"
// (in the working directory), stops the trace log with the final text, waits
// the shutdown delay, then ends the process with _exit: the other threads are
// still running, so no static destructor may run under them.
// Returns to its caller only when another shutdown is already under way, or
// when none was ever armed (no ConfigUtil yet).
// A final text starts with its level digit ("8Out of memory in pool").
// Exit code -1 shows as 255.

#include <chrono>
#include <cstdint>

namespace wyv {
void systemShutdown(int exitCode, const char* finalText = nullptr);

// Called once when ConfigUtil is created: lets the first request through.
void armShutdown();
int32_t shutdownCounter();
// True once a shutdown has passed its counter check.
bool shutdownUnderWay();
// The pause between the stopped log and the exit; 5000 ms unless set.
void setShutdownDelay(std::chrono::milliseconds delay);
std::chrono::milliseconds shutdownDelay();
// For handlers that must not return: when a shutdown is under way, waits
// longer than it takes to end the process; otherwise returns at once.
void awaitShutdown();
} // namespace wyv
