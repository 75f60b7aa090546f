#include "platform/asyncselect/AsyncSelect.h"
#include "platform/sync/Lockable.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace wyv::platform {

namespace {

struct Registration {
    winmsg::HWND hwnd = 0;
    winmsg::UINT message = 0;
    std::uint32_t wanted = 0;
    std::uint32_t armed = 0;
    bool listening = false;
    bool connecting = false;
    bool ended = false; // the close was reported: nothing more to read
    std::uint32_t generation = 0;
};

// Every socket is watched one-shot: each report disables it until the
// registration is re-armed, so a condition nobody asked about (a pending
// error, a hang-up, unread data) never spins the watcher.
class Watcher {
public:
    static Watcher& instance()
    {
        static Watcher* watcher = new Watcher(); // lives as long as the process
        return *watcher;
    }

    int add(int fd, winmsg::HWND hwnd, winmsg::UINT message, std::uint32_t events) WYV_EXCLUDES(m_mutex)
    {
        if (!winmsg::IsWindow(hwnd))
            return EINVAL;
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
            return errno;
        int listening = 0;
        socklen_t len = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0)
            return errno;
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof peer;
        bool connected = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0;

        wyv::LockGuard lock(m_mutex);
        Registration& r = m_regs[fd];
        bool known = r.generation != 0;
        r.hwnd = hwnd;
        r.message = message;
        r.wanted = events;
        r.armed = events;
        r.listening = listening != 0;
        // A loopback connect may be done before we look; its outcome is
        // still reported on the first registration that asks for it.
        r.ended = false;
        r.connecting = !r.listening && (!connected || (!known && (events & AsyncConnect)));
        r.generation = ++m_generation;
        epoll_event ev = makeEvent(fd, r);
        if (::epoll_ctl(m_epoll, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) {
            int error = errno;
            if (known)
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
            m_regs.erase(fd);
            return error;
        }
        return 0;
    }

    void cancel(int fd) WYV_EXCLUDES(m_mutex)
    {
        wyv::LockGuard lock(m_mutex);
        if (m_regs.erase(fd) != 0)
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    }

    void reenable(int fd, std::uint32_t events) WYV_EXCLUDES(m_mutex)
    {
        wyv::LockGuard lock(m_mutex);
        auto it = m_regs.find(fd);
        if (it == m_regs.end())
            return;
        if (it->second.ended)
            events &= ~(AsyncRead | AsyncClose);
        it->second.armed |= events & it->second.wanted;
        rearm(fd, it->second);
    }

private:
    Watcher()
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        std::thread([this] { run(); }).detach();
    }

    static std::uint32_t interest(const Registration& r)
    {
        std::uint32_t bits = 0;
        if (r.connecting)
            return (r.wanted & (AsyncConnect | AsyncWrite | AsyncRead | AsyncClose)) ? std::uint32_t(EPOLLOUT) : 0u;
        if (r.armed & (AsyncRead | AsyncAccept))
            bits |= EPOLLIN | EPOLLRDHUP;
        // With reads wanted, the close waits until the data before it is read.
        if ((r.armed & AsyncClose) && !(r.wanted & AsyncRead))
            bits |= EPOLLIN | EPOLLRDHUP;
        if (r.armed & AsyncWrite)
            bits |= EPOLLOUT;
        return bits;
    }

    static epoll_event makeEvent(int fd, const Registration& r)
    {
        epoll_event ev{};
        ev.events = interest(r) | EPOLLONESHOT;
        ev.data.u64 = (static_cast<std::uint64_t>(r.generation) << 32) | static_cast<std::uint32_t>(fd);
        return ev;
    }

    void rearm(int fd, const Registration& r) WYV_REQUIRES(m_mutex)
    {
        if (interest(r) == 0)
            return; // stays disabled until something is re-enabled
        epoll_event ev = makeEvent(fd, r);
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
    }

    static int socketError(int fd)
    {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            return errno;
        return error;
    }

