// Feed message objects: the unit handed from the parsers and the gateway
// communicator to the raw feed service, which dispatches on Kind. A
// data-carrying object owns its data message until TakeDataMessage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/services/Services.h"
#include "app/kvhub2/model/DataMessages.h"
#include "app/kvhub2/feed/codec/WendrixSubscriptionTypes.h"

namespace ulmar {

// "Security", ...; "Unnamed Subscription Type: " + value for others.
std::string SubscriptionTypeName(int type);

enum TFeedSvcWendrixMessageKind : int {
    fmkNone = 0,
    fmkRaw = 1,
    fmkUnregisterAck = 2,
    fmkRegisterAck = 3,
    fmkGatewayConnectionStatusChange = 4,
    fmkSuccessFailResponse = 5,
    fmkQryFailResponse = 6,
    fmkSecurityDataResponse = 11,
    fmkSecurityDataUpdate = 12,
};

class TFeedSvc_Wendrix_Message : public TServicedObject {
public:
    explicit TFeedSvc_Wendrix_Message(TServices& services, int kind = fmkNone) : TServicedObject(services), Kind(kind)
    {
    }
    // The data message, once; nil afterwards and for objects without one.
    TDataMessagePtr TakeDataMessage() { return std::move(FDataMessage); }
    TDataMessage* DataMessage() const { return FDataMessage.get(); }
    void SetDataMessage(TDataMessagePtr message) { FDataMessage = std::move(message); }

    int Kind;

protected:
    TDataMessagePtr FDataMessage;
};

using TFeedSvc_Wendrix_MessagePtr = std::unique_ptr<TFeedSvc_Wendrix_Message>;
// A batch of feed message objects, in queue order.
using TFeedSvc_Wendrix_Messages = std::vector<TFeedSvc_Wendrix_MessagePtr>;

class TFeedSvc_Wendrix_Message_Raw : public TFeedSvc_Wendrix_Message {
public:
    TFeedSvc_Wendrix_Message_Raw(TServices& services, std::vector<std::uint8_t> bytes)
        : TFeedSvc_Wendrix_Message(services, fmkRaw), Bytes(std::move(bytes))
    {
    }
    std::vector<std::uint8_t> Bytes;
};

class TFeedSvc_Wendrix_Message_DispatchAck : public TFeedSvc_Wendrix_Message {
public:
    TFeedSvc_Wendrix_Message_DispatchAck(TServices& services, int kind, std::int32_t requestId)
        : TFeedSvc_Wendrix_Message(services, kind), RequestId(requestId)
    {
    }
    std::int32_t RequestId;
};

class TFeedSvc_Wendrix_Message_RegisterUnregisterAck : public TFeedSvc_Wendrix_Message_DispatchAck {
public:
    TFeedSvc_Wendrix_Message_RegisterUnregisterAck(TServices& services, int kind, std::int32_t requestId,
                                                   std::string code, std::uint8_t type)
        : TFeedSvc_Wendrix_Message_DispatchAck(services, kind, requestId), SymbolCode(std::move(code)),
          SubscriptionType(type)
    {
    }
    std::string SymbolCode;
    std::uint8_t SubscriptionType;
};

class TFeedSvc_Wendrix_Message_UnregisterAck : public TFeedSvc_Wendrix_Message_RegisterUnregisterAck {
public:
    TFeedSvc_Wendrix_Message_UnregisterAck(TServices& services, std::int32_t requestId, std::string code,
                                           std::uint8_t type)
        : TFeedSvc_Wendrix_Message_RegisterUnregisterAck(services, fmkUnregisterAck, requestId, std::move(code), type)
    {
    }
};

class TFeedSvc_Wendrix_Message_RegisterAck : public TFeedSvc_Wendrix_Message_RegisterUnregisterAck {
public:
    TFeedSvc_Wendrix_Message_RegisterAck(TServices& services, std::int32_t requestId, std::string code,
                                         std::uint8_t type, bool sent)
        : TFeedSvc_Wendrix_Message_RegisterUnregisterAck(services, fmkRegisterAck, requestId, std::move(code), type),
          Sent(sent)
    {
    }
    bool Sent;
};

// Status 0 disconnected, 1 offline, 2 online; the session id is -1 unless online.
class TFeedSvc_Wendrix_Message_GatewayConnectionStatusChange : public TFeedSvc_Wendrix_Message {
public:
    TFeedSvc_Wendrix_Message_GatewayConnectionStatusChange(TServices& services, int status, std::int64_t sessionId)
        : TFeedSvc_Wendrix_Message(services, fmkGatewayConnectionStatusChange), Status(status), SessionId(sessionId)
    {
    }
    int Status;
    std::int64_t SessionId;
};

// Every object built from a gateway message.
class TFeedSvc_Wendrix_Message_WyvMessage : public TFeedSvc_Wendrix_Message {
public:
    using TFeedSvc_Wendrix_Message::TFeedSvc_Wendrix_Message;
    virtual std::string KindText() const = 0;

