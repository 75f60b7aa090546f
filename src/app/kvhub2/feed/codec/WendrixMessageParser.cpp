#include "app/kvhub2/feed/codec/WendrixMessageParser.h"

namespace ulmar {

namespace {

constexpr const char* WendrixMessageParserUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixMessage";

} // namespace

void CheckSubscribeProducerTable()
{
    for (int i = 0; i < PhysicalSubscriptionTypeCount; ++i)
        if (SubscribeProducerTable[i].SubscriptionType != i)
            AssertionFailure(WendrixMessageParserUnit, __LINE__);
}

int TMessageParser::SendPriority(std::uint8_t type)
{
    return type < PhysicalSubscriptionTypeCount ? SubscribeProducerTable[type].SendPriority : 1;
}

int TMessageParser::ResponseTimeOut(std::uint8_t type)
{
    return type < PhysicalSubscriptionTypeCount ? SubscribeProducerTable[type].ResponseTimeOut : 120;
}

TMessageParser::TMessageParser(TServices& services)
    : TServicedObject(services), FDefs(std::make_unique<TWyvMessageDefs>(services))
{
    FDefs->LoadTables();
    RegisterParsers();
    RegisterProducers();
    int index;
    if (FDefs->FindMessageByName("UnSubscription", index))
        FUnsubscribe = std::make_unique<TMessageTypeProducer_Unsubscribe>(services, 0, index, *FDefs);
    else
        services.Log(lmtError, "FeedSvc Wendrix: Could not find Unsubscribe Message Definition.  Name: UnSubscription");
}

TMessageParser::~TMessageParser() = default;

void TMessageParser::RegisterParsers()
{
    FParsers.clear();
    FParsers.resize(FDefs->Messages.size());
    for (const auto& rec : MessageParserTypeClassLookup) {
        int index;
        if (!FDefs->FindMessageByName(rec.MessageName, index)) {
            Services().Log(lmtError, std::string("FeedSvc Wendrix: Message \"") + rec.MessageName +
                                         "\" not found in definitions.  Parser class not registered");
            continue;
        }
        FParsers[index].SubscriptionType = rec.SubscriptionType;
        FParsers[index].ParserClass = rec.ParserClass;
    }
}

void TMessageParser::RegisterProducers()
{
    FProducers.clear();
    FProducers.resize(PhysicalSubscriptionTypeCount);
    for (const auto& rec : SubscribeProducerTable) {
        if (rec.RequestMessage[0] == 0)
            continue;
        auto& entry = FProducers[rec.SubscriptionType];
        if (!FDefs->FindMessageByName(rec.RequestMessage, entry.RequestIndex)) {
            entry.RequestIndex = -1;
            Services().Log(lmtError, std::string("FeedSvc Wendrix: Message \"") + rec.RequestMessage +
                                         "\" not found in definitions.  Producer class not registered");
            continue;
        }
        entry.ProducerClass = rec.ProducerClass;
        if (rec.UpdateMessage[0] != 0 && !FDefs->FindMessageByName(rec.UpdateMessage, entry.UpdateIndex)) {
            entry.UpdateIndex = -1;
            Services().Log(lmtError, std::string("FeedSvc Wendrix: Message \"") + rec.UpdateMessage +
                                         "\" not found in definitions.  Unsubscribe will not occur");
        }
    }
}

TMessageTypeProducer& TMessageParser::GetProducer(std::uint8_t type)
{
    auto& entry = FProducers.at(type);
    ULMAR_ASSERT(entry.ProducerClass != nullptr, WendrixMessageParserUnit);
    if (!entry.Producer)
        entry.Producer = entry.ProducerClass(Services(), type, entry.RequestIndex, *FDefs);
    return *entry.Producer;
}

TWyvMessagePtr TMessageParser::CheckRawMessage(const TBytes& bytes)
{
    const int count = static_cast<int>(bytes.size());
    if (count < 12)
        throw EMessageParseError("Invalid Message Size: " + std::to_string(count));
    if (bytes[0] != 0x99)
        throw EMessageParseError("Invalid Message Signature: " + std::to_string(bytes[0]));
    if ((bytes[4] & 6) != 2) {
        Services().Log(lmtWarning,
                       "FeedSvc Wendrix: Received unsupported Message Category.  Flag: " + std::to_string(bytes[4]));
        return nullptr;
    }
    // The header's length and checksum must agree with the bytes received:
    // a message that lies about its size, or was damaged, is refused whole.
    const int length = bytes[2] | (bytes[3] << 8);
    if (length != count)
        throw EMessageParseError("Invalid Message Length: " + std::to_string(length) +
                                 " Received: " + std::to_string(count));
    if ((bytes[4] & 1) == 0) {
        const std::uint8_t sum = WyvChecksum(bytes.data(), bytes.size());
        if (sum != bytes[count - 1])
            throw EMessageParseError("Invalid Message Checksum: " + std::to_string(bytes[count - 1]) +
                                     " Expected: " + std::to_string(sum));
    }

    const int typeId = bytes[5] | (bytes[6] << 8);
    const std::uint32_t sequence = static_cast<std::uint32_t>(bytes[7]) | (static_cast<std::uint32_t>(bytes[8]) << 8) |
                                   (static_cast<std::uint32_t>(bytes[9]) << 16) |
                                   (static_cast<std::uint32_t>(bytes[10]) << 24);
    int index;
    if (!FDefs->FindMessageByTypeId(typeId, index)) {
        Services().Log(lmtWarning, "FeedSvc Wendrix: Received unsupported Message.  Type: " + std::to_string(typeId));
        return nullptr;
    }
    auto& entry = FParsers[index];
    if (!entry.Parser) {
        if (!entry.ParserClass) {
            Services().Log(lmtWarning,
                           "FeedSvc Wendrix: No parser for received Message.  Name: " + FDefs->Messages[index].Name);
            return nullptr;
        }
        entry.Parser = entry.ParserClass(Services(), entry.SubscriptionType, index, *FDefs);
    }
    return entry.Parser->Parse(bytes, count, sequence);
}

std::optional<TBytes> TMessageParser::CreateSubscriptionStream(
    std::int32_t transactionId, const std::string& code, std::uint8_t subscriptionType,
    const TFeedSvc_Wendrix_PhysicalSubscriptionParams* params, int timeZoneIndex, int historyAmount, bool subscribe,
    std::uint32_t sequenceNumber, int timeOut)
{
    ULMAR_ASSERT(subscriptionType >= 3 && subscriptionType <= 28, WendrixMessageParserUnit);
    if (subscriptionType == wyvstOptionSeries)
        return std::nullopt;
    TProduceRequest request;
    request.SequenceNumber = sequenceNumber;
    request.Code = code;
    request.TimeOut = timeOut;
    request.Subscribe = subscribe;
    request.HistoryAmount = historyAmount;
    request.TimeZoneIndex = timeZoneIndex;
    request.Params = params;
    request.TransactionId = transactionId;
    std::optional<TBytes> stream = GetProducer(subscriptionType).Produce(request);
    if (stream && Services().IsWendrixLogging())
        Services().Log(lmtInfo,
                       "FeedSvc Wendrix: Produced Subscribe Message  Code: \"" + code + "\" Type: \"" +
                           SubscriptionTypeName(subscriptionType) + "\" Subscribe: " + (subscribe ? "True" : "False") +
                           " HistoryAmount: " + std::to_string(historyAmount),
                       lgWendrix);
    return stream;
}

std::optional<TBytes> TMessageParser::CreateUnsubscriptionStream(std::uint32_t sequenceNumber, const std::string& code,
                                                                 std::uint8_t subscriptionType)
{
    if (!FUnsubscribe)
        return std::nullopt;
    int updateTypeId = -1;
    if (subscriptionType < FProducers.size() && FProducers[subscriptionType].UpdateIndex >= 0)
        updateTypeId = FDefs->Messages[FProducers[subscriptionType].UpdateIndex].TypeId;
    TBytes stream = FUnsubscribe->ProduceUnsubscribe(sequenceNumber, code, updateTypeId);
    if (Services().IsWendrixLogging())
        Services().Log(lmtInfo,
                       "FeedSvc Wendrix: Produced Unsubscribe Message  Code: \"" + code + "\" Type: \"" +
                           SubscriptionTypeName(subscriptionType) + "\"",
                       lgWendrix);
    return stream;
}

} // namespace ulmar
