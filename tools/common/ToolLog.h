#pragma once
// The trace log of a tool that runs the connection layer or the bus in its
// own process (wyvsim): into the log folder this user's gateway uses, never
// the working folder.

#include <string>

namespace wyv::tools {

// Resolves the log folder as the gateway does (WYV_LOG_DIR, else the
// settings store's "LogDirectory", else ".../Tessaron/Wendrix/Logs/" of the
// common data folder; created owner-only) and opens the process's trace log
// there as fileName.
void openToolTraceLog(const std::string& fileName);

} // namespace wyv::tools
