/*
 * Feeds, routes and reads the stamped quotes of the routing benchmark. Sealed frames, one per
 * address, are built ahead of time; the tap on the service's link slips stamped copies in between
 * the service's own frames, the plain router passes each frame to the client that subscribed to
 * its address, and the receivers check order, reader and delay. They share one rule: quote number
 * seq belongs to address seq % addresses, and address a to client a % clients. Tap, router and
 * receiver each run a thread of their own and answer their callers through atomics; the receiver's
 * window is handed over under a lock.
 */
#include "bench/gateway/RoutingPeers.h"

#include "da/message/CPriceQryReq.h"
#include "da/message/CPriceQryResp.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CPriceUpd.h"
#include "sys/connection/FrameCheck.h"
#include "sys/message/MessageKinds.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace wyv::bench {

namespace {

constexpr uint16_t PRICE_UPD = CPriceUpd::TYPE_ID;
constexpr uint16_t PRICE_QRY_RESP = CPriceQryResp::TYPE_ID;
constexpr uint16_t QRY_FAIL_RESPONSE = CQryFailResponse::TYPE_ID;
// Put into Turnover only so that the constructor can find where that field lies in a sealed frame;
// it is zeroed before the frame is kept.
constexpr uint64_t STAMP_MARKER = 0x0123456789ABCDEFull;
// One more than the largest 16-bit frame length, 65,535, so a partial frame left in a buffer of
// this size still leaves room to read. A recv into no room would return 0 and pass for a closed
// link.
constexpr size_t READ_SIZE = size_t{64} * 1024;

// Reads byte 4, so callers check first that the frame's length reaches past it.
bool isApplicationFrame(const uint8_t* f) { return (f[4] & CWyvMessage::FLAG_FAMILY_MASK) != 0; }

// XOR of the eight bytes of v, folded by halves: 0x0102 gives 0x03. With it a number's bytes join
// a checksum without a pass over the frame.
uint8_t foldXor(uint64_t v)
{
    v ^= v >> 32;
    v ^= v >> 16;
    v ^= v >> 8;
    return static_cast<uint8_t>(v);
}

// Without this, Nagle's algorithm may hold a small write until earlier bytes are acknowledged, and
// the wait would be measured as latency.
void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The clock covers the calling thread alone, so the router's thread has to read it itself and
// publish the result.
int64_t threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Accepts one link, looking at `stop` every 50 ms; -1 when stopped.
int acceptOne(int listener, const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                noDelay(fd);
            // A failed accept returns -1 as well and is not tried again.
            return fd;
        }
    }
    return -1;
}

// The Address of a frame that passed receivedFrameProblem, its bytes up to
// (not with) the NUL.
std::string_view addressOf(const uint8_t* frame)
{
    const auto* m = reinterpret_cast<const CWyvMessage*>(frame);
    const CFieldValue v = m->findFieldValue(CWyvMessage::FIELD_ADDRESS);
    if (!v.data)
        return {};
    const auto* text = reinterpret_cast<const char*>(v.data);
    // The view points into the frame's own bytes, so it must be used or copied before the buffer
    // is moved up. strnlen keeps it inside the field when no NUL is there.
    return {text, ::strnlen(text, v.length)};
}

