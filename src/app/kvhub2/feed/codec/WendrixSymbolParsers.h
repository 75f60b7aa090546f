// Symbol lists: snapshots and single-symbol updates, plain and combination
// symbols (with their legs), into the two parallel arrays of a
// TDataMessage_Symbols: the list action of each symbol and its data.
#pragma once

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// Base: query response (a snapshot of many symbols) or event message (one
// symbol). Combination: the symbols carry legs.
template <class Base, class Object, bool Combination>
class TSymbolParser;

using TMessageTypeParser_BaseSymbolQryResp =
    TSymbolParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_SymbolResponse, false>;
using TMessageTypeParser_BaseCombinationSymbolQryResp =
    TSymbolParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_SymbolResponse, true>;
using TMessageTypeParser_BaseSymbolUpd =
    TSymbolParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_SymbolUpdate, false>;
using TMessageTypeParser_BaseCombinationSymbolUpd =
    TSymbolParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_SymbolUpdate, true>;

using TMessageTypeParser_SymbolQryResp = TMessageTypeParser_BaseSymbolQryResp;
using TMessageTypeParser_CombinationSymbolQryResp = TMessageTypeParser_BaseCombinationSymbolQryResp;
using TMessageTypeParser_SymbolUpd = TMessageTypeParser_BaseSymbolUpd;
using TMessageTypeParser_CombinationSymbolUpd = TMessageTypeParser_BaseCombinationSymbolUpd;

} // namespace ulmar
