#pragma once
// What the simulated peers share: a loopback listener, a wake pipe for their
// service thread, and waiting for a condition with a deadline.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace wyv::tools::ticker {

// A listening TCP socket on address:port (port 0 picks one); -1 on failure.
int listenOn(const std::string& address, uint16_t port, uint16_t* chosen = nullptr);
bool sendAll(int fd, const void* data, size_t length);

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

}  // namespace wyv::tools::ticker
