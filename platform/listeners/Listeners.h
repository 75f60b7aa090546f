#pragma once
// Whether a program of this machine listens on a TCP port, asked without
// connecting to it (a connection would count as a client to the program
// that listens): the system's table of TCP sockets (/proc/net/tcp and tcp6).

#include <cstdint>

namespace wyv::platform {

// True when a socket listens on `port` at 127.0.0.1 or at every address.
bool loopbackListens(uint16_t port);

} // namespace wyv::platform