// An open-addressed map from an address's text to a client, sized once.
class CAddressMap {
public:
    // Takes the first power of two, from 16 up, that is at least twice the addresses: 10,000 give
    // 32,768 slots. The table never grows; staying at most half full keeps probes short and leaves
    // the empty slot that ends a search.
    explicit CAddressMap(size_t addresses)
    {
        size_t capacity = 16;
        while (capacity < addresses * 2)
            capacity *= 2;
        m_mask = capacity - 1;
        m_slots.assign(capacity, Slot{});
        m_keys.reserve(addresses);
    }
    void insert(std::string_view address, uint32_t client)
    {
        const uint64_t h = hash(address);
        for (size_t i = h & m_mask;; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (s.key == EMPTY) {
                m_keys.emplace_back(address);
                s = {h, static_cast<uint32_t>(m_keys.size() - 1), client};
                return;
            }
            // An address inserted again only changes its client. size() therefore counts different
            // addresses, which is what the router waits for.
            if (s.hash == h && m_keys[s.key] == address) {
                s.client = client;
                return;
            }
        }
    }
    // The client of the address, or -1.
    int64_t find(std::string_view address) const
    {
        const uint64_t h = hash(address);
        for (size_t i = h & m_mask;; i = (i + 1) & m_mask) {
            const Slot& s = m_slots[i];
            // Nothing is ever removed, so the first empty slot on the probe path proves that the
            // address is not in the map.
            if (s.key == EMPTY)
                return -1;
            if (s.hash == h && m_keys[s.key] == address)
                return s.client;
        }
    }
    size_t size() const { return m_keys.size(); }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    struct Slot {
        uint64_t hash = 0;
        // An index into m_keys, with UINT32_MAX kept back to mark a free slot.
        uint32_t key = EMPTY;
        uint32_t client = 0;
    };
    static uint64_t hash(std::string_view s)
    {
        uint64_t h = 1469598103934665603ull; // FNV-1a
        for (unsigned char c : s)
            h = (h ^ c) * 1099511628211ull;
        // The mask keeps only the low bits, so the high ones are mixed into them here.
        return h ^ (h >> 29);
    }
    std::vector<Slot> m_slots;
    std::vector<std::string> m_keys;
    size_t m_mask = 0;
};

} // namespace

// ---- quotes --------------------------------------------------------------------

std::string CQuoteFrames::address(size_t i)
{
    // Number 7 gives R00007.EQ.ASX. The texts have one length up to 99,999, and the subscriptions
    // use the same function, so they name the same addresses as the quotes.
    char text[32];
    std::snprintf(text, sizeof text, "R%05zu.EQ.ASX", i);
    return text;
}

// Does the costly building before the run, so that write() only copies a frame and patches its
// sequence number, stamp and checksum. Prices differ by address: number 1,000 has a last price of
// 10,000 + 23.
CQuoteFrames::CQuoteFrames(size_t addresses)
{
    frames.reserve(addresses);
    for (size_t i = 0; i < addresses; ++i) {
        LMessagePtr<CPriceUpd> m(CPriceUpd::createFromAddressText(address(i).c_str(), 0));
        auto p = m->addPriceGroup();
        const auto price = static_cast<int32_t>(10000 + i % 977);
        p->setLastPrice(price);
        p->setOpeningPrice(price - 5);
        p->setHighPrice(price + 7);
        p->setLowPrice(price - 9);
        p->setClosingPrice(price - 12);
        p->setNumberOfTrades(static_cast<uint32_t>(i + 1));
        p->setTotalTradedVolume(uint64_t(i + 1) * 100);
        p->setTurnover(STAMP_MARKER);
        p->setLastTradedTime(TTime(static_cast<int32_t>(1700000000)));
        p->setLastPriceMovement('+');
        p->closeGroup();
        m->seal();
        Bytes f(m->bytes(), m->bytes() + m->getLength());
        const uint8_t* at = nullptr;
        // The bound keeps the eight stamp bytes clear of the last byte, which holds the checksum.
        for (size_t k = CWyvMessage::HEADER_SIZE; k + 8 < f.size(); ++k) {
            uint64_t v;
            std::memcpy(&v, f.data() + k, 8);
            if (v == STAMP_MARKER)
                at = f.data() + k;
        }
        if (!at)
            throw std::runtime_error("the quote's Turnover is not where a stamp can go");
        const size_t stamp = static_cast<size_t>(at - f.data());
        // One length and one stamp offset serve every frame, in write() and in the receiver, so an
        // address whose frame is laid out otherwise has to stop the run.
        if (i == 0) {
            length = f.size();
            stampAt = stamp;
        } else if (f.size() != length || stamp != stampAt) {
            throw std::runtime_error("the quotes of two addresses differ in layout");
        }
        // Sequence number and stamp are zeroed before summing: zero bytes add nothing to an XOR,
        // so write() can add the real ones later.
        std::memset(f.data() + 7, 0, 4);
        std::memset(f.data() + stampAt, 0, 8);
        uint8_t x = 0;
        // The sum starts at byte 5 and leaves out the last byte, its own place.
        for (size_t k = 5; k + 1 < f.size(); ++k)
            x ^= f[k];
        baseSums.push_back(x);
        frames.push_back(std::move(f));
    }
}

