// The exception hook's logging: a fault or an error raised inside the
// library, while it is started, becomes two log-text events, its name and
// the stack trace reformatted.
#pragma once

#include <cstdint>
#include <string>

namespace kolapi {

class TKolapiBaseWorkingThread;

// The name of an operating-system exception code ("EXTERNAL EXCEPTION" for
// codes not in the table).
const char* ExceptionCodeName(std::uint32_t code);
// Lines end at line feeds (carriage returns dropped); a line of at least 17
// characters becomes its first 17, two blanks and the rest trimmed, unless
// it is one of the trace headers; each output line ends with CR LF.
std::string ReformatTrace(const std::string& trace);
// Logs "KOLAPI EXCEPTION: GNE : <name>" and the reformatted trace through
// the worker; the name is the error's class when there is one.
void LogKolapiException(TKolapiBaseWorkingThread& worker, const char* errorClass, std::uint32_t code,
                        const std::string& trace);

} // namespace kolapi
