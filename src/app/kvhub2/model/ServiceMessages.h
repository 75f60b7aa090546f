// Data messages and definitions of the gateway's services and of the
// gateway connection itself: a service's online state, and the login
// connection that carries the user's credentials.
#pragma once

#include <cstdint>
#include <string>

#include "app/kvhub2/model/DataDefinitions.h"
#include "app/kvhub2/model/DataMessages.h"

namespace ulmar {

// The external service table: display names by service id ("Wendrix Raw
// Connection", "UserManager", "ASX Equities", ...); "" past the table.
std::string ExtServiceIdToName(int serviceId);

// From a market's online status (0 Offline .. 4 Disconnected) and market status (0 .. 21).
std::uint8_t ServiceStatusOf(bool invalid, std::uint8_t marketOnlineStatus, bool marketStatusValid,
                             std::uint8_t marketStatus);

// Display names of the market status codes 0 to 21 ("Unknown" .. "Purge Orders"); "" past the table.
std::string MarketStatusName(int code);
// Online when the market is (Offline only when offline is accepted) and its
// status is valid and, when awake is required, not Sleep Mode.
bool IsServiceOnline(bool invalid, std::uint8_t marketOnlineStatus, bool marketStatusValid, std::uint8_t marketStatus,
                     bool acceptOffline, bool requireAwake);
// "Server Disconnected" .. "Purge Orders".
std::string GatewayServiceStatusName(std::uint8_t status);

struct TExtServiceStatusData {
    bool Invalid = true;
    bool Online = false;
    bool ConnectedOnline = false;
    bool MarketClosed = true;
    std::uint8_t ServiceStatus = gssServerDisconnected;
    std::string TimezoneName;
    int TimezoneId = -1;
    double UtcOffset = 0;
    double UtcClockDifference = 0;
    double LocalClockDifference = 0;
    bool MarketStatusValid = false;
    std::uint8_t MarketStatus = 0;
    std::uint8_t MarketOnlineStatus = 4;
    bool operator==(const TExtServiceStatusData&) const = default;
};

class TDataMessage_ExtServiceStatus : public TDataMessage {
public:
    explicit TDataMessage_ExtServiceStatus(double time) : TDataMessage(dmtExtServiceStatus, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_ExtServiceStatus>(*this); }
    void SetStateInfo(const TExtServiceStatusData& info)
    {
        StateInfo = info;
        HasStateInfo = true;
    }
    void SetMessageInfo(double lastMessageTime, std::int32_t responseCount, std::int32_t updateCount)
    {
        LastMessageTime = lastMessageTime;
        ResponseCount = responseCount;
        UpdateCount = updateCount;
        HasMessageInfo = true;
    }
    bool HasStateInfo = false;
    TExtServiceStatusData StateInfo;
    bool HasMessageInfo = false;
    double LastMessageTime = 0;
    std::int32_t ResponseCount = 0;
    std::int32_t UpdateCount = 0;
};

// The session's connection status as the connection item sees it.
class TDataMessage_WendrixExtConnectionStatus : public TDataMessage {
public:
    explicit TDataMessage_WendrixExtConnectionStatus(double time) : TDataMessage(dmtWendrixExtConnectionStatus, time) {}
    TDataMessagePtr CreateCopy() const override
    {
        return std::make_unique<TDataMessage_WendrixExtConnectionStatus>(*this);
    }
    int Status = 0; // 0 Disconnected, 1 Offline, 2 Online
    int UserAction = 0;
    std::int64_t SessionId = 0;
    std::int32_t UserId = 0;
    std::int32_t BrokerId = 0;
    std::string UserName;
    std::string HostName;
    // The user's rights as the session grants them: two words of permission bits.
    std::uint32_t FeatureMask = 0;
    std::uint32_t FeatureMask2 = 0;
    // The code of the gateway's answer that did not log the session in; 0
    // when none came (the session's LastErrorCode).
    std::uint32_t ResultCode = 0;

    // The answer's code and words ahead of what the engine made of it:
    // "0x80860008 DENIED: wrong user name or password (what)"; what alone
    // when no code came.
    std::string Answer(const std::string& what) const;
    // The answer is one a later try may change (the gateway's server did not
    // answer, say), not a refusal as it stands.
    bool AnswerMayPass() const;
};

// The login connection: credentials are kept here and never described.
class TDataDefinition_WendrixExtConnection : public TDataDefinition {
public:
    TDataDefinition_WendrixExtConnection() : TDataDefinition(dcWendrixExtConnection, false) {}
    // The session service's login (channel 2) carries the same credentials.
    explicit TDataDefinition_WendrixExtConnection(std::uint8_t channel) : TDataDefinition(channel, false) {}
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_WendrixExtConnection>(*this);
    }
    int Compare(const TDataDefinition& other) const override;
    std::string GetDescription() const override;

    std::string IpListFileName;
    std::string ApplicationId;
    std::string Version;
    std::string UserName;
    std::string Password;
    std::string ProxyUserName;
    std::string ProxyPassword;
    // Kept with the passwords and handed to and from the host.
    std::uint8_t PasswordFlag = 0;
    std::uint8_t ProxyPasswordFlag = 0;
    // Ask the host even when both credentials are given.
    bool PromptForUsernamePassword = false;
    bool PromptForProxyUsernamePassword = false;
};

} // namespace ulmar
