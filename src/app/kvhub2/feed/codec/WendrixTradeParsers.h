// Trades (the course of sales snapshot, historical trades and live trade
// updates) into TDataMessage_Trades, and price history bars into
// TDataMessage_PriceHistory.
#pragma once

#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// The course of sales snapshot, of today or of a past day.
class TMessageTypeParser_OptionSeriesTradeQryResp;
// One live trade per message.
class TMessageTypeParser_TradeUpd;
// Price history bars of one interval, oldest first.
class TMessageTypeParser_HistoricalPriceQryResp;

using TMessageTypeParser_TradeQryResp = TMessageTypeParser_OptionSeriesTradeQryResp;
using TMessageTypeParser_OptionSeriesHistoricalTradeQryResp = TMessageTypeParser_OptionSeriesTradeQryResp;
using TMessageTypeParser_HistoricalTradeQryResp = TMessageTypeParser_OptionSeriesHistoricalTradeQryResp;

} // namespace ulmar
