// The login items: logging in to a service is a data item that drives the
// credentials dialogue between the service and the host.
// TExtConnectionDataItem holds the credentials logic and the host-facing
// events; TWendrixExtConnectionDataItem logs in through the gateway session
// feed (service 3) and acts on its connection status messages;
// TVoskSessExtConnectionDataItem logs in through the session service (26)
// and acts on its typed login messages. Pump thread
// only; the host's events run synchronously inside the message handling.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "app/kvhub2/items/core/DataItem.h"
#include "app/kvhub2/items/login/LoginDataItem.h"
#include "app/kvhub2/model/ExtConnectionMessages.h"
#include "app/kvhub2/model/OrderDataMessages.h"
#include "app/kvhub2/model/ServiceMessages.h"
#include "platform/sync/Lockable.h"

namespace ulmar {

// The process's HTTP settings: whether the proxy credentials held are known good.
class THttpGlobalSettings {
public:
    static THttpGlobalSettings& Instance();
    bool ProxyCredentialsValid() const WYV_EXCLUDES(FLock);
    void SetProxyCredentialsValid(bool on) WYV_EXCLUDES(FLock);

private:
    mutable wyv::Mutex FLock;
    bool FProxyCredentialsValid WYV_GUARDED_BY(FLock) = false;
};

class TExtConnectionDataItem : public TInterfacedDataItem, public ILoginDataItem {
public:
    // Credentials in and out; false: the host declines.
    using TCredentialsEvent =
        std::function<bool(TExtConnectionDataItem&, std::string& user, std::uint8_t& flag, std::string& password)>;
    using TItemEvent = std::function<void(TExtConnectionDataItem&)>;
    using TAcceptedEvent = std::function<void(TExtConnectionDataItem&, bool accepted)>;
    using TProxyErrorEvent = std::function<void(TExtConnectionDataItem&, const std::string& server, int port,
                                                bool& retry, const std::string& text)>;
    using TLoginMessageEvent =
        std::function<void(TExtConnectionDataItem&, int contentType, const std::string& content, bool error)>;
    using TUpgradeEvent = std::function<void(TExtConnectionDataItem&, const std::string& firstAddress, bool& terminate,
                                             bool forced, const std::string& secondAddress)>;
    using TTerminatedEvent = std::function<void(TExtConnectionDataItem&, const std::string& reason)>;

    TExtConnectionDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void Open() override;
    virtual bool IsConnected() const = 0;
    // False for the gateway item.
    virtual bool IsSessionService() const = 0;
    bool LoginCompleted() const override { return IsConnected(); }
    bool LoginCancelled() const override { return FLoginCancelled; }

    bool NeedUsernamePassword() const { return FNeedUsernamePassword; }
    bool NeedProxyUsernamePassword() const { return FNeedProxyUsernamePassword; }
    bool UsernamePasswordChanged() const { return FUsernamePasswordChanged; }
    bool ProxyUsernamePasswordChanged() const { return FProxyUsernamePasswordChanged; }
    const std::string& UserName() const { return Definition().UserName; }
    const std::string& Password() const { return Definition().Password; }

    TCredentialsEvent OnRequireProxyUsernamePassword;
    TCredentialsEvent OnRequireUsernamePassword;
    TItemEvent OnUsernamePasswordAccepted;
    TAcceptedEvent OnProxyUsernamePasswordAccepted;
    TProxyErrorEvent OnProxyAuthorizationError;
    TLoginMessageEvent OnLoginMessage;
    TUpgradeEvent OnUpgradeAvailable;
    TTerminatedEvent OnTerminated;

protected:
    TDataDefinition_WendrixExtConnection& Definition();
    const TDataDefinition_WendrixExtConnection& Definition() const;
    bool AskUsernamePassword();
    bool AskProxyUsernamePassword();
    void SetNeedUsernamePassword(bool on) { FNeedUsernamePassword = on; }
    void SetLoginCancelled() { FLoginCancelled = true; }
    // Error code 1 with the text, logged at level Error, and the host told.
    void Abort(const std::string& text);
    void Terminated(const std::string& reason)
    {
        if (OnTerminated)
            OnTerminated(*this, reason);
    }
    // Terminate as the host chose; without a handler, as forced.
    bool UpgradeAvailable(const std::string& first, bool forced, const std::string& second);

private:
    bool FNeedUsernamePassword;
    bool FNeedProxyUsernamePassword;
    bool FUsernamePasswordChanged = false;
    bool FProxyUsernamePasswordChanged = false;
    bool FLoginCancelled = false;
};

class TWendrixExtConnectionDataItem : public TExtConnectionDataItem {
public:
    TWendrixExtConnectionDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void Open() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    bool IsConnected() const override { return FConnected; }
    bool IsSessionService() const override { return false; }

    int ConnectionState() const { return FState; }
    int LoginResult() const { return FLoginResult; }
    std::int64_t SessionId() const { return FSessionId; }
    const std::string& SessionUserName() const { return FSessionUserName; }
    const std::string& HostName() const { return FHostName; }
    std::int32_t EventCount() const { return FEventCount; }
    std::int32_t MessageCount() const { return FMessageCount; }
    std::int32_t WyvQueueSize() const { return FWyvQueueSize; }

private:
    void HandleStatus(const TDataMessage_WendrixExtConnectionStatus& m);
    void Connected();
    void Retry();

    bool FConnected = false;
    int FState = 0;
    int FLoginResult = 0;
    std::int64_t FSessionId = 0;
    std::int32_t FUserId = 0;
    std::int32_t FBrokerId = 0;
    std::string FSessionUserName;
    std::uint32_t FFeatureMask = 0, FFeatureMask2 = 0; // the session's rights
    std::string FHostName;
    int FLastEventKind = 0;
    std::int32_t FEventCount = 0;
    std::int32_t FMessageCount = 0;
    double FLastEventTime = 0;
    std::int32_t FWyvQueueSize = 0;
};

class TVoskSessExtConnectionDataItem : public TExtConnectionDataItem {
public:
    TVoskSessExtConnectionDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void Open() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    // Null logs in again with the definition held.
    void ChangeDataDefinition(TDataDefinitionPtr definition, double time) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    bool IsConnected() const override { return FConnected; }
    bool IsSessionService() const override { return true; }

    std::uint8_t ConnectionState() const { return FConnectionState; }
    bool NotifyTerminated() const { return FNotifyTerminated; }

private:
    void ProxyRequired(double time);
    void Refused(const std::string& text);

    bool FConnected = false;
    std::uint8_t FConnectionState = 0;
    bool FNotifyTerminated;
};

} // namespace ulmar
