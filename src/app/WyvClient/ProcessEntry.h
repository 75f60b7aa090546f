#pragma once
// The program entry of WyvClient and the stop request to a running instance.
//
// Command line: none, or exactly "-k" (the whole line, case-sensitive), which
// asks the running instance of this user to stop and returns at once.

#include <string>

namespace wyv {

constexpr const char* SERVICE_NAME = "WyvClient";

// Returns the program's exit code.
int wyvClientMain(const std::string& commandLine);

// Posts the stop message to the tray window of the running instance of this
// user; nothing when there is none.
void requestRunningInstanceStop();

} // namespace wyv
