// The engine's trade-activity items as the COM layer reaches them: the
// subscription, the query's bounds and plain copies of one row, read at the
// time of the call. Only this unit sees the items' classes (their headers and
// the COM tables name the engine's enumerations alike).
#pragma once

#include <cstdint>
#include <string>

#include "app/kvhub2/items/core/DataItem.h"

namespace ulmar {
class TUlmarConnection;
} // namespace ulmar

namespace kvcom::activityitem {

// The 23 values of a row, by kvField id − 91.
inline constexpr int kValueCount = 23;
enum TValueKind : char { vkInt = 'i', vkReal = 'r', vkFlag = 'f' };
TValueKind KindOf(int valueIndex);

struct TActivityRow {
    std::string Symbol;        // a security's row in a broker's report
    std::int32_t BrokerId = 0; // a broker's row in a security's report: the stored 32 bits
    std::int64_t Ints[kValueCount] = {};
    double Reals[kValueCount] = {};
};

// The private item of the query; null (and nothing held) when the engine gave another class.
ulmar::TInterfacedDataItem* SubscribeBroker(ulmar::TUlmarConnection& engine, std::int32_t brokerId, double from,
                                            double to);
ulmar::TInterfacedDataItem* SubscribeStock(ulmar::TUlmarConnection& engine, const std::string& symbol,
                                           std::uint8_t source, double from, double to);

// For an item of either kind.
int RowCount(const ulmar::TInterfacedDataItem* item);
// A range error when index is outside the rows.
TActivityRow Row(const ulmar::TInterfacedDataItem* item, int index);
double FromDateTime(const ulmar::TInterfacedDataItem* item);
double ToDateTime(const ulmar::TInterfacedDataItem* item);
std::uint8_t ServiceId(const ulmar::TInterfacedDataItem* item);

// A broker's report.
std::int32_t BrokerId(const ulmar::TInterfacedDataItem* item);
// A security's report.
std::string Symbol(const ulmar::TInterfacedDataItem* item);
std::uint8_t RootedSource(const ulmar::TInterfacedDataItem* item);
std::uint8_t LeafSource(const ulmar::TInterfacedDataItem* item);

} // namespace kvcom::activityitem
