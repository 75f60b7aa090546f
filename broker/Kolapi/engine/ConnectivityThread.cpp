#include "broker/Kolapi/engine/ConnectivityThread.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/rif/RifLog.h"
#include "broker/Kolapi/flat/RifLoginInfo.h"
#include "platform/stacktrace/StackTrace.h"
#include "platform/widetext/Utf16.h"

namespace kolapi {

namespace {

// Asks the worker thread to restart the stream and the pool.
constexpr winmsg::UINT WM_KOLAPI_RESTART_TCP = 35784;

std::string Narrow(const std::u16string& s) { return widetext::toUtf8(s); }

std::string Fill2(const char* pattern, const std::string& a, const std::string& b)
{
    std::string out = pattern;
    auto at = out.find("%s");
    if (at != std::string::npos) {
        out.replace(at, 2, a);
        at = out.find("%s", at + a.size());
        if (at != std::string::npos)
            out.replace(at, 2, b);
    }
    return out;
}

// The class as its source names it, not the compiler's mangled form.
std::string ClassOf(const std::exception& e) { return wyv::platform::demangle(typeid(e).name()); }

std::string TrimBlanks(const std::string& s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A NUL-terminated text of at most max units at any address of a packed record.
std::u16string UnitsAt(const std::uint8_t* p, std::size_t max)
{
    std::u16string out;
    for (std::size_t i = 0; i < max; ++i) {
        char16_t c;
        std::memcpy(&c, p + 2 * i, 2);
        if (!c)
            break;
        out += c;
    }
    return out;
}

bool IsHttps(const std::string& url) { return url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0; }

} // namespace

// A price rounded to 4 significant digits, shown with 4 decimals and thousands separators.
std::string FormatQuotePrice(double v)
{
    if (std::isnan(v))
        return "NAN";
    double r = v;
    if (v != 0 && std::isfinite(v)) {
        const double scale = std::pow(10.0, 3 - std::floor(std::log10(std::fabs(v))));
        r = std::round(v * scale) / scale;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", std::fabs(r));
    std::string digits(buf);
    const auto dot = digits.find('.');
    std::string whole = digits.substr(0, dot), out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i && (whole.size() - i) % 3 == 0)
            out += ',';
        out += whole[i];
    }
    return (r < 0 ? "-" : "") + out + digits.substr(dot);
}

TKolapiConnectivityThread::TKolapiConnectivityThread(TLogProc hostLog, std::int32_t formatVersion,
                                                     const TDeliveryTarget& eventTarget,
                                                     const std::string& applicationFolder,
                                                     const TConnectivitySettings& settings)
    : TKolapiBaseWorkingThread(eventTarget, hostLog), FSettings(settings), FApplicationFolder(applicationFolder),
      FFormatVersion(formatVersion)
{
    wyv::RecursiveLockGuard g(Mutex());
    FState = csNew;
}

TKolapiConnectivityThread::~TKolapiConnectivityThread()
{
    Stop();
    FWatchdog.reset();
}

// --- requests from the exports (host thread) ---

void TKolapiConnectivityThread::Connect(const TConnectRequest& request)
{
    {
        wyv::RecursiveLockGuard g(Mutex());
        FState = csConnecting;
        FConnectRequest = request;
    }
    winmsg::PostMessage(ThreadWindow(), WM_KOLAPI_CONNECT, 0, 0);
}

void TKolapiConnectivityThread::GetInitialData(const TGetInitialDataRequest& request)
{
    {
        wyv::RecursiveLockGuard g(Mutex());
        FInitialDataRequest = request;
    }
    winmsg::PostMessage(ThreadWindow(), WM_KOLAPI_GET_INITIAL_DATA, 0, 0);
}

void TKolapiConnectivityThread::CheckParams(const TDeliveryTarget& target, const TVersionInformation& info)
{
    {
        wyv::RecursiveLockGuard g(Mutex());
        FCheckParamsTarget = target;
        FVersionInfo = info;
    }
    winmsg::PostMessage(ThreadWindow(), WM_KOLAPI_CHECK_PARAMS, 0, 0);
}

void TKolapiConnectivityThread::InternalConnect(const TInternalConnectRequest& request)
{
    {
        wyv::RecursiveLockGuard g(Mutex());
        FState = csConnecting;
        FInternalConnect = request;
    }
    winmsg::PostMessage(ThreadWindow(), WM_KOLAPI_INTERNAL_CONNECT, 0, 0);
    StartWatchdog();
}

void TKolapiConnectivityThread::Disconnect(const TDeliveryTarget& target)
{
    {
        wyv::RecursiveLockGuard g(Mutex());
        FState = csDisconnected;
        FLogoutTarget = target;
    }
    winmsg::PostMessage(ThreadWindow(), WM_KOLAPI_LOGOUT, 0, 0);
    StopWatchdog();
}

void TKolapiConnectivityThread::RestartTcpConnection()
{
    winmsg::PostMessage(ThreadWindow(), WM_KOLAPI_RESTART_TCP, 0, 0);
}

std::int32_t TKolapiConnectivityThread::GetConnectionState()
{
    wyv::RecursiveLockGuard g(Mutex());
    return FState;
}

std::int64_t TKolapiConnectivityThread::GetReceivedBytes()
{
    wyv::RecursiveLockGuard g(Mutex());
    return FNotifier ? FNotifier->GetReceivedBytes() : 0;
}

std::int64_t TKolapiConnectivityThread::GetSentBytes()
{
    wyv::RecursiveLockGuard g(Mutex());
    return FNotifier ? FNotifier->GetSentBytes() : 0;
}

// --- worker thread ---

void TKolapiConnectivityThread::CreateThreadObjects()
{
    SetRifLogger(Logger());
    SetTransportLogger(Logger());
    FCommunicator = std::make_unique<TClientCommunicator>(0);
    FCommunicator->SetTransportSettings(FSettings.Transport);
    SetLibraryCommunicator(FCommunicator.get());
    FNotifier = std::make_unique<TNotifier>([this](TNotifier&, int event) { OnNotifierEvent(event); },
                                            [this](TNotifier& sender, const TNotifyRecord& record) {
                                                MarkStreamAlive();
                                                ProcessNotifyRecord(sender, record);
                                            });
}

void TKolapiConnectivityThread::FreeThreadObjects()
{
    StopNotifier();
    {
        wyv::RecursiveLockGuard g(Mutex());
        FNotifier.reset();
    }
    SetLibraryCommunicator(nullptr);
    FCommunicator.reset();
    SetTransportLogger(nullptr);
    SetRifLogger(nullptr);
}

void TKolapiConnectivityThread::StopNotifier()
{
    if (FNotifier)
        FNotifier->Stop(true);
}

void TKolapiConnectivityThread::OnNotifierEvent(int event) { RaiseError(4, event); }

void TKolapiConnectivityThread::OnQueuesCleared() {}

winmsg::LRESULT TKolapiConnectivityThread::WndProc(winmsg::UINT msg, winmsg::WPARAM, winmsg::LPARAM lParam)
{
    auto* method = reinterpret_cast<TRifMethod*>(lParam);
    switch (msg) {
        case 1145: RaiseError(2, 2); break;
        case 1146: RaiseError(2, 1); break;
        case WM_KOLAPI_CONNECT: DoConnect(); break;
        case WM_KOLAPI_LOGIN_ANSWER: OnLoginAnswer(method); break;
        case WM_KOLAPI_LOGOUT: DoLogout(); break;
        case WM_KOLAPI_LOGOUT_ANSWER: OnLogoutAnswer(method); break;
        case WM_KOLAPI_GET_INITIAL_DATA: DoGetInitialData(); break;
        case WM_KOLAPI_CHECK_PARAMS: DoCheckParams(); break;
        case WM_KOLAPI_INTERNAL_CONNECT: DoLogin(); break;
        case WM_KOLAPI_REMOVE_ALL_ANSWER: OnRemoveAllAnswer(method); break;
        case WM_KOLAPI_RESTART_TCP: DoRestart(); break;
        default: break;
    }
    return 0;
}

void TKolapiConnectivityThread::DoConnect()
{
    // The short connect has no login of its own: refused, so the state does
    // not stay at "connecting" and the caller gets an answer.
    TDeliveryTarget target;
    {
        wyv::RecursiveLockGuard g(Mutex());
        target = FConnectRequest.Target;
        FState = csFailed;
    }
    RaiseErrorText(2, "Connect is not supported: use InternalConnect");
    PostResultHeader(target, 2, 3, 0, nullptr, 0);
}

void TKolapiConnectivityThread::StopCommunicator()
{
    if (FCommunicator)
        FCommunicator->StopThreads();
}

TNotifierParams TKolapiConnectivityThread::BuildNotifierParams()
{
    TNotifierParams p;
    if (!FSettings.ReplayNotifyHost.empty()) {
        // The replay server stands in for the stream server, in our own fields too.
        wyv::RecursiveLockGuard g(Mutex());
        FNotifyHost = widetext::fromUtf8(FSettings.ReplayNotifyHost);
        FNotifyPort = FSettings.ReplayNotifyPort;
    }
    p.Host = Narrow(FNotifyHost);
    p.Port = FNotifyPort;
    p.UserId = FUserId;
    p.OnlineId = FOnlineId.load();
    p.FormatVersion = FFormatVersion;
    return p;
}

void TKolapiConnectivityThread::DoLogin()
{
    TInternalConnectRequest req;
    std::string proxyServer, proxyPort, proxyUser, proxyPassword;
    {
        wyv::RecursiveLockGuard g(Mutex());
        req = FInternalConnect;
        proxyServer = FInitialDataRequest.ProxyServer;
        proxyPort = FInitialDataRequest.ProxyPort;
        proxyUser = FInitialDataRequest.ProxyUser;
        proxyPassword = FInitialDataRequest.ProxyPassword;
        FFrontEndUrl = req.FrontEndUrl;
    }
    try {
        const std::string url = Narrow(req.FrontEndUrl);
        if (!IsHttps(url) && !FSettings.AllowPlainHttp) {
            RaiseErrorText(2, "Failed to invoke login: the front-end URL is not https");
            EndLogin(2, 3);
            return;
        }
        FCommunicator->SetProxy(proxyServer, proxyPort, proxyUser, proxyPassword);
        FCommunicator->SetUrl(url);
        FCommunicator->StartThreads();
        std::vector<std::int32_t> keys = {0, 1, 2, 3, 4, 6, 8};
        std::vector<std::u16string> values = {req.Login,     req.Password,
                                              req.AppName,   req.AppVersion,
                                              req.AppVendor, widetext::fromUtf8(std::to_string(FFormatVersion)),
                                              req.OsVersion};
        if (req.UseHttpPolling) {
            keys.push_back(5);
            values.push_back(u"True");
        }
        const std::int32_t id =
            FCommunicator->Call<TRifLogin4Request>(ThreadWindow(), WM_KOLAPI_LOGIN_ANSWER, 241, keys, values);
        if (id < 0) {
            StopCommunicator();
            RaiseErrorText(2, "Failed to invoke login");
            EndLogin(2, 3);
        }
    } catch (const std::exception& e) {
        const std::string report = BuildErrorReport(e);
        RaiseErrorText(2, Fill2("SetConnectionParams exception. Class: %s; Text: %s", ClassOf(e), e.what()), &report);
        try {
            StopCommunicator();
        } catch (const std::exception& e2) {
            RaiseErrorText(2, Fill2("Failed to stop communicator. Class: %s; Text: %s", ClassOf(e2), e2.what()));
        }
        EndLogin(2, 3);
    }
}

// Kind and detail of a failed method: 1 runtime, 2 transport, 3 business (its code).
static void FailureKind(const TRifMethod* m, std::int32_t& kind, std::int32_t& detail)
{
    if (m->IsTransportError()) {
        kind = 2;
        detail = 2;
    } else if (m->IsRuntimeError()) {
        kind = 2;
        detail = 1;
    } else {
        kind = 3;
        detail = GetBusinessErrorCode(m->GetErrorObject());
    }
}

bool TKolapiConnectivityThread::EndLoginOnFailedAnswer(TRifMethod* method, const char* missingText)
{
    if (!method) {
        StopCommunicator();
        RaiseErrorText(2, missingText);
        EndLogin(2, 3);
        return true;
    }
    if (method->HasError()) {
        StopCommunicator();
        RaiseErrorText(2, Fill2("Login error: %s", GetMethodErrorText(method), ""));
        std::int32_t kind, detail;
        FailureKind(method, kind, detail);
        EndLogin(kind, detail);
        return true;
    }
    return false;
}

void TKolapiConnectivityThread::OnLoginAnswer(TRifMethod* method)
{
    if (EndLoginOnFailedAnswer(method, "Login error: method is not assigned"))
        return;
    bool removeAll = false;
    try {
        auto* info = RifCast<TRifLoginInfo4>(method->GetResult());
        if (!info)
            throw std::runtime_error("the login answer is not a TRifLoginInfo4");
        alignas(8) TFlatLoginInfo4Record rec{};
        RifLoginInfo4ToRecord(info, &rec);
        std::vector<std::int32_t> values(rec.Values, rec.Values + (rec.Values ? rec.ValueCount : 0));
        KolapiFree(rec.Values);
        if (rec.UserId <= 0) {
            StopCommunicator();
            RaiseErrorText(3, "Login business error");
            EndLogin(3, rec.UserId);
            return;
        }
        wyv::RecursiveLockGuard g(Mutex());
        FUserId = rec.UserId;
        const auto* base = reinterpret_cast<const std::uint8_t*>(&rec);
        FNotifyHost =
            widetext::fromUtf8(TrimBlanks(Narrow(UnitsAt(base + offsetof(TFlatLoginInfo4Record, NotifyHost), 256))));
        FNotifyPort = rec.NotifyPort;
        FOnlineId = rec.OnlineId;
        FLoginValues = values;
        FLoginFlag = rec.Flag;
        FQuoteHost = UnitsAt(base + offsetof(TFlatLoginInfo4Record, QuoteHost), 256);
        FQuotePort = rec.QuotePort;
        removeAll = FInternalConnect.RemoveAllInstruments;
    } catch (const std::exception& e) {
        StopCommunicator();
        const std::string report = BuildErrorReport(e);
        RaiseErrorText(1, Fill2("Loginfinished error: %s", e.what(), ""), &report);
        EndLogin(1, 0);
        return;
    }
    if (removeAll) {
        const std::int32_t id = FCommunicator->Call<TRifRemoveAllInstrumentsFromPortfolioRequest>(
            ThreadWindow(), WM_KOLAPI_REMOVE_ALL_ANSWER, FOnlineId.load());
        if (id < 0) {
            StopCommunicator();
            RaiseErrorText(2, "Failed to invoke RemoveAllInstrumentsFromPortfolio");
            EndLogin(2, 3);
        }
        return;
    }
    FinishLogin();
}

void TKolapiConnectivityThread::OnRemoveAllAnswer(TRifMethod* method)
{
    if (EndLoginOnFailedAnswer(method, "RemoveAllInstrFromPortfolio error: method is not assigned"))
        return;
    FinishLogin();
}

void TKolapiConnectivityThread::FinishLogin()
{
    try {
        FNotifier->SetWatchdog(NotifyWatchdogIntervalMs, FSettings.SilenceLimitMs);
        FNotifier->Start(BuildNotifierParams());
    } catch (const std::exception& e) {
        StopNotifier();
        StopCommunicator();
        const std::string report = BuildErrorReport(e);
        RaiseErrorText(4, "Failed to start tcpnotify", &report);
        EndLogin(4, 0);
        return;
    }
    EndLogin(0, 0);
}

void TKolapiConnectivityThread::EndLogin(std::int32_t kind, std::int32_t detail)
{
    TDeliveryTarget target;
    TKolapiLoginResult* rec = nullptr;
    {
        wyv::RecursiveLockGuard g(Mutex());
        target = FInternalConnect.Target;
        try {
            rec = static_cast<TKolapiLoginResult*>(KolapiAlloc(sizeof(TKolapiLoginResult)));
            rec->UserId = FUserId;
            const std::size_t n = std::min<std::size_t>(FNotifyHost.size(), 32);
            std::memcpy(rec->NotifyHost, FNotifyHost.data(), n * sizeof(char16_t));
            rec->NotifyPort = FNotifyPort;
            rec->OnlineId = FOnlineId.load();
            if (!FLoginValues.empty()) {
                auto* values = static_cast<std::int32_t*>(KolapiAlloc(FLoginValues.size() * sizeof(std::int32_t)));
                std::memcpy(values, FLoginValues.data(), FLoginValues.size() * sizeof(std::int32_t));
                std::memcpy(reinterpret_cast<std::uint8_t*>(rec) + offsetof(TKolapiLoginResult, Values), &values,
                            sizeof values);
            }
            rec->ValueCount = static_cast<std::int32_t>(FLoginValues.size());
            rec->Reserved = 0;
            rec->Flag = FLoginFlag;
        } catch (...) {
            KolapiFree(rec);
            rec = nullptr;
        }
        FState = kind == 0 ? csConnected : csFailed;
    }
    PostResultHeader(target, kind, detail, LoginRecordType, rec, 0);
}

void TKolapiConnectivityThread::DoLogout()
{
    try {
        StopNotifier();
    } catch (const std::exception& e) {
        RaiseErrorText(4, Fill2("StopTcpNotify exception. Class: %s; Text: %s", ClassOf(e), e.what()));
        EndLogout(4);
        return;
    }
    try {
        const std::int32_t id =
            FCommunicator->Call<TRifLogoutRequest>(ThreadWindow(), WM_KOLAPI_LOGOUT_ANSWER, FOnlineId.load());
        if (id < 0) {
            RaiseErrorText(2, "Failed to logout");
            EndLogout(2);
        }
    } catch (const std::exception& e) {
        RaiseErrorText(2, Fill2("Logout exception. Class: %s; Text: %s", ClassOf(e), e.what()));
        EndLogout(2);
    }
}

void TKolapiConnectivityThread::OnLogoutAnswer(TRifMethod* method)
{
    try {
        if (!method) {
            StopCommunicator();
            RaiseErrorText(2, "Logout error: method is not assigned");
            EndLogout(2);
            return;
        }
        if (method->HasError()) {
            RaiseErrorText(2, Fill2("Logout error: %s", GetMethodErrorText(method), ""));
            StopCommunicator();
            EndLogout(2);
            return;
        }
        StopCommunicator();
        EndLogout(0);
    } catch (const std::exception& e) {
        RaiseErrorText(2, Fill2("FClientCommunicator.Stop exception. Class: %s; Text: %s", ClassOf(e), e.what()));
        EndLogout(2);
    }
}

void TKolapiConnectivityThread::EndLogout(std::int32_t kind)
{
    TDeliveryTarget target;
    {
        wyv::RecursiveLockGuard g(Mutex());
        target = FLogoutTarget;
        FState = kind == 0 ? csDisconnected : csFailed;
    }
    PostResultHeader(target, kind, 0, 0, nullptr, 0);
}

void TKolapiConnectivityThread::DoRestart()
{
    if (FNotifier) {
        FNotifier->Stop(false);
        FNotifier->Start(BuildNotifierParams());
    }
    if (FCommunicator) {
        FCommunicator->StopThreads();
        FCommunicator->ClearQueues();
        OnQueuesCleared();
        FCommunicator->StartThreads();
    }
}

// --- initial parameters and version decision ---

void TKolapiConnectivityThread::DoGetInitialData()
{
    LogText("TKolapiConnectivityThread.DoGetInitialData;");
    TGetInitialDataRequest req;
    {
        wyv::RecursiveLockGuard g(Mutex());
        req = FInitialDataRequest;
        FAppName = req.AppName;
        FAppVendor = req.AppVendor;
        FAppVersion = req.AppVersion;
        FProxyServer = req.ProxyServer;
        FProxyPort = req.ProxyPort;
        FProxyUser = req.ProxyUser;
        FProxyPassword = req.ProxyPassword;
    }
    TInitialParams* rec = nullptr;
    try {
        rec = static_cast<TInitialParams*>(KolapiAlloc(sizeof(TInitialParams)));
    } catch (...) {
        PostResultHeader(req.Target, 2, 0, InitialParamsRecordType, nullptr, 0);
        return;
    }
    try {
        TInitialDataInput in;
        in.AppName = Narrow(req.AppName);
        in.AppVendor = Narrow(req.AppVendor);
        in.AppVersion = Narrow(req.AppVersion);
        in.SystemUrl = Narrow(req.SystemUrl);
        in.Http.ProxyServer = req.ProxyServer;
        in.Http.ProxyPort = req.ProxyPort;
        in.Http.ProxyUser = req.ProxyUser;
        in.Http.ProxyPassword = req.ProxyPassword;
        in.Http.CaFile = FSettings.Transport.CaFile;
        in.Http.ConnectTimeoutMs = FSettings.Transport.ConnectTimeoutMs;
        in.Http.ReadTimeoutMs = FSettings.Transport.ReadTimeoutMs;
        TInitialDataOutput out;
        FetchInitialParams(in, FApplicationFolder, *rec, out, [this](const std::string& line) { LogText(line); });
        {
            wyv::RecursiveLockGuard g(Mutex());
            FServerIdentity = widetext::fromUtf8(out.ServerIdentity);
            FFrontEndUrl = widetext::fromUtf8(out.FrontEndUrl);
        }
        PostResultHeader(req.Target, 0, 0, InitialParamsRecordType, rec, 0);
    } catch (const std::exception& e) {
        const std::string report = BuildErrorReport(e);
        RaiseErrorText(2, Fill2("RefreshInitialParams exception. Class: %s; Text: %s", ClassOf(e), e.what()), &report);
        // The host's text names the cause (refused, not resolved, timed out ...), not a bare 0.
        PostResultHeader(req.Target, 2, ConnectivityDetailOf(e), InitialParamsRecordType, rec, 0);
    }
}

void TKolapiConnectivityThread::DoCheckParams()
{
    TDeliveryTarget target;
    TVersionInformation info{};
    {
        wyv::RecursiveLockGuard g(Mutex());
        target = FCheckParamsTarget;
        info = FVersionInfo;
    }
    try {
        auto* rec = static_cast<TVersionDecision*>(KolapiAlloc(sizeof(TVersionDecision)));
        *rec = DecideVersion(info);
        PostResultHeader(target, 0, 0, VersionDecisionRecordType, rec, 0);
    } catch (const std::exception& e) {
        const std::string report = BuildErrorReport(e);
        RaiseErrorText(1, Fill2("CheckVcsParams exception. Class: %s; Text: %s", ClassOf(e), e.what()), &report);
        auto* rec = static_cast<TVersionDecision*>(KolapiAlloc(sizeof(TVersionDecision)));
        PostResultHeader(target, 1, 0, VersionDecisionRecordType, rec, 0);
    }
}

// --- watchdog (on the thread that called InternalConnect) ---

void TKolapiConnectivityThread::StartWatchdog()
{
    FStreamAlive = false;
    FLastActivity = winmsg::GetTickCount();
    if (!FWatchdog)
        FWatchdog =
            std::make_unique<wyv::platform::CThreadTimer>([this] { WatchdogCheck(); }, FSettings.WatchdogIntervalMs);
    FWatchdog->setInterval(static_cast<std::uint32_t>(FSettings.WatchdogIntervalMs));
    FWatchdog->setEnabled(true);
}

void TKolapiConnectivityThread::StopWatchdog()
{
    if (FWatchdog)
        FWatchdog->setEnabled(false);
}

void TKolapiConnectivityThread::MarkStreamAlive()
{
    FLastActivity = winmsg::GetTickCount();
    bool expected = false;
    if (FStreamAlive.compare_exchange_strong(expected, true))
        RaisePing(0);
}

void TKolapiConnectivityThread::WatchdogCheck()
{
    const auto elapsed = static_cast<std::int32_t>(winmsg::GetTickCount() - FLastActivity.load());
    if (elapsed > FSettings.SilenceLimitMs) {
        RaiseError(4, 101);
        StopWatchdog();
    } else if (elapsed > FSettings.PingAfterMs) {
        FStreamAlive = false;
        RaisePing(elapsed);
    }
}

// --- quotes ---

void TKolapiConnectivityThread::ProcessNotifyRecord(TNotifier&, const TNotifyRecord& record)
{
    if (record.Words[0] >= 0)
        ProcessQuote(record);
}

void TKolapiConnectivityThread::ProcessQuote(const TNotifyRecord& record)
{
    TCheckedQuote q{};
    try {
        float bid, ask;
        std::memcpy(&bid, &record.Words[1], 4);
        std::memcpy(&ask, &record.Words[2], 4);
        q.InstrumentId = record.Words[0];
        q.Bid = bid;
        q.Ask = ask;
        q.Time =
            static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(record.Words[5])) << 32) |
                                      static_cast<std::uint32_t>(record.Words[6]));
    } catch (...) {
        std::fprintf(stderr, "NotyfierPacketToQuoteParam error\n");
        return;
    }
    try {
        if (!(q.Bid >= 0) || !(q.Ask >= 0)) {
            RaiseErrorText(1, "Negative quote error: Instrument_id=" + std::to_string(q.InstrumentId) +
                                  " Bid=" + FormatQuotePrice(q.Bid) + " Ask=" + FormatQuotePrice(q.Ask));
            return;
        }
        if (q.Time <= 0 || q.Time >= QuoteTimeLimitMs) {
            RaiseErrorText(1, "Invalid timestamp quote error: Instrument_id=" + std::to_string(q.InstrumentId) +
                                  " TimeStamp=" + std::to_string(q.Time));
            return;
        }
        if (IKolapiQuoteSink* sink = FQuoteSink.load())
            sink->AddQuote(q);
    } catch (...) {
        std::fprintf(stderr, "ProcessExternalQuote error\n");
    }
}

} // namespace kolapi
