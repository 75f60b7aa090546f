#pragma once
// What the simulated service serves of single securities: trades (with
// reversals and changes, and the older trades a query asks for), security
// snapshots, top of book, short and full order books and equity properties,
// all over the deterministic book of SimDepth. The depth streams go at the
// service's rate. Equity addresses (kind EQ) get order-by-order book updates;
// the derivative kinds get price levels in the short book and whole-book
// replacements in the full one.
//
// Control commands (answered here, else nullopt):
//   trades N        trade snapshots hold N trades, not a whole day
//   depth N         opening books made from now on hold N orders a side
//   book ADDRESS N  the book after event N, one line per order, ';'-separated
//   levels ADDRESS N the first five levels a side, "B|S position price volume"

#include "tools/wyvsim/SimFeeds.h"

#include <optional>

namespace wyv::sim {

const CSimFeed* findSecurityFeed(uint16_t subscriptionType);
std::optional<std::string> securityControl(const std::string& line);

} // namespace wyv::sim
