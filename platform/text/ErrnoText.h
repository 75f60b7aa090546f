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

} // namespace wyv