// Needs at least one address and room for `length` bytes at out.
void CQuoteFrames::write(uint64_t seq, int64_t ns, uint8_t* out) const
{
    const size_t a = seq % frames.size();
    std::memcpy(out, frames[a].data(), length);
    const auto s = static_cast<uint32_t>(seq);
    std::memcpy(out + 7, &s, 4);
    std::memcpy(out + stampAt, &ns, 8);
    // XOR does not depend on order, so the kept sum and the folds of the two patched numbers give
    // the whole frame's checksum. A sum of 0 is sent as 1: a base of 0x10 with folds 0x03 and 0x13
    // comes to 0 and goes out as 1.
    const uint8_t x = baseSums[a] ^ foldXor(s) ^ foldXor(static_cast<uint64_t>(ns));
    out[length - 1] = x == 0 ? 1 : x;
}

// ---- latency -------------------------------------------------------------------

void CLatencyHistogram::add(int64_t ns)
{
    // A quote written after the receiver took its time for the round gives a negative delay, which
    // counts as 0.
    const int64_t us = std::max<int64_t>(0, ns / 1000);
    // Below FINE a bucket is one microsecond wide, above it one millisecond; the last bucket takes
    // whatever is longer.
    size_t b;
    if (us < static_cast<int64_t>(FINE))
        b = static_cast<size_t>(us);
    else
        b = FINE + std::min<size_t>(COARSE, static_cast<size_t>(us / 1000));
    ++m_buckets[b];
    ++m_count;
}

// Readers' buckets have the same edges, so adding them gives exact totals, from which a percentile
// over all clients can be read; percentiles themselves could not be added up.
void CLatencyHistogram::merge(const CLatencyHistogram& other)
{
    for (size_t i = 0; i < m_buckets.size(); ++i)
        m_buckets[i] += other.m_buckets[i];
    m_count += other.m_count;
}

void CLatencyHistogram::clear()
{
    std::fill(m_buckets.begin(), m_buckets.end(), 0);
    m_count = 0;
}

double CLatencyHistogram::percentileUs(double p) const
{
    if (m_count == 0)
        return 0;
    // The rank counts from 0: with 101 samples p = 0.5 gives rank 50, the 51st smallest. The
    // answer is the lower edge of its bucket, so coarse values are rounded down to a millisecond.
    const auto rank = static_cast<uint64_t>(p * static_cast<double>(m_count - 1));
    uint64_t seen = 0;
    for (size_t i = 0; i < m_buckets.size(); ++i) {
        seen += m_buckets[i];
        if (seen > rank)
            return i < FINE ? static_cast<double>(i) : static_cast<double>(i - FINE) * 1000.0;
    }
    return static_cast<double>(COARSE) * 1000.0;
}

void CRoutingCounts::add(const CRoutingCounts& other)
{
    delivered += other.delivered;
    missed += other.missed;
    reordered += other.reordered;
    misrouted += other.misrouted;
    unstamped += other.unstamped;
    latency.merge(other.latency);
}

// ---- service tap ---------------------------------------------------------------

CServiceTap::CServiceTap(int servicePort, const CQuoteFrames& quotes, uint16_t snapshotType)
    : m_servicePort(servicePort), m_quotes(quotes), m_snapshotType(snapshotType)
{
    // Listening starts here and not in the thread, so the port is known and can be connected to as
    // soon as the object exists.
    m_listener = listenLoopback(m_port);
    if (m_listener < 0)
        throw std::runtime_error("the tap cannot listen");
}

CServiceTap::~CServiceTap()
{
    stop();
    ::close(m_listener);
}

void CServiceTap::start()
{
    m_thread = std::thread([this] { run(); });
}

void CServiceTap::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CServiceTap::stream(double rate) { m_rate.store(rate); }

