#pragma once
// Reading a socket against a deadline, for tests that talk to a peer byte by
// byte.

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wyv::test {

// Appends to `out` until it holds n bytes or ms milliseconds have passed;
// false when the peer closed (or the read failed) first.
inline bool readWithin(int fd, size_t n, int ms, std::vector<uint8_t>& out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            return true;
        const size_t have = out.size();
        out.resize(n);
        const ssize_t k = ::recv(fd, out.data() + have, n - have, 0);
        out.resize(have + (k > 0 ? static_cast<size_t>(k) : 0));
        if (k <= 0)
            return false;
    }
    return true;
}

} // namespace wyv::test
