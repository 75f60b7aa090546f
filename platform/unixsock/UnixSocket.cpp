#include "platform/unixsock/UnixSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/text/ErrnoText.h"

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

std::string pathProblem(const std::string& path)
{
    if (path.empty())
        return "A Unix socket needs a path; none was given.";
    if (path.size() <= kMaxPathLength)
        return {};
    return "The Unix socket path " + path + " is " + std::to_string(path.size()) + " bytes long, more than the " +
           std::to_string(kMaxPathLength) + " a socket address holds; use a shorter folder.";
}

bool fillAddress(const std::string& path, sockaddr_un& addr, std::string* error)
{
    if (std::string problem = pathProblem(path); !problem.empty()) {
        if (error)
            *error = std::move(problem);
        return false;
    }
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connectTo(const std::string& path, std::string* error)
{
    sockaddr_un addr{};
    if (!fillAddress(path, addr, error)) {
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

std::string socketFolder(const std::string& preferred, size_t nameLength, bool& made, std::string* error)
{
    made = false;
    if (!preferred.empty() && preferred.size() + 1 + nameLength <= kMaxPathLength)
        return preferred;
    std::string folder = "/tmp/wyv-sock-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        if (error)
            *error = "No folder for Unix sockets: " + preferred + " is too long for their paths, and " + folder +
                     " cannot be made (" + wyv::errnoText(errno) + ").";
        return {};
    }
    made = true;
    return folder;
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
