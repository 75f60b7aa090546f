#pragma once
// Data messages straight into the engine's depth and trade-activity items,
// for the COM tests. Plain records only: the items' headers and the COM tables
// name the engine's enumerations alike, so they never meet in one file.

#include <cstdint>
#include <string>
#include <vector>

namespace ulmar {
class TDepth;
class TInterfacedDataItem;
} // namespace ulmar

namespace kvtest {

// One order record of a depth message: kind 0 new, 1 amend, 2 delete; side 0
// buy, 1 sell; a price of 0 cents is a market order.
struct TTestOrder {
    std::uint8_t Kind = 0;
    std::uint8_t Side = 0;
    int Position = 1;
    std::uint64_t Id = 0;
    std::int64_t Cents = 1000;
    std::int64_t Quantity = 100;
};

void DeliverDepth(ulmar::TDepth* item, const std::vector<TTestOrder>& orders, bool snapshot = false);
// A message that clears the whole depth, then applies nothing.
void DeliverDepthClear(ulmar::TDepth* item);

// One row of a report: the key, buy trades and volume, and the totals.
struct TTestActivityRow {
    std::string Symbol;
    int BrokerId = 0;
    std::int64_t BuyNumberOfTrades = 0;
    std::int64_t BuyTotalTradedVolume = 0;
    double BuyTurnover = 0;
    std::int64_t TotalNumberOfTrades = 0;
    double TotalTurnover = 0;
    bool HasBuyAndSell = false;
    bool HasTotals = false;
};

// Replaces the rows of a broker's (security rows) or a security's report (broker rows).
void DeliverBrokerActivity(ulmar::TInterfacedDataItem* item, const std::vector<TTestActivityRow>& rows);
void DeliverStockActivity(ulmar::TInterfacedDataItem* item, const std::vector<TTestActivityRow>& rows);

} // namespace kvtest
