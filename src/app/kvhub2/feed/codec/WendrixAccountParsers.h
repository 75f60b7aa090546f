// One-off answers of the order-management and user databases: account
// search, holdings by symbol, broker groups, order givers and account links.
// Each builds a list, one object per element, and hands it to its data
// message at the end. None checks Address, and no element aborts a message.
#pragma once

#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

class TMessageTypeParser_SearchAccountQryResp;
class TMessageTypeParser_HoldingsBySymbolQryResp;
class TMessageTypeParser_BrokerGroupQryResp;
class TMessageTypeParser_OrderGiverQryResp;
class TMessageTypeParser_AccountLinksQryResp;

} // namespace ulmar
