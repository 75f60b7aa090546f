// The engine depth item as the COM layer reaches it: plain copies of one
// order or level, read at the time of the call. Only this unit sees the
// item's class (its headers and the COM tables name the engine's enumerations
// alike).
#pragma once

#include <cstdint>
#include <string>

#include "app/kvhub2/items/core/DataItem.h"

namespace ulmar {
class TDepth;
class TUlmarConnection;
} // namespace ulmar

namespace kvcom::depthitem {

struct TOrderView {
    std::uint64_t MarketOrderId = 0;
    std::int32_t Position = 0; // 1-based, the current place in the list
    std::int32_t BrokerId = 0; // as shown to this user
    std::int64_t Quantity = 0;
    std::int64_t UndisclosedQuantity = 0;
    std::int64_t PriceScaled = 0; // currency units times 10,000
    std::uint8_t OrderType = 0;
    bool Limit = false;
    std::string XRef; // as shown to this user
};

struct TLevelView {
    std::int64_t PriceScaled = 0;
    std::int64_t TotalQuantity = 0;
    std::int32_t OrderCount = 0;
    std::uint8_t OrderType = 0;
    bool Limit = false;
};

// Receives the item's twelve list and record delegates; side 0 buy, 1 sell.
class IDepthListener {
public:
    virtual void OrderListChange(int side, int changeType, int idx) = 0;
    virtual void OrderRecChange(int side, bool after, int idx) = 0;
    virtual void PriceListChange(int side, int changeType, int idx) = 0;
    virtual void PriceRecChange(int side, bool after, int idx) = 0;

protected:
    ~IDepthListener() = default;
};

// The item of the definition; null (and nothing held) when the engine gave another class.
ulmar::TDepth* Subscribe(ulmar::TUlmarConnection& engine, const std::string& symbol, std::uint8_t source, bool isShort,
                         bool queryOnly);
ulmar::TInterfacedDataItem* AsItem(ulmar::TDepth* item);
// Hooks (or unhooks) the listener to the item's lists in the order the
// object documents: buy prices, sell prices, buy orders, sell orders.
void Hook(ulmar::TDepth* item, IDepthListener* listener, bool on);

int OrderCount(const ulmar::TDepth* item, int side);
int LevelCount(const ulmar::TDepth* item, int side);
// The list's index error outside the side's list.
TOrderView Order(ulmar::TDepth* item, int side, int index);
TLevelView Level(const ulmar::TDepth* item, int side, int index);

std::string Symbol(const ulmar::TDepth* item);
bool Short(const ulmar::TDepth* item);
bool PricesOnly(const ulmar::TDepth* item);
bool Polled(const ulmar::TDepth* item);
std::uint8_t ServiceId(const ulmar::TDepth* item);
std::uint8_t RootedSource(const ulmar::TDepth* item);
std::uint8_t LeafSource(const ulmar::TDepth* item);

} // namespace kvcom::depthitem
