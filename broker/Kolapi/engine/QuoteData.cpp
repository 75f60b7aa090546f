/*
 * Binds the quote library at run time and runs its server calls on a worker thread. Initialize
 * starts the worker, loads the library and fills the entry table, which the worker reads through a
 * pointer to the binding's own copy. A call made by one of the factories goes through Queue into
 * the worker's list, is executed in WndProc, and its result header is posted to the window named
 * in the call. Market data takes another path: the library calls KolapiLqdDataCallback, which cuts
 * the block into records and adds them to the current quote channels.
 */
#include "broker/Kolapi/engine/QuoteData.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

#include "broker/Kolapi/engine/ExceptionHook.h"
#include "broker/Kolapi/flat/KolapiErrors.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/channels/QuoteChannels.h"

namespace kolapi {

namespace {

constexpr std::size_t kL2Size = 28;
constexpr std::size_t kCandleSize = 52;
// 66 bytes of symbol text (32 UTF-16 units and a NUL) followed by the 52-byte candle: 66 + 52 =
// 118.
constexpr std::size_t kCandleRecordSize = 118;

} // namespace

const char* LqdLibraryFileName() { return "libLqd.so"; }

// The buffer is zero-filled, so the closing NUL needs no write of its own. For a two-unit text it
// holds 4 + 4 + 2 = 10 bytes, the prefix says 4, and Get points at offset 4.
TBStr::TBStr(const std::u16string& text) : FBytes(4 + text.size() * 2 + 2, 0)
{
    const auto bytes = static_cast<std::uint32_t>(text.size() * 2);
    std::memcpy(FBytes.data(), &bytes, 4);
    std::memcpy(FBytes.data() + 4, text.data(), text.size() * 2);
}

// Runs the library call on the current thread and wraps its answer. CallId repeats the number
// Queue returned, which lets the receiver match the header to its call; Detail keeps the raw
// library result even when Kind is 0.
TKolapiResultHeader* TLqdBusinessCall::MakeResult(const TLqdEntryPoints& lqd)
{
    const std::int32_t r = Execute(lqd);
    TKolapiResultHeader* h = NewResultHeader();
    h->CallerTag = static_cast<std::uint32_t>(Target.Tag);
    h->CallId = static_cast<std::int32_t>(CallId);
    h->Detail = r;
    h->Kind = r == 0 ? 0 : 8;
    return h;
}

namespace {

class TLqdConnectBC final : public TLqdBusinessCall {
public:
    TLqdConnectBC(const TDeliveryTarget& t, std::u16string text) : TLqdBusinessCall(t), FText(std::move(text)) {}
    // The temporary TBStr lives until the end of this statement, so the text pointer is valid only
    // while Connect runs.
    std::int32_t Execute(const TLqdEntryPoints& lqd) override { return lqd.Connect(TBStr(FText).Get()); }

private:
    std::u16string FText;
};

class TLqdDisconnectBC final : public TLqdBusinessCall {
public:
    using TLqdBusinessCall::TLqdBusinessCall;
    std::int32_t Execute(const TLqdEntryPoints& lqd) override { return lqd.Disconnect(); }
};

class TLqdReconnectBC final : public TLqdBusinessCall {
public:
    TLqdReconnectBC(const TDeliveryTarget& t, bool flag) : TLqdBusinessCall(t), FFlag(flag) {}
    std::int32_t Execute(const TLqdEntryPoints& lqd) override { return lqd.Reconnect(FFlag); }

private:
    bool FFlag;
};

class TLqdSubscribeBC final : public TLqdBusinessCall {
public:
    TLqdSubscribeBC(const TDeliveryTarget& t, std::int32_t v1, std::int32_t v2, std::int32_t v3, std::int64_t v4)
        : TLqdBusinessCall(t), FV1(v1), FV2(v2), FV3(v3), FV4(v4)
    {
    }
    std::int32_t Execute(const TLqdEntryPoints& lqd) override
    {
        return lqd.Subscribe(FV1, FV2, FV3, FV4, &KolapiLqdDataCallback, 0, &FHandle);
    }
    // Adds the handle the library wrote during Execute, as record type 12. It is copied into a
    // block of its own because FHandle goes away with this call object, while the header travels
    // on to the receiver. After a failed call the header carries no handle.
    TKolapiResultHeader* MakeResult(const TLqdEntryPoints& lqd) override
    {
        TKolapiResultHeader* h = TLqdBusinessCall::MakeResult(lqd);
        if (h->Kind == 0) {
            h->RecordType = 12;
            h->Data = KolapiAlloc(8);
            std::memcpy(h->Data, &FHandle, 8);
        }
        return h;
    }

private:
    std::int32_t FV1, FV2, FV3;
    std::int64_t FV4;
    std::int64_t FHandle = 0;
};

class TLqdUnSubscribeBC final : public TLqdBusinessCall {
public:
    TLqdUnSubscribeBC(const TDeliveryTarget& t, std::int64_t handle) : TLqdBusinessCall(t), FHandle(handle) {}
    std::int32_t Execute(const TLqdEntryPoints& lqd) override { return lqd.UnSubscribe(FHandle); }

private:
    std::int64_t FHandle;
};

} // namespace

std::unique_ptr<TLqdBusinessCall> MakeLqdConnect(const TDeliveryTarget& t, const std::u16string& hostAndPort)
{
    return std::make_unique<TLqdConnectBC>(t, hostAndPort);
}
std::unique_ptr<TLqdBusinessCall> MakeLqdDisconnect(const TDeliveryTarget& t)
{
    return std::make_unique<TLqdDisconnectBC>(t);
}
std::unique_ptr<TLqdBusinessCall> MakeLqdReconnect(const TDeliveryTarget& t, bool flag)
{
    return std::make_unique<TLqdReconnectBC>(t, flag);
}
std::unique_ptr<TLqdBusinessCall> MakeLqdSubscribe(const TDeliveryTarget& t, std::int32_t v1, std::int32_t v2,
                                                   std::int32_t v3, std::int64_t v4)
{
    return std::make_unique<TLqdSubscribeBC>(t, v1, v2, v3, v4);
}
std::unique_ptr<TLqdBusinessCall> MakeLqdUnSubscribe(const TDeliveryTarget& t, std::int64_t handle)
{
    return std::make_unique<TLqdUnSubscribeBC>(t, handle);
}

// Numbers are given under the lock, so they follow the order of the list; the first call gets 0.
// The return value only says that the call was queued: its outcome comes later in the posted
// header.
std::int32_t TLqdBusinessThread::Queue(std::unique_ptr<TLqdBusinessCall> call)
{
    wyv::RecursiveLockGuard l(Mutex());
    call->CallId = FNextId++;
    // Read before the move below, after which call is null.
    const auto id = static_cast<std::int32_t>(call->CallId);
    FCalls.push_back(std::move(call));
    winmsg::PostMessage(ThreadWindow(), KM_RUN_PENDING, 0, 0);
    return id;
}

// One message drains the whole list, so with three calls queued before the first message is
// handled, that message runs all three and the other two find nothing. The lock is held
// throughout, which makes Queue on another thread wait until the list is empty.
winmsg::LRESULT TLqdBusinessThread::WndProc(winmsg::UINT msg, winmsg::WPARAM, winmsg::LPARAM)
{
    if (msg != KM_RUN_PENDING)
        return 0;
    wyv::RecursiveLockGuard l(Mutex());
    while (!FCalls.empty()) {
        std::unique_ptr<TLqdBusinessCall> call = std::move(FCalls.front());
        FCalls.pop_front();
        TKolapiResultHeader* h = call->MakeResult(*FLqd);
        // A successful post hands the header to the receiving window; otherwise it still belongs
        // to this loop and must be released here.
        if (!winmsg::PostMessage(call->Target.Window, call->Target.Message, 0, reinterpret_cast<winmsg::LPARAM>(h)))
            ReleaseResult(h);
    }
    return 0;
}

TLqdBinding::~TLqdBinding() { TearDown(); }

// Copes with any stage of a partial start, since each part is checked first. The thread ends
// before the library is unloaded, so no queued call can be running in code that is being unmapped.
void TLqdBinding::TearDown()
{
    if (FThread) {
        FThread->Stop();
        FThread.reset();
    }
    if (FModule)
        ::dlclose(FModule);
    FModule = nullptr;
    FEntries = TLqdEntryPoints();
    FStarted = false;
}

// Answers 0 when started, -12 when already started, -14 when the library can't be loaded, -15 when
// an entry point is missing, -4 when the library's own Initialize throws, and otherwise that
// function's nonzero result. Each failure after the first check tears everything down, so the call
// can be repeated.
std::int32_t TLqdBinding::Initialize(const std::u16string& argument, const TDeliveryTarget& target, TLogProc hostLog)
{
    if (FStarted)
        return -12;
    // A failed start leaves nothing behind: no thread, no library.
    TearDown();
    // The worker gets the address of the table, not a copy, and so sees the entries that are
    // filled in further down.
    FThread = std::make_unique<TLqdBusinessThread>(target, hostLog, &FEntries);
    FThread->Start();
    FModule = ::dlopen(LqdLibraryFileName(), RTLD_NOW | RTLD_LOCAL);
    if (!FModule) {
        TearDown();
        return -14;
    }
    RefreshKolapiModules();
    struct Bind {
        const char* Name;
        void** Slot;
    };
    // Each exported name is paired with the slot that receives its address. All ten are required:
    // one missing name fails the start.
    const Bind binds[] = {
        {"Initialize", reinterpret_cast<void**>(&FEntries.Initialize)},
        {"UnInitialize", reinterpret_cast<void**>(&FEntries.UnInitialize)},
        {"SetLogLevel", reinterpret_cast<void**>(&FEntries.SetLogLevel)},
        {"Subscribe", reinterpret_cast<void**>(&FEntries.Subscribe)},
        {"SetErrorCallback", reinterpret_cast<void**>(&FEntries.SetErrorCallback)},
        {"SetServer", reinterpret_cast<void**>(&FEntries.SetServer)},
        {"Connect", reinterpret_cast<void**>(&FEntries.Connect)},
        {"Disconnect", reinterpret_cast<void**>(&FEntries.Disconnect)},
        {"Reconnect", reinterpret_cast<void**>(&FEntries.Reconnect)},
        {"UnSubscribe", reinterpret_cast<void**>(&FEntries.UnSubscribe)},
    };
    for (const Bind& b : binds) {
        *b.Slot = ::dlsym(FModule, b.Name);
        if (!*b.Slot) {
            TearDown();
            return -15;
        }
    }
    std::int32_t r = -4;
    try {
        r = FEntries.Initialize(TBStr(argument).Get());
    } catch (...) {
        r = -4;
    }
    if (r != 0) {
        TearDown();
        return r;
    }
    FStarted = true;
    return 0;
}

// The binding is dropped whatever the library answers; its result is only passed back. Answers -13
// when nothing was started.
std::int32_t TLqdBinding::UnInitialize()
{
    if (!FStarted)
        return -13;
    std::int32_t r = FEntries.UnInitialize();
    ::dlclose(FModule);
    FModule = nullptr;
    FThread->Stop();
    FThread.reset();
    FEntries = TLqdEntryPoints();
    FStarted = false;
    return r;
}

TLqdBinding& LqdBinding()
{
    static TLqdBinding binding;
    return binding;
}

// Splits a block into fixed-size records and ignores an incomplete tail: 60 bytes of kind 2 give
// two 28-byte quotes and leave 4 bytes unused. Exceptions are caught here because the caller is
// the library, behind a C interface. Other kinds are ignored.
extern "C" std::int32_t KolapiLqdDataCallback(const char16_t* symbol, std::int32_t, std::int32_t, std::int32_t,
                                              std::int32_t kind, const void* data, std::int32_t size, std::intptr_t)
{
    TKolapiChannel* channels = TKolapiChannel::Current();
    if (!channels || !data || size <= 0)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto n = static_cast<std::size_t>(size);
    if (kind == 2) {
        try {
            for (std::size_t i = 0; i + kL2Size <= n; i += kL2Size)
                channels->GetChannel(kChLqdL2Quotes).Add(bytes + i);
        } catch (...) {
            std::fprintf(stderr, "LqdL2Quotes error\n");
        }
    } else if (kind == 3) {
        try {
            std::uint8_t record[kCandleRecordSize];
            for (std::size_t i = 0; i + kCandleSize <= n; i += kCandleSize) {
                std::memset(record, 0, sizeof record);
                // Copies at most 32 units, so the unit at offset 64 stays zero and the symbol is
                // terminated even at full length. A null symbol leaves the field empty.
                for (std::size_t u = 0; symbol && u < 32 && symbol[u] != 0; ++u)
                    std::memcpy(record + 2 * u, &symbol[u], 2);
                std::memcpy(record + 66, bytes + i, kCandleSize);
                channels->GetChannel(kChLqdCandles).Add(record);
            }
        } catch (...) {
            std::fprintf(stderr, "LqdCandles error\n");
        }
    }
    return 0;
}

} // namespace kolapi
