#include "bench/gateway/FanoutPeers.h"
#include "bench/support/FrameScan.h"

#include "tools/wyvsim/SimUsers.h"

#include "da/message/CPriceQryReq.h"
#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/MessageKinds.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

namespace wyv::bench {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

constexpr uint16_t QRY_FAIL_RESPONSE = 66;

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool readExactly(int fd, uint8_t* p, size_t n, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (n > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd pf{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&pf, 1, static_cast<int>(left)) <= 0)
            return false;
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool sendMessage(int fd, const CWyvMessage& m) { return sendAll(fd, m.bytes(), m.getLength()); }

} // namespace

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    noDelay(fd);
    return fd;
}

int listenLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

bool sendAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

Bytes readFrame(int fd, int ms)
{
    Bytes f(4);
    if (!readExactly(fd, f.data(), 4, ms) || f[0] != 0x99)
        return {};
    const uint16_t length = wire::load16(f.data() + 2);
    if (length < 5)
        return {};
    f.resize(length);
    if (!readExactly(fd, f.data() + 4, length - 4u, ms))
        return {};
    return f;
}

uint64_t loginAndSubscribe(int fd, const std::string& user, const std::string& password, const std::string& address,
                           bool accountQuery)
{
    LMessagePtr<CWyvMessage> login(createLoginRequestMessage());
    auto* c = static_cast<CControlMessage*>(login.buffer());
    c->setTransactionId(1);
    c->setUserMD5Hash(sim::loginDigest(user, password).data());
    c->setHostName("bench");
    c->seal();
    if (!sendMessage(fd, *login))
        return 0;
    uint64_t session = 0;
    for (;;) {
        const Bytes reply = readFrame(fd);
        if (reply.size() < CControlMessage::LOGIN_REPLY_HEADER_SIZE)
            return 0;
        if ((reply[4] & CWyvMessage::FLAG_FAMILY_MASK) != 0 || reply[5] != CControlMessage::LOGIN_REPLY)
            continue;
        const auto* r = reinterpret_cast<const CControlMessage*>(reply.data());
        if (!r->getAuthenticated())
            return 0;
        session = r->getSessionId();
        break;
    }
    if (accountQuery) {
        // A gateway takes the session's other requests once its account is known.
        const std::string at = "S" + std::to_string(session) + ".AUTH.USR";
        LMessagePtr<CUserAccQryReq> q(CUserAccQryReq::createFromAddressText(at.c_str(), 0));
        q->putField(CResponseMessage::FIELD_SESSION_ID, &session);
        q->setSubscribe(true);
        q->seal();
        if (!sendMessage(fd, *q))
            return 0;
        for (;;) {
            const Bytes f = readFrame(fd);
            if (f.size() < 7)
                return 0;
            if ((f[4] & CWyvMessage::FLAG_FAMILY_MASK) == 0)
                continue;
            if (wire::load16(f.data() + 5) == CUserAccQryResp::TYPE_ID)
                break;
            if (wire::load16(f.data() + 5) == QRY_FAIL_RESPONSE)
                return 0; // the account is refused: the session's requests would be too
        }
    }
    return address.empty() || subscribe(fd, session, address) ? session : 0;
}

bool subscribe(int fd, uint64_t session, const std::string& address)
{
    LMessagePtr<CPriceQryReq> s(CPriceQryReq::createFromAddressText(address.c_str(), 0));
    s->putField(CResponseMessage::FIELD_SESSION_ID, &session);
    s->setSubscribe(true); // without it a subscription is a one-off query
    s->seal();
    return sendMessage(fd, *s);
}

// ---- receiver ------------------------------------------------------------------

CReceiver::CReceiver(std::vector<int> fds, uint16_t eventType, const CSendTimes& times)
    : m_fds(std::move(fds)), m_type(eventType), m_times(times)
{
}

CReceiver::~CReceiver() { stop(); }

void CReceiver::start()
{
    m_thread = std::thread([this] { run(); });
}

void CReceiver::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CReceiver::resetWindow() { m_reset = true; }

std::vector<int64_t> CReceiver::takeLatencies()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::move(m_latencies);
}

