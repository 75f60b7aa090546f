#include "platform/unixsock/UnixSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace wyv::unixsock {

namespace {

// Waits for the socket to be ready for the event; false on timeout or error.
bool waitFor(int fd, short events, int timeoutMs)
{
    if (timeoutMs < 0)
        return true;
    pollfd p{fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1 && (p.revents & events) != 0;
    }
}

} // namespace

bool fillAddress(const std::string& path, sockaddr_un& addr)
{
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connectTo(const std::string& path)
{
    sockaddr_un addr;
    if (path.empty() || !fillAddress(path, addr)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const void* data, size_t length, int timeoutMs)
{
    auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        if (!waitFor(fd, POLLOUT, timeoutMs))
            return false;
        ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool recvAll(int fd, void* data, size_t length, int timeoutMs)
{
    auto* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        if (!waitFor(fd, POLLIN, timeoutMs))
            return false;
        ssize_t n = ::recv(fd, p, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool peerUid(int fd, uid_t& uid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    uid = cred.uid;
    return true;
}

bool peerIsSameUser(int fd)
{
    uid_t uid = 0;
    return peerUid(fd, uid) && uid == ::getuid();
}

} // namespace wyv::unixsock
