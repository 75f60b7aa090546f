#pragma once
// What the simulated service serves of an account and of broker-detailed
// market data: holdings, order views, linked orders, fills, audits and
// authorisations of an account, brokerage schedules, order books and price
// history with dilution events, and the note the request log keeps of a
// historical trade query's MyBrokerNumber.
//
// Snapshots of these feeds may come in parts; their events are a short fixed
// script (then the stream of that subscription goes quiet), so a test knows
// what every cache must hold.

#include "tools/wyvsim/SimFeeds.h"

#include <string>
#include <vector>

namespace wyv::sim {

std::vector<CSimFeed> orderFeeds();
std::vector<CSimQuery> orderQueries();
// An extra request-log line for the request, empty when none.
std::string requestNote(const CWyvMessage& request);

} // namespace wyv::sim
