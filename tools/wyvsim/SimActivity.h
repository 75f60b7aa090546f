#pragma once
// The simulated service's broker activity reports: one broker's trades by
// security (BrokerActivityReportQryReq, the broker number as its address)
// and one security's trades by broker, or a whole market's with "*" as the
// code (StockActivityReportQryReq). Each is a query answered in the server's
// parts of its rows each, the figures a function of the address and row.

#include "tools/wyvsim/SimFeeds.h"

#include <vector>

namespace wyv::sim {

std::vector<CSimQuery> activityQueries();

} // namespace wyv::sim
