#pragma once
// The test transport of every link test: a handler on one end of a loopback
// TCP connection (ephemeral port) and a plain blocking socket, the peer, on
// the other. The peer writes chosen bytes in chosen pieces, reads frames,
// stalls (does not read) or closes; faults on the handler's side are
// injected through CConnectionHandler::injectFaults.

#include "sys/connection/ConnectionHandler.h"
#include "sys/connection/IoService.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/message/ControlMessage.h"
#include "tests/support/TimedRead.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace wyv::test {

using Bytes = std::vector<uint8_t>;

inline uint8_t checksumOf(const Bytes& f) { return computeMessageChecksum(f.data(), static_cast<uint16_t>(f.size())); }

// A sealed application frame: type 7, Address text, optional extra bytes of
// a TEXT field (id 20) to make it longer; flags = 0x02 | hop << 3 | extra.
inline Bytes appFrame(const std::string& address, unsigned hop = 0, size_t pad = 0, uint8_t flags = 0)
{
    Bytes f = {0x99, 0, 0, 0, static_cast<uint8_t>(0x02 | (hop << 3) | flags), 7, 0, 1, 0, 0, 0};
    f.push_back(1);
    f.push_back(0);
    f.push_back(static_cast<uint8_t>(0x80 | (address.size() + 1)));
    f.insert(f.end(), address.begin(), address.end());
    f.push_back(0);
    if (pad) {
        f.push_back(20);
        f.push_back(0);
        const size_t n = pad + 1;
        f.push_back(static_cast<uint8_t>(n >> 8));
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), pad, 'x');
        f.push_back(0);
    }
    f.push_back(0);
    wire::store16(f.data() + 2, static_cast<uint16_t>(f.size()));
    f.back() = checksumOf(f);
    return f;
}

inline Bytes keepAliveFrame()
{
    Bytes f = {0x99, 0, 7, 0, 0, 3, 0};
    f.back() = checksumOf(f);
    return f;
}

inline Bytes bytesOf(const CWyvMessage& m) { return Bytes(m.bytes(), m.bytes() + m.getLength()); }

inline LMessagePtr<CWyvMessage> messageOf(const Bytes& f)
{
    auto* buffer = static_cast<uint8_t*>(msgAllocatorAllocate(f.size()));
    std::memcpy(buffer, f.data(), f.size());
    return LMessagePtr<CWyvMessage>(wrapMessage(reinterpret_cast<CWyvMessage*>(buffer)));
}

// The owner of a link in tests (rank 2): records states and messages.
class CRecorder : public CConnectionObserver {
public:
    bool onMessage(CBaseConnectionHandler& h, LMessagePtr<CWyvMessage>& m, bool final) override
    {
        if (!final)
            return false;
        if (hook)
            hook(h, m);
        std::lock_guard<std::mutex> guard(lock);
        messages.push_back(bytesOf(*m));
        cv.notify_all();
        return true;
    }
    bool onConnectionEvent(CBaseConnectionHandler&, int state, int value, const char*) override
    {
        std::lock_guard<std::mutex> guard(lock);
        states.emplace_back(state, value);
        cv.notify_all();
        return false;
    }
    bool waitMessages(size_t n, int ms = 30000)
    {
        std::unique_lock<std::mutex> l(lock);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return messages.size() >= n; });
    }
    bool waitState(int state, int ms = 30000)
    {
        std::unique_lock<std::mutex> l(lock);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            for (auto& s : states)
                if (s.first == state)
                    return true;
            return false;
        });
    }
    int valueOf(int state)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& s : states)
            if (s.first == state)
                return s.second;
        return -1;
    }
    std::vector<Bytes> received()
    {
        std::lock_guard<std::mutex> guard(lock);
        return messages;
    }

    std::function<void(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>&)> hook;
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Bytes> messages;
    std::vector<std::pair<int, int>> states;
};

class CTestPeer {
public:
    explicit CTestPeer(int fd = -1) : m_fd(fd) {}
    CTestPeer(CTestPeer&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    CTestPeer& operator=(CTestPeer&& o) noexcept
    {
        close();
        m_fd = std::exchange(o.m_fd, -1);
        return *this;
    }
    ~CTestPeer() { close(); }
    void close()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }
    int fd() const { return m_fd; }
    void send(const Bytes& b) const { send(b.data(), b.size()); }
    void send(const void* p, size_t n) const
    {
        const auto* c = static_cast<const uint8_t*>(p);
        while (n > 0) {
            const ssize_t k = ::send(m_fd, c, n, MSG_NOSIGNAL);
            if (k <= 0)
                throw std::runtime_error("peer send failed");
            c += k;
            n -= static_cast<size_t>(k);
        }
    }
    // In pieces, with a pause between them so that each arrives on its own.
    void sendPieces(const Bytes& b, const std::vector<size_t>& sizes) const
    {
        size_t at = 0;
        for (size_t s : sizes) {
            send(b.data() + at, s);
            at += s;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        if (at < b.size())
            send(b.data() + at, b.size() - at);
    }
    // Exactly n bytes, or fewer when the link closed or the time ran out.
    Bytes read(size_t n, int ms = 30000) const
    {
        Bytes out;
        readWithin(m_fd, n, ms, out);
        return out;
    }
    Bytes readFrame(int ms = 30000) const
    {
        Bytes head = read(4, ms);
        if (head.size() < 4)
            return head;
        Bytes rest = read(wire::load16(head.data() + 2) - 4u, ms);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }

private:
    int m_fd;
};

struct CLinkOptions {
    int direction = DIRECTION_ACCEPTED;
    int handlerSendBuffer = 0; // SO_SNDBUF of the handler's socket when > 0
    int peerReceiveBuffer = 0; // SO_RCVBUF of the peer when > 0
    CLinkClock clock{};        // the handler's, the system's when empty
};

// Connected loopback pair: returns (handler's socket, peer's socket).
inline std::pair<int, int> loopbackPair(const CLinkOptions& o = {})
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("listen failed");
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    if (o.peerReceiveBuffer > 0)
        ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &o.peerReceiveBuffer, sizeof o.peerReceiveBuffer);
    if (::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("connect failed");
    const int mine = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (o.handlerSendBuffer > 0)
        ::setsockopt(mine, SOL_SOCKET, SO_SNDBUF, &o.handlerSendBuffer, sizeof o.handlerSendBuffer);
    return {mine, peer};
}

// Gives the handler its addresses and opens it on the I/O thread.
inline void openHandler(CConnectionHandler& handler, int fd)
{
    sockaddr_in remote{}, local{};
    socklen_t n = sizeof remote;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &n);
    n = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n);
    CIoService::instance().runSync([&] {
        handler.setAddresses(remote, local);
        handler.open(fd);
    });
}

struct CLink {
    LSmartPointer<CConnectionHandler> handler;
    LSmartPointer<CRecorder> owner;
    CTestPeer peer;

    explicit CLink(const CLinkOptions& o = {}, const std::vector<LSmartPointer<CConnectionObserver>>& filters = {})
        : handler(new CConnectionHandler(o.clock)), owner(new CRecorder)
    {
        auto [mine, theirs] = loopbackPair(o);
        peer = CTestPeer(theirs);
        handler->setDirection(o.direction);
        if (o.direction == DIRECTION_OUTGOING)
            handler->setPeerText("127.0.0.1:1");
        for (auto& f : filters)
            handler->addObserver(f, false);
        handler->addObserver(owner.raw(), false);
        openHandler(*handler, mine);
    }
    ~CLink()
    {
        handler->disconnect(0);
        peer.close();
    }
    CLink(CLink&&) = delete;
};

} // namespace wyv::test
