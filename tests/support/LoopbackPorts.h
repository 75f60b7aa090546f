#pragma once
// Loopback ports for tests: ports a child process binds itself, and ports that
// refuse every connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace wyv::test {

namespace detail {
inline sockaddr_in loopbackAddress(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Whether a fresh TCP socket does `step` (bind, connect) to the loopback port.
template <typename Step>
bool loopbackSocketCan(int port, Step step)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopbackAddress(port);
    const bool ok = fd >= 0 && step(fd, reinterpret_cast<const sockaddr*>(&a), socklen_t{sizeof a}) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// A loopback socket bound to an ephemeral port; the port in `port`.
inline int boundLoopbackSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopbackAddress(0);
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

// A port below the range the kernel picks from itself (for bind 0 and every
// connect), free at the call and reserved for this process's life by an
// abstract local socket named after it: neither the kernel nor another test
// process on the machine hands it out meanwhile. 0 when that range is too
// narrow to pick from.
inline int reservedLoopbackPort()
{
    int low = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
    const int first = 10000, last = low - 1;
    if (last - first < 1000)
        return 0;
    static std::mutex lock;
    static std::vector<int> held; // left open on purpose
    static std::mt19937 pick(std::random_device{}());
    std::lock_guard<std::mutex> guard(lock);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int port = std::uniform_int_distribution<int>(first, last)(pick);
        const int mark = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        const std::string text = "wyv-test-port-" + std::to_string(port);
        std::memcpy(name.sun_path + 1, text.data(), text.size()); // sun_path[0] 0: abstract
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
        if (mark < 0 || ::bind(mark, reinterpret_cast<sockaddr*>(&name), size) != 0) {
            if (mark >= 0)
                ::close(mark);
            continue; // another process holds it
        }
        if (!loopbackSocketCan(port, ::bind)) {
            ::close(mark);
            continue;
        }
        held.push_back(mark);
        return port;
    }
    return 0;
}
} // namespace detail

// A TCP socket connected to the loopback port, or -1.
inline int connectedLoopbackSocket(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = detail::loopbackAddress(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// n different loopback ports that were free at the call, for programs that
// bind them themselves. Reserved as above where the machine allows it, else
// ephemeral ports that another process may take before they do: bind 0 and
// read the port back wherever the code allows it.
inline std::vector<int> freeLoopbackPorts(size_t n)
{
    std::vector<int> ports(n), fds;
    for (int& port : ports)
        if ((port = detail::reservedLoopbackPort()) == 0)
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
inline bool loopbackAccepts(int port) { return detail::loopbackSocketCan(port, ::connect); }

} // namespace wyv::test
