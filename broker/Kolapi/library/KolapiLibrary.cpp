// The exports that act at once, and the common steps of the business calls.
#include "broker/Kolapi/library/KolapiLibrary.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "broker/Kolapi/library/KolapiApi.h"
#include "broker/Kolapi/engine/ExceptionHook.h"
#include "broker/Kolapi/flat/KolapiErrors.h"
#include "broker/Kolapi/http/HttpWorker.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/engine/QuoteData.h"
#include "broker/Kolapi/rif/RifLog.h"
#include "broker/Kolapi/engine/TrafficRecording.h"
#include "broker/Kolapi/engine/UpdateRunner.h"
#include "broker/logger/LoggerProxy.h"
#include "platform/widetext/Utf16.h"

namespace kolapi {

namespace {

struct TLibraryState {
    bool Started = false;
    std::unique_ptr<TKolapiBusinessThread> Thread;
    std::string AppFolder;
    bool TrackMemory = false;
    void** HostHook = nullptr;
    // Read by the hook on any thread the host's run time calls it from.
    std::atomic<void*> HostHookBefore{nullptr};
    // At unload a thread still running is stopped.
    ~TLibraryState()
    {
        if (Thread)
            Thread->Stop();
    }
};

TLibraryState& State()
{
    static TLibraryState s;
    return s;
}

// The hook value the library installs in the host's variable: it logs the
// library's own faults and chains to the value it replaced.
void* LibraryExceptionHook(TKolapiExceptionRecord* record)
{
    return HandleHostException(record, reinterpret_cast<TKolapiExceptObjHook>(State().HostHookBefore.load()));
}

void RecordAnswer(std::int32_t methodId, const std::uint8_t* data, std::size_t size, std::int64_t elapsedMs)
{
    KolapiRecorder().RecordResponse(methodId, data, size, static_cast<double>(elapsedMs));
}

// The recording settings are read once, when the library loads; the
// transport records every answer while recording is on.
struct TLoadTime {
    TLoadTime()
    {
        const char* path = std::getenv("KOLAPI_EMULATION_INI");
        KolapiRecorder().Load(path ? path : "");
        if (KolapiRecorder().Recording())
            SetAnswerRecorder(&RecordAnswer);
    }
} gLoadTime;

void DebugOutput(const char* text) { std::fprintf(stderr, "%s\n", text); }

std::int32_t GateConnection(TLibraryState& s)
{
    if (!s.Started || !s.Thread)
        return kkNotStarted;
    const std::int32_t st = s.Thread->GetConnectionState();
    if (st == csConnecting)
        return kkConnecting;
    if (st == csConnected)
        return kkConnected;
    return kkOk;
}

std::int32_t GateConnected(TLibraryState& s)
{
    if (!s.Started || !s.Thread)
        return kkNotStarted;
    if (s.Thread->GetConnectionState() != csConnected)
        return kkNotConnected;
    return kkOk;
}

std::int32_t GateStarted(TLibraryState& s) { return s.Started && s.Thread ? kkOk : kkNotStarted; }

// An export's request to the library's thread, made once its gate lets it
// through: the gate's refusal, else kkOk. A call that throws is the export
// guard's failure.
template <typename Call>
std::int32_t Through(std::int32_t (*gate)(TLibraryState&), Call call)
{
    TLibraryState& s = State();
    if (const std::int32_t r = gate(s); r != kkOk)
        return r;
    call(*s.Thread);
    return kkOk;
}

// Settings that are no arguments of the exports: the CA bundle to trust
// (KOLAPI_CA_FILE; none: the system's) and whether a plain-HTTP front end is
// allowed (KOLAPI_ALLOW_HTTP=1).
TConnectivitySettings SettingsFromEnvironment()
{
    TConnectivitySettings s;
    if (const char* ca = std::getenv("KOLAPI_CA_FILE"))
        s.Transport.CaFile = ca;
    if (const char* plain = std::getenv("KOLAPI_ALLOW_HTTP"))
        s.AllowPlainHttp = std::string(plain) == "1";
    ApplyReplaySettings(KolapiRecorder().Settings(), s);
    return s;
}

std::u16string Text(const char16_t* text) { return WideText(text); }
std::string Narrow(const char16_t* text) { return widetext::toUtf8(WideText(text)); }

} // namespace

wyv::RecursiveMutex& KolapiExportLock()
{
    static wyv::RecursiveMutex lock;
    return lock;
}

TKolapiBusinessThread* KolapiThread() { return State().Thread.get(); }

std::int32_t KolapiQueueBusinessExport(const KolapiCallDesc& desc, const TDeliveryTarget& target,
                                       const KolapiRawArg* args, std::int32_t* callId) noexcept
{
    try {
        wyv::RecursiveLockGuard l(KolapiExportLock());
        TLibraryState& s = State();
        if (const std::int32_t r = GateConnected(s); r != kkOk)
            return r;
        if (desc.NeedsRunning && s.Thread->GetRunState() != TKolapiBaseWorkingThread::rsRunning)
            return kkNotRunning;
        const std::int32_t id = s.Thread->Queue(desc, target, args);
        if (callId)
            *callId = id;
        return kkOk;
    } catch (const std::exception& e) {
        RifLog(std::string(desc.Export) + ": " + e.what());
        return kkFailed;
    } catch (...) {
        return kkFailed;
    }
}

} // namespace kolapi

