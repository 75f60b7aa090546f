// News headlines (recent list, its updates and the history of a period) into
// TDataMessage_NewsItems, and an analyst's research estimates into
// TDataMessage_BrokerResearch.
#pragma once

#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// A list of entries as a snapshot: the news list and news history responses.
template <bool History>
class TNewsListResponseParser;
// One news item per update message.
class TMessageTypeParser_NewsListUpd;
class TMessageTypeParser_BrokerResearchQryResp;

using TMessageTypeParser_NewsListQryResp = TNewsListResponseParser<false>;
using TMessageTypeParser_NewsHistoryQryResp = TNewsListResponseParser<true>;

} // namespace ulmar
