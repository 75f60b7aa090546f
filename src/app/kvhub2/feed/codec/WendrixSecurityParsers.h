// Quotes, prices and broker recommendations of one security, all into a
// TDataMessage_Security.
#pragma once

#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"

namespace ulmar {

class TMessageTypeParser_SecurityQryResp : public TMessageTypeParser_SecurityDataResponse {
public:
    TMessageTypeParser_SecurityQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                       const TWyvMessageDefs& defs);

protected:
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    bool EndMessage(bool aborted) override;
};

class TMessageTypeParser_OrderBookTopSummaryUpd : public TMessageTypeParser_SecurityDataUpdate {
public:
    TMessageTypeParser_OrderBookTopSummaryUpd(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                              const TWyvMessageDefs& defs);

protected:
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    bool EndMessage(bool aborted) override;
};

class TMessageTypeParser_PriceQryResp : public TMessageTypeParser_SecurityDataResponse {
public:
    TMessageTypeParser_PriceQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                    const TWyvMessageDefs& defs);

protected:
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
};

class TMessageTypeParser_PriceUpd : public TMessageTypeParser_SecurityDataUpdate {
public:
    TMessageTypeParser_PriceUpd(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                const TWyvMessageDefs& defs);

protected:
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;

private:
    void ClearByFieldKey(std::uint16_t fieldId);
    TMessageTypeParserGroupField* FPriceGroupReader = nullptr;
};

// Equity properties: the security fields, the dividend months and the GICS
// codes, the last two assigned on every accepted message.
template <class Base>
class TEquityPropertyParser : public Base {
public:
    TEquityPropertyParser(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                          const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    bool EndMessage(bool aborted) override;
    void AddDividendMonth(std::uint8_t month) { FDividendMonths.push_back(month); }

private:
    TMonthArray FDividendMonths;
    std::uint8_t FSectorCode = 0;
    std::uint8_t FIndustryGroupCode = 0;
};

using TMessageTypeParser_EquityPropertyQryResp = TEquityPropertyParser<TMessageTypeParser_SecurityDataResponse>;
using TMessageTypeParser_EquityPropertyUpd = TEquityPropertyParser<TMessageTypeParser_SecurityDataUpdate>;

// A broker's target price and recommended trade action.
template <class Base>
class TBrokerRecommendationParser : public Base {
public:
    TBrokerRecommendationParser(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                const TWyvMessageDefs& defs);

protected:
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
};

using TMessageTypeParser_BrokerRecommendationQryResp =
    TBrokerRecommendationParser<TMessageTypeParser_SecurityDataResponse>;
using TMessageTypeParser_BrokerRecommendationUpd = TBrokerRecommendationParser<TMessageTypeParser_SecurityDataUpdate>;

} // namespace ulmar
