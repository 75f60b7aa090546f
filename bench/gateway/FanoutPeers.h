#pragma once
// The pieces of the fan-out benchmark: raw frame sockets, the plain relay
// (one socket in, N out, batched writes) and the clients' receiver.
//
// Clients and the publisher live in the benchmark process, so a quote's
// latency is the receiver's clock minus the time the publisher stamped for
// its sequence number, on one steady clock.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wyv::bench {

using Bytes = std::vector<uint8_t>;

int64_t nowNs();
int connectTo(int port);       // blocking loopback socket, -1 on failure
int listenLoopback(int& port); // port 0 picks one
bool sendAll(int fd, const uint8_t* p, size_t n);
// Reads one whole frame (blocking, with a deadline); empty on failure.
Bytes readFrame(int fd, int ms = 5000);

// Login (MD5 of upper(user) + password), optionally the account query of
// the session and its answer, then a subscription (none when address is
// empty); every request names the session. The session id, 0 when the login
// failed.
uint64_t loginAndSubscribe(int fd, const std::string& user, const std::string& password, const std::string& address,
                           bool accountQuery);
// The subscription alone, for a session logged in already.
bool subscribe(int fd, uint64_t session, const std::string& address);

// Send times by sequence number (low bits), stamped by the publisher.
class CSendTimes {
public:
    static constexpr size_t SIZE = 1 << 20;
    void stamp(uint32_t n) { m_ns[n & (SIZE - 1)].store(nowNs(), std::memory_order_relaxed); }
    int64_t at(uint32_t n) const { return m_ns[n & (SIZE - 1)].load(std::memory_order_relaxed); }

private:
    std::vector<std::atomic<int64_t>> m_ns = std::vector<std::atomic<int64_t>>(SIZE);
};

// Reads frames from every client socket on one thread; counts the events of
// one type and samples their latency.
class CReceiver {
public:
    CReceiver(std::vector<int> fds, uint16_t eventType, const CSendTimes& times);
    ~CReceiver();
    void start();
    void stop();
    void resetWindow(); // counting and sampling start over
    uint64_t delivered() const { return m_delivered.load(); }
    // Clients that have seen at least one event.
    size_t warmClients() const { return m_warm.load(); }
    std::vector<int64_t> takeLatencies();

private:
    void run();
    std::vector<int> m_fds;
    uint16_t m_type;
    const CSendTimes& m_times;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_delivered{0};
    std::atomic<size_t> m_warm{0};
    std::atomic<bool> m_reset{false};
    std::mutex m_lock;
    std::vector<int64_t> m_latencies;
};

// The plain relay: checks each frame's checksum as the gateway does, then
// writes every batch that one read brought in to each client with one send.
class CPlainRelay {
public:
    CPlainRelay(int upstream, int listener);
    ~CPlainRelay();
    // Accepts n clients, then relays on its own thread until stop().
    void start(size_t clients);
    void stop();
    int64_t cpuNs() const; // the relay thread's CPU time
    pid_t tid() const { return m_tid.load(); }
    size_t clients() const { return m_clientCount.load(); }

private:
    void run(size_t clients);
    int m_upstream;
    int m_listener;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_clientCount{0};
    std::atomic<int64_t> m_cpuNs{0};
    std::atomic<pid_t> m_tid{0};
    std::vector<int> m_clients;
};

// The plain two-way relay of a round trip: one client and the service, both
// sockets on one thread that sleeps in epoll_wait, each read's whole frames
// (checksums checked as the gateway checks them) written on with one send.
// No decoding, no routing: what any relay between the two must cost at least.
class CPlainRoundTripRelay {
public:
    // polling: the thread never sleeps, it asks for events without waiting.
    CPlainRoundTripRelay(int upstream, int listener, bool polling);
    ~CPlainRoundTripRelay();
    // Accepts one client, then relays on its own thread until it or the
    // service closes, or stop().
    void start();
    void stop();

private:
    void run();
    int m_upstream;
    int m_listener;
    bool m_polling;
    int m_client = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace wyv::bench
