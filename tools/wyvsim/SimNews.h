#pragma once
// The simulated service's news and research feeds: news lists at *.NWS.*
// (NewsListQryReq), answered in parts of at most about 20,000 bytes, every
// item with its NewsKey, and a new item as each event; broker
// recommendations and research at *.REC.* (BrokerRecommendationQryReq,
// BrokerResearchQryReq) with a changed value as each event.
//
// Command (CSimServer::control passes it on):
//   news ITEMS BYTES   items in each news list and the length of their briefs
//                      (default 10 items of 40 bytes)

#include "tools/wyvsim/SimFeeds.h"

#include <optional>
#include <string>
#include <vector>

namespace wyv::sim {

std::vector<CSimFeed> newsFeeds();
// The reply to a news command; none for other commands.
std::optional<std::string> newsControl(const std::string& line);

} // namespace wyv::sim
