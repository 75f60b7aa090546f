#pragma once
// The one orderly way to end the process. Records progress in "Shutdown.log",
// stops the trace log with the final text, then ends the process with _exit.
// Returns to its caller only when another shutdown is already under way.
// A final text starts with its level digit ("8Out of memory in pool").

namespace wyv {
void systemShutdown(int exitCode, const char* finalText = nullptr);
} // namespace wyv
