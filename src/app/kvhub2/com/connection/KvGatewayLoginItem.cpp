#include "app/kvhub2/com/connection/KvGatewayLoginItem.h"

#include "app/kvhub2/model/OrderDataMessages.h"
#include "app/kvhub2/model/ServiceMessages.h"

#include <exception>
#include <string>

namespace kvcom {

using namespace ulmar;

TKvGatewayLoginItem::TKvGatewayLoginItem(TServices& services, double time, TDataDefinitionPtr definition,
                                         bool isPrivate, IKvLoginEvents& events)
    : TInterfacedDataItem(services, time, std::move(definition), isPrivate), FEvents(events)
{
}

TDataDefinition_WendrixExtConnection& TKvGatewayLoginItem::Login()
{
    return static_cast<TDataDefinition_WendrixExtConnection&>(const_cast<TDataDefinition&>(DataDefinition()));
}

const std::string& TKvGatewayLoginItem::Username() const
{
    return static_cast<const TDataDefinition_WendrixExtConnection&>(DataDefinition()).UserName;
}

const std::string& TKvGatewayLoginItem::Password() const
{
    return static_cast<const TDataDefinition_WendrixExtConnection&>(DataDefinition()).Password;
}

void TKvGatewayLoginItem::Start()
{
    // The gateway asks for what is missing; an empty name is asked for there.
    TFeedSvc* feed = GetFeedSvc(3);
    try {
        feed->Subscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), 0, "", 0, false, Id());
    } catch (const std::exception& e) {
        // No session to log in through (the session library cannot be made):
        // the login fails once, with that reason, and nothing is left to retry.
        StartDone();
        Abort(std::string("Login failed: ") + e.what());
        return;
    }
    FFeed = feed;
    StartDone();
}

void TKvGatewayLoginItem::Close()
{
    FConnected = false;
    if (FFeed)
        FFeed->Unsubscribe(Id());
    FFeed = nullptr;
}

bool TKvGatewayLoginItem::AskUsernamePassword()
{
    auto& login = Login();
    std::string user = login.UserName, password = login.Password;
    if (!FEvents.RequireWendrixUsernamePassword(user, password))
        return false;
    login.UserName = user;
    login.Password = password;
    return true;
}

void TKvGatewayLoginItem::Retry()
{
    FFeed->Resubscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), "", 0, Id());
}

void TKvGatewayLoginItem::Abort(const std::string& text)
{
    SetError(1, text);
    Services().Log(lmtError, text);
    FEvents.Terminated(text);
}

void TKvGatewayLoginItem::ProcessDataMessage(const TDataMessage& m, double time)
{
    TChangeBracket bracket(*this);
    if (m.DataMessageType == dmtWendrixExtConnectionStatistics ||
        m.DataMessageType == dmtWendrixExtConnectionWyvQueueSize) {
        // The gateway's statistics and queue size: nothing for the login to do.
        TInterfacedDataItem::ProcessDataMessage(m, time);
        return;
    }
    if (m.DataMessageType != dmtWendrixExtConnectionStatus) {
        Services().Log(lmtError,
                       "WendrixConnection received unexpected Message.  Type: " + std::to_string(m.DataMessageType));
        return;
    }
    const auto& s = static_cast<const TDataMessage_WendrixExtConnectionStatus&>(m);
    // An answer a later try may change (the gateway's server did not answer,
    // say): the host hears it as it comes, and the session logs in again.
    if (s.Status == 1 && s.UserAction == 0 && s.AnswerMayPass())
        FEvents.Message(0, s.Answer("logging in again"), true);
    switch (s.UserAction) {
        case 0:
        case 8:
        case 102:
            if (s.UserAction == 8)
                Services().Log(lmtError, "Received Wendrix Connection Unknown Error");
            // Refused as it stands: the session does not log in again.
            if (s.UserAction == 8 && s.Status != 2 && s.ResultCode != 0 && !s.AnswerMayPass()) {
                Abort(s.Answer("Connection Failed - Login Refused"));
                break;
            }
            if (s.UserAction == 102) {
                Services().Log(lmtInfo, "Login kicked off existing session");
                FEvents.Message(0, "Login kicked off existing session", false);
            }
            if (!HasError() && !FConnected && s.Status == 2) {
                FConnected = true;
                // The user, broker and rights the gateway gave this session.
                Services().StoreSessionFacts(static_cast<std::uint32_t>(s.UserId), s.BrokerId,
                                             s.UserName.empty() ? Login().UserName : s.UserName, s.FeatureMask,
                                             s.FeatureMask2);
                FEvents.LoggedIn(s.UserName.empty() ? Login().UserName : s.UserName, s.UserName, s.HostName,
                                 s.BrokerId);
            }
            break;
        case 1:
        case 2: {
            const bool corrected = s.UserAction == 2;
            Services().Log(
                corrected ? lmtError : lmtInfo,
                corrected ? "Wendrix Username/Password needs to be corrected" : "Wendrix Username/Password required",
                corrected ? lgGeneral : lgExtended);
            if (AskUsernamePassword())
                Retry();
            else {
                FLoginCancelled = true;
                // Only a refusal of the credentials given says the gateway's code.
                Abort(corrected ? s.Answer("Login Aborted.  Corrected Username/Password not provided")
                                : "Login Aborted.  Username/Password not provided");
            }
            break;
        }
        case 3:
        case 4: {
            std::string user, password;
            if (FEvents.RequireProxyUsernamePassword(user, password))
                Retry();
            else
                Abort(s.UserAction == 3 ? "Login Aborted.  Proxy Username/Password not provided"
                                        : "Login Aborted.  Corrected Proxy Username/Password not provided");
            break;
        }
        case 5: Abort(s.Answer("Connection Failed - Account Disabled")); break;
        case 6:
            SetError(1, "Connection Aborted - Mandatory Upgrade");
            Services().Log(lmtError, ErrorText());
            FEvents.UpgradeAvailable("", "", true);
            break;
        case 7: Abort("Connection Terminated - Kicked off as logged on from another machine"); break;
        case 101:
            Services().Log(lmtError, "Wendrix Connection Login specified recommended Upgrade");
            if (FEvents.UpgradeAvailable("", "", false)) {
                SetError(1, "Connection Aborted - Upgrading");
                Services().Log(lmtError, ErrorText());
            }
            break;
        default: Abort(s.Answer("Connection Failed - Unknown Service Response")); break;
    }
    SetSynchronised(true);
    TInterfacedDataItem::ProcessDataMessage(m, time);
}

} // namespace kvcom
