#include "app/kvhub2/feed/codec/WendrixMessageParser.h"

#include "app/kvhub2/feed/codec/WendrixAccountParsers.h"
#include "app/kvhub2/feed/codec/WendrixActivityParsers.h"
#include "app/kvhub2/feed/codec/WendrixMarketParsers.h"
#include "app/kvhub2/feed/codec/WendrixNewsParsers.h"
#include "app/kvhub2/feed/codec/WendrixOrderBookParsers.h"
#include "app/kvhub2/feed/codec/WendrixReportProducers.h"
#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"
#include "app/kvhub2/feed/codec/WendrixSecurityParsers.h"
#include "app/kvhub2/feed/codec/WendrixSymbolParsers.h"
#include "app/kvhub2/feed/codec/WendrixTradeParsers.h"

namespace ulmar {

namespace {

constexpr const char* WendrixMessageParserUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixMessage";

template <class P>
std::unique_ptr<TMessageTypeParser> MakeParser(TServices& s, std::uint8_t type, int index, const TWyvMessageDefs& d)
{
    return std::make_unique<P>(s, type, index, d);
}

template <class P>
std::unique_ptr<TMessageTypeProducer> MakeProducer(TServices& s, std::uint8_t type, int index, const TWyvMessageDefs& d)
{
    return std::make_unique<P>(s, type, index, d);
}

} // namespace

const TMessageParserTypeClassLookupRec MessageParserTypeClassLookup[43] = {
    {"QryFailResponse", wyvstQryFail, MakeParser<TMessageTypeParser_QryFailResponse>},
    {"SuccessResponse", wyvstSuccess, MakeParser<TMessageTypeParser_SuccessResponse>},
    {"FailResponse", wyvstFail, MakeParser<TMessageTypeParser_FailResponse>},
    {"MarketOnlineStatusQryResp", wyvstMarketOnlineStatus, MakeParser<TMessageTypeParser_MarketOnlineStatusQryResp>},
    {"MarketOnlineStatusUpd", wyvstMarketOnlineStatus, MakeParser<TMessageTypeParser_MarketOnlineStatusUpd>},
    {"SymbolQryResp", wyvstSymbol, MakeParser<TMessageTypeParser_SymbolQryResp>},
    {"SymbolUpd", wyvstSymbol, MakeParser<TMessageTypeParser_SymbolUpd>},
    {"CombinationSymbolQryResp", wyvstCombinationSymbol, MakeParser<TMessageTypeParser_CombinationSymbolQryResp>},
    {"CombinationSymbolUpd", wyvstCombinationSymbol, MakeParser<TMessageTypeParser_CombinationSymbolUpd>},
    {"OrderBookShortQryResp", wyvstOrderBookShort, MakeParser<TMessageTypeParser_OrderBookShortQryResp>},
    {"OrderBookFullQryResp", wyvstOrderBookFull, MakeParser<TMessageTypeParser_OrderBookFullQryResp>},
    {"OrderBookShortUpd", wyvstOrderBookShort, MakeParser<TMessageTypeParser_OrderBookShortAdjustUpd>},
    {"OrderBookShortAdjustUpd", wyvstOrderBookShort, MakeParser<TMessageTypeParser_OrderBookShortAdjustUpd>},
    {"OrderBookShortFullUpd", wyvstOrderBookFull, MakeParser<TMessageTypeParser_OrderBookShortFullUpd>},
    {"OrderBookFullOnlyUpd", wyvstOrderBookFull, MakeParser<TMessageTypeParser_OrderBookFullOnlyUpd>},
    {"OrderBookFullUpd", wyvstOrderBookFull, MakeParser<TMessageTypeParser_OrderBookFullUpd>},
    {"SecurityQryResp", wyvstSecurity, MakeParser<TMessageTypeParser_SecurityQryResp>},
    {"OrderBookTopSummaryUpd", wyvstSecurity, MakeParser<TMessageTypeParser_OrderBookTopSummaryUpd>},
    {"PriceQryResp", wyvstPrice, MakeParser<TMessageTypeParser_PriceQryResp>},
    {"PriceUpd", wyvstPrice, MakeParser<TMessageTypeParser_PriceUpd>},
    {"EquityPropertyQryResp", wyvstEquityProperty, MakeParser<TMessageTypeParser_EquityPropertyQryResp>},
    {"EquityPropertyUpd", wyvstEquityProperty, MakeParser<TMessageTypeParser_EquityPropertyUpd>},
    {"BrokerRecommendationQryResp", wyvstBrokerRecommendation,
     MakeParser<TMessageTypeParser_BrokerRecommendationQryResp>},
    {"BrokerRecommendationUpd", wyvstBrokerRecommendation, MakeParser<TMessageTypeParser_BrokerRecommendationUpd>},
    {"BrokerResearchQryResp", wyvstBrokerResearch, MakeParser<TMessageTypeParser_BrokerResearchQryResp>},
    {"TradeQryResp", wyvstTrade, MakeParser<TMessageTypeParser_TradeQryResp>},
    {"TradeUpd", wyvstTrade, MakeParser<TMessageTypeParser_TradeUpd>},
    {"HistoricalTradeQryResp", wyvstHistoricalTrade, MakeParser<TMessageTypeParser_HistoricalTradeQryResp>},
    {"OptionSeriesTradeSummaryQryResp", wyvstOptionSeriesTradeSummary,
     MakeParser<TMessageTypeParser_OptionSeriesTradeSummaryQryResp>},
    {"OptionSeriesTradeSummaryUpd", wyvstOptionSeriesTradeSummary,
     MakeParser<TMessageTypeParser_OptionSeriesTradeSummaryUpd>},
    {"VolumeMarketMoversQryResp", wyvstVolumeMarketMovers, MakeParser<TMessageTypeParser_VolumeMarketMoversQryResp>},
    {"VolumeMarketMoversUpd", wyvstVolumeMarketMovers, MakeParser<TMessageTypeParser_VolumeMarketMoversUpd>},
    {"NewsListQryResp", wyvstNewsItems, MakeParser<TMessageTypeParser_NewsListQryResp>},
    {"NewsListUpd", wyvstNewsItems, MakeParser<TMessageTypeParser_NewsListUpd>},
    {"NewsHistoryQryResp", wyvstNewsItemsHistory, MakeParser<TMessageTypeParser_NewsHistoryQryResp>},
    {"BrokerActivityReportQryResp", wyvstBrokerActivityReport,
     MakeParser<TMessageTypeParser_BrokerActivityReportQryResp>},
    {"StockActivityReportQryResp", wyvstStockActivityReport, MakeParser<TMessageTypeParser_StockActivityReportQryResp>},
    {"HistoricalPriceQryResp", wyvstHistoricalPrice, MakeParser<TMessageTypeParser_HistoricalPriceQryResp>},
    {"DABrokerGroupQryResp", wyvstBrokerGroup, MakeParser<TMessageTypeParser_BrokerGroupQryResp>},
    {"SearchAccountQryResp", wyvstSearchAccount, MakeParser<TMessageTypeParser_SearchAccountQryResp>},
    {"AccountLinksQryResp", wyvstAccountLinks, MakeParser<TMessageTypeParser_AccountLinksQryResp>},
    {"OrderGiverQryResp", wyvstOrderGiver, MakeParser<TMessageTypeParser_OrderGiverQryResp>},
    {"HoldingsBySymbolQryResp", wyvstHoldingsBySymbol, MakeParser<TMessageTypeParser_HoldingsBySymbolQryResp>},
};

const TSubscribeProducerRec SubscribeProducerTable[PhysicalSubscriptionTypeCount] = {
    {0, "", "", nullptr, 1, 120},
    {1, "", "", nullptr, 1, 120},
    {2, "", "", nullptr, 1, 120},
    {3, "MarketOnlineStatusQryReq", "MarketOnlineStatusUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 2, 120},
    {4, "SymbolQryReq", "SymbolUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 3, 120},
    {5, "CombinationSymbolQryReq", "CombinationSymbolUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 3, 120},
    {6, "", "", nullptr, 18, 120},
    {7, "OrderBookShortQryReq", "OrderBookShortUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 8, 120},
    {8, "OrderBookFullQryReq", "OrderBookFullUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 9, 120},
    {9, "SecurityQryReq", "SecurityUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 3, 120},
    {10, "PriceQryReq", "PriceUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 7, 120},
    {11, "TradeQryReq", "TradeUpd", MakeProducer<TMessageTypeProducer_Trade>, 10, 180},
    {12, "HistoricalTradeQryReq", "", MakeProducer<TMessageTypeProducer_HistoricalTrade>, 16, 180},
    {13, "OptionSeriesTradeSummaryQryReq", "OptionSeriesTradeSummaryUpd", MakeProducer<TMessageTypeProducer_Subscribe>,
     12, 120},
    {14, "VolumeMarketMoversQryReq", "VolumeMarketMoversUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 15, 120},
    {15, "NewsListQryReq", "NewsListUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 16, 300},
    {16, "NewsHistoryQryReq", "", MakeProducer<TMessageTypeProducer_NewsHistoryQryReq>, 17, 180},
    {17, "BrokerActivityReportQryReq", "", MakeProducer<TMessageTypeProducer_BrokerActivityReportQryReq>, 13, 120},
    {18, "StockActivityReportQryReq", "", MakeProducer<TMessageTypeProducer_StockActivityReportQryReq>, 14, 120},
    {19, "HistoricalPriceQryReq", "", MakeProducer<TMessageTypeProducer_HistoricalPriceQryReq>, 17, 120},
    {20, "EquityPropertyQryReq", "EquityPropertyUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 6, 120},
    {21, "BrokerResearchQryReq", "", MakeProducer<TMessageTypeProducer_Subscribe>, 6, 120},
    {22, "BrokerRecommendationQryReq", "BrokerRecommendationUpd", MakeProducer<TMessageTypeProducer_Subscribe>, 6, 120},
    {23, "DABrokerGroupQryReq", "", MakeProducer<TMessageTypeProducer_QueryRequest>, 3, 120},
    {24, "SearchAccountQryReq", "", MakeProducer<TMessageTypeProducer_SearchAccount>, 3, 120},
    {25, "AccountLinksQryReq", "", MakeProducer<TMessageTypeProducer_QueryRequest>, 3, 120},
    {26, "OrderGiverQryReq", "", MakeProducer<TMessageTypeProducer_QueryRequest>, 3, 120},
    {27, "HoldingsBySymbolQryReq", "", MakeProducer<TMessageTypeProducer_HoldingsBySymbol>, 15, 180},
    {28, "QuoteActReq", "", MakeProducer<TMessageTypeProducer_Quote>, 15, 180},
};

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

std::unique_ptr<TFeedSvc_Wendrix_Message_WyvMessage> TMessageParser::CheckRawMessage(const TBytes& bytes)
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
