#pragma once
// Loopback ports for tests: ports a child process binds itself, and ports that
// refuse every connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace wyv::test {

namespace detail {
// A loopback socket bound to an ephemeral port; the port in `port`.
inline int boundLoopbackSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no ephemeral loopback port");
    }
    port = ntohs(a.sin_port);
    return fd;
}
} // namespace detail

// n different loopback ports that were free at the call, for programs that
// bind them themselves. Another process may take one before they do: bind 0
// and read the port back wherever the code allows it.
inline std::vector<int> freeLoopbackPorts(size_t n)
{
    std::vector<int> ports(n), fds;
    for (int& port : ports)
        fds.push_back(detail::boundLoopbackSocket(port)); // held until all are picked: no repeats
    for (int fd : fds)
        ::close(fd);
    return ports;
}

inline int freeLoopbackPort() { return freeLoopbackPorts(1)[0]; }

// A loopback port that refuses connections until the process ends: its
// socket stays bound and never listens, so nothing else on the machine can
// take the port meanwhile. Each call gives another port.
inline int closedLoopbackPort()
{
    static std::mutex lock;
    static std::vector<int> held; // left open on purpose
    int port = 0;
    const int fd = detail::boundLoopbackSocket(port);
    std::lock_guard<std::mutex> guard(lock);
    held.push_back(fd);
    return port;
}

// Whether something accepts connections on the loopback port now.
inline bool loopbackAccepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace wyv::test
