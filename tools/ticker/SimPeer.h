#pragma once
// What the simulated peers share: loopback listeners, their accepted clients and
// one service thread that polls them, a wake pipe, and waiting with a deadline.

#include "platform/rpc/RpcWire.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wyv::tools::ticker {

using Bytes = std::vector<uint8_t>;

// A listening TCP socket on address:port (port 0 picks one); -1 on failure.
int listenOn(const std::string& address, uint16_t port, uint16_t* chosen = nullptr);
using wyv::rpc::wire::sendAll;

class CWakePipe {
public:
    CWakePipe();
    ~CWakePipe();
    void wake();
    void drain();
    int readEnd() const { return m_fds[0]; }

private:
    int m_fds[2] = {-1, -1};
};

// Polls the predicate until it holds or the time is up.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs);

// A TCP peer on loopback listeners. The service thread accepts, reads and calls
// the hooks below with m_mutex held; the owner's calls take the same mutex.
class CSimTcpPeer {
public:
    // Closes every client connection and waits until that is done.
    void dropClients();
    size_t accepted() const { return locked(m_accepted); }
    size_t clients() const
    {
        std::lock_guard lock(m_mutex); // size() itself must run under the lock
        return m_clients.size();
    }

protected:
    struct CClient {
        int fd;
        size_t listener;
        Bytes input;
        bool loggedIn = false;
    };

    CSimTcpPeer() = default;
    ~CSimTcpPeer();

    // Listeners of -1 stand for addresses where nothing listens.
    void startService(std::vector<int> listeners);
    // Derived classes stop the thread before their members go.
    void stopService();

    // New bytes are at the end of c.input; consume what forms whole frames.
    virtual void onInput(CClient& c) = 0;
    // After every pass of the service thread.
    virtual void onPass() {}

    template <typename T>
    T locked(const T& value) const
    {
        std::lock_guard lock(m_mutex);
        return value;
    }

    mutable std::mutex m_mutex;
    std::vector<CClient> m_clients;
    CWakePipe m_wake;

private:
    void run();

    std::vector<int> m_listeners;
    bool m_stop = false;
    bool m_drop = false;
    size_t m_accepted = 0;
    std::thread m_thread;
};

} // namespace wyv::tools::ticker