using namespace kolapi;

#define KOLAPI_GUARD_BEGIN \
    try {                  \
        wyv::RecursiveLockGuard lock(KolapiExportLock());
#define KOLAPI_GUARD_END(failure) \
    }                             \
    catch (...) { return failure; }

std::int32_t Initialize(std::int32_t reserved, const char16_t* hostFolder, TLogProc hostLog, std::int32_t notifyFormat,
                        winmsg::UINT eventMessage, winmsg::HWND eventWindow, std::int32_t eventTag, bool trackMemory,
                        void** exceptObjectHook, void** exceptRaiseHook) noexcept
{
    (void)reserved;
    (void)exceptRaiseHook;
    KOLAPI_GUARD_BEGIN
    if (notifyFormat > 11)
        return kkBadFormatOrStarted;
    TLibraryState& s = State();
    s.AppFolder = widetext::toUtf8(WideText(hostFolder));
    if (s.Started)
        return kkAlreadyStarted;
    auto hook = reinterpret_cast<void*>(&LibraryExceptionHook);
    if (exceptObjectHook && *exceptObjectHook != hook) {
        s.HostHook = exceptObjectHook;
        s.HostHookBefore.store(*exceptObjectHook);
        *exceptObjectHook = hook;
    }
    try {
        if (trackMemory)
            KolapiStartBlockRegistry();
        s.TrackMemory = trackMemory;
        auto thread = std::make_unique<TKolapiBusinessThread>(hostLog, notifyFormat,
                                                              TDeliveryTarget{eventMessage, eventWindow, eventTag},
                                                              s.AppFolder, SettingsFromEnvironment());
        thread->Start();
        thread->SetRecorder(&KolapiRecorder());
        // Faults in the library's threads are logged through it while started.
        SetExceptionLogWorker(thread.get());
        s.Thread = std::move(thread);
        s.Started = true;
        return kkOk;
    } catch (...) {
        return kkFailed;
    }
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t Finalize() noexcept
{
    KOLAPI_GUARD_BEGIN
    TLibraryState& s = State();
    if (!s.Started || !s.Thread)
        return kkNotStarted;
    std::int32_t r = kkOk;
    SetExceptionLogWorker(nullptr);
    s.Thread->Stop();
    s.Thread.reset();
    if (s.TrackMemory)
        KolapiStopBlockRegistry();
    s.TrackMemory = false;
    if (s.HostHook)
        *s.HostHook = s.HostHookBefore.load();
    s.HostHook = nullptr;
    s.Started = false;
    return r;
    KOLAPI_GUARD_END(kkFailed)
}

std::string kolapi::RedactUrl(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = url.find_first_of("/?#", from);
    const std::size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < from)
        return url;
    return url.substr(0, from) + "***" + url.substr(at);
}

