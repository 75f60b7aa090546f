#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

namespace {
constexpr const char* WendrixTypeParserUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixMessage";
}

TMessageType::TMessageType(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                           const TWyvMessageDefs& defs)
    : TServicedObject(services), FDefs(defs), FMessageIndex(messageIndex), FSubscriptionType(subscriptionType),
      FGroup(services, 0, defs.Messages.at(messageIndex).FieldIndex, defs)
{
}

void TMessageType::ReportValueProblem(const std::string& text) const
{
    Services().Log(lmtWarning, "FeedSvc Wendrix: " + text, lgWendrix);
}

TWyvMessagePtr TMessageTypeParser::Parse(const TBytes& bytes, int count, std::uint32_t sequenceNumber)
{
    FCurrent = CreateMessageObject();
    ULMAR_ASSERT(FCurrent != nullptr, WendrixTypeParserUnit);
    FCurrent->SubscriptionType = SubscriptionType();
    FCurrent->SequenceNumber = sequenceNumber;
    bool abort = false;
    try {
        BeginMessage();
        // The body runs from offset 11 to the byte before the checksum.
        Group().SetData(&bytes, WyvHeaderSize, count - 2);
        ParseGroup(bytes, Group(), abort);
    } catch (EMessageParseError& e) {
        e.SetMessageName(MessageName());
        DiscardMessage();
        throw;
    } catch (...) {
        DiscardMessage();
        throw;
    }
    if (EndMessage(abort) && FCurrent && Services().IsWendrixLogging())
        Services().Log(lmtInfo,
                       "FeedSvc Wendrix: Received " + FCurrent->KindText() + " Message  Code: \"" + FCurrent->Address +
                           "\" Type: \"" + SubscriptionTypeName(SubscriptionType()) + "\"",
                       lgWendrix);
    return std::move(FCurrent);
}

void TMessageTypeParser::ParseGroup(const TBytes& bytes, TMessageTypeParserGroupField& group, bool& abort)
{
    std::uint8_t dataType;
    std::uint16_t pid;
    TMessageTypeParserGroupField* nested;
    int start, size, fixed;
    bool repeated;
    while (group.ReadField(dataType, pid, nested, start, size, fixed, repeated)) {
        if (pid == 0 || abort) {
            group.SetPosition(start + size);
        } else if (repeated) {
            const int end = start + size - 1;
            const int elements = fixed > 0 ? (size + fixed - 1) / fixed : -1;
            BeginList(pid, elements);
            int elementStart, elementSize;
            for (int nr = 0; group.ReadElementBounds(pid, nr, elementStart, elementSize, fixed, end); ++nr) {
                if (!abort)
                    BeginElement(pid, nr, abort);
                ParseValue(bytes, group, nested, dataType, abort, elementStart, elementSize, pid);
            }
            if (!abort)
                EndList(pid, abort);
            group.SetPosition(start + size);
        } else {
            ParseValue(bytes, group, nested, dataType, abort, start, size, pid);
        }
    }
}

void TMessageTypeParser::ParseValue(const TBytes& bytes, TMessageTypeParserGroupField& group,
                                    TMessageTypeParserGroupField* nested, std::uint8_t dataType, bool& abort, int start,
                                    int size, std::uint16_t parserFieldId)
{
    if (!abort)
        ParseField(bytes, dataType, abort, start, size, parserFieldId);
    if (dataType == wyvdtGroup && nested) {
        nested->SetData(&bytes, start, start + size - 1);
        ParseGroup(bytes, *nested, abort);
    }
    // Past the value, whatever the nested walk left.
    group.SetPosition(start + size);
}

// ---- generic chain ----

void TMessageTypeParser::DeclareHeader(std::uint8_t kind)
{
    Declare(pf::Address, wyvdtTAddress);
    if (kind == hkResponseMessage || kind == hkQueryResponse) {
        Declare(pf::TransactionId, wyvdtTTransactionId);
        Declare(pf::ResultCode, wyvdtTResultCode);
    }
    if (kind == hkQueryResponse) {
        Declare(pf::PartialResponse, wyvdtTPartialResponse);
        Declare(pf::Increment, wyvdtTBool);
    } else if (kind == hkEventMessage) {
        Declare(pf::ClearInfo, wyvdtTBool);
        Declare(pf::Replacement, wyvdtTBool);
    }
}

void TMessageTypeParser::StoreHeaderField(std::uint8_t kind, const TBytes& b, int s, int n, std::uint16_t pid)
{
    if (pid == pf::Address) {
        CurrentMessage()->Address = ParseTAddress(b, s, n);
    } else if (kind == hkResponseMessage || kind == hkQueryResponse) {
        auto* m = Current<TFeedSvc_Wendrix_Message_ResponseMessage>();
        if (pid == pf::TransactionId)
            m->TransactionId = ParseTTransactionId(b, s, n);
        else if (pid == pf::ResultCode)
            m->ResultCode = ParseTResultCode(b, s, n);
        else if (kind == hkQueryResponse && pid == pf::PartialResponse)
            Current<TFeedSvc_Wendrix_Message_QueryResponse>()->PartialResponse = ParseTPartialResponse(b, s, n);
        else if (kind == hkQueryResponse && pid == pf::Increment)
            Current<TFeedSvc_Wendrix_Message_QueryResponse>()->Increment = ParseTBool(b, s, n);
    } else if (kind == hkEventMessage) {
        auto* m = Current<TFeedSvc_Wendrix_Message_EventMessage>();
        if (pid == pf::ClearInfo)
            m->ClearInfo = ParseTBool(b, s, n);
        else if (pid == pf::Replacement)
            m->Replacement = ParseTBool(b, s, n);
    }
}

} // namespace ulmar
