#include "platform/instance/WindowChannel.h"

#include "platform/instance/RuntimeFolder.h"
#include "platform/unixsock/UnixSocket.h"
#include "platform/text/ErrnoText.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace wyv::platform {

using unixsock::connectTo;
using unixsock::fillAddress;

namespace {

// One message on the wire, little-endian as the machine is.
struct Record {
    uint32_t message;
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
};
static_assert(sizeof(Record) == 24);

// A listener gives a silent sender little time, a sender waits for the ones ahead.
constexpr int LISTENER_TIMEOUT_MS = 250;
constexpr int SENDER_TIMEOUT_MS = 2000;
// Out of descriptors with its spare one in use, the listener waits this long
// before it tries again.
constexpr int NO_DESCRIPTOR_PAUSE_MS = 100;

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

int spareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

std::string socketPath(const std::string& className) { return instanceFolder() + "/" + className + ".window"; }

} // namespace

CWindowClassListener::~CWindowClassListener() { withdraw(); }

bool CWindowClassListener::publish(const std::string& className, winmsg::HWND window, std::string* error,
                                   RefusalHook onRefused)
{
    withdraw();
    if (!goodInstanceName(className)) {
        if (error)
            *error = "bad window class name";
        return false;
    }
    if (!prepareInstanceFolder(error))
        return false;
    const std::string path = socketPath(className);
    sockaddr_un addr{};
    if (!fillAddress(path, addr, error))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = std::string("cannot make a socket: ") + wyv::errnoText(errno);
        return false;
    }
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!bound && errno == EADDRINUSE) {
        // Left by a process that ended, or held by a live listener?
        int probe = connectTo(path);
        if (probe >= 0) {
            ::close(probe);
            ::close(fd);
            if (error)
                *error = "window class " + className + " is already published";
            return false;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid())
            ::unlink(path.c_str());
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (!bound || ::listen(fd, 16) != 0) {
        if (error)
            *error = "cannot listen on " + path + ": " + wyv::errnoText(errno);
        ::close(fd);
        return false;
    }
    ::chmod(path.c_str(), 0600);
    if (::pipe2(m_wakeFds, O_CLOEXEC) != 0) {
        if (error)
            *error = std::string("cannot make a pipe: ") + wyv::errnoText(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    m_path = path;
    m_window = window;
    m_listenFd = fd;
    m_spareFd = spareDescriptor();
    m_onRefused = std::move(onRefused);
    m_thread = std::thread([this] { serve(); });
    return true;
}

void CWindowClassListener::withdraw()
{
    if (m_listenFd < 0)
        return;
    char wake = 1;
    (void)!::write(m_wakeFds[1], &wake, 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
    if (m_spareFd >= 0)
        ::close(m_spareFd);
    m_spareFd = -1;
    m_listenFd = -1;
    m_wakeFds[0] = m_wakeFds[1] = -1;
    ::unlink(m_path.c_str());
}

void CWindowClassListener::serve()
{
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (p[1].revents & POLLIN))
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = acceptOne();
        if (fd >= 0) {
            serveOne(fd);
            ::close(fd);
        } else if (outOfDescriptors(errno)) {
            // The sender stays queued and the socket ready: poll would come
            // straight back.
            pollfd wake{m_wakeFds[0], POLLIN, 0};
            if (::poll(&wake, 1, NO_DESCRIPTOR_PAUSE_MS) > 0)
                return;
        }
        if (m_spareFd < 0)
            m_spareFd = spareDescriptor();
    }
}

int CWindowClassListener::acceptOne()
{
    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && outOfDescriptors(errno) && m_spareFd >= 0) {
        // At the process's descriptor limit (a flood of links, say), the
        // spare makes room: a stop request still gets through.
        ::close(m_spareFd);
        m_spareFd = -1;
        fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return fd;
}

void CWindowClassListener::serveOne(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        if (m_onRefused)
            m_onRefused("window message refused from uid " + std::to_string(cred.uid) + ", pid " +
                        std::to_string(cred.pid));
        return;
    }
    Record record{};
    if (!unixsock::recvAll(fd, &record, sizeof record, LISTENER_TIMEOUT_MS))
        return;
    uint8_t answer =
        winmsg::PostMessage(m_window, record.message, winmsg::WPARAM(record.wParam), winmsg::LPARAM(record.lParam)) ? 1
                                                                                                                    : 0;
    unixsock::sendAll(fd, &answer, 1, LISTENER_TIMEOUT_MS);
}

bool postToWindowClass(const std::string& className, winmsg::UINT message, winmsg::WPARAM wParam, winmsg::LPARAM lParam)
{
    if (!goodInstanceName(className))
        return false;
    int fd = connectTo(socketPath(className));
    if (fd < 0)
        return false;
    bool ok = false;
    if (unixsock::peerIsSameUser(fd)) {
        Record record{message, 0, uint64_t(wParam), int64_t(lParam)};
        uint8_t answer = 0;
        ok = unixsock::sendAll(fd, &record, sizeof record, SENDER_TIMEOUT_MS) &&
             unixsock::recvAll(fd, &answer, 1, SENDER_TIMEOUT_MS) && answer == 1;
    }
    ::close(fd);
    return ok;
}

bool windowClassPublished(const std::string& className)
{
    if (!goodInstanceName(className))
        return false;
    int fd = connectTo(socketPath(className));
    if (fd < 0)
        return false;
    bool ours = unixsock::peerIsSameUser(fd);
    ::close(fd);
    return ours;
}

} // namespace wyv::platform
