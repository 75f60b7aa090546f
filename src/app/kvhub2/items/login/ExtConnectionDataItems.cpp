#include "app/kvhub2/items/login/ExtConnectionDataItems.h"

#include "KvEngineEnums.h"

namespace ulmar {

namespace {
constexpr const char* WendrixUnit = "Tessaron.Ulmar.Connection.WendrixExtConnectionDataItem";
constexpr const char* VoskSessUnit = "Tessaron.Ulmar.Connection.VoskSessExtConnectionDataItem";
constexpr int ConnectionStateOnline = 2;
} // namespace

THttpGlobalSettings& THttpGlobalSettings::Instance()
{
    static THttpGlobalSettings settings;
    return settings;
}

bool THttpGlobalSettings::ProxyCredentialsValid() const
{
    wyv::LockGuard lock(FLock);
    return FProxyCredentialsValid;
}

void THttpGlobalSettings::SetProxyCredentialsValid(bool on)
{
    wyv::LockGuard lock(FLock);
    FProxyCredentialsValid = on;
}

// ---- base ----

TExtConnectionDataItem::TExtConnectionDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                               bool isPrivate)
    : TInterfacedDataItem(services, time, std::move(definition), isPrivate)
{
    const auto& d = Definition();
    FNeedUsernamePassword = d.UserName.empty() || d.Password.empty() || d.PromptForUsernamePassword;
    FNeedProxyUsernamePassword = d.ProxyUserName.empty() || d.ProxyPassword.empty() || d.PromptForProxyUsernamePassword;
}

const TDataDefinition_WendrixExtConnection& TExtConnectionDataItem::Definition() const
{
    return DefinitionOf<TDataDefinition_WendrixExtConnection>(*this);
}

TDataDefinition_WendrixExtConnection& TExtConnectionDataItem::Definition()
{
    // The item owns its definition: the credentials the host gives are kept in it.
    return const_cast<TDataDefinition_WendrixExtConnection&>(std::as_const(*this).Definition());
}

bool TExtConnectionDataItem::AskUsernamePassword()
{
    if (!FNeedUsernamePassword) {
        // The given credentials are tried once without asking.
        FNeedUsernamePassword = true;
        return true;
    }
    if (!OnRequireUsernamePassword)
        return false;
    auto& d = Definition();
    std::string user = d.UserName;
    std::string password = d.Password;
    std::uint8_t flag = d.PasswordFlag;
    if (!OnRequireUsernamePassword(*this, user, flag, password))
        return false;
    const bool unchanged = user == d.UserName && password == d.Password && flag == d.PasswordFlag;
    if (!unchanged)
        FUsernamePasswordChanged = true;
    else if (Services().StoredCredentials())
        FUsernamePasswordChanged = false;
    else
        FUsernamePasswordChanged = flag != 0 || !password.empty();
    d.UserName = std::move(user);
    d.Password = std::move(password);
    d.PasswordFlag = flag;
    return true;
}

bool TExtConnectionDataItem::AskProxyUsernamePassword()
{
    if (!FNeedProxyUsernamePassword) {
        FNeedProxyUsernamePassword = true;
        return true;
    }
    if (!OnRequireProxyUsernamePassword)
        return false;
    auto& d = Definition();
    std::string user = d.ProxyUserName;
    std::string password = d.ProxyPassword;
    std::uint8_t flag = d.ProxyPasswordFlag;
    if (!OnRequireProxyUsernamePassword(*this, user, flag, password))
        return false;
    FProxyUsernamePasswordChanged =
        user != d.ProxyUserName || password != d.ProxyPassword || flag != d.ProxyPasswordFlag;
    d.ProxyUserName = std::move(user);
    d.ProxyPassword = std::move(password);
    d.ProxyPasswordFlag = flag;
    return true;
}

void TExtConnectionDataItem::Open()
{
    TInterfacedDataItem::Open();
    if (Definition().PromptForUsernamePassword && !AskUsernamePassword()) {
        Definition().UserName.clear();
        Definition().Password.clear();
        FLoginCancelled = true;
    }
}

void TExtConnectionDataItem::Abort(const std::string& text)
{
    SetGeneralError(text);
    Services().Log(lmtError, text);
    Terminated(ErrorText());
}

