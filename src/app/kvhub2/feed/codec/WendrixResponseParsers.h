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

// The base of the security data parsers, a response or an update (Base) of
// its message class: a message without its physical code is dropped.
template <class Base, class Object>
class TSecurityDataParser : public Base {
public:
    using Base::Base;

protected:
    TWyvMessagePtr CreateMessageObject() override { return this->template NewMessage<Object>(); }
    bool EndMessage(bool aborted) override
    {
        if (!Base::EndMessage(aborted))
            return false;
        if (CheckPhysicalCode(*this, this->CurrentMessage(), lmtWarning))
            return true;
        this->DiscardMessage();
        return false;
    }
    TDataMessage_Security& Security() const { return *this->template Current<Object>()->Data(); }
};

using TMessageTypeParser_SecurityDataResponse =
    TSecurityDataParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_SecurityDataResponse>;
using TMessageTypeParser_SecurityDataUpdate =
    TSecurityDataParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_SecurityDataUpdate>;

} // namespace ulmar
