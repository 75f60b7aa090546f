#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"

namespace ulmar {

std::unique_ptr<TFeedSvc_Wendrix_Message_WyvMessage> TMessageTypeParser_SuccessFailResponse::CreateMessageObject()
{
    return std::make_unique<TFeedSvc_Wendrix_Message_SuccessFailResponse>(Services());
}

bool TMessageTypeParser_SuccessFailResponse::EndMessage(bool aborted)
{
    if (!TMessageTypeParser_ActionResponse::EndMessage(aborted))
        return false;
    auto message = std::make_unique<TDataMessage_SuccessFail>(NowDateTime());
    message->ReplacementSnapshot = true;
    message->ReplacementIncrement = false;
    message->Preliminary = false;
    message->Success = IsSuccess();
    CurrentMessage()->SetDataMessage(std::move(message));
    return true;
}

std::unique_ptr<TFeedSvc_Wendrix_Message_WyvMessage> TMessageTypeParser_QryFailResponse::CreateMessageObject()
{
    return std::make_unique<TFeedSvc_Wendrix_Message_QryFailResponse>(Services());
}

bool CheckPhysicalCode(TMessageType& parser, TFeedSvc_Wendrix_Message_WyvMessage* message, int logType)
{
    if (!message->Address.empty())
        return true;
    parser.Services().Log(
        logType, "FeedSvc Wendrix: Received Message \"" + parser.MessageName() + "\" with no PhysicalCode - Discarded");
    return false;
}

std::unique_ptr<TFeedSvc_Wendrix_Message_WyvMessage> TMessageTypeParser_SecurityDataResponse::CreateMessageObject()
{
    return std::make_unique<TFeedSvc_Wendrix_Message_SecurityDataResponse>(Services());
}

bool TMessageTypeParser_SecurityDataResponse::EndMessage(bool aborted)
{
    if (!TMessageTypeParser_QueryResponse::EndMessage(aborted))
        return false;
    if (CheckPhysicalCode(*this, CurrentMessage(), lmtWarning))
        return true;
    DiscardMessage();
    return false;
}

std::unique_ptr<TFeedSvc_Wendrix_Message_WyvMessage> TMessageTypeParser_SecurityDataUpdate::CreateMessageObject()
{
    return std::make_unique<TFeedSvc_Wendrix_Message_SecurityDataUpdate>(Services());
}

bool TMessageTypeParser_SecurityDataUpdate::EndMessage(bool aborted)
{
    if (!TMessageTypeParser_EventMessage::EndMessage(aborted))
        return false;
    if (CheckPhysicalCode(*this, CurrentMessage(), lmtWarning))
        return true;
    DiscardMessage();
    return false;
}

} // namespace ulmar
