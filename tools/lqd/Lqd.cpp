// Stand-in for the outside quote-data library: its ten entry points, a log
// of the calls it got, and after Subscribe a thread of its own that calls
// the data callback with scripted batches.
//
// Script: Subscribe(batches, quotesPerBatch, candlesPerBatch, value4, ...)
// sends `batches` rounds of one level-2 call (kind 2, 28-byte quotes) and one
// candle call (kind 3, 52-byte candles). Word 0 of every quote and candle is
// its running number from 0, so a reader can tell that none was lost.
// LQD_INIT_RESULT sets what Initialize answers (default 0; "raise": it
// raises an error instead). Built with
// LQD_WITHOUT_CONNECT it lacks the Connect entry point.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#define LQD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using DataCallback = std::int32_t (*)(const char16_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      const void*, std::int32_t, std::intptr_t);

std::mutex gLock;
std::string gLog;
std::vector<std::thread> gFeeds;
std::atomic<int> gRunning{0};
std::int64_t gNextHandle = 1000;

void Note(const std::string& line)
{
    std::lock_guard<std::mutex> l(gLock);
    gLog += line + "\n";
}

std::string Narrow(const char16_t* bstr)
{
    if (!bstr)
        return "(nil)";
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const std::uint8_t*>(bstr) - 4, 4);
    std::string s;
    for (std::uint32_t i = 0; i < bytes / 2; ++i)
        s += bstr[i] < 128 ? static_cast<char>(bstr[i]) : '?';
    return s;
}

void Feed(DataCallback cb, std::intptr_t user, int batches, int quotes, int candles)
{
    std::int32_t q = 0, c = 0;
    for (int b = 0; b < batches; ++b) {
        std::vector<std::uint8_t> l2(static_cast<std::size_t>(quotes) * 28);
        for (int i = 0; i < quotes; ++i, ++q)
            std::memcpy(l2.data() + std::ptrdiff_t{28} * i, &q, 4);
        cb(u"EURUSD", 0, 0, 0, 2, l2.data(), static_cast<std::int32_t>(l2.size()), user);
        std::vector<std::uint8_t> cs(static_cast<std::size_t>(candles) * 52);
        for (int i = 0; i < candles; ++i, ++c)
            std::memcpy(cs.data() + std::ptrdiff_t{52} * i, &c, 4);
        cb(u"EURUSD", 0, 0, 0, 3, cs.data(), static_cast<std::int32_t>(cs.size()), user);
    }
    --gRunning;
}

} // namespace

LQD_EXPORT std::int32_t Initialize(const char16_t* argument)
{
    Note("Initialize " + Narrow(argument));
    const char* r = std::getenv("LQD_INIT_RESULT");
    if (r && std::string(r) == "raise")
        throw std::runtime_error("the quote-data library cannot start");
    return r ? std::atoi(r) : 0;
}

LQD_EXPORT std::int32_t UnInitialize()
{
    Note("UnInitialize");
    std::vector<std::thread> feeds;
    {
        std::lock_guard<std::mutex> l(gLock);
        feeds.swap(gFeeds);
    }
    for (std::thread& t : feeds)
        t.join();
    return 0;
}

LQD_EXPORT std::int32_t SetLogLevel(std::int32_t level)
{
    Note("SetLogLevel " + std::to_string(level));
    return 0;
}

LQD_EXPORT std::int32_t Subscribe(std::int32_t v1, std::int32_t v2, std::int32_t v3, std::int64_t v4, DataCallback cb,
                                  std::intptr_t user, std::int64_t* handle)
{
    Note("Subscribe " + std::to_string(v1) + " " + std::to_string(v2) + " " + std::to_string(v3) + " " +
         std::to_string(v4));
    if (!cb || !handle)
        return 5;
    std::lock_guard<std::mutex> l(gLock);
    *handle = gNextHandle++;
    ++gRunning;
    gFeeds.emplace_back(Feed, cb, user, v1, v2, v3);
    return 0;
}

LQD_EXPORT std::int32_t SetErrorCallback(std::intptr_t a, std::intptr_t b)
{
    Note("SetErrorCallback " + std::to_string(a) + " " + std::to_string(b));
    return 0;
}

LQD_EXPORT std::int32_t SetServer(const char16_t* server)
{
    Note("SetServer " + Narrow(server));
    return 0;
}

#ifndef LQD_WITHOUT_CONNECT
LQD_EXPORT std::int32_t Connect(const char16_t* hostAndPort)
{
    Note("Connect " + Narrow(hostAndPort));
    return 0;
}
#endif

LQD_EXPORT std::int32_t Disconnect()
{
    Note("Disconnect");
    return 0;
}

LQD_EXPORT std::int32_t Reconnect(bool flag)
{
    Note(std::string("Reconnect ") + (flag ? "1" : "0"));
    return 0;
}

LQD_EXPORT std::int32_t UnSubscribe(std::int64_t handle)
{
    Note("UnSubscribe " + std::to_string(handle));
    return handle >= 1000 ? 0 : 7;
}

// For tests: the call log, and whether every feed has finished.
LQD_EXPORT const char* LqdStandInLog()
{
    std::lock_guard<std::mutex> l(gLock);
    static std::string copy;
    copy = gLog;
    return copy.c_str();
}

LQD_EXPORT bool LqdStandInIdle() { return gRunning.load() == 0; }
