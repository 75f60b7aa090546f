// The per-message-type parser base: declares the fields it wants and is
// called back field by field while Parse walks one received message. One
// object per message type, used by one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/kvhub2/feed/codec/WendrixMessageObjects.h"
#include "app/kvhub2/feed/codec/WyvMessaging.h"

namespace ulmar {

// Trade condition codes and trade attributes, as ordinals of the data model.
inline constexpr std::uint8_t ccNoValue = 49;
enum TTradeAttribute : std::uint8_t {
    taBuyCancelRequest,
    taSellCancelRequest,
    taBuyPartialFill,
    taSellPartialFill,
    taFixedInterestTrade,
    taSpecialMarket,
    taNotIncludedInCumulativeTotals,
    taOffMarketTrade,
    taPlaceholderTrade,
    taShortSell,
    taUndisclosed,
    taCancelled,
    taStopCancelRequest
};
using TTradeAttributes = std::vector<std::uint8_t>;

// A field a parser wants: its parser field id and data type.
struct TFieldDeclaration {
    std::uint16_t ParserFieldId;
    std::uint8_t DataType;
};

// Declares the fields in group and returns it; a nil group (one the
// definitions lack) declares nothing. The longer lists are generated from
// data/parser_field_lists.csv (WendrixParserFieldLists.h).
inline TMessageTypeParserGroupField* DeclareFields(TMessageTypeParserGroupField* group,
                                                   std::span<const TFieldDeclaration> fields)
{
    if (group)
        for (const TFieldDeclaration& f : fields)
            group->DeclareField(f.ParserFieldId, f.DataType);
    return group;
}
inline TMessageTypeParserGroupField* DeclareFields(TMessageTypeParserGroupField* group,
                                                   std::initializer_list<TFieldDeclaration> fields)
{
    return DeclareFields(group, std::span<const TFieldDeclaration>(fields.begin(), fields.size()));
}

// Base of parsers and producers: one message type of the definition tables.
class TMessageType : public TServicedObject {
public:
    TMessageType(TServices& services, std::uint8_t subscriptionType, int messageIndex, const TWyvMessageDefs& defs);
    const std::string& MessageName() const { return FDefs.Messages[FMessageIndex].Name; }
    int TypeId() const { return FDefs.Messages[FMessageIndex].TypeId; }
    // Logs a replaced value (warning, gateway feed group).
    void ReportValueProblem(const std::string& text) const;

    const TWyvMessageDefs& Defs() const { return FDefs; }
    int MessageIndex() const { return FMessageIndex; }
    std::uint8_t SubscriptionType() const { return FSubscriptionType; }
    TMessageTypeParserGroupField& Group() { return FGroup; }

private:
    const TWyvMessageDefs& FDefs;
    int FMessageIndex;
    std::uint8_t FSubscriptionType;
    TMessageTypeParserGroupField FGroup;
};

class TMessageTypeParser : public TMessageType {
public:
    using TMessageType::TMessageType;
    ~TMessageTypeParser() override = default;

    // Parses one whole raw message (bytes 0 .. count-1); nil when the parser
    // discarded it. An EMessageParseError leaves with the message name set
    // and the half-built object freed.
    TWyvMessagePtr Parse(const TBytes& bytes, int count, std::uint32_t sequenceNumber);

protected:
    // The message class of this parser; nil fails an assertion.
    virtual TWyvMessagePtr CreateMessageObject() = 0;
    virtual void BeginMessage() {}
    // False rejects the message (call DiscardMessage to drop it).
    virtual bool EndMessage(bool aborted) { return !aborted; }
    virtual void BeginList(std::uint16_t /*parserFieldId*/, int /*count*/) {}
    virtual void BeginElement(std::uint16_t /*parserFieldId*/, int /*elementNr*/, bool& /*abort*/) {}
    virtual void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                            std::uint16_t parserFieldId) = 0;
    virtual void EndList(std::uint16_t /*parserFieldId*/, bool& /*abort*/) {}
    void DiscardMessage() { FCurrent.reset(); }
    // The header fields of a message kind, declared and stored.
    void DeclareHeader(std::uint8_t kind);
    void StoreHeaderField(std::uint8_t kind, const TBytes& bytes, int valueStart, int valueSize,
                          std::uint16_t parserFieldId);