    // False when the window is gone and the registration was dropped.
    bool post(int fd, Registration& r, std::uint32_t event, int error) WYV_REQUIRES(m_mutex)
    {
        r.armed &= ~event;
        if (!(r.wanted & event))
            return true;
        auto lParam = static_cast<winmsg::LPARAM>(event | (static_cast<std::uint32_t>(error & 0xFFFF) << 16));
        return winmsg::PostMessage(r.hwnd, r.message, static_cast<winmsg::WPARAM>(fd), lParam);
    }

    bool handle(int fd, Registration& r, std::uint32_t events) WYV_REQUIRES(m_mutex)
    {
        if (r.connecting) {
            int error = socketError(fd);
            sockaddr_storage peer{};
            socklen_t peerLen = sizeof peer;
            if (error == 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
                error = ENOTCONN;
            r.connecting = false;
            if (!post(fd, r, AsyncConnect, error))
                return false;
            if (error != 0) {
                r.armed = 0;
                return true;
            }
            return (r.armed & AsyncWrite) ? post(fd, r, AsyncWrite, 0) : true;
        }
        if (events & EPOLLERR) {
            int error = socketError(fd);
            r.armed = 0;
            r.ended = true;
            return post(fd, r, AsyncClose, error);
        }
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) {
            if (r.listening) {
                if (r.armed & AsyncAccept)
                    return post(fd, r, AsyncAccept, 0);
            } else {
                int waiting = 0;
                ::ioctl(fd, FIONREAD, &waiting);
                char probe;
                if (waiting > 0 && (r.armed & AsyncRead)) {
                    if (!post(fd, r, AsyncRead, 0))
                        return false;
                } else if (waiting == 0) {
                    ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                        int error = n < 0 ? errno : 0;
                        r.armed &= ~(AsyncRead | AsyncAccept);
                        r.ended = true;
                        if ((r.armed & AsyncClose) && !post(fd, r, AsyncClose, error))
                            return false;
                        r.armed &= ~AsyncClose;
                    } else if (n > 0 && (r.armed & AsyncRead)) {
                        if (!post(fd, r, AsyncRead, 0))
                            return false;
                    }
                }
            }
        }
        if ((events & EPOLLOUT) && (r.armed & AsyncWrite))
            return post(fd, r, AsyncWrite, 0);
        return true;
    }

    void run() WYV_EXCLUDES(m_mutex)
    {
        epoll_event events[64];
        for (;;) {
            int n = ::epoll_wait(m_epoll, events, 64, -1);
            if (n < 0)
                continue; // EINTR
            wyv::LockGuard lock(m_mutex);
            for (int i = 0; i < n; ++i) {
                int fd = static_cast<int>(static_cast<std::uint32_t>(events[i].data.u64));
                auto generation = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
                auto it = m_regs.find(fd);
                if (it == m_regs.end() || it->second.generation != generation)
                    continue; // cancelled or registered anew since
                if (!handle(fd, it->second, events[i].events)) {
                    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
                    m_regs.erase(it);
                    continue;
                }
                rearm(fd, it->second);
            }
        }
    }

    // Held while a watched socket's event is posted to its window (the
    // window's lock comes after it).
    wyv::Mutex m_mutex;
    std::unordered_map<int, Registration> m_regs WYV_GUARDED_BY(m_mutex);
    std::uint32_t m_generation WYV_GUARDED_BY(m_mutex) = 0;
    int m_epoll = -1;
};

} // namespace

int asyncSelect(int fd, winmsg::HWND hwnd, winmsg::UINT message, std::uint32_t events)
{
    if (events == 0) {
        asyncCancel(fd);
        return 0;
    }
    return Watcher::instance().add(fd, hwnd, message, events);
}

void asyncCancel(int fd) { Watcher::instance().cancel(fd); }

void asyncReenable(int fd, std::uint32_t events) { Watcher::instance().reenable(fd, events); }

} // namespace wyv::platform