// One thread carries both directions. Quotes and the service's frames share the buffer `out`, sent
// from outAt on, so a partial send never lets one frame cut into another. A negative rate makes no
// quotes and only passes frames along.
void CServiceTap::run()
{
    const int down = acceptOne(m_listener, m_stop);
    if (down < 0)
        return;
    const int up = connectTo(m_servicePort);
    if (up < 0) {
        m_failed = true;
        ::close(down);
        return;
    }
    Bytes fromUp(READ_SIZE), fromDown(READ_SIZE);
    size_t upUsed = 0;
    std::vector<uint8_t> out;
    out.reserve(size_t{4} << 20);
    size_t outAt = 0;
    const size_t frameLength = m_quotes.length;
    const size_t batch = std::max<size_t>(1, READ_SIZE / frameLength);
    // A writer that the link holds back stops making quotes past this.
    constexpr size_t BACKLOG = size_t{32} << 20;
    constexpr int64_t TICK_NS = 100000;
    // The first quote is number 1, since the receiver takes 0 to mean none seen. With 1,000
    // addresses it goes to address 1, and address 0 has its first with number 1,000.
    uint64_t seq = 0, seqAtStart = 0;
    int64_t t0 = 0;
    double rate = -1;
    auto make = [&](uint64_t n) {
        const size_t at = out.size();
        out.resize(at + n * frameLength);
        // One stamp serves the whole batch, so a quote's latency includes its wait in `out` behind
        // the others.
        const int64_t now = nowNs();
        for (uint64_t k = 0; k < n; ++k)
            m_quotes.write(++seq, now, out.data() + at + k * frameLength);
        m_sent.store(seq, std::memory_order_relaxed);
    };
    while (!m_stop) {
        const double r = m_rate.load(std::memory_order_relaxed);
        // A new rate starts its schedule from this moment and number; otherwise the time already
        // past would count as quotes due.
        if (r != rate) {
            rate = r;
            t0 = nowNs();
            seqAtStart = seq;
        }
        int64_t waitNs = 50000000;
        if (rate == 0) {
            // As fast as the link takes them: a new batch is made only when less than one read's
            // worth is waiting, which keeps the queue in here, and so the stamps' age, small.
            if (out.size() - outAt < READ_SIZE)
                make(batch);
            waitNs = 0;
        } else if (rate > 0) {
            const int64_t now = nowNs();
            // What is due is counted from the start and not from the last round, so late wake-ups
            // do not lower the rate: at 100,000 a second, 1 ms after t0 makes 100 due.
            const auto due = seqAtStart + static_cast<uint64_t>(static_cast<double>(now - t0) * rate / 1e9);
            if (due > seq && out.size() - outAt < BACKLOG)
                make(due - seq);
            // The next quote would then be due at 1.01 ms, but the sleep is at least TICK_NS, so
            // about ten quotes go out per wake-up.
            const auto next = t0 + static_cast<int64_t>(static_cast<double>(seq + 1 - seqAtStart) * 1e9 / rate);
            waitNs = std::max<int64_t>(TICK_NS, next - now);
        }
        if (outAt < out.size()) {
            const ssize_t k = ::send(down, out.data() + outAt, out.size() - outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k > 0)
                outAt += static_cast<size_t>(k);
            else if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                break;
        }
        if (outAt == out.size()) {
            out.clear();
            // Sent bytes are dropped at no cost when the buffer runs empty, else only once they
            // reach 1 MB, so that not every partial send moves the rest.
            outAt = 0;
        } else if (outAt >= (size_t{1} << 20)) {
            out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outAt));
            outAt = 0;
        }
        const bool pending = outAt < out.size();
        if (rate == 0 && !pending)
            waitNs = 0;
        else if (pending)
            waitNs = std::min<int64_t>(waitNs, rate == 0 ? 50000000 : TICK_NS);
        // POLLOUT is asked for only with bytes waiting; an idle socket is nearly always writable
        // and would end the sleep at once.
        pollfd p[2] = {{up, POLLIN, 0}, {down, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0}};
        const timespec wait{static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
        if (::ppoll(p, 2, &wait, nullptr) <= 0)
            continue;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t k = ::recv(up, fromUp.data() + upUsed, fromUp.size() - upUsed, MSG_DONTWAIT);
            if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (k > 0) {
                upUsed += static_cast<size_t>(k);
                size_t at = 0;
                while (upUsed - at >= 4) {
                    const uint16_t length = wire::load16(fromUp.data() + at + 2);
                    // A length below 5 does not even cover the flags, and one of 0 would never
                    // move `at` on.
                    if (length < 5 || upUsed - at < length)
                        break;
                    const uint8_t* f = fromUp.data() + at;
                    // Counts the service's answers to subscriptions; measure() starts the stream
                    // when there is one for every address.
                    if (length >= 7 && isApplicationFrame(f) && wire::load16(f + 5) == m_snapshotType)
                        m_snapshots.fetch_add(1, std::memory_order_relaxed);
                    at += length;
                }
                // Whole frames only: the stream goes in between them.
                out.insert(out.end(), fromUp.data(), fromUp.data() + at);
                std::memmove(fromUp.data(), fromUp.data() + at, upUsed - at);
                upUsed -= at;
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t k = ::recv(down, fromDown.data(), fromDown.size(), MSG_DONTWAIT);
            if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (k > 0 && !sendAll(up, fromDown.data(), static_cast<size_t>(k)))
                break;
        }
    }
    // Leaving the loop without stop() means that a link closed or failed; the flag ends
    // measure()'s wait for snapshots early.
    if (!m_stop)
        m_failed = true;
    ::close(up);
    ::close(down);
}

