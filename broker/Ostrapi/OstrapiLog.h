// The library's log: lines go to the outside logger once Start has bound it,
// and nowhere before. Debugger-output lines go to the same log, marked.
// Any thread may log.
#pragma once

#include <string>

class TLoggerProxy;

namespace ostrapi {

// Sets (or clears, with nil) the logger every line goes to.
void SetLogger(TLoggerProxy* logger);
bool HasLogger();
void Log(const std::string& line);
// A whole line from a library that logs through this one (stamped and ended
// by its own logger binding), written as it is.
void LogLine(const char* line);
void DebugOutput(const std::string& line);
// printf-style "%d" and "%s" filling of the texts the library logs.
std::string Format(const char* pattern, long long value);
std::string FormatText(const char* pattern, const std::string& value);

} // namespace ostrapi
