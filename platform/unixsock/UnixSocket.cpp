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
    sockaddr_un addr{};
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

namespace {

// Moves all the bytes with io (send or recv), waiting up to timeoutMs for the
// socket to be ready each time; false on a timeout, an error or a closed peer.
template <class Byte, class Io>
bool transferAll(int fd, Byte* p, size_t length, short ready, int timeoutMs, Io io)
{
    while (length > 0) {
        if (!waitFor(fd, ready, timeoutMs))
            return false;
        ssize_t n = io(p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace

bool sendAll(int fd, const void* data, size_t length, int timeoutMs)
{
    return transferAll(fd, static_cast<const uint8_t*>(data), length, POLLOUT, timeoutMs,
                       [fd](const uint8_t* p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
}

bool recvAll(int fd, void* data, size_t length, int timeoutMs)
{
    return transferAll(fd, static_cast<uint8_t*>(data), length, POLLIN, timeoutMs,
                       [fd](uint8_t* p, size_t n) { return ::recv(fd, p, n, 0); });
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
