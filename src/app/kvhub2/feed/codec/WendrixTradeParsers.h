// Trades (the course of sales snapshot, historical trades and live trade
// updates) into TDataMessage_Trades, and price history bars into
// TDataMessage_PriceHistory.
#pragma once

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// The condition codes of one trade: at most six, ccNoValue never kept.
class TConditionCodeBuffer {
public:
    void Clear() { FCount = 0; }
    // False when six are already held (the code is dropped).
    bool Add(std::uint8_t code);
    // Into the trade when any is held.
    void StoreInto(TTradeRec& trade) const;

private:
    std::uint8_t FCodes[6] = {};
    int FCount = 0;
};

// Declares the members of a trade group and stores them into a trade record.
class TTradeFieldMapper {
public:
    static void Declare(TMessageTypeParserGroupField& group, bool longVolume);
    // False when the field is not a trade member.
    static bool Map(TMessageTypeParser& parser, TTradeRec& trade, TConditionCodeBuffer& codes, const TBytes& b, int s,
                    int n, std::uint16_t pid);
};

class TMessageTypeParser_OptionSeriesTradeQryResp
    : public TObjectParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_TradesDataResponse> {
public:
    TMessageTypeParser_OptionSeriesTradeQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                                const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override;
    void BeginElement(std::uint16_t parserFieldId, int elementNr, bool& abort) override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    void EndList(std::uint16_t parserFieldId, bool& abort) override;
    bool EndMessage(bool aborted) override;

private:
    int FCurrentTrade = -1;
    TConditionCodeBuffer FCodes;
};

using TMessageTypeParser_TradeQryResp = TMessageTypeParser_OptionSeriesTradeQryResp;
using TMessageTypeParser_OptionSeriesHistoricalTradeQryResp = TMessageTypeParser_OptionSeriesTradeQryResp;
using TMessageTypeParser_HistoricalTradeQryResp = TMessageTypeParser_OptionSeriesHistoricalTradeQryResp;

class TMessageTypeParser_TradeUpd
    : public TObjectParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_TradesDataUpdate> {
public:
    TMessageTypeParser_TradeUpd(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                const TWyvMessageDefs& defs);

protected:
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    bool EndMessage(bool aborted) override;

private:
    TConditionCodeBuffer FHeldCodes;
};

class TMessageTypeParser_HistoricalPriceQryResp
    : public TObjectParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_HistoricalPriceResponse> {
public:
    TMessageTypeParser_HistoricalPriceQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                              const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override { FEntryOpen = false; }
    void BeginElement(std::uint16_t parserFieldId, int elementNr, bool& abort) override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    void EndList(std::uint16_t parserFieldId, bool& abort) override;
    bool EndMessage(bool aborted) override;

private:
    bool CommitBar();
    TExtraPriceHistoryBar FBar;
    bool FEntryOpen = false;
    bool FHasValues = false;
};

} // namespace ulmar
