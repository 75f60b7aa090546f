// Quotes, prices and broker recommendations of one security, all into a
// TDataMessage_Security.
#pragma once

#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"

namespace ulmar {

class TMessageTypeParser_SecurityQryResp;
class TMessageTypeParser_OrderBookTopSummaryUpd;
class TMessageTypeParser_PriceQryResp;
class TMessageTypeParser_PriceUpd;
// Equity properties: the security fields, the dividend months and the GICS
// codes, the last two assigned on every accepted message.
template <class Base>
class TEquityPropertyParser;
// A broker's target price and recommended trade action.
template <class Base>
class TBrokerRecommendationParser;

using TMessageTypeParser_EquityPropertyQryResp = TEquityPropertyParser<TMessageTypeParser_SecurityDataResponse>;
using TMessageTypeParser_EquityPropertyUpd = TEquityPropertyParser<TMessageTypeParser_SecurityDataUpdate>;

using TMessageTypeParser_BrokerRecommendationQryResp =
    TBrokerRecommendationParser<TMessageTypeParser_SecurityDataResponse>;
using TMessageTypeParser_BrokerRecommendationUpd = TBrokerRecommendationParser<TMessageTypeParser_SecurityDataUpdate>;

} // namespace ulmar
