// The connectivity layer of the worker: the client communicator, the
// notifier, the session values of the login, the connection state the
// exports test, the initial-parameters fetch and version decision, login and
// logout, the notification-stream watchdog and the check of pushed quotes.
//
// Exports call Connect, GetInitialData, CheckParams, InternalConnect,
// Disconnect and RestartTcpConnection on the host's thread; each changes
// fields under the lock and posts a request to the thread window, where the
// work is done. Results go to the request's delivery target as result
// headers; failures also raise library events.
//
// State: 0 new, 1 disconnected, 2 connecting, 3 connected, 4 failed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "broker/Kolapi/http/ClientCommunicator.h"
#include "broker/Kolapi/engine/KolapiBaseWorker.h"
#include "broker/Kolapi/channels/Notifier.h"
#include "broker/Kolapi/engine/VersionCheck.h"
#include "platform/threadtimer/ThreadTimer.h"

namespace kolapi {

// Requests posted to the thread window.
constexpr winmsg::UINT WM_KOLAPI_CONNECT = 35770;
constexpr winmsg::UINT WM_KOLAPI_LOGIN_ANSWER = 35771;
constexpr winmsg::UINT WM_KOLAPI_LOGOUT = 35772;
constexpr winmsg::UINT WM_KOLAPI_LOGOUT_ANSWER = 35773;
constexpr winmsg::UINT WM_KOLAPI_GET_INITIAL_DATA = 35780;
constexpr winmsg::UINT WM_KOLAPI_CHECK_PARAMS = 35781;
constexpr winmsg::UINT WM_KOLAPI_INTERNAL_CONNECT = 35782;
constexpr winmsg::UINT WM_KOLAPI_REMOVE_ALL_ANSWER = 35783;

constexpr std::int32_t LoginRecordType = 27;
constexpr std::int64_t QuoteTimeLimitMs = 32503680000000LL;

enum TConnectionState : std::int32_t { csNew = 0, csDisconnected = 1, csConnecting = 2, csConnected = 3, csFailed = 4 };

#pragma pack(push, 1)
// Record type 27 (the list pointer widened to 8 bytes: 95 bytes here).
struct TKolapiLoginResult {
    std::int32_t UserId;
    char16_t NotifyHost[33];
    std::int32_t NotifyPort;
    std::int32_t OnlineId;
    std::int32_t* Values;
    std::int32_t ValueCount;
    std::int32_t Reserved;
    std::uint8_t Flag;
};
// The item of the quote channel (28 bytes).
struct TCheckedQuote {
    std::int32_t InstrumentId;
    double Bid;
    double Ask;
    std::int64_t Time;
};
#pragma pack(pop)
static_assert(sizeof(TCheckedQuote) == 28);
static_assert(sizeof(TKolapiLoginResult) == 95);

// Where checked quotes go (quote channel 0).
class IKolapiQuoteSink {
public:
    virtual ~IKolapiQuoteSink() = default;
    virtual void AddQuote(const TCheckedQuote& quote) = 0;
};

struct TConnectRequest {
    std::u16string Text1, Text2, Text3;
    TDeliveryTarget Target;
};
struct TGetInitialDataRequest {
    std::u16string AppName, AppVendor, AppVersion, SystemUrl;
    std::string ProxyServer, ProxyPort, ProxyUser, ProxyPassword;
    TDeliveryTarget Target;
};
struct TInternalConnectRequest {
    std::u16string FrontEndUrl, AppName, AppVendor, AppVersion, OsVersion, Login, Password;
    bool UseHttpPolling = false;
    bool RemoveAllInstruments = false;
    TDeliveryTarget Target;
};

// Settings that are not arguments of the exports.
struct TConnectivitySettings {
    // Allows an http:// front-end URL (default: https only).
    bool AllowPlainHttp = false;
    THttpTransportSettings Transport;
    std::int32_t WatchdogIntervalMs = 5000;
    std::int32_t PingAfterMs = 30000;
    std::int32_t SilenceLimitMs = 120000;
    // Replay: when not empty, the stream connects here instead of the
    // address the login gave (Transport holds the HTTP side).
    std::string ReplayNotifyHost;
    std::int32_t ReplayNotifyPort = 0;
};

// "-0.0001", "1,235.0000": 4 significant digits, 4 decimals, thousands separators.
std::string FormatQuotePrice(double value);

class TKolapiConnectivityThread : public TKolapiBaseWorkingThread {
public:
    TKolapiConnectivityThread(TLogProc hostLog, std::int32_t formatVersion, const TDeliveryTarget& eventTarget,
                              const std::string& applicationFolder, const TConnectivitySettings& settings = {});
    ~TKolapiConnectivityThread() override;

