#include "ticker/SocketLayer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace wyv::ticker {

namespace {
// A busy peer must not keep one poll call going for ever.
constexpr int kMaxRounds = 16;
} // namespace

CBufferedSocket::~CBufferedSocket()
{
    if (m_set)
        m_set->remove(this);
    if (m_fd >= 0)
        ::close(m_fd);
}

time_t CBufferedSocket::setTime() const { return m_set ? m_set->now() : std::time(nullptr); }

void CBufferedSocket::close()
{
    m_inLength = 0;
    m_outLength = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_connected = false;
    ++m_generation;
}

bool CBufferedSocket::setUp()
{
    m_inLength = 0;
    m_outLength = 0;
    int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    int size = int(kBufferSize);
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    return true;
}

bool CBufferedSocket::connectTo(const char* dottedAddress, uint16_t port)
{
    close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!dottedAddress || ::inet_pton(AF_INET, dottedAddress, &addr.sin_addr) != 1)
        return false;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (!setUp()) {
        close();
        return false;
    }
    m_connected = false;
    m_connectErrno = 0;
    ++m_generation;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS)
        m_connectErrno = errno; // shows as the error of the first event
    m_lastActivity = m_connectTime = setTime();
    return true;
}

bool CBufferedSocket::completeConnect()
{
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    if (err == 0 && ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0) {
        m_connected = true;
        m_peer = peer.sin_addr;
        onConnected();
        return true;
    }
    if (err == 0)
        err = m_connectErrno ? m_connectErrno : ENOTCONN;
    onError(err);
    return false;
}

bool CBufferedSocket::onReadable()
{
    if (!m_connected && !completeConnect())
        return false;
    const uint64_t generation = m_generation;
    bool readAny = false;
    bool failed = false;
    int code = 0;
    for (;;) {
        if (m_inLength < kBufferSize) {
            ssize_t n = ::recv(m_fd, m_in.data() + m_inLength, kBufferSize - m_inLength, MSG_DONTWAIT);
            if (n < 1) {
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    failed = true;
                    code = n == 0 ? 0 : errno;
                }
                break;
            }
            readAny = true;
            m_lastActivity = setTime();
            m_inLength += size_t(n);
        }
        if (!processInput())
            return false;
        if (generation != m_generation)
            return true;
    }
    if (readAny)
        return true;
    return failed ? onError(code) : false;
}

bool CBufferedSocket::onWritable()
{
    if (!m_connected && !completeConnect())
        return false;
    flush();
    return false;
}

bool CBufferedSocket::onError(int)
{
    close();
    return false;
}

bool CBufferedSocket::queueOutput(const void* bytes, size_t n)
{
    if (n > kBufferSize - m_outLength)
        return false;
    bool wasEmpty = m_outLength == 0;
    std::memcpy(m_out.data() + m_outLength, bytes, n);
    m_outLength += n;
    if (wasEmpty && m_connected && m_fd >= 0)
        flush();
    return true;
}

int CBufferedSocket::flush()
{
    if (m_fd < 0 || m_outLength == 0)
        return 0;
    ssize_t n = ::send(m_fd, m_out.data(), m_outLength, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0)
        return 0; // a broken link shows as an error event of its own
    std::memmove(m_out.data(), m_out.data() + n, m_outLength - size_t(n));
    m_outLength -= size_t(n);
    m_lastActivity = setTime();
    return int(n);
}

bool CBufferedSocket::processInput()
{
    const uint64_t generation = m_generation;
    size_t consumed = 0;
    while (consumed < m_inLength) {
        size_t n = processFrame(m_in.data() + consumed, m_inLength - consumed);
        if (generation != m_generation)
            return true; // the frame closed or replaced the link; its buffers are gone
        if (n == 0)
            break;
        consumed += std::min(n, m_inLength - consumed);
    }
    if (consumed == 0)
        return false;
    std::memmove(m_in.data(), m_in.data() + consumed, m_inLength - consumed);
    m_inLength -= consumed;
    return true;
}

CSocketSet::~CSocketSet()
{
    for (auto* s : m_sockets)
        s->m_set = nullptr;
}

bool CSocketSet::add(CBufferedSocket* socket)
{
    if (contains(socket))
        return true;
    if (m_sockets.size() >= kMaxSockets)
        return false;
    m_sockets.push_back(socket);
    socket->m_set = this;
    return true;
}

void CSocketSet::remove(CBufferedSocket* socket)
{
    auto it = std::find(m_sockets.begin(), m_sockets.end(), socket);
    if (it == m_sockets.end())
        return;
    m_sockets.erase(it);
    socket->m_set = nullptr;
    socket->onDetached();
}

bool CSocketSet::contains(const CBufferedSocket* socket) const
{
    return std::find(m_sockets.begin(), m_sockets.end(), socket) != m_sockets.end();
}

void CSocketSet::purge()
{
    for (size_t i = m_sockets.size(); i-- > 0;)
        if (m_sockets[i]->m_fd < 0)
            remove(m_sockets[i]);
}

void CSocketSet::poll(int timeoutSeconds)
{
    m_now = std::time(nullptr);
    if (m_sockets.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutSeconds > 0 ? timeoutSeconds * 1000 : 1));
        return;
    }
    std::array<pollfd, kMaxSockets> fds{};
    for (int round = 0; round < kMaxRounds; ++round) {
        purge();
        const size_t n = m_sockets.size();
        if (n == 0)
            break;
        for (size_t i = 0; i < n; ++i) {
            short events = POLLIN;
            if (m_sockets[i]->wantsWrite())
                events |= POLLOUT;
            fds[i] = {m_sockets[i]->m_fd, events, 0};
        }
        int ready = ::poll(fds.data(), nfds_t(n), round == 0 ? timeoutSeconds * 1000 : 0);
        if (ready <= 0)
            break;
        bool again = false;
        for (size_t i = 0; i < n && i < m_sockets.size(); ++i) {
            CBufferedSocket* s = m_sockets[i];
            const short revents = fds[i].revents;
            const uint64_t generation = s->generation();
            if (revents & (POLLIN | POLLHUP | POLLERR))
                again |= s->onReadable();
            if ((revents & POLLOUT) && generation == s->generation())
                again |= s->onWritable();
            if ((revents & POLLNVAL) && generation == s->generation())
                again |= s->onError(EBADF);
        }
        if (!again)
            break;
    }
    purge();
    for (size_t i = 0; i < m_sockets.size(); ++i)
        m_sockets[i]->tick(m_now);
}

} // namespace wyv::ticker
