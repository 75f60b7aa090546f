// Trade activity reports: a broker's activity per security and a security's
// activity per broker, one activity item per report element. The twins
// differ only in the element key.
#pragma once

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// ByBroker: the broker report (items keyed by security code), else the stock
// report (items keyed by broker number).
template <class Object, bool ByBroker>
class TActivityReportParser;

using TMessageTypeParser_BrokerActivityReportQryResp =
    TActivityReportParser<TFeedSvc_Wendrix_Message_BrokerActivityReport, true>;
using TMessageTypeParser_StockActivityReportQryResp =
    TActivityReportParser<TFeedSvc_Wendrix_Message_StockActivityReport, false>;

} // namespace ulmar