    void Connect(const TConnectRequest& request);
    void GetInitialData(const TGetInitialDataRequest& request);
    void CheckParams(const TDeliveryTarget& target, const TVersionInformation& info);
    void InternalConnect(const TInternalConnectRequest& request);
    void Disconnect(const TDeliveryTarget& target);
    // Posted to the worker thread, which restarts the stream and the pool.
    void RestartTcpConnection();
    std::int32_t GetConnectionState();
    std::int64_t GetReceivedBytes();
    std::int64_t GetSentBytes();
    void MarkStreamAlive();
    void SetQuoteSink(IKolapiQuoteSink* sink) { FQuoteSink.store(sink); }

    // Worker-thread only.
    TClientCommunicator* Communicator() { return FCommunicator.get(); }
    TNotifier* Notifier() { return FNotifier.get(); }
    std::int32_t OnlineId() const { return FOnlineId.load(); }
    std::int32_t UserId() const { return FUserId; }

protected:
    winmsg::LRESULT WndProc(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam) override;
    void CreateThreadObjects() override;
    void FreeThreadObjects() override;
    // The quote check; the notification layer overrides it for every kind.
    virtual void ProcessNotifyRecord(TNotifier& sender, const TNotifyRecord& record);
    virtual void StopNotifier();
    // The notifier's events (error type 4 with the event number).
    virtual void OnNotifierEvent(int event);
    // After a restart cleared the communicator's queues (their calls get no
    // completion): the business layer answers what it still waits for.
    virtual void OnQueuesCleared();
    TNotifierParams BuildNotifierParams();
    void ProcessQuote(const TNotifyRecord& record);

private:
    void DoConnect();
    void DoLogin();
    // A login step's answer that is missing or an error ends the login
    // (missingText is the error text of a missing one): true then.
    bool EndLoginOnFailedAnswer(TRifMethod* method, const char* missingText);
    void OnLoginAnswer(TRifMethod* method);
    void OnRemoveAllAnswer(TRifMethod* method);
    void FinishLogin();
    void EndLogin(std::int32_t kind, std::int32_t detail);
    void DoLogout();
    void OnLogoutAnswer(TRifMethod* method);
    void EndLogout(std::int32_t kind);
    void DoGetInitialData();
    void DoCheckParams();
    void DoRestart();
    void StopCommunicator();
    void StartWatchdog();
    void StopWatchdog();
    void WatchdogCheck();

    TConnectivitySettings FSettings;
    std::string FApplicationFolder;
    // Connection values.
    std::u16string FFrontEndUrl, FAppName, FAppVendor, FAppVersion, FServerIdentity;
    std::int32_t FUserId = 0;
    std::u16string FNotifyHost;
    std::int32_t FNotifyPort = 0;
    std::atomic<std::int32_t> FOnlineId{0};
    std::vector<std::int32_t> FLoginValues;
    std::uint8_t FLoginFlag = 0;
    std::u16string FQuoteHost;
    std::int32_t FQuotePort = 0;
    std::string FProxyServer, FProxyPort, FProxyUser, FProxyPassword;
    std::int32_t FFormatVersion;
    std::int32_t FState = csNew;

    TConnectRequest FConnectRequest;
    TGetInitialDataRequest FInitialDataRequest;
    TDeliveryTarget FCheckParamsTarget;
    TVersionInformation FVersionInfo{};
    TInternalConnectRequest FInternalConnect;
    TDeliveryTarget FLogoutTarget;

    std::unique_ptr<TNotifier> FNotifier;
    std::unique_ptr<TClientCommunicator> FCommunicator;
    std::atomic<IKolapiQuoteSink*> FQuoteSink{nullptr};

    // Watchdog: flags atomic, the timer lives on the thread that called InternalConnect.
    std::atomic<bool> FStreamAlive{false};
    std::atomic<std::uint32_t> FLastActivity{0};
    std::unique_ptr<wyv::platform::CThreadTimer> FWatchdog;
};

} // namespace kolapi
