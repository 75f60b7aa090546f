#include "platform/listeners/Listeners.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace wyv::platform {

namespace {

constexpr const char* LISTEN_STATE = "0A";

// One table's rows: "sl local_address rem_address st ...", addresses as
// hex ADDRESS:PORT (the address in the kernel's byte order).
bool listensIn(const char* table, uint16_t port, const char* const* addresses)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the heading
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string slot, local, remote, state;
        if (!(row >> slot >> local >> remote >> state) || state != LISTEN_STATE)
            continue;
        const size_t colon = local.find(':');
        if (colon == std::string::npos || local.compare(colon, std::string::npos, wanted) != 0)
            continue;
        for (const char* const* a = addresses; *a; ++a)
            if (local.compare(0, colon, *a) == 0)
                return true;
    }
    return false;
}

} // namespace

bool loopbackListens(uint16_t port)
{
    static const char* const v4[] = {"0100007F", "00000000", nullptr};
    // ::1, ::ffff:127.0.0.1 and :: as the kernel writes them.
    static const char* const v6[] = {"00000000000000000000000001000000", "0000000000000000FFFF00000100007F",
                                     "00000000000000000000000000000000", nullptr};
    return listensIn("/proc/net/tcp", port, v4) || listensIn("/proc/net/tcp6", port, v6);
}

} // namespace wyv::platform
