// The Rif layer's diagnostic hook. The slot is process-wide and atomic: the
// connectivity thread sets it while HTTP workers log through it.
#pragma once

#include <string>

class TLoggerProxy;

namespace kolapi {

// Remembers the logger RifLog writes to (none: the debugger output, here
// standard error). The logger must outlive its use.
void SetRifLogger(TLoggerProxy* logger);
TLoggerProxy* GetRifLogger();
void RifLog(const std::string& text);
// UTF-16 to UTF-8 for log lines.
std::string RifUtf8(const std::u16string& text);

} // namespace kolapi