bool TExtConnectionDataItem::UpgradeAvailable(const std::string& first, bool forced, const std::string& second)
{
    bool terminate = forced;
    if (OnUpgradeAvailable)
        OnUpgradeAvailable(*this, first, terminate, forced, second);
    return terminate;
}

// ---- gateway login ----

TWendrixExtConnectionDataItem::TWendrixExtConnectionDataItem(TServices& services, double time,
                                                             TDataDefinitionPtr definition, bool isPrivate)
    : TExtConnectionDataItem(services, time, std::move(definition), isPrivate)
{
}

void TWendrixExtConnectionDataItem::Open()
{
    TExtConnectionDataItem::Open();
    if (!Starting())
        return;
    const auto& d = Definition();
    if (!d.UserName.empty() && !d.Password.empty()) {
        SetNeedUsernamePassword(false);
        TakeFeedSvc(wsiWendrixConnection);
        SubscribeFeed(wsiWendrixConnection, "", 0, false);
    } else
        Services().Log(lmtWarning, "Wendrix Username or Password not specified - probably login cancelled");
    StartDone();
}

void TWendrixExtConnectionDataItem::Close()
{
    ULMAR_ASSERT(Active(), WendrixUnit);
    FConnected = false;
    ReleaseFeed();
    TExtConnectionDataItem::Close();
}

void TWendrixExtConnectionDataItem::AssignValues(const TDataItem& source)
{
    TExtConnectionDataItem::AssignValues(source);
    CopyMembers(*this, source, &TWendrixExtConnectionDataItem::FState, &TWendrixExtConnectionDataItem::FLoginResult,
                &TWendrixExtConnectionDataItem::FSessionId, &TWendrixExtConnectionDataItem::FUserId,
                &TWendrixExtConnectionDataItem::FBrokerId, &TWendrixExtConnectionDataItem::FSessionUserName,
                &TWendrixExtConnectionDataItem::FHostName, &TWendrixExtConnectionDataItem::FLastEventKind,
                &TWendrixExtConnectionDataItem::FEventCount, &TWendrixExtConnectionDataItem::FMessageCount,
                &TWendrixExtConnectionDataItem::FLastEventTime, &TWendrixExtConnectionDataItem::FWyvQueueSize);
}

void TWendrixExtConnectionDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    switch (message.DataMessageType) {
        case dmtWendrixExtConnectionStatus:
            HandleStatus(static_cast<const TDataMessage_WendrixExtConnectionStatus&>(message));
            if (!HasError())
                SetSynchronised(true);
            break;
        case dmtWendrixExtConnectionStatistics: {
            const auto& s = static_cast<const TDataMessage_WendrixExtConnectionStatistics&>(message);
            NotifyChange();
            FLastEventKind = s.LastEventKind;
            FEventCount = s.EventCount;
            FMessageCount = s.MessageCount;
            FLastEventTime = s.LastEventTime;
            break;
        }
        case dmtWendrixExtConnectionWyvQueueSize:
            NotifyChange();
            FWyvQueueSize = static_cast<const TDataMessage_WendrixExtConnectionWyvQueueSize&>(message).QueueSize;
            break;
        default:
            Services().Log(lmtError, "WendrixConnection received unexpected Message.  Type: " +
                                         std::to_string(message.DataMessageType));
            return;
    }
    TExtConnectionDataItem::ProcessDataMessage(message, time);
}

void TWendrixExtConnectionDataItem::Retry() { ResubscribeFeed("", 0); }