void CReceiver::run()
{
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    struct Client {
        int fd;
        Bytes buffer;
        size_t used = 0;
        bool warm = false;
    };
    std::vector<Client> clients;
    clients.reserve(m_fds.size());
    for (size_t i = 0; i < m_fds.size(); ++i) {
        clients.push_back({m_fds[i], Bytes(1 << 16), 0, false});
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, m_fds[i], &e);
    }
    std::vector<int64_t> batch;
    epoll_event events[128];
    while (!m_stop) {
        const int n = ::epoll_wait(ep, events, 128, 50);
        if (m_reset.exchange(false)) {
            m_delivered = 0;
            batch.clear();
            std::lock_guard<std::mutex> guard(m_lock);
            m_latencies.clear();
        }
        const int64_t now = nowNs();
        for (int i = 0; i < n; ++i) {
            Client& c = clients[events[i].data.u64];
            const ssize_t k = ::recv(c.fd, c.buffer.data() + c.used, c.buffer.size() - c.used, 0);
            if (k <= 0) {
                ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                continue;
            }
            c.used += static_cast<size_t>(k);
            size_t at = 0;
            while (c.used - at >= 11) {
                const uint8_t* f = c.buffer.data() + at;
                const uint16_t length = wire::load16(f + 2);
                if (length < 5 || c.used - at < length)
                    break;
                if ((f[4] & CWyvMessage::FLAG_FAMILY_MASK) != 0 && wire::load16(f + 5) == m_type) {
                    const int64_t sent = m_times.at(wire::load32(f + 7));
                    if (sent > 0)
                        batch.push_back(now - sent);
                    ++m_delivered;
                    if (!c.warm) {
                        c.warm = true;
                        ++m_warm;
                    }
                }
                at += length;
            }
            std::memmove(c.buffer.data(), c.buffer.data() + at, c.used - at);
            c.used -= at;
        }
        if (!batch.empty()) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_latencies.insert(m_latencies.end(), batch.begin(), batch.end());
            batch.clear();
        }
    }
    ::close(ep);
}

// ---- relay ---------------------------------------------------------------------

CPlainRelay::CPlainRelay(int upstream, int listener) : m_upstream(upstream), m_listener(listener) {}

CPlainRelay::~CPlainRelay()
{
    stop();
    for (int fd : m_clients)
        ::close(fd);
}

void CPlainRelay::start(size_t clients)
{
    m_thread = std::thread([this, clients] { run(clients); });
}

void CPlainRelay::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

int64_t CPlainRelay::cpuNs() const { return m_cpuNs.load(); }

void CPlainRelay::run(size_t clients)
{
    m_tid = ::gettid();
    while (m_clients.size() < clients) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        noDelay(fd);
        m_clients.push_back(fd);
        ++m_clientCount;
    }
    Bytes buffer(1 << 16);
    size_t used = 0, frames = 0, bad = 0;
    auto cpu = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    while (!m_stop) {
        pollfd p{m_upstream, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t k = ::recv(m_upstream, buffer.data() + used, buffer.size() - used, 0);
        if (k <= 0)
            break;
        used += static_cast<size_t>(k);
        const size_t whole = completeFrames(buffer.data(), used, frames, bad);
        // One write per client carries every frame this read completed.
        for (int fd : m_clients)
            sendAll(fd, buffer.data(), whole);
        std::memmove(buffer.data(), buffer.data() + whole, used - whole);
        used -= whole;
        m_cpuNs = cpu();
    }
}

CPlainRoundTripRelay::CPlainRoundTripRelay(int upstream, int listener, bool polling)
    : m_upstream(upstream), m_listener(listener), m_polling(polling)
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
}

CPlainRoundTripRelay::~CPlainRoundTripRelay()
{
    stop();
    for (int fd : {m_client, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void CPlainRoundTripRelay::start()
{
    m_thread = std::thread([this] { run(); });
}

void CPlainRoundTripRelay::stop()
{
    if (m_wake[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CPlainRoundTripRelay::run()
{
    pollfd first[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(first, 2, -1) <= 0 || !(first[0].revents & POLLIN))
        return;
    m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_client < 0)
        return;
    noDelay(m_client);
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    struct Side {
        int from, to;
        Bytes buffer = Bytes(1 << 16);
        size_t used = 0;
    } sides[2] = {{m_client, m_upstream}, {m_upstream, m_client}};
    for (Side& side : sides) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = &side;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, side.from, &e);
    }
    epoll_event stopEvent{};
    stopEvent.events = EPOLLIN;
    stopEvent.data.ptr = nullptr;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, m_wake[0], &stopEvent);
    size_t frames = 0, bad = 0;
    for (bool running = true; running;) {
        epoll_event events[3];
        const int n = ::epoll_wait(ep, events, 3, m_polling ? 0 : -1);
        for (int i = 0; i < n && running; ++i) {
            auto* side = static_cast<Side*>(events[i].data.ptr);
            if (!side) {
                running = false;
                break;
            }
            const ssize_t k = ::recv(side->from, side->buffer.data() + side->used, side->buffer.size() - side->used, 0);
            if (k <= 0) {
                running = false;
                break;
            }
            side->used += static_cast<size_t>(k);
            const size_t whole = completeFrames(side->buffer.data(), side->used, frames, bad);
            sendAll(side->to, side->buffer.data(), whole);
            std::memmove(side->buffer.data(), side->buffer.data() + whole, side->used - whole);
            side->used -= whole;
        }
    }
    ::close(ep);
}

} // namespace wyv::bench
