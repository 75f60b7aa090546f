// Parsers without data fields of their own: success, fail and query-fail
// responses, and the bases of the security data response and update parsers.
#pragma once

#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// Success or fail of an action request: a TDataMessage_SuccessFail set by EndMessage.
class TMessageTypeParser_SuccessFailResponse : public TMessageTypeParser_ActionResponse {
public:
    using TMessageTypeParser_ActionResponse::TMessageTypeParser_ActionResponse;

protected:
    TWyvMessagePtr CreateMessageObject() override { return NewMessage<TFeedSvc_Wendrix_Message_SuccessFailResponse>(); }
    bool EndMessage(bool aborted) override;
    virtual bool IsSuccess() const = 0;
};

class TMessageTypeParser_SuccessResponse : public TMessageTypeParser_SuccessFailResponse {
public:
    using TMessageTypeParser_SuccessFailResponse::TMessageTypeParser_SuccessFailResponse;

protected:
    bool IsSuccess() const override { return true; }
};

class TMessageTypeParser_FailResponse : public TMessageTypeParser_SuccessFailResponse {
public:
    using TMessageTypeParser_SuccessFailResponse::TMessageTypeParser_SuccessFailResponse;

protected:
    bool IsSuccess() const override { return false; }
};

class TMessageTypeParser_QryFailResponse : public TMessageTypeParser_SuccessFailResponse {
public:
    using TMessageTypeParser_SuccessFailResponse::TMessageTypeParser_SuccessFailResponse;

protected:
    TWyvMessagePtr CreateMessageObject() override { return NewMessage<TFeedSvc_Wendrix_Message_QryFailResponse>(); }
    bool IsSuccess() const override { return false; }
};

// Drops a message without Address (the physical code): logged, discarded, false.
bool CheckPhysicalCode(TMessageType& parser, TFeedSvc_Wendrix_Message_WyvMessage* message, int logType);

class TMessageTypeParser_SecurityDataResponse : public TMessageTypeParser_QueryResponse {
public:
    using TMessageTypeParser_QueryResponse::TMessageTypeParser_QueryResponse;

protected:
    TWyvMessagePtr CreateMessageObject() override
    {
        return NewMessage<TFeedSvc_Wendrix_Message_SecurityDataResponse>();
    }
    bool EndMessage(bool aborted) override;
    TDataMessage_Security& Security() const
    {
        return *Current<TFeedSvc_Wendrix_Message_SecurityDataResponse>()->Data();
    }
};

class TMessageTypeParser_SecurityDataUpdate : public TMessageTypeParser_EventMessage {
public:
    using TMessageTypeParser_EventMessage::TMessageTypeParser_EventMessage;

protected:
    TWyvMessagePtr CreateMessageObject() override { return NewMessage<TFeedSvc_Wendrix_Message_SecurityDataUpdate>(); }
    bool EndMessage(bool aborted) override;
    TDataMessage_Security& Security() const { return *Current<TFeedSvc_Wendrix_Message_SecurityDataUpdate>()->Data(); }
};

} // namespace ulmar
