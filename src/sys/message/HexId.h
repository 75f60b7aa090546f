#pragma once
// Ids in exception and log texts: lower-case hexadecimal, no leading zeros.

#include <cstdio>
#include <string>

namespace wyv {

inline std::string hexId(unsigned id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", id);
    return text;
}

} // namespace wyv