// ---- receiver ------------------------------------------------------------------

CRoutingReceiver::CRoutingReceiver(std::vector<int> fds, std::vector<size_t> clientIndex, size_t clients,
                                   const CQuoteFrames& quotes)
    : m_fds(std::move(fds)), m_clientIndex(std::move(clientIndex)), m_clients(clients), m_quotes(quotes),
      m_answers(m_fds.size())
{
}

CRoutingReceiver::~CRoutingReceiver() { stop(); }

void CRoutingReceiver::start()
{
    m_thread = std::thread([this] { run(); });
}

void CRoutingReceiver::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// The counters belong to the reading thread, so a reset is only asked for, by number, and waited
// for until the thread reports that number done. The wait gives up after about a second.
void CRoutingReceiver::resetWindow()
{
    const uint64_t want = m_resets.fetch_add(1) + 1;
    for (int i = 0; i < 5000 && m_resetsDone.load() < want; ++i)
        ::usleep(200);
}

// Same exchange by number as for a reset: the thread publishes a copy of its counters and stops
// counting. If it does not answer within about 5 s, the copy published last is returned.
CRoutingCounts CRoutingReceiver::takeWindow()
{
    const uint64_t want = m_freezes.fetch_add(1) + 1;
    for (int i = 0; i < 5000 && m_frozen.load() < want; ++i)
        ::usleep(1000);
    std::lock_guard<std::mutex> guard(m_lock);
    return m_window;
}

void CRoutingReceiver::run()
{
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    struct Client {
        int fd;
        size_t index;
        Bytes buffer;
        size_t used = 0;
    };
    std::vector<Client> clients;
    clients.reserve(m_fds.size());
    for (size_t i = 0; i < m_fds.size(); ++i) {
        clients.push_back({m_fds[i], m_clientIndex[i], Bytes(size_t{1} << 17), 0});
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, m_fds[i], &e);
    }
    const size_t n = m_quotes.count();
    const size_t length = m_quotes.length, stampAt = m_quotes.stampAt;
    // The highest number seen per address. It is kept up outside the window too, so the first
    // quote counted after a reset already has one to be compared with.
    std::vector<uint32_t> last(n, 0);
    CRoutingCounts window;
    bool counting = false;
    uint64_t resets = 0, freezes = 0;
    epoll_event events[128];
    while (!m_stop) {
        const int k = ::epoll_wait(ep, events, 128, 20);
        if (const uint64_t r = m_resets.load(); r != resets) {
            resets = r;
            window.delivered = window.missed = window.reordered = window.misrouted = window.unstamped = 0;
            window.latency.clear();
            counting = true;
            m_resetsDone.store(r);
        }
        if (const uint64_t f = m_freezes.load(); f != freezes) {
            freezes = f;
            {
                // The copy is made before m_frozen is raised, so a caller that sees its number
                // finds the matching window.
                std::lock_guard<std::mutex> guard(m_lock);
                m_window = window;
            }
            counting = false;
            m_frozen.store(f);
        }
        // One time for all sockets of this round, taken before they are read, which spares a clock
        // call per quote.
        const int64_t now = nowNs();
        for (int i = 0; i < k; ++i) {
            Client& c = clients[events[i].data.u64];
            const ssize_t got = ::recv(c.fd, c.buffer.data() + c.used, c.buffer.size() - c.used, 0);
            // A closed socket would be reported ready again on each wait, so it leaves the epoll
            // set.
            if (got <= 0) {
                ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                continue;
            }
            c.used += static_cast<size_t>(got);
            size_t at = 0;
            while (c.used - at >= 4) {
                const uint8_t* f = c.buffer.data() + at;
                const uint16_t flen = wire::load16(f + 2);
                if (flen < 5 || c.used - at < flen)
                    break;
                const uint16_t type = flen >= 11 && isApplicationFrame(f) ? wire::load16(f + 5) : 0;
                // A refusal counts as an answer too, since either one frees a place in the
                // client's window of open subscriptions. The index is the socket's place in this
                // reader, not the client's number.
                if (type == PRICE_QRY_RESP || type == QRY_FAIL_RESPONSE)
                    m_answers[events[i].data.u64].fetch_add(1, std::memory_order_relaxed);
                if (type == PRICE_UPD) {
                    const uint32_t seq = wire::load32(f + 7);
                    const size_t a = seq % n;
                    uint32_t& l = last[a];
                    if (l == 0)
                        m_warm.fetch_add(1, std::memory_order_relaxed);
                    if (counting) {
                        ++window.delivered;
                        if (a % m_clients != c.index)
                            ++window.misrouted;
                        // An address's numbers are n apart: with 1,000 addresses, 3,005 after 5
                        // means that 1,005 and 2,005 were missed. A number not above the last one,
                        // a repeat included, counts as overtaken.
                        if (seq <= l)
                            ++window.reordered;
                        else if (l != 0)
                            window.missed += (seq - l) / n - 1;
                        // stampAt holds only for a frame of the known length; in another the eight
                        // bytes there could be anything.
                        if (flen == length) {
                            int64_t sent;
                            std::memcpy(&sent, f + stampAt, 8);
                            window.latency.add(now - sent);
                        } else {
                            ++window.unstamped;
                        }
                    }
                    // A late quote must not lower the mark, or the next one would seem to have
                    // skipped some.
                    l = std::max(l, seq);
                }
                at += flen;
            }
            std::memmove(c.buffer.data(), c.buffer.data() + at, c.used - at);
            c.used -= at;
        }
    }
    ::close(ep);
}

