#pragma once
// Bounds an exit: a plain thread that, unless the process has ended by then,
// writes one line to "Shutdown.log" (in the working folder, where the
// shutdown log goes), the same line to the trace log and standard error, after
// the delay, and ends the process with the code, whatever its other threads
// are doing. A hung shutdown therefore shows as a failure, not as an
// ordinary exit.

#include <chrono>

namespace wyv {

constexpr int HUNG_EXIT_CODE = 3;

void startExitWatchdog(std::chrono::milliseconds delay = std::chrono::milliseconds(5000),
                       int exitCode = HUNG_EXIT_CODE);

} // namespace wyv
