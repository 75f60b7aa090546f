// The outside logger library's entry points, as its callers bind them by name.
// All texts are NUL-terminated narrow (UTF-8) texts.
#pragma once

#include <cstdint>

extern "C" {
// Opens the process log (or counts one more user of the open one). The file is
// named after the first prefix. 0 on success, -1 when no file could be opened.
using TStartLoggerProc = std::int32_t (*)(const char* prefix);
// Appends one complete line, written as given. Bytes written, or -1.
using TLogProc = std::int32_t (*)(const char* line);
// Ends one StartLogger; the file closes with the last. 0, or -1 when none was open.
using TStopLoggerProc = std::int32_t (*)();
// Copies the path of the open log file (NUL-terminated, cut to capacity).
// Its length, or -1 when no file is open.
using TGetTempLogFileProc = std::int32_t (*)(char* buffer, std::int32_t capacity);
// Closes and removes the open log file. 0, or -1 when none was open.
using TDropTempLogFileProc = std::int32_t (*)();
}
