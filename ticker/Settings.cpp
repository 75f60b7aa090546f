#include "ticker/Settings.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ticker/Clock.h"

namespace wyv::ticker {

namespace {

class CSteadyClock final : public IClock {
public:
    uint64_t nowMs() override
    {
        using namespace std::chrono;
        return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void sleepMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace

IClock& steadyClock()
{
    static CSteadyClock clock;
    return clock;
}

CKivoSettings CKivoSettings::fromEnvironment()
{
    CKivoSettings s;
    s.feedHost = env("WYV_KIVO_FEED_HOST");
    if (std::string port = env("WYV_KIVO_FEED_PORT"); !port.empty()) {
        char* end = nullptr;
        long p = std::strtol(port.c_str(), &end, 10);
        if (end && *end == '\0' && p > 0 && p < 65536)
            s.feedPort = uint16_t(p);
    }
    s.rpcEndpoint = env("WYV_KIVO_RPC_PATH");
    s.transferFolder = env("WYV_KIVO_TRANSFER_DIR");
    return s;
}

std::string firstLocalAddress()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
            char text[INET_ADDRSTRLEN] = {};
            auto* a = reinterpret_cast<sockaddr_in*>(found->ai_addr);
            ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            ::freeaddrinfo(found);
            return text;
        }
    }
    return "127.0.0.1";
}

} // namespace wyv::ticker