void TWendrixExtConnectionDataItem::HandleStatus(const TDataMessage_WendrixExtConnectionStatus& m)
{
    if (m.Error) {
        SetGeneralError(m.ErrorText);
        Terminated(m.ErrorText);
        return;
    }
    NotifyChange();
    FState = m.Status;
    FLoginResult = m.UserAction;
    FSessionId = m.SessionId;
    FUserId = m.UserId;
    FBrokerId = m.BrokerId;
    FSessionUserName = m.UserName;
    FFeatureMask = m.FeatureMask;
    FFeatureMask2 = m.FeatureMask2;
    FHostName = m.HostName;
    const auto errorLogged = [&](const std::string& text) {
        SetGeneralError(text);
        Services().Log(lmtError, text);
    };
    switch (m.UserAction) {
        case 0: Connected(); break;
        case 1:
            Services().Log(lmtInfo, "Wendrix Username/Password required", lgExtended);
            if (AskUsernamePassword())
                Retry();
            else {
                SetLoginCancelled();
                Abort("Login Aborted.  Username/Password not provided");
            }
            break;
        case 2:
            Services().Log(lmtError, "Wendrix Username/Password needs to be corrected");
            if (AskUsernamePassword())
                Retry();
            else {
                SetLoginCancelled();
                Abort(m.Answer("Login Aborted.  Corrected Username/Password not provided"));
            }
            break;
        case 3:
            Services().Log(lmtInfo, "Wendrix Connection requires Proxy Username/Password", lgExtended);
            if (AskProxyUsernamePassword())
                Retry();
            else
                Abort("Login Aborted.  Proxy Username/Password not provided");
            break;
        case 4:
            Services().Log(lmtInfo, "Wendrix Connection requires corrected Proxy Username/Password", lgExtended);
            THttpGlobalSettings::Instance().SetProxyCredentialsValid(false);
            if (AskProxyUsernamePassword())
                Retry();
            else
                Abort("Login Aborted.  Corrected Proxy Username/Password not provided");
            break;
        case 5:
            errorLogged("Connection Failed - Account Disabled");
            Terminated(ErrorText());
            break;
        case 6:
            errorLogged("Connection Aborted - Mandatory Upgrade");
            UpgradeAvailable("", true, "");
            break;
        case 7: Abort("Connection Terminated - Kicked off as logged on from another machine"); break;
        case 8:
            Services().Log(lmtError, "Received Wendrix Connection Unknown Error");
            // Refused as it stands: the session does not log in again.
            if (m.Status != ConnectionStateOnline && m.ResultCode != 0 && !m.AnswerMayPass())
                Abort(m.Answer("Connection Failed - Login Refused"));
            else
                Connected();
            break;
        case 101:
            Services().Log(lmtError, "Wendrix Connection Login specified recommended Upgrade");
            if (UpgradeAvailable("", false, ""))
                errorLogged("Connection Aborted - Upgrading");
            else
                Connected();
            break;
        case 102:
            Services().Log(lmtInfo, "Login kicked off existing session");
            if (OnLoginMessage)
                OnLoginMessage(*this, 0, "Login kicked off existing session", false);
            Connected();
            break;
        default: Abort("Connection Failed - Unknown Service Response"); break;
    }
}

void TWendrixExtConnectionDataItem::Connected()
{
    if (HasError() || FConnected || FState != ConnectionStateOnline)
        return;
    Services().SetGatewaySessionId(FSessionId);
    // The user, broker and rights the gateway gave this session.
    Services().StoreSessionFacts(static_cast<std::uint32_t>(FUserId), FBrokerId, FSessionUserName, FFeatureMask,
                                 FFeatureMask2);
    FConnected = true;
    if (UsernamePasswordChanged() && OnUsernamePasswordAccepted)
        OnUsernamePasswordAccepted(*this);
    if (ProxyUsernamePasswordChanged()) {
        THttpGlobalSettings::Instance().SetProxyCredentialsValid(true);
        if (OnProxyUsernamePasswordAccepted)
            OnProxyUsernamePasswordAccepted(*this, true);
    }
}

// ---- session-service login ----

TVoskSessExtConnectionDataItem::TVoskSessExtConnectionDataItem(TServices& services, double time,
                                                               TDataDefinitionPtr definition, bool isPrivate)
    : TExtConnectionDataItem(services, time, std::move(definition), isPrivate)
{
    const auto& d = DefinitionOf<TDataDefinition_VoskSessExtConnection>(*this);
    FNotifyTerminated = d.NotifyTerminated;
}

void TVoskSessExtConnectionDataItem::Open()
{
    TExtConnectionDataItem::Open();
    if (!Starting())
        return;
    TakeFeedSvc(wsiVoskSess);
    SubscribeFeed(wsiVoskSess, "", 0, false);
    StartDone();
}

