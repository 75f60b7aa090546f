// The producers of the dated query requests: historical trades, broker and
// stock activity reports and price history. Their dates are local to the
// subscription's time zone or plain UTC, as each request says.
#pragma once

#include "app/kvhub2/feed/codec/WendrixMessageProducer.h"

namespace ulmar {

using TMessageTypeProducer_HistoricalTrade = TRequestProducer<&TMessageTypeProducer::BuildHistoricalTradeRequest>;
using TMessageTypeProducer_BrokerActivityReportQryReq =
    TRequestProducer<&TMessageTypeProducer::BuildBrokerActivityRequest>;
using TMessageTypeProducer_StockActivityReportQryReq =
    TRequestProducer<&TMessageTypeProducer::BuildStockActivityRequest>;
using TMessageTypeProducer_HistoricalPriceQryReq = TRequestProducer<&TMessageTypeProducer::BuildHistoricalPriceRequest>;

// Seconds per price history interval (0 to 4); 0 for others.
std::uint32_t PriceHistoryIntervalSeconds(std::uint8_t interval);
// The exchange code of a symbol source, as the price history request names it.
std::string SymbolSourceExchangeCode(std::uint8_t symbolSourceId);

} // namespace ulmar
