#pragma once
// The message of an errno value, safe on any thread (strerror shares one
// buffer between all callers).

#include <string.h>

#include <string>

namespace wyv {

inline std::string errnoText(int error)
{
    char buffer[256];
    // The GNU form: returns either buffer or a static message, never null.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// The number as the system gives it, then its message: "111 (Connection refused)".
inline std::string errnoNumberText(int error) { return std::to_string(error) + " (" + errnoText(error) + ")"; }

} // namespace wyv
