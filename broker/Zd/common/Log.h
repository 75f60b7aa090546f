// The library's log: lines "Zd message: ...", "Zd ERROR: ..." and
// "Zd EXCEPTION: ...", written only while a logger exists.
#pragma once

#include <memory>
#include <string>

class TLoggerProxy;

namespace zd {

void LogMessage(const std::string& text) noexcept;
void LogError(const std::string& text) noexcept;
void LogException(const std::string& text) noexcept;

// Installs (or, with nullptr, frees) the library's logger.
void SetLogger(std::unique_ptr<TLoggerProxy> logger);
TLoggerProxy* Logger();

// The calling thread's stack as text, one frame a line.
std::string StackTraceText(int skip = 0);

} // namespace zd