void TVoskSessExtConnectionDataItem::Close()
{
    ULMAR_ASSERT(Active(), VoskSessUnit);
    FConnected = false;
    ReleaseFeed();
    TExtConnectionDataItem::Close();
}

void TVoskSessExtConnectionDataItem::AssignValues(const TDataItem& source)
{
    TExtConnectionDataItem::AssignValues(source);
    CopyMembers(*this, source, &TVoskSessExtConnectionDataItem::FConnected);
}

void TVoskSessExtConnectionDataItem::ChangeDataDefinition(TDataDefinitionPtr definition, double /*time*/)
{
    SetDataDefinition(std::move(definition));
    ResubscribeFeed("", 0);
}

void TVoskSessExtConnectionDataItem::Refused(const std::string& text)
{
    SetGeneralError(text);
    Services().Log(lmtError, text);
    if (FNotifyTerminated)
        Terminated(ErrorText());
}

void TVoskSessExtConnectionDataItem::ProxyRequired(double time)
{
    Services().Log(lmtInfo, "VoskSess Connection requires corrected Proxy Username/Password", lgExtended);
    NotifyChange();
    THttpGlobalSettings::Instance().SetProxyCredentialsValid(false);
    if (AskProxyUsernamePassword())
        ChangeDataDefinition(nullptr, time);
    else
        Refused("Login Aborted.  Corrected Proxy Username/Password not provided");
}

void TVoskSessExtConnectionDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    const auto* m = dynamic_cast<const TDataMessage_ExtConnection*>(&message);
    if (!m || message.DataMessageType > dmtExtConnectionUnsubscribed) {
        Services().Log(lmtWarning, "Unsupported Message Type sent to TVoskSessExtConnectionDataItem");
        return;
    }
    if (m->Connected != FConnected) {
        NotifyChange();
        FConnected = m->Connected;
    }
    if (m->ConnectionState != FConnectionState) {
        NotifyChange();
        FConnectionState = m->ConnectionState;
    }
    if (m->Final)
        ReleaseFeed(false); // the feed has ended the subscription itself
    if (m->Error)
        SetGeneralError(m->ErrorText);
    switch (m->DataMessageType) {
        case dmtExtConnectionRequireUsernamePassword:
            Services().Log(lmtInfo, "VoskSess Username/Password required", lgExtended);
            NotifyChange();
            if (AskUsernamePassword())
                ChangeDataDefinition(nullptr, time);
            else
                Refused("Login Aborted.  Username/Password not provided");
            break;
        case dmtExtConnectionRequireProxyUsernamePassword: ProxyRequired(time); break;
        case dmtExtConnectionProxyAuthorizationError: {
            bool retry = false;
            if (OnProxyAuthorizationError)
                OnProxyAuthorizationError(*this, m->Server, m->Port, retry, m->MessageText);
            if (retry)
                ProxyRequired(time);
            else
                Refused("Login Aborted - Proxy Aurthorisation Error: " + m->MessageText);
            break;
        }
        case dmtExtConnectionLoginMessage:
            if (OnLoginMessage)
                OnLoginMessage(*this, m->ContentType, m->Content, m->ContentIsError);
            break;
        case dmtExtConnectionUpgradeAvailable:
            if (m->Forced) {
                SetGeneralError("VoskSess Forced Upgrade");
                Services().Log(lmtError, "VoskSess Forced Upgrade");
                UpgradeAvailable(m->FirstAddress, true, m->SecondAddress);
            } else {
                Services().Log(lmtError, "VoskSess Connection Login specified recommended Upgrade");
                if (UpgradeAvailable(m->FirstAddress, false, m->SecondAddress)) {
                    SetGeneralError("VoskSess Upgrading");
                    Services().Log(lmtError, "VoskSess Upgrading");
                }
            }
            break;
        case dmtExtConnectionTerminated: {
            const std::string text = "VoskSess Connection Terminated: " + m->Reason;
            SetGeneralError(text);
            Services().Log(lmtError, text);
            if (FNotifyTerminated)
                Terminated(m->Reason);
            break;
        }
        default: break; // Error, Connected, Unsubscribed: the common part only
    }
    TExtConnectionDataItem::ProcessDataMessage(message, time);
}

} // namespace ulmar
