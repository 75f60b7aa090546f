// Option series trade summaries, market online status and volume market
// movers. Each comes as a snapshot response and as an update; one template
// per pair holds what the two share, the named aliases bind it to their base.
#pragma once

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// Calls and puts turnover, contracts and trades of an option series class.
template <class Base, class Object>
class TOptionSeriesTradeSummaryParser;
// The fields go into the feed message object itself; a message that lacks a
// required field is marked Invalid and still handed on.
template <class Base, class Object>
class TMarketOnlineStatusParser;
// Ranked lists of calls ("CL.MKTMVR.CLI") and puts ("PT.MKTMVR.CLI") by volume.
template <class Base, class Object, bool Snapshot>
class TVolumeMarketMoversParser;

using TMessageTypeParser_OptionSeriesTradeSummaryQryResp =
    TOptionSeriesTradeSummaryParser<TMessageTypeParser_QueryResponse,
                                    TFeedSvc_Wendrix_Message_OptionSeriesTradeSummaryResponse>;
using TMessageTypeParser_OptionSeriesTradeSummaryUpd =
    TOptionSeriesTradeSummaryParser<TMessageTypeParser_EventMessage,
                                    TFeedSvc_Wendrix_Message_OptionSeriesTradeSummaryUpdate>;

using TMessageTypeParser_MarketOnlineStatusQryResp =
    TMarketOnlineStatusParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_MarketOnlineStatusResponse>;
using TMessageTypeParser_MarketOnlineStatusUpd =
    TMarketOnlineStatusParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate>;

using TMessageTypeParser_VolumeMarketMoversQryResp =
    TVolumeMarketMoversParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_VolumeMarketMoversResponse,
                              true>;
using TMessageTypeParser_VolumeMarketMoversUpd =
    TVolumeMarketMoversParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_VolumeMarketMoversUpdate,
                              false>;

} // namespace ulmar
