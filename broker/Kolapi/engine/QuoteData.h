// The quote-data library binding: the library file "libLqd.so", loaded by
// bare name (the library search path decides where it is found), its ten
// entry points, a worker that runs the calls that talk to the quote server,
// and the data callback that feeds quote channels 5 and 6.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "broker/Kolapi/engine/BusinessCall.h"
#include "broker/Kolapi/engine/KolapiBaseWorker.h"

namespace kolapi {

extern "C" {
// The data callback: symbol, three values, data kind (2 level-2 quotes, 3
// candles), data, size in bytes, the user value.
using TLqdDataCallback = std::int32_t (*)(const char16_t* symbol, std::int32_t, std::int32_t, std::int32_t,
                                          std::int32_t kind, const void* data, std::int32_t size, std::intptr_t user);
}

struct TLqdEntryPoints {
    std::int32_t (*Initialize)(const char16_t* argument) = nullptr;
    std::int32_t (*UnInitialize)() = nullptr;
    std::int32_t (*SetLogLevel)(std::int32_t level) = nullptr;
    std::int32_t (*Subscribe)(std::int32_t, std::int32_t, std::int32_t, std::int64_t, TLqdDataCallback, std::intptr_t,
                              std::int64_t* handle) = nullptr;
    std::int32_t (*SetErrorCallback)(std::intptr_t, std::intptr_t) = nullptr;
    std::int32_t (*SetServer)(const char16_t* server) = nullptr;
    std::int32_t (*Connect)(const char16_t* hostAndPort) = nullptr;
    std::int32_t (*Disconnect)() = nullptr;
    std::int32_t (*Reconnect)(bool flag) = nullptr;
    std::int32_t (*UnSubscribe)(std::int64_t handle) = nullptr;
};

// The file name the binding loads.
const char* LqdLibraryFileName();

// A text in the length-prefixed form the library takes: the byte length in
// the 32-bit word before the first unit, and a NUL after the last.
class TBStr {
public:
    explicit TBStr(const std::u16string& text);
    const char16_t* Get() const { return reinterpret_cast<const char16_t*>(FBytes.data() + 4); }

private:
    std::vector<std::uint8_t> FBytes;
};

class TLqdBusinessCall {
public:
    explicit TLqdBusinessCall(const TDeliveryTarget& target) : Target(target) {}
    virtual ~TLqdBusinessCall() = default;
    virtual std::int32_t Execute(const TLqdEntryPoints& lqd) = 0;
    // Kind 0 when the library answered 0, else 8 with its result as detail.
    virtual TKolapiResultHeader* MakeResult(const TLqdEntryPoints& lqd);

    std::int64_t CallId = 0;
    TDeliveryTarget Target;
};

class TLqdBusinessThread final : public TKolapiBaseWorkingThread {
public:
    TLqdBusinessThread(const TDeliveryTarget& eventTarget, TLogProc hostLog, const TLqdEntryPoints* lqd)
        : TKolapiBaseWorkingThread(eventTarget, hostLog), FLqd(lqd)
    {
    }
    std::int32_t Queue(std::unique_ptr<TLqdBusinessCall> call);

protected:
    winmsg::LRESULT WndProc(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam) override;
    void CreateThreadObjects() override {}
    void FreeThreadObjects() override { FCalls.clear(); }

private:
    const TLqdEntryPoints* FLqd;
    std::list<std::unique_ptr<TLqdBusinessCall>> FCalls;
    std::int64_t FNextId = 0;
};

// The binding behind the ten exports; the caller holds the export lock.
class TLqdBinding {
public:
    ~TLqdBinding();
    std::int32_t Initialize(const std::u16string& argument, const TDeliveryTarget& target, TLogProc hostLog);
    std::int32_t UnInitialize();
    bool Started() const { return FStarted; }
    const TLqdEntryPoints& Entries() const { return FEntries; }
    TLqdBusinessThread* Thread() { return FThread.get(); }
    // "host:port" of the quote server, from the main login.
    std::u16string ConnectText;

private:
    void TearDown();

    void* FModule = nullptr;
    TLqdEntryPoints FEntries;
    std::unique_ptr<TLqdBusinessThread> FThread;
    bool FStarted = false;
};

TLqdBinding& LqdBinding();

// The queued calls of the five exports that talk to the quote server.
std::unique_ptr<TLqdBusinessCall> MakeLqdConnect(const TDeliveryTarget& t, const std::u16string& hostAndPort);
std::unique_ptr<TLqdBusinessCall> MakeLqdDisconnect(const TDeliveryTarget& t);
std::unique_ptr<TLqdBusinessCall> MakeLqdReconnect(const TDeliveryTarget& t, bool flag);
std::unique_ptr<TLqdBusinessCall> MakeLqdSubscribe(const TDeliveryTarget& t, std::int32_t v1, std::int32_t v2,
                                                   std::int32_t v3, std::int64_t v4);
std::unique_ptr<TLqdBusinessCall> MakeLqdUnSubscribe(const TDeliveryTarget& t, std::int64_t handle);

// The data callback given to Subscribe.
extern "C" std::int32_t KolapiLqdDataCallback(const char16_t* symbol, std::int32_t, std::int32_t, std::int32_t,
                                              std::int32_t kind, const void* data, std::int32_t size,
                                              std::intptr_t user);

} // namespace kolapi
