#pragma once
// Temporary folders of a benchmark's own, for what it and the programs it
// starts write: logs above all. What a benchmark runs in process (the bus,
// the session library, kvhub2) logs until the process ends, so such a folder
// is removed at exit, after their teardown has run, never while they write.
//
// Every benchmark also gets one such folder at start-up: the process's trace
// log (whatever the bus and the connection layer write) goes there, and
// WYV_LOG_DIR points there unless set, so nothing lands in the working folder.

#include <chrono>
#include <string>

namespace wyv::bench {

// A new owner-only folder $TMPDIR/stem.XXXXXX, removed at exit.
std::string makeRunFolder(const std::string& stem);
// Removes the folder at exit instead of now.
void removeAtExit(const std::string& path);
// Waits until no gateway of this user runs (`WyvClient -k` finds none), at
// most `bound`: a stopping gateway still writes its log.
bool waitForNoGateway(const std::string& program, std::chrono::seconds bound);

} // namespace wyv::bench
