#pragma once
// How a host tool whose thread pumps messages (kvhost, wyvcomhost,
// rtdclient, ostrhost) ends on SIGINT, SIGTERM or SIGQUIT, the terminal's
// Ctrl-C or Ctrl-\ or a supervisor's stop: catchStopSignals installs a
// handler for each, also
// where whoever started the tool left them ignored (as a shell does for a
// command it runs in the background); from the first one stopRequested()
// is true, and the tool's waits end and it stops in order, as at the end of
// its run. Should that stop not be over within `grace` of the signal (the
// thread blocked in a library's call), the process ends anyway, with
// "PROGRAM: stopped by SIGNAL" on standard error and status 128 + the
// signal's number. WYV_STOP_GRACE_MS (milliseconds) gives the orderly stop
// another time: tests under the sanitizers, whose stops take longer.

#include <chrono>
#include <string>

namespace wyv::tools {

void catchStopSignals(const std::string& program, std::chrono::milliseconds grace = std::chrono::milliseconds(700));

// True from the first stop signal on.
bool stopRequested();
// "SIGINT", "SIGTERM" or "SIGQUIT"; "" before any.
const char* stopSignalName();
// Its number; 0 before any.
int stopSignal();
// "SIGINT", "SIGTERM" or "SIGQUIT" for that signal's number; "" for another.
const char* stopSignalName(int signal);

} // namespace wyv::tools