    std::string Address;
    std::uint8_t SubscriptionType = 0;
    std::uint32_t SequenceNumber = 0;
};

using TWyvMessagePtr = std::unique_ptr<TFeedSvc_Wendrix_Message_WyvMessage>;

class TFeedSvc_Wendrix_Message_EventMessage : public TFeedSvc_Wendrix_Message_WyvMessage {
public:
    using TFeedSvc_Wendrix_Message_WyvMessage::TFeedSvc_Wendrix_Message_WyvMessage;
    std::string KindText() const override { return "Event"; }
    bool ClearInfo = false;
    bool Replacement = false;
};

class TFeedSvc_Wendrix_Message_ResponseMessage : public TFeedSvc_Wendrix_Message_WyvMessage {
public:
    using TFeedSvc_Wendrix_Message_WyvMessage::TFeedSvc_Wendrix_Message_WyvMessage;
    std::int32_t TransactionId = 0;
    std::uint8_t ResultCode = 0;
};

class TFeedSvc_Wendrix_Message_QueryResponse : public TFeedSvc_Wendrix_Message_ResponseMessage {
public:
    using TFeedSvc_Wendrix_Message_ResponseMessage::TFeedSvc_Wendrix_Message_ResponseMessage;
    std::string KindText() const override { return "Query Response"; }
    // Absent (0) or the last part (3): the response is final.
    bool IsLastPart() const { return PartialResponse == 0 || PartialResponse == 3; }
    std::uint8_t PartialResponse = 0;
    bool Increment = false;
};

class TFeedSvc_Wendrix_Message_ActionResponse : public TFeedSvc_Wendrix_Message_ResponseMessage {
public:
    using TFeedSvc_Wendrix_Message_ResponseMessage::TFeedSvc_Wendrix_Message_ResponseMessage;
    std::string KindText() const override { return "Action"; }
};

// Its TDataMessage_SuccessFail is set by the parser's EndMessage.
class TFeedSvc_Wendrix_Message_SuccessFailResponse : public TFeedSvc_Wendrix_Message_ActionResponse {
public:
    explicit TFeedSvc_Wendrix_Message_SuccessFailResponse(TServices& services)
        : TFeedSvc_Wendrix_Message_ActionResponse(services, fmkSuccessFailResponse)
    {
    }
};

class TFeedSvc_Wendrix_Message_QryFailResponse : public TFeedSvc_Wendrix_Message_QueryResponse {
public:
    explicit TFeedSvc_Wendrix_Message_QryFailResponse(TServices& services)
        : TFeedSvc_Wendrix_Message_QueryResponse(services, fmkQryFailResponse)
    {
    }
    std::string KindText() const override { return "Query Fail Response"; }
};

// A response (Base = query response) or update (Base = event message) that
// carries one data message of class D, created with the current time.
template <class Base, int K, class D>
class TFeedSvc_Wendrix_Message_Data : public Base {
public:
    explicit TFeedSvc_Wendrix_Message_Data(TServices& services) : Base(services, K)
    {
        this->FDataMessage = std::make_unique<D>(NowDateTime());
    }
    // The data message while the object still owns it.
    D* Data() const { return static_cast<D*>(this->FDataMessage.get()); }
};

template <int K, class D>
using TFeedSvc_Wendrix_Message_DataResponse =
    TFeedSvc_Wendrix_Message_Data<TFeedSvc_Wendrix_Message_QueryResponse, K, D>;
template <int K, class D>
using TFeedSvc_Wendrix_Message_DataUpdate = TFeedSvc_Wendrix_Message_Data<TFeedSvc_Wendrix_Message_EventMessage, K, D>;

using TFeedSvc_Wendrix_Message_SecurityDataResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkSecurityDataResponse, TDataMessage_Security>;
using TFeedSvc_Wendrix_Message_SecurityDataUpdate =
    TFeedSvc_Wendrix_Message_DataUpdate<fmkSecurityDataUpdate, TDataMessage_Security>;

} // namespace ulmar
