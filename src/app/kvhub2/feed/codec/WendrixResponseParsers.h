// Parsers without data fields of their own: success, fail and query-fail
// responses, and the bases of the security data response and update parsers.
#pragma once

#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// Success or fail of an action request (a query's fail when Object is the
// query fail response): a TDataMessage_SuccessFail set by EndMessage.
template <bool Success, class Object>
class TSuccessFailParser : public TObjectParser<TMessageTypeParser_ActionResponse, Object> {
public:
    using TObjectParser<TMessageTypeParser_ActionResponse, Object>::TObjectParser;

protected:
    bool EndMessage(bool aborted) override;
};

using TMessageTypeParser_SuccessResponse = TSuccessFailParser<true, TFeedSvc_Wendrix_Message_SuccessFailResponse>;
using TMessageTypeParser_FailResponse = TSuccessFailParser<false, TFeedSvc_Wendrix_Message_SuccessFailResponse>;
using TMessageTypeParser_QryFailResponse = TSuccessFailParser<false, TFeedSvc_Wendrix_Message_QryFailResponse>;

// Drops a message without Address (the physical code): logged, discarded, false.
bool CheckPhysicalCode(TMessageType& parser, TFeedSvc_Wendrix_Message_WyvMessage* message, int logType);

// The base of the security data parsers, a response or an update (Base) of
// its message class: a message without its physical code is dropped.
template <class Base, class Object>
class TSecurityDataParser : public TObjectParser<Base, Object> {
public:
    using TObjectParser<Base, Object>::TObjectParser;

protected:
    bool EndMessage(bool aborted) override
    {
        if (!Base::EndMessage(aborted))
            return false;
        if (CheckPhysicalCode(*this, this->CurrentMessage(), lmtWarning))
            return true;
        this->DiscardMessage();
        return false;
    }
    TDataMessage_Security& Security() const { return this->Data(); }
};

using TMessageTypeParser_SecurityDataResponse =
    TSecurityDataParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_SecurityDataResponse>;
using TMessageTypeParser_SecurityDataUpdate =
    TSecurityDataParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_SecurityDataUpdate>;

} // namespace ulmar