std::int32_t InternalConnect(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, const char16_t* frontendUrl,
                             const char16_t* appName, const char16_t* appVendor, const char16_t* appVersion,
                             const char16_t* osVersion, const char16_t* login, const char16_t* password,
                             bool useHttpPolling, bool removeAllInstruments) noexcept
{
    KOLAPI_GUARD_BEGIN
    TLibraryState& s = State();
    if (s.Started && s.Thread && s.Thread->Logger()) {
        auto yes = [](bool v) { return std::string(v ? "\"Yes\"" : "\"No\""); };
        // The URL without any user information it may carry; never the password.
        TLoggerProxy& log = *s.Thread->Logger();
        log.Log("");
        log.Log("\"InternalConnect\" function parameters:");
        log.Log("FrontendUrl=" + RedactUrl(Narrow(frontendUrl)) + "; AppName=" + Narrow(appName) + "; AppVendor=" +
                Narrow(appVendor) + "; AppVersion=" + Narrow(appVersion) + "; OSVersion=" + Narrow(osVersion) +
                "; Login=" + Narrow(login) + "; UseHttpPolling=" + yes(useHttpPolling) +
                "; RemoveAllInstrumentsFromPortfolio=" + yes(removeAllInstruments));
    }
    if (const std::int32_t r = GateConnection(s); r != kkOk)
        return r;
    try {
        TInternalConnectRequest req;
        req.FrontEndUrl = Text(frontendUrl);
        req.AppName = Text(appName);
        req.AppVendor = Text(appVendor);
        req.AppVersion = Text(appVersion);
        req.OsVersion = Text(osVersion);
        req.Login = Text(login);
        req.Password = Text(password);
        req.UseHttpPolling = useHttpPolling;
        req.RemoveAllInstruments = removeAllInstruments;
        req.Target = {message, window, tag};
        s.Thread->InternalConnect(req);
        return kkOk;
    } catch (...) {
        return kkFailed;
    }
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t Connect(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, const char16_t* text1,
                     const char16_t* text2, const char16_t* text3) noexcept
{
    KOLAPI_GUARD_BEGIN
    return Through(GateConnection, [&](TKolapiBusinessThread& thread) {
        thread.Connect(TConnectRequest{Text(text1), Text(text2), Text(text3), {message, window, tag}});
    });
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t GetInitialData(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, const char16_t* appName,
                            const char16_t* appVendor, const char16_t* appVersion, const char16_t* settingsUrl,
                            const char16_t* proxyServer, const char16_t* proxyPort, const char16_t* proxyUser,
                            const char16_t* proxyPassword) noexcept
{
    KOLAPI_GUARD_BEGIN
    TLibraryState& s = State();
    if (s.Started && s.Thread)
        s.Thread->LogText("KOLAPI.dll: function GetInitialData - start");
    if (const std::int32_t r = GateConnection(s); r != kkOk)
        return r;
    try {
        TGetInitialDataRequest req;
        req.AppName = Text(appName);
        req.AppVendor = Text(appVendor);
        req.AppVersion = Text(appVersion);
        req.SystemUrl = Text(settingsUrl);
        req.ProxyServer = Narrow(proxyServer);
        req.ProxyPort = Narrow(proxyPort);
        req.ProxyUser = Narrow(proxyUser);
        req.ProxyPassword = Narrow(proxyPassword);
        req.Target = {message, window, tag};
        s.Thread->LogText("KOLAPI.dll: FKolapiThread.GetInitialData(IP)");
        s.Thread->GetInitialData(req);
        return kkOk;
    } catch (...) {
        return kkFailed;
    }
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t CheckParams(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, const void* versionInfo) noexcept
{
    KOLAPI_GUARD_BEGIN
    return Through(GateConnection, [&](TKolapiBusinessThread& thread) {
        TVersionInformation info{};
        if (versionInfo)
            std::memcpy(&info, versionInfo, sizeof info);
        thread.CheckParams({message, window, tag}, info);
    });
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t Disconnect(winmsg::UINT message, winmsg::HWND window, std::int32_t tag) noexcept
{
    KOLAPI_GUARD_BEGIN
    return Through(GateConnected, [&](TKolapiBusinessThread& thread) { thread.Disconnect({message, window, tag}); });
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t StartNotifications(winmsg::UINT message, winmsg::HWND window, std::int32_t tag) noexcept
{
    KOLAPI_GUARD_BEGIN
    if (const std::int32_t r = GateConnected(State()); r != kkOk)
        return r;
    return State().Thread->StartNotifications({message, window, tag});
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t StopNotifications() noexcept
{
    KOLAPI_GUARD_BEGIN
    return Through(GateStarted, [](TKolapiBusinessThread& thread) { thread.StopNotifier(); });
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t StartQuotes(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, std::int32_t delayMs) noexcept
{
    KOLAPI_GUARD_BEGIN
    if (const std::int32_t r = GateConnected(State()); r != kkOk)
        return r;
    return State().Thread->StartQuotes({message, window, tag}, delayMs);
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t StopQuotes() noexcept
{
    KOLAPI_GUARD_BEGIN
    return Through(GateStarted, [](TKolapiBusinessThread& thread) { thread.StopQuotes(); });
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t ChangeQuoteDelay(std::int32_t delayMs) noexcept
{
    KOLAPI_GUARD_BEGIN
    return Through(GateConnected, [&](TKolapiBusinessThread& thread) { thread.ChangeQuoteDelay(delayMs); });
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t RestartTcpConnection() noexcept
{
    KOLAPI_GUARD_BEGIN
    return Through(GateConnected, [](TKolapiBusinessThread& thread) { thread.RestartTcpConnection(); });
    KOLAPI_GUARD_END(kkFailed)
}

std::int64_t KolapiGetReceivedCntr() noexcept
{
    KOLAPI_GUARD_BEGIN
    return GateConnected(State()) == kkOk ? State().Thread->GetReceivedBytes() : 0;
    KOLAPI_GUARD_END(0)
}

std::int64_t KolapiGetSentCntr() noexcept
{
    KOLAPI_GUARD_BEGIN
    return GateConnected(State()) == kkOk ? State().Thread->GetSentBytes() : 0;
    KOLAPI_GUARD_END(0)
}

std::int32_t ReleaseData(kolapi::TKolapiResultHeader* header) noexcept
{
    try {
        wyv::RecursiveLockGuard lock(KolapiExportLock());
        const std::int32_t refused = ReleaseResult(header);
        if (refused != 0) {
            const std::string text = "ERROR on ReleaseData - destructor not found for type " + std::to_string(refused);
            if (State().Started && State().Thread)
                State().Thread->LogText(text);
            else
                RifLog(text);
        }
        return kkOk;
    } catch (...) {
        DebugOutput("Kolapi.ReleaseData exception");
        return kkFailed;
    }
}

kolapi::TKolapiResultHeader* GetErrorDescription(std::int32_t kind, std::int32_t code) noexcept
{
    try {
        wyv::RecursiveLockGuard lock(KolapiExportLock());
        return BuildErrorDescription(kind, code);
    } catch (...) {
        DebugOutput("Kolapi.GetErrorDescription exception");
        return nullptr;
    }
}

bool IsAutoUpdateExeAvailable() noexcept
{
    try {
        return kolapi::IsAutoUpdateExeAvailable();
    } catch (...) {
        return false;
    }
}

bool RunAutoUpdate(std::int32_t mode, const char* component) noexcept
{
    KOLAPI_GUARD_BEGIN
    TLoggerProxy* log = State().Thread ? State().Thread->Logger() : nullptr;
    return kolapi::RunAutoUpdate(mode, component ? component : "", log);
    KOLAPI_GUARD_END(false)
}

bool RunComponentUpdate(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, const char* component) noexcept
{
    KOLAPI_GUARD_BEGIN
    TLoggerProxy* log = State().Thread ? State().Thread->Logger() : nullptr;
    return kolapi::RunComponentUpdate({message, window, tag}, component ? component : "", log);
    KOLAPI_GUARD_END(false)
}

std::int32_t LqdInitialize(const char16_t* argument, winmsg::UINT message, winmsg::HWND window, std::int32_t tag,
                           TLogProc hostLog) noexcept
{
    KOLAPI_GUARD_BEGIN
    return LqdBinding().Initialize(BStrText(argument), {message, window, tag}, hostLog);
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t LqdUnInitialize() noexcept
{
    KOLAPI_GUARD_BEGIN
    return LqdBinding().UnInitialize();
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t LqdSetLogLevel(std::int32_t level) noexcept
{
    KOLAPI_GUARD_BEGIN
    if (!LqdBinding().Started())
        return kkLqdNotStarted;
    return LqdBinding().Entries().SetLogLevel(level);
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t LqdSetErrorCallback(std::intptr_t value1, std::intptr_t value2) noexcept
{
    KOLAPI_GUARD_BEGIN
    if (!LqdBinding().Started())
        return kkLqdNotStarted;
    return LqdBinding().Entries().SetErrorCallback(value1, value2);
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t LqdSetServer(const char16_t* server) noexcept
{
    KOLAPI_GUARD_BEGIN
    if (!LqdBinding().Started())
        return kkLqdNotStarted;
    return LqdBinding().Entries().SetServer(TBStr(BStrText(server)).Get());
    KOLAPI_GUARD_END(kkFailed)
}

namespace {

std::int32_t QueueLqd(std::unique_ptr<TLqdBusinessCall> call, std::int32_t* callId)
{
    if (!LqdBinding().Started())
        return kkLqdNotStarted;
    const std::int32_t id = LqdBinding().Thread()->Queue(std::move(call));
    if (callId)
        *callId = id;
    return kkOk;
}

} // namespace

std::int32_t LqdConnect(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, std::int32_t* callId) noexcept
{
    KOLAPI_GUARD_BEGIN
    return QueueLqd(MakeLqdConnect({message, window, tag}, LqdBinding().ConnectText), callId);
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t LqdDisconnect(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, std::int32_t* callId) noexcept
{
    KOLAPI_GUARD_BEGIN
    return QueueLqd(MakeLqdDisconnect({message, window, tag}), callId);
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t LqdReconnect(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, bool flag,
                          std::int32_t* callId) noexcept
{
    KOLAPI_GUARD_BEGIN
    return QueueLqd(MakeLqdReconnect({message, window, tag}, flag), callId);
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t LqdSubscribe(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, std::int32_t value1,
                          std::int32_t value2, std::int32_t value3, std::int64_t value4, std::int32_t,
                          std::int32_t* callId) noexcept
{
    KOLAPI_GUARD_BEGIN
    return QueueLqd(MakeLqdSubscribe({message, window, tag}, value1, value2, value3, value4), callId);
    KOLAPI_GUARD_END(kkFailed)
}

std::int32_t LqdUnSubscribe(winmsg::UINT message, winmsg::HWND window, std::int32_t tag, std::int64_t subscription,
                            std::int32_t* callId) noexcept
{
    KOLAPI_GUARD_BEGIN
    return QueueLqd(MakeLqdUnSubscribe({message, window, tag}, subscription), callId);
    KOLAPI_GUARD_END(kkFailed)
}