// ---- plain router --------------------------------------------------------------

CPlainRouter::CPlainRouter(int upstream, uint64_t session, int listener, size_t clients, size_t addresses)
    : m_upstream(upstream), m_session(session), m_listener(listener), m_clientCount(clients), m_addresses(addresses)
{
}

// The thread fills m_clients, so it is joined before the sockets are closed. The upstream and
// listening sockets stay the caller's to close.
CPlainRouter::~CPlainRouter()
{
    stop();
    for (int fd : m_clients)
        ::close(fd);
}

void CPlainRouter::start()
{
    m_thread = std::thread([this] { run(); });
}

void CPlainRouter::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// Works in two stages: first every client is accepted and the subscriptions fill the map, then
// only the service's socket is read and the map stays as it is.
void CPlainRouter::run()
{
    while (m_clients.size() < m_clientCount) {
        const int fd = acceptOne(m_listener, m_stop);
        if (fd < 0)
            return;
        m_clients.push_back(fd);
    }
    CAddressMap map(m_addresses);
    Bytes buffer(READ_SIZE);
    size_t used = 0;
    std::vector<Bytes> out(m_clients.size());
    for (auto& o : out)
        o.reserve(READ_SIZE);
    // The clients with bytes waiting, each listed once: one joins when its empty buffer gets a
    // first frame, and the buffer is cleared after the send.
    std::vector<uint32_t> dirty;
    dirty.reserve(m_clients.size());
    uint64_t bad = 0;
    // One read from the service: its whole frames to their clients, one
    // write per client.
    auto route = [&]() {
        const ssize_t k = ::recv(m_upstream, buffer.data() + used, buffer.size() - used, 0);
        if (k <= 0)
            return false;
        used += static_cast<size_t>(k);
        size_t at = 0;
        while (used - at >= 4) {
            const uint8_t* f = buffer.data() + at;
            const uint16_t length = wire::load16(f + 2);
            if (length < 5 || used - at < length)
                break;
            // Moves on before the checks, so that a frame left out by `continue` is still stepped
            // over.
            at += length;
            if (!isApplicationFrame(f))
                continue; // the service's keep-alives
            if (receivedFrameProblem(*reinterpret_cast<const CWyvMessage*>(f))) {
                ++bad;
                continue;
            }
            const int64_t client = map.find(addressOf(f));
            if (client < 0)
                continue;
            Bytes& o = out[static_cast<size_t>(client)];
            if (o.empty())
                dirty.push_back(static_cast<uint32_t>(client));
            o.insert(o.end(), f, f + length);
        }
        for (uint32_t c : dirty) {
            sendAll(m_clients[c], out[c].data(), out[c].size());
            out[c].clear();
        }
        dirty.clear();
        std::memmove(buffer.data(), buffer.data() + at, used - at);
        used -= at;
        m_bad.store(bad, std::memory_order_relaxed);
        return true;
    };
    // The clients' subscriptions: each address to its client, and on to the
    // service under the router's session; their answers come back routed.
    {
        std::vector<pollfd> polls{{m_upstream, POLLIN, 0}};
        for (int fd : m_clients)
            polls.push_back({fd, POLLIN, 0});
        std::vector<Bytes> buffers(m_clients.size(), Bytes(READ_SIZE));
        std::vector<size_t> filled(m_clients.size(), 0);
        // The service's frames are routed during this stage too: subscribeAll keeps at most 500 of
        // a client's requests unanswered, so without the answers a client with more addresses
        // would never send the rest.
        while (map.size() < m_addresses && !m_stop) {
            if (::poll(polls.data(), polls.size(), 50) <= 0)
                continue;
            if ((polls[0].revents & POLLIN) && !route())
                return;
            for (size_t c = 0; c + 1 < polls.size(); ++c) {
                if (!(polls[c + 1].revents & POLLIN))
                    continue;
                const ssize_t k = ::recv(m_clients[c], buffers[c].data() + filled[c], READ_SIZE - filled[c], 0);
                if (k <= 0)
                    return;
                filled[c] += static_cast<size_t>(k);
                Bytes onward;
                size_t at = 0;
                while (filled[c] - at >= 4) {
                    const uint8_t* f = buffers[c].data() + at;
                    const uint16_t length = wire::load16(f + 2);
                    if (length < 5 || filled[c] - at < length)
                        break;
                    if (isApplicationFrame(f) && !receivedFrameProblem(*reinterpret_cast<const CWyvMessage*>(f))) {
                        const std::string address(addressOf(f));
                        // The address is in the map before its request goes out, so the answer
                        // finds its client.
                        map.insert(address, static_cast<uint32_t>(c));
                        // The request is built anew because the clients' frames carry their own
                        // session, while the service knows the router's link by m_session.
                        LMessagePtr<CPriceQryReq> s(CPriceQryReq::createFromAddressText(address.c_str(), 0));
                        s->putField(CResponseMessage::FIELD_SESSION_ID, &m_session);
                        s->setSubscribe(true);
                        s->seal();
                        onward.insert(onward.end(), s->bytes(), s->bytes() + s->getLength());
                    }
                    at += length;
                }
                std::memmove(buffers[c].data(), buffers[c].data() + at, filled[c] - at);
                filled[c] -= at;
                if (!onward.empty() && !sendAll(m_upstream, onward.data(), onward.size()))
                    return;
            }
        }
    }
    m_routing = true;
    while (!m_stop) {
        pollfd p{m_upstream, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        if (!route())
            break;
        // Published after each read. The window uses the difference of two values, so the CPU time
        // of the subscription stage drops out.
        m_cpuNs.store(threadCpuNs(), std::memory_order_relaxed);
    }
}

// Client 3 of 20 with 1,000 addresses gets 3, 23 and so on to 983, 50 frames in all; the receiver
// finds misrouted quotes by the same rule. `clients` must not be 0, and a client numbered past the
// addresses gets none.
std::vector<Bytes> subscriptionFrames(size_t addresses, size_t client, size_t clients, uint64_t session)
{
    std::vector<Bytes> all;
    for (size_t a = client; a < addresses; a += clients) {
        LMessagePtr<CPriceQryReq> s(CPriceQryReq::createFromAddressText(CQuoteFrames::address(a).c_str(), 0));
        s->putField(CResponseMessage::FIELD_SESSION_ID, &session);
        s->setSubscribe(true);
        s->seal();
        all.emplace_back(s->bytes(), s->bytes() + s->getLength());
    }
    return all;
}

} // namespace wyv::bench
