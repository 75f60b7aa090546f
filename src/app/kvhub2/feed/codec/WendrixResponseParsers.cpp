#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"

#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

namespace ulmar {

template <bool Success, class Object>
bool TSuccessFailParser<Success, Object>::EndMessage(bool aborted)
{
    if (!TMessageTypeParser_ActionResponse::EndMessage(aborted))
        return false;
    auto message = std::make_unique<TDataMessage_SuccessFail>(NowDateTime());
    message->ReplacementSnapshot = true;
    message->ReplacementIncrement = false;
    message->Preliminary = false;
    message->Success = Success;
    this->CurrentMessage()->SetDataMessage(std::move(message));
    return true;
}

template class TSuccessFailParser<true, TFeedSvc_Wendrix_Message_SuccessFailResponse>;
template class TSuccessFailParser<false, TFeedSvc_Wendrix_Message_SuccessFailResponse>;
template class TSuccessFailParser<false, TFeedSvc_Wendrix_Message_QryFailResponse>;
template struct TParserMaker<TMessageTypeParser_SuccessResponse>;
template struct TParserMaker<TMessageTypeParser_FailResponse>;
template struct TParserMaker<TMessageTypeParser_QryFailResponse>;

bool CheckPhysicalCode(TMessageType& parser, TFeedSvc_Wendrix_Message_WyvMessage* message, int logType)
{
    if (!message->Address.empty())
        return true;
    parser.Services().Log(
        logType, "FeedSvc Wendrix: Received Message \"" + parser.MessageName() + "\" with no PhysicalCode - Discarded");
    return false;
}

} // namespace ulmar
