#include "tools/ticker/SimPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace wyv::tools::ticker {

int listenOn(const std::string& address, uint16_t port, uint16_t* chosen)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (chosen)
        *chosen = ntohs(addr.sin_port);
    return fd;
}

CWakePipe::CWakePipe()
{
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        m_fds[0] = m_fds[1] = -1;
}

CWakePipe::~CWakePipe()
{
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void CWakePipe::wake()
{
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(m_fds[1], &c, 1);
}

void CWakePipe::drain()
{
    char buffer[64];
    while (::read(m_fds[0], buffer, sizeof buffer) > 0) {}
}

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

CSimTcpPeer::~CSimTcpPeer()
{
    stopService();
    for (int fd : m_listeners)
        if (fd >= 0)
            ::close(fd);
}

void CSimTcpPeer::startService(std::vector<int> listeners)
{
    m_listeners = std::move(listeners);
    m_thread = std::thread([this] { run(); });
}

void CSimTcpPeer::stopService()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.wake();
    m_thread.join();
    for (auto& c : m_clients)
        ::close(c.fd);
    m_clients.clear();
}

void CSimTcpPeer::dropClients()
{
    {
        std::lock_guard lock(m_mutex);
        m_drop = true;
    }
    m_wake.wake();
    waitUntil([this] { return !locked(m_drop); }, 5000);
}

void CSimTcpPeer::run()
{
    for (;;) {
        std::vector<pollfd> fds{{m_wake.readEnd(), POLLIN, 0}};
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_listeners)
                fds.push_back({fd, POLLIN, 0});
            for (auto& c : m_clients)
                fds.push_back({c.fd, POLLIN, 0});
        }
        ::poll(fds.data(), nfds_t(fds.size()), 100);
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        m_wake.drain();
        if (m_drop) {
            for (auto& c : m_clients)
                ::close(c.fd);
            m_clients.clear();
            m_drop = false;
            continue;
        }
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            if (m_listeners[i] < 0 || !(fds[1 + i].revents & POLLIN))
                continue;
            int fd = ::accept4(m_listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                m_clients.push_back({fd, i, {}});
                ++m_accepted;
            }
        }
        for (size_t i = 1 + m_listeners.size(); i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            for (auto& c : m_clients) {
                if (c.fd != fds[i].fd)
                    continue;
                uint8_t buffer[8192];
                ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got <= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                } else {
                    c.input.insert(c.input.end(), buffer, buffer + got);
                    onInput(c);
                }
            }
        }
        std::erase_if(m_clients, [](const CClient& c) { return c.fd < 0; });
        onPass();
    }
}

} // namespace wyv::tools::ticker