    TFeedSvc_Wendrix_Message_WyvMessage* CurrentMessage() const { return FCurrent.get(); }
    // A new message object of class T, for CreateMessageObject.
    template <class T>
    TWyvMessagePtr NewMessage() const
    {
        return std::make_unique<T>(Services());
    }
    template <class T>
    T* Current() const
    {
        return static_cast<T*>(FCurrent.get());
    }
    TMessageTypeParserGroupField* Declare(std::uint16_t parserFieldId, std::uint8_t dataType)
    {
        return Group().DeclareField(parserFieldId, dataType);
    }

public:
    // Typed readers: (bytes, value start, value size). A wrong size raises.
    std::uint8_t ParseByte(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTUInt8(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTInt8(const TBytes& b, int s, int n) const;
    std::uint16_t ParseByteAsWord(const TBytes& b, int s, int n) const;
    std::uint8_t ParseClearRowFlags(const TBytes& b, int s, int n) const;
    std::uint8_t ParseExcludeTradeStat(const TBytes& b, int s, int n) const;
    bool ParseTBool(const TBytes& b, int s, int n) const;
    std::uint8_t ParseBuyOrSell(const TBytes& b, int s, int n) const;
    std::uint8_t ParseCallOrPut(const TBytes& b, int s, int n) const;
    std::int16_t ParseSmallInt(const TBytes& b, int s, int n) const;
    std::int16_t ParseTGroupId(const TBytes& b, int s, int n) const;
    std::uint16_t ParseWord(const TBytes& b, int s, int n) const;
    std::uint16_t ParseTUInt16(const TBytes& b, int s, int n) const;
    std::uint16_t ParseTPosition(const TBytes& b, int s, int n) const;
    std::uint16_t ParseTMessageFieldKey(const TBytes& b, int s, int n) const;
    std::int32_t ParseLongInt(const TBytes& b, int s, int n) const;
    std::int32_t ParseTTransactionId(const TBytes& b, int s, int n) const;
    std::int32_t ParseTSignedVolume(const TBytes& b, int s, int n) const;
    std::uint32_t ParseLongWord(const TBytes& b, int s, int n) const;
    std::uint32_t ParseTUInt32(const TBytes& b, int s, int n) const;
    std::uint32_t ParseTVolume(const TBytes& b, int s, int n) const;
    std::uint32_t ParseTQuantity(const TBytes& b, int s, int n) const;
    std::uint32_t ParseTOrderID(const TBytes& b, int s, int n) const;
    std::uint32_t ParseTTradeID(const TBytes& b, int s, int n) const;
    std::uint32_t ParseTContractSize(const TBytes& b, int s, int n) const;
    std::int64_t ParseInt64(const TBytes& b, int s, int n) const;
    std::int64_t ParseTLongSignedVolume(const TBytes& b, int s, int n) const;
    std::uint64_t ParseUInt64(const TBytes& b, int s, int n) const;
    std::uint64_t ParseTLongVolume(const TBytes& b, int s, int n) const;
    std::uint64_t ParseTLongOrderID(const TBytes& b, int s, int n) const;
    std::int64_t ParseTUInt64(const TBytes& b, int s, int n) const;
    double ParseTFloat32(const TBytes& b, int s, int n) const;
    double ParseTPrice(const TBytes& b, int s, int n) const;
    double ParseTDollarValue(const TBytes& b, int s, int n) const;
    double ParseTDivRate(const TBytes& b, int s, int n) const;
    TCurrency ParseTPriceAsCurrency(const TBytes& b, int s, int n) const;
    double ParseTPercent(const TBytes& b, int s, int n) const;
    double ParseTClassValue(const TBytes& b, int s, int n) const;
    double ParseTLargeDollarValue(const TBytes& b, int s, int n) const;
    double ParseTTurnover(const TBytes& b, int s, int n) const;
    double ParseTTime(const TBytes& b, int s, int n) const;
    static std::string ReadAsciiText(const TBytes& b, int s, int n);
    std::string ParseTAddress(const TBytes& b, int s, int n) const { return ReadAsciiText(b, s, n); }
    std::string ParseTCChar(const TBytes& b, int s, int n) const { return ReadAsciiText(b, s, n); }
    std::string ParseQuotationBasis(const TBytes& b, int s, int n) const { return ReadAsciiText(b, s, n); }
    std::string ParseTTimeZoneId(const TBytes& b, int s, int n) const { return ReadAsciiText(b, s, n); }
    std::string ParseTNewsCode(const TBytes& b, int s, int n) const { return ReadAsciiText(b, s, n); }
    std::string ParseTNewsHeader(const TBytes& b, int s, int n) const { return ReadAsciiText(b, s, n); }
    std::string ParseTNewsRef(const TBytes& b, int s, int n) const { return ReadAsciiText(b, s, n); }
    std::uint8_t ParseYesNo(const TBytes& b, int s, int n) const;
    static bool IsYes(std::uint8_t v) { return v == 2; }
    std::uint8_t ParseTResultCode(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTPartialResponse(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTListAction(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTLastPriceMovement(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTOnlineStatus(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTNewsSource(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTRecommendTradeAction(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTOrderCommandType(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTTradeState(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTMarketStatus(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTSecurityStatus(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTDocMediaType(const TBytes& b, int s, int n) const;
    std::uint8_t ParseMonth(const TBytes& b, int s, int n) const;
    std::uint8_t ParseDivType(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTCalcBase(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTSide(const TBytes& b, int s, int n) const;
    std::uint8_t ParseTConditionCode(const TBytes& b, int s, int n) const;
    std::uint16_t ParseWendrixSecurityType(const TBytes& b, int s, int n) const;
    // The data model's security type of the code; 0 (unknown) with a report otherwise.
    std::uint8_t ParseTSecurityType(const TBytes& b, int s, int n) const;
    TTradeAttributes ParseTradeAttributes(const TBytes& b, int s, int n) const;

    // (sector code, industry group code) -> (GICS sector, industry group).
    static std::pair<std::uint8_t, std::uint8_t> GicsFromSectorAndIndustryGroup(std::uint8_t sector,
                                                                                std::uint8_t group);
    static std::string CodeBeforeDot(const std::string& text);

private:
    void CheckSize(int size, int expected, const char* kind, bool named) const;
    std::uint8_t Byte1(const TBytes& b, int s, int n, const char* kind, bool named = true) const;
    void ParseGroup(const TBytes& bytes, TMessageTypeParserGroupField& group, bool& abort);
    void ParseValue(const TBytes& bytes, TMessageTypeParserGroupField& group, TMessageTypeParserGroupField* nested,
                    std::uint8_t dataType, bool& abort, int start, int size, std::uint16_t parserFieldId);

    TWyvMessagePtr FCurrent;
};

// The message kinds of the generic chain, by the header fields they start
// with: the address alone, a response's transaction and result, a query
// response's part flags too, an event's clear and replacement flags.
enum THeaderKind : std::uint8_t { hkWyvMessage, hkResponseMessage, hkQueryResponse, hkEventMessage };

// The generic chain: declares the header fields of its kind and stores them.
template <THeaderKind Kind>
class THeaderParser : public TMessageTypeParser {
public:
    THeaderParser(TServices& services, std::uint8_t subscriptionType, int messageIndex, const TWyvMessageDefs& defs)
        : TMessageTypeParser(services, subscriptionType, messageIndex, defs)
    {
        DeclareHeader(Kind);
    }

protected:
    void ParseField(const TBytes& bytes, std::uint8_t, bool&, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override
    {
        StoreHeaderField(Kind, bytes, valueStart, valueSize, parserFieldId);
    }
};

using TMessageTypeParser_WyvMessage = THeaderParser<hkWyvMessage>;
using TMessageTypeParser_ResponseMessage = THeaderParser<hkResponseMessage>;
using TMessageTypeParser_QueryResponse = THeaderParser<hkQueryResponse>;
using TMessageTypeParser_EventMessage = THeaderParser<hkEventMessage>;
using TMessageTypeParser_ActionResponse = TMessageTypeParser_ResponseMessage;

// Makes the parser of class P for the registration table. A parser class is
// private to its source file, which instantiates this for it (see
// WendrixParserSupport.h); its header declares the class for the table.
template <class P>
struct TParserMaker {
    static std::unique_ptr<TMessageTypeParser> Make(TServices& services, std::uint8_t subscriptionType,
                                                    int messageIndex, const TWyvMessageDefs& defs);
};

// A parser of Base's message kind whose message class is Object: it makes
// the object, and Data() is the data message the object carries.
template <class Base, class Object>
class TObjectParser : public Base {
public:
    using Base::Base;

protected:
    TWyvMessagePtr CreateMessageObject() override { return this->template NewMessage<Object>(); }
    Object& Message() const { return *this->template Current<Object>(); }
    auto& Data() const { return *Message().Data(); }
};

} // namespace ulmar
