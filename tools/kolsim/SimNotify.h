// The simulated notification server: accepts stream clients, keeps the login
// bytes each sent, and pushes 32-byte records (eight big-endian int32 words),
// quotes, -38 fragment trains and raw bytes to every client on command.
// Silence is the default; "close" drops every client.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kolsim {

class TSimNotify {
public:
    bool Listen(int& port);
    void Run(); // the accept loop; returns when stopped
    // One command line; the answer text.
    std::string Command(const std::string& line);
    std::string Logins();
    int ClientCount();

    // A record of words in host order, big-endian on the wire.
    static std::string Record(const std::int32_t words[8]);
    static std::string QuoteRecord(std::int32_t instrument, float bid, float ask, std::int64_t timeMs);
    // The -38 train of a payload: first fragment with the length and 24
    // bytes, then continuations of 28.
    static std::string FragmentTrain(const std::string& payload);

private:
    struct Client {
        int Fd;
        std::size_t LoginIndex;
    };
    void Reader(int fd);
    void Broadcast(const std::string& bytes, std::size_t chunk = 0, int delayMs = 0);

    int FListen = -1;
    std::mutex FLock;
    std::vector<Client> FClients;
    std::vector<std::string> FLogins;
};

} // namespace kolsim
