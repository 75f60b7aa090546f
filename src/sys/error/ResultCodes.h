#pragma once
// The bus's result codes by name, and what a login's answer code means to
// the person who logged in: one table for the libraries and the tools, so
// that a refusal reads the same wherever it is shown.

#include <cstdint>
#include <string>

namespace wyv {

// The name of a result code's low byte; 16 and above give "?UNDEF?". The text
// lives as long as the process.
const char* resultCodeName(unsigned code);

// A bus result code as a login's answer carries it: this base + the code.
constexpr uint32_t LOGIN_RESULT_BASE = 0x80860000;

struct CLoginCode {
    uint32_t code;
    // The code's name where it is defined; "" for a code of no known name.
    const char* name;
    // What it means for the person who logged in, one sentence.
    const char* sentence;
    // The gateway or its server could not take the login (a try later may
    // pass); otherwise the login was refused as it stands.
    bool unreachable;
    // The gateway's log holds the reason behind the code.
    bool gatewayLogSays;
};

// The entry of a login answer's code; for a code the table does not hold,
// its bus name (a LOGIN_RESULT_BASE code) or none, a sentence that says no
// more than the code, and a refusal.
CLoginCode findLoginCode(uint32_t code);

// "0x80860008 DENIED: wrong user name or password".
std::string loginCodeText(uint32_t code);

} // namespace wyv
