#pragma once
// The one path for broken assertions and preconditions: one trace line at
// LOG_ERROR, then CWyvLogicError with the same text. Callers pass the source
// path and line that the message texts must name.

#include <string>

namespace wyv {

// Writes the calling thread's stack trace (when stack tracing is enabled) and
// raises CWyvLogicError(text). Never returns.
[[noreturn]] void throwLogicError(const std::string& text);

// "Assert " + description + " failed on line: " + line + " file: " + file
void wyvAssert(bool condition, const char* description, const char* file, int line);

// "Precondition violated on line: " + line + " file: " + file
void wyvPrecondition(bool condition, const char* file, int line);

} // namespace wyv
