// Quotes, prices and broker recommendations of one security, all into a
// TDataMessage_Security.
#pragma once

#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"

namespace ulmar {

// What a parser that maps its fields straight into the security data reads
// and does.
enum TSecurityParserTraits : unsigned {
    spTopSummary = 1,      // the top summary group; the best order types derived at the end
    spPrices = 2,          // the price group
    spRecommendation = 4,  // the target price and recommended trade action
    spKeepClearedLast = 8, // a zero last price leaves a cleared last price cleared
    spSnapshotFields = 16, // every field marks the data a replacement snapshot
};
template <class Base, unsigned Traits>
class TSecurityFieldsParser;

using TMessageTypeParser_SecurityQryResp =
    TSecurityFieldsParser<TMessageTypeParser_SecurityDataResponse, spTopSummary | spPrices | spSnapshotFields>;
using TMessageTypeParser_OrderBookTopSummaryUpd =
    TSecurityFieldsParser<TMessageTypeParser_SecurityDataUpdate, spTopSummary>;
using TMessageTypeParser_PriceQryResp =
    TSecurityFieldsParser<TMessageTypeParser_SecurityDataResponse, spPrices | spKeepClearedLast>;
using TMessageTypeParser_BrokerRecommendationQryResp =
    TSecurityFieldsParser<TMessageTypeParser_SecurityDataResponse, spRecommendation>;
using TMessageTypeParser_BrokerRecommendationUpd =
    TSecurityFieldsParser<TMessageTypeParser_SecurityDataUpdate, spRecommendation>;

// The price update, which also clears fields by their field keys.
class TMessageTypeParser_PriceUpd;

// Equity properties: the security fields, the dividend months and the GICS
// codes, the last two assigned on every accepted message.
template <class Base>
class TEquityPropertyParser;
using TMessageTypeParser_EquityPropertyQryResp = TEquityPropertyParser<TMessageTypeParser_SecurityDataResponse>;
using TMessageTypeParser_EquityPropertyUpd = TEquityPropertyParser<TMessageTypeParser_SecurityDataUpdate>;

} // namespace ulmar
