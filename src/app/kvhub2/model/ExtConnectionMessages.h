// The session service's login: its definition (channel 2) and the typed
// messages its feed answers with (data message types 0 to 8).
#pragma once

#include <string>

#include "app/kvhub2/model/DataMessages.h"
#include "app/kvhub2/model/ServiceMessages.h"

namespace ulmar {

// These types carry the session login: the definition that asks for the connection and the
// messages that report on it. The definition fixes its channel in its constructor and copies
// itself through Clone. The answers share one flat class whose fields fall into groups, each group
// belonging to the message named above it, while the connection state goes with them all. A
// template then gives each message type byte a class of its own, and the aliases name those
// classes.
class TDataDefinition_VoskSessExtConnection : public TDataDefinition_WendrixExtConnection {
public:
    TDataDefinition_VoskSessExtConnection() : TDataDefinition_WendrixExtConnection(dcVoskSessExtConnection) {}
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_VoskSessExtConnection>(*this);
    }
    std::uint8_t Flags = 0;
    // Tell the host when the session ends or is refused.
    bool NotifyTerminated = false;
};

// Every session-login message carries the connection's state.
class TDataMessage_ExtConnection : public TDataMessage {
public:
    TDataMessage_ExtConnection(std::uint8_t type, double time) : TDataMessage(type, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_ExtConnection>(*this); }
    bool Connected = false;
    std::uint8_t ConnectionState = 0;
    // ProxyAuthorizationError
    std::string Server;
    int Port = 0;
    std::string MessageText;
    // LoginMessage
    int ContentType = 0;
    std::string Content;
    bool ContentIsError = false;
    // UpgradeAvailable
    std::string FirstAddress;
    std::string SecondAddress;
    bool Forced = false;
    // Terminated
    std::string Reason;
};

// Adds no data, so code can read any of these messages through the common base and use the
// concrete class only to tell them apart.
template <std::uint8_t Type>
class TDataMessage_ExtConnectionOf : public TDataMessage_ExtConnection {
public:
    explicit TDataMessage_ExtConnectionOf(double time) : TDataMessage_ExtConnection(Type, time) {}
    // Overridden again because the inherited version would build a plain
    // TDataMessage_ExtConnection, and a dynamic_cast of the copy to the specific class would then
    // fail.
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_ExtConnectionOf>(*this); }
};
using TDataMessage_ExtConnection_Error = TDataMessage_ExtConnectionOf<dmtExtConnectionError>;
using TDataMessage_ExtConnection_Connected = TDataMessage_ExtConnectionOf<dmtExtConnectionConnected>;
using TDataMessage_ExtConnection_RequireUsernamePassword =
    TDataMessage_ExtConnectionOf<dmtExtConnectionRequireUsernamePassword>;
using TDataMessage_ExtConnection_RequireProxyUsernamePassword =
    TDataMessage_ExtConnectionOf<dmtExtConnectionRequireProxyUsernamePassword>;
using TDataMessage_ExtConnection_ProxyAuthorizationError =
    TDataMessage_ExtConnectionOf<dmtExtConnectionProxyAuthorizationError>;
using TDataMessage_ExtConnection_LoginMessage = TDataMessage_ExtConnectionOf<dmtExtConnectionLoginMessage>;
using TDataMessage_ExtConnection_UpgradeAvailable = TDataMessage_ExtConnectionOf<dmtExtConnectionUpgradeAvailable>;
using TDataMessage_ExtConnection_Terminated = TDataMessage_ExtConnectionOf<dmtExtConnectionTerminated>;
using TDataMessage_ExtConnection_Unsubscribed = TDataMessage_ExtConnectionOf<dmtExtConnectionUnsubscribed>;

} // namespace ulmar
