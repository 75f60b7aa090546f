#pragma once
// The simulated service's aggregate feeds: option trade summaries
// (OptionSeriesTradeSummaryQryReq at *.MKTSUM.*) and market movers lists of
// 20 positions (VolumeMarketMoversQryReq at *.MKTMVR.*) whose events ADD,
// MODIFY and REMOVE single positions in turn.

#include "tools/wyvsim/SimFeeds.h"

#include <vector>

namespace wyv::sim {

std::vector<CSimFeed> aggregateFeeds();

} // namespace wyv::sim
