// Request producers: each builds the raw request of one physical
// subscription type. Every request is built in the same order: Begin*Request
// (header values and the common fields), the type's own fields, then
// WriteRawMessage (header, body, checksum). Faults raise EMessageParseError
// (or EUlmarConnectionException for a date before 1970); nothing is sent then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/kvhub2/feed/codec/WendrixSubscriptionParams.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// What the raw feed service hands a producer for one request.
struct TProduceRequest {
    std::uint32_t SequenceNumber = 0;
    std::string Code;
    int TimeOut = -1; // seconds; below 0: no TimeOut field
    bool Subscribe = true;
    int HistoryAmount = 0;
    int TimeZoneIndex = -1;
    const TFeedSvc_Wendrix_PhysicalSubscriptionParams* Params = nullptr;
    std::int32_t TransactionId = 0;
};

class TMessageTypeProducer : public TMessageType {
public:
    using TMessageType::TMessageType;

    // The finished raw message, or none when no request is to be sent.
    virtual std::optional<TBytes> Produce(const TProduceRequest& request) = 0;

    // Value encoders, little-endian.
    static TBytes ProduceByte(std::uint8_t v) { return {v}; }
    static TBytes ProduceTBool(bool v) { return {static_cast<std::uint8_t>(v ? 1 : 0)}; }
    static TBytes ProduceWord(std::uint32_t v);
    static TBytes ProduceTUInt16(std::uint32_t v) { return ProduceWord(v); }
    static TBytes ProduceTUInt16NonNegative(int v) { return ProduceWord(v < 0 ? 0 : static_cast<std::uint32_t>(v)); }
    static TBytes ProduceSmallInt(int v) { return ProduceWord(static_cast<std::uint32_t>(v)); }
    static TBytes ProduceLongWord(std::uint32_t v);
    static TBytes ProduceTUInt32(std::uint32_t v) { return ProduceLongWord(v); }
    static TBytes ProduceLongInt(std::int32_t v) { return ProduceLongWord(static_cast<std::uint32_t>(v)); }
    static TBytes ProduceTTransactionId(std::int32_t v) { return ProduceLongInt(v); }
    static TBytes ProduceInt64(std::int64_t v);
    static TBytes ProduceTSessionId(std::int64_t v) { return ProduceInt64(v); }
    static TBytes ProduceTInt64(std::int64_t v) { return ProduceInt64(v); }
    static std::string ProduceTerminatedText(const std::string& text) { return text + '\0'; }
    // Seconds since 1970-01-01 of a date-time; earlier than that raises.
    static TBytes ProduceTTime(double dateTime);
    // A local date-time of the zone (a time-zone handle), as UTC seconds.
    TBytes ProduceTTimeFromZoneTime(int zone, double dateTime) const;
    // Midnight of the day in the zone (day 0: 1970-01-02), or with endOfDay
    // the day's last second, as UTC seconds; a day before 1970 raises "Date too early".
    TBytes ProduceTTimeFromDate(int day, int zone, bool endOfDay) const;
    // Bit mask of a set of news sources (bit n: source n).
    TBytes ProduceNewsSourcesMask(std::uint16_t sources) const;
    TBytes ProduceAccountSearchField(int field) const;
    TBytes ProduceAccountSearchMode(int mode) const;

