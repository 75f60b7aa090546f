// The engine course-of-sales item as the COM layer reaches it (the item's
// headers and the COM conversion tables name the engine's enumerations
// alike, so only this unit sees the item's class).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/items/core/DataItem.h"

namespace ulmar {
class TCourseOfSales;
class TUlmarConnection;
} // namespace ulmar

namespace kvcom::cositem {

using TListDelegate = ulmar::TDelegate<ulmar::TCourseOfSales*, int, int, int>;
using TRecDelegate = ulmar::TDelegate<ulmar::TCourseOfSales*, int>;

// One trade row as the record reads it.
struct TTrade {
    std::uint32_t SequenceNumber = 0;
    std::uint8_t RecordType = 0;
    std::int64_t Volume = 0;
    double Price = 0;
    double DateTime = 0;
    std::vector<std::uint8_t> Attributes;
    std::vector<std::uint8_t> ConditionCodes;
    std::int32_t CancelledSequenceNumber = 0;
    std::uint64_t BuyMarketOrderId = 0;
    std::uint64_t SellMarketOrderId = 0;
    std::uint8_t ChartFlags = 0;
    std::uint8_t OrderedSide = 0;
};

// The item of the definition; null (and nothing held) when the engine gave another class.
ulmar::TCourseOfSales* Subscribe(ulmar::TUlmarConnection& engine, const std::string& symbol, std::uint8_t source,
                                 int date, int historyAmount, bool queryOnly);
ulmar::TInterfacedDataItem* AsItem(ulmar::TCourseOfSales* item);
void HookList(ulmar::TCourseOfSales* item, const TListDelegate& d, bool on);
void HookBefore(ulmar::TCourseOfSales* item, const TRecDelegate& d, bool on);
void HookAfter(ulmar::TCourseOfSales* item, const TRecDelegate& d, bool on);

int NegativeCapacity(const ulmar::TCourseOfSales* item);
int High(const ulmar::TCourseOfSales* item);
int Count(const ulmar::TCourseOfSales* item);
int Capacity(const ulmar::TCourseOfSales* item);
const std::string& Symbol(const ulmar::TCourseOfSales* item);
std::uint8_t RootedSource(const ulmar::TCourseOfSales* item);
std::uint8_t LeafSource(const ulmar::TCourseOfSales* item);
std::uint8_t ServiceId(const ulmar::TCourseOfSales* item);
int HistoryAmount(const ulmar::TCourseOfSales* item);
int Date(const ulmar::TCourseOfSales* item);
double UtcToService(const void* item, double t);

// The row at an array position (checked by the caller).
TTrade Trade(const ulmar::TCourseOfSales* item, int position);
// The resolved broker pairs, resolved once per trade by the item.
int BuyBrokerId(ulmar::TCourseOfSales* item, int position);
int SellBrokerId(ulmar::TCourseOfSales* item, int position);
std::string BuyCrossReference(ulmar::TCourseOfSales* item, int position);
std::string SellCrossReference(ulmar::TCourseOfSales* item, int position);

} // namespace kvcom::cositem
