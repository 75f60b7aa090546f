// Order books (market depth) into TDataMessage_Depth: one order record per
// OrderBookList element. Every order is checked for the fields its change
// kind needs; a missing one gives the data message an error and aborts the
// rest of the message, which is still handed on.
#pragma once

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// Update: the update parsers (change kind on the wire), else the snapshot.
template <class Base, class Object, bool Update>
class TOrderBookParser;

using TMessageTypeParser_OrderBookBaseQryResp =
    TOrderBookParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_BuySellOrdersResponse, false>;
using TMessageTypeParser_OrderBookBaseUpd =
    TOrderBookParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_BuySellOrdersUpdate, true>;

using TMessageTypeParser_OrderBookShortQryResp = TMessageTypeParser_OrderBookBaseQryResp;
using TMessageTypeParser_OrderBookFullQryResp = TMessageTypeParser_OrderBookBaseQryResp;
using TMessageTypeParser_OrderBookShortAdjustUpd = TMessageTypeParser_OrderBookBaseUpd;
using TMessageTypeParser_OrderBookFullOnlyUpd = TMessageTypeParser_OrderBookBaseUpd;
using TMessageTypeParser_OrderBookFullUpd = TMessageTypeParser_OrderBookBaseUpd;
// The short book's full update says so in the message it hands on.
class TMessageTypeParser_OrderBookShortFullUpd;

} // namespace ulmar
