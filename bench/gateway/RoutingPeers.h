#pragma once
// The pieces of the routing benchmark: many addresses, one reader each.
//
// The service is the simulated one behind a tap (CServiceTap): the tap passes
// the login, the account answer, the subscriptions and their snapshots both
// ways unchanged, and once every address has its snapshot it writes the
// stream itself, quotes of every address in turn, built once and stamped as
// they go (sequence number, send time, checksum), in batched writes: fixed
// rates, or as fast as the link takes them. The simulated service could not
// make quotes that fast (some microseconds each).
//
// Address i belongs to client i % C; the quote with sequence number s is for
// address s % N, so a reader can tell a lost, late or misrouted quote from
// the number alone. The send time travels in the quote (its Turnover field).

#include "bench/gateway/FanoutPeers.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wyv::bench {

// The quotes of N addresses, each one frame, and where in them the stamps go.
struct CQuoteFrames {
    explicit CQuoteFrames(size_t addresses);
    static std::string address(size_t i); // "R00042.EQ.ASX"
    size_t count() const { return frames.size(); }
    // Writes the quote with sequence number seq, stamped `ns`, at out.
    void write(uint64_t seq, int64_t ns, uint8_t* out) const;

    std::vector<Bytes> frames;
    std::vector<uint8_t> baseSums; // each frame's checksum over zero stamps
    size_t length = 0;             // every frame has this length
    size_t stampAt = 0;            // the send time's offset (8 bytes)
};

// Latency histogram: 1 us steps to 100 ms, 1 ms steps to 100 s.
class CLatencyHistogram {
public:
    void add(int64_t ns);
    void merge(const CLatencyHistogram& other);
    void clear();
    uint64_t count() const { return m_count; }
    double percentileUs(double p) const;

private:
    static constexpr size_t FINE = 100000, COARSE = 100000;
    std::vector<uint64_t> m_buckets = std::vector<uint64_t>(FINE + COARSE + 1);
    uint64_t m_count = 0;
};

// What the readers saw in a window.
struct CRoutingCounts {
    uint64_t delivered = 0; // quotes of the stream
    uint64_t missed = 0;    // sequence numbers an address skipped
    uint64_t reordered = 0; // a quote older than its address's last
    uint64_t misrouted = 0; // a quote of another client's address
    uint64_t unstamped = 0; // a quote whose layout changed on the way
    CLatencyHistogram latency;
    void add(const CRoutingCounts& other);
};

// The simulated service's link with the stream written into it (see above).
class CServiceTap {
public:
    CServiceTap(int servicePort, const CQuoteFrames& quotes, uint16_t snapshotType);
    ~CServiceTap();
    int port() const { return m_port; }
    // Accepts one link and passes it on to the service, on its own thread.
    void start();
    void stop();
    // Snapshots the service sent down the link so far.
    size_t snapshots() const { return m_snapshots.load(); }
    // Starts the stream: `rate` quotes a second, 0 as fast as the link takes.
    void stream(double rate);
    uint64_t sent() const { return m_sent.load(); }
    bool failed() const { return m_failed.load(); }

private:
    void run();
    const int m_servicePort;
    const CQuoteFrames& m_quotes;
    const uint16_t m_snapshotType;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<size_t> m_snapshots{0};
    std::atomic<uint64_t> m_sent{0};
    std::atomic<double> m_rate{-1}; // below 0: no stream yet
};

// Reads the clients' sockets on one thread; counts quotes per window.
class CRoutingReceiver {
public:
    // fds[k] is the socket of client clientIndex[k] of `clients`.
    CRoutingReceiver(std::vector<int> fds, std::vector<size_t> clientIndex, size_t clients, const CQuoteFrames& quotes);
    ~CRoutingReceiver();
    void start();
    void stop();
    // Addresses of these clients that received a quote, since the start.
    size_t warmAddresses() const { return m_warm.load(); }
    // Answers to subscriptions (snapshots and failures) client k of this
    // reader's received.
    uint64_t answers(size_t k) const { return m_answers[k].load(); }
    // Counting starts over; returns once this reader counts afresh.
    void resetWindow();
    // The window's counts, frozen until the next reset.
    CRoutingCounts takeWindow();

private:
    void run();
    std::vector<int> m_fds;
    std::vector<size_t> m_clientIndex;
    const size_t m_clients;
    const CQuoteFrames& m_quotes;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_warm{0};
    std::vector<std::atomic<uint64_t>> m_answers;
    std::atomic<uint64_t> m_resets{0};
    std::atomic<uint64_t> m_resetsDone{0};
    std::atomic<uint64_t> m_freezes{0};
    std::atomic<uint64_t> m_frozen{0};
    std::mutex m_lock;
    CRoutingCounts m_window;
};

// The plain router: one thread, the service's link and the clients' links.
// Each client's subscriptions give the map from address to client; each is
// passed on to the service under the router's session. Then each read from
// the service is cut into whole frames, each checked as the gateway checks a
// received frame (checksum, every field decodes, an Address), its Address
// looked up in a hash map, and the frame appended to its client's buffer;
// every client's buffer goes out in one write per read.
class CPlainRouter {
public:
    CPlainRouter(int upstream, uint64_t session, int listener, size_t clients, size_t addresses);
    ~CPlainRouter();
    void start();
    void stop();
    // Every client's subscriptions are in and passed on.
    bool routing() const { return m_routing.load(); }
    int64_t cpuNs() const { return m_cpuNs.load(); } // the router thread's CPU time
    uint64_t badFrames() const { return m_bad.load(); }

private:
    void run();
    int m_upstream;
    uint64_t m_session;
    int m_listener;
    size_t m_clientCount;
    size_t m_addresses;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_routing{false};
    std::atomic<int64_t> m_cpuNs{0};
    std::atomic<uint64_t> m_bad{0};
    std::vector<int> m_clients;
};

// The subscription frames of the addresses of client `client` of `clients`,
// each naming the session.
std::vector<Bytes> subscriptionFrames(size_t addresses, size_t client, size_t clients, uint64_t session);

} // namespace wyv::bench
