#pragma once
// The program entry of WyvClient and the stop request to a running instance.
//
// Arguments: none, or exactly "-k" (one argument, case-sensitive), which asks
// the running instance of this user to stop and returns at once; "--help"
// (or "-h") and "--version" print and return. Any other arguments are ignored, and named
// once on standard error and in the log.

#include <string>
#include <vector>

namespace wyv {

constexpr const char* SERVICE_NAME = "WyvClient";

// Returns the program's exit code.
int wyvClientMain(const std::vector<std::string>& args);

// Posts the stop message to the tray window of the running instance of this
// user; nothing when there is none.
void requestRunningInstanceStop();
// Posts the no-connection stop (after that many seconds without a local
// client) to this process's own tray window, which decides whether it stops.
void requestIdleStop(int seconds);

} // namespace wyv
