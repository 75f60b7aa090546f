// Small socket helpers of the simulated dealer front end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kolsim {

// A listening TCP socket on 127.0.0.1 (port 0: an ephemeral one); -1 on failure.
int ListenLoopback(int port, int& boundPort);
// Hands every connection accepted on the listening socket to `accepted` until
// the socket is closed.
void AcceptEach(int listenFd, const std::function<void(int fd)>& accepted);
// Writes everything; false when the peer is gone.
bool WriteAll(int fd, const void* data, std::size_t size);
std::string ToHex(const std::string& bytes);
// Hex digits (blanks allowed) to bytes; stops at the first non-hex pair.
std::string FromHex(const std::string& hex);

} // namespace kolsim