    // The request builders, one per kind of request; TRequestProducer binds
    // one to the physical subscription types that send it.
    using TRequestBuilder = std::optional<TBytes> (TMessageTypeProducer::*)(const TProduceRequest&);
    std::optional<TBytes> BuildSubscribeRequest(const TProduceRequest& r);
    std::optional<TBytes> BuildQueryRequest(const TProduceRequest& r);
    std::optional<TBytes> BuildTradeRequest(const TProduceRequest& r);
    std::optional<TBytes> BuildNewsHistoryRequest(const TProduceRequest& r);
    std::optional<TBytes> BuildSearchAccountRequest(const TProduceRequest& r);
    std::optional<TBytes> BuildHoldingsBySymbolRequest(const TProduceRequest& r);
    std::optional<TBytes> BuildQuoteRequest(const TProduceRequest& r);
    // Type 12: the course of sales of one past day (none: today).
    std::optional<TBytes> BuildHistoricalTradeRequest(const TProduceRequest& r);
    // Types 17 and 18: activity of one broker (the code is its number) or of
    // one security ("*.EQ.ASX": all), over a range or today.
    std::optional<TBytes> BuildBrokerActivityRequest(const TProduceRequest& r) { return BuildActivityRequest(r, true); }
    std::optional<TBytes> BuildStockActivityRequest(const TProduceRequest& r) { return BuildActivityRequest(r, false); }
    // Type 19: price history bars of one interval.
    std::optional<TBytes> BuildHistoricalPriceRequest(const TProduceRequest& r);

protected:
    void BeginRequest(std::uint32_t sequenceNumber);
    void BeginAddressedRequest(std::uint32_t sequenceNumber, const std::string& code);
    void BeginQueryRequest(std::uint32_t sequenceNumber, const std::string& code, int timeOut,
                           std::int32_t transactionId, std::int64_t sessionId);
    void BeginSubscribeRequest(const TProduceRequest& r);
    void BeginQueryRequest(const TProduceRequest& r, const std::string& address);
    TBytes WriteRawMessage();
    std::optional<TBytes> BuildActivityRequest(const TProduceRequest& r, bool byBroker);

    void WriteField(std::uint16_t parserFieldId, const TBytes& bytes) { Group().WriteField(parserFieldId, bytes); }
    void WriteText(std::uint16_t parserFieldId, const std::string& text)
    {
        Group().WriteTextField(parserFieldId, ProduceTerminatedText(text));
    }

    TBytes Body;
    std::uint32_t SequenceNumber = 0;
};

// A producer of the producer table: Build, one of the request builders
// above, is all that tells the producers apart.
template <TMessageTypeProducer::TRequestBuilder Build>
class TRequestProducer final : public TMessageTypeProducer {
public:
    using TMessageTypeProducer::TMessageTypeProducer;
    std::optional<TBytes> Produce(const TProduceRequest& r) override { return (this->*Build)(r); }
};

// The subscribe request alone, and the producers of the types that send
// nothing more (3-5, 7-10, 13-15 and 20-22), one name a type.
using TMessageTypeProducer_Subscribe = TRequestProducer<&TMessageTypeProducer::BuildSubscribeRequest>;
using TMessageTypeProducer_MarketOnlineStatus = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_Symbol = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_OrderBookShort = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_OrderBookFull = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_Security = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_Price = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_OptionSeriesTradeSummary = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_VolumeMarketMovers = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_NewsListQryReq = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_EquityProperty = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_BrokerResearch = TMessageTypeProducer_Subscribe;
using TMessageTypeProducer_BrokerRecommendation = TMessageTypeProducer_Subscribe;
// The query request alone, and the producers of the types that send nothing
// more (23, 25 and 26).
using TMessageTypeProducer_QueryRequest = TRequestProducer<&TMessageTypeProducer::BuildQueryRequest>;
using TMessageTypeProducer_BrokerGroup = TMessageTypeProducer_QueryRequest;
using TMessageTypeProducer_AccountLinks = TMessageTypeProducer_QueryRequest;
using TMessageTypeProducer_OrderGiver = TMessageTypeProducer_QueryRequest;
using TMessageTypeProducer_Trade = TRequestProducer<&TMessageTypeProducer::BuildTradeRequest>;
using TMessageTypeProducer_NewsHistoryQryReq = TRequestProducer<&TMessageTypeProducer::BuildNewsHistoryRequest>;
using TMessageTypeProducer_SearchAccount = TRequestProducer<&TMessageTypeProducer::BuildSearchAccountRequest>;
using TMessageTypeProducer_HoldingsBySymbol = TRequestProducer<&TMessageTypeProducer::BuildHoldingsBySymbolRequest>;
using TMessageTypeProducer_Quote = TRequestProducer<&TMessageTypeProducer::BuildQuoteRequest>;

// The UnSubscription message: Address, and SubsType when the subscription
// type has an update message.
class TMessageTypeProducer_Unsubscribe : public TMessageTypeProducer {
public:
    using TMessageTypeProducer::TMessageTypeProducer;
    std::optional<TBytes> Produce(const TProduceRequest&) override { return std::nullopt; }
    // updateTypeId below 0: none.
    TBytes ProduceUnsubscribe(std::uint32_t sequenceNumber, const std::string& code, int updateTypeId);
};

} // namespace ulmar
