#include "app/kvhub2/com/market/KvActivityItem.h"

#include "app/kvhub2/items/market/TradeActivityDataItems.h"
#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvcom::activityitem {

using namespace ulmar;

namespace {

constexpr char kKinds[] = "iirriiriiiirriiriiirfff";
static_assert(sizeof(kKinds) - 1 == kValueCount);

const TBrokerBuySellTradeActivityDataItem* asBroker(const TInterfacedDataItem* item)
{
    return dynamic_cast<const TBrokerBuySellTradeActivityDataItem*>(item);
}
const TStockBuySellTradeActivityDataItem* asStock(const TInterfacedDataItem* item)
{
    return dynamic_cast<const TStockBuySellTradeActivityDataItem*>(item);
}

void fillSide(const TBuySellActivityFigures& f, int base, TActivityRow& r)
{
    r.Ints[base + 0] = f.NumberOfTrades;
    r.Ints[base + 1] = f.TotalTradedVolume;
    r.Reals[base + 2] = f.Turnover;
    r.Reals[base + 3] = f.CallsClassValue;
    r.Ints[base + 4] = f.CallsContracts;
    r.Ints[base + 5] = f.CallsTrades;
    r.Reals[base + 6] = f.PutsClassValue;
    r.Ints[base + 7] = f.PutsContracts;
    r.Ints[base + 8] = f.PutsTrades;
}

void fill(const TBuySellTradeActivityValues& v, TActivityRow& r)
{
    fillSide(v.Buy, 0, r);
    fillSide(v.Sell, 9, r);
    r.Ints[18] = v.TotalNumberOfTrades;
    r.Reals[19] = v.TotalTurnover;
    r.Ints[20] = v.ActivityHasBuyAndSell;
    r.Ints[21] = v.ActivityHasEtos;
    r.Ints[22] = v.ActivityHasTotals;
}

// The run-time range error's text: the COM layer's class for it lives with the COM tables.
constexpr const char* kRangeError = "Range check error";

template <class Rows>
void checkIndex(const Rows& rows, int index)
{
    if (index < 0 || index >= static_cast<int>(rows.size()))
        throw EUlmarConnectionException(kRangeError);
}

} // namespace

TValueKind KindOf(int valueIndex) { return static_cast<TValueKind>(kKinds[valueIndex]); }

TInterfacedDataItem* SubscribeBroker(TUlmarConnection& engine, std::int32_t brokerId, double from, double to)
{
    return engine.SubscribeDataItemAs<TBrokerBuySellTradeActivityDataItem>(
        std::make_unique<TDataDefinition_BrokerBuySellTradeActivity>(brokerId, from, to), true);
}

TInterfacedDataItem* SubscribeStock(TUlmarConnection& engine, const std::string& symbol, std::uint8_t source,
                                    double from, double to)
{
    return engine.SubscribeDataItemAs<TStockBuySellTradeActivityDataItem>(
        std::make_unique<TDataDefinition_StockBuySellTradeActivity>(symbol, source, from, to), true);
}

int RowCount(const TInterfacedDataItem* item)
{
    if (auto* b = asBroker(item))
        return static_cast<int>(b->Rows().size());
    if (auto* s = asStock(item))
        return static_cast<int>(s->Rows().size());
    return 0;
}

TActivityRow Row(const TInterfacedDataItem* item, int index)
{
    TActivityRow r;
    if (auto* b = asBroker(item)) {
        checkIndex(b->Rows(), index);
        const auto& row = b->Rows()[index];
        r.Symbol = row.Code;
        fill(row, r);
    } else if (auto* s = asStock(item)) {
        checkIndex(s->Rows(), index);
        const auto& row = s->Rows()[index];
        r.BrokerId = static_cast<std::int32_t>(row.BrokerId);
        fill(row, r);
    } else {
        throw EUlmarConnectionException(kRangeError);
    }
    return r;
}

double FromDateTime(const TInterfacedDataItem* item)
{
    if (auto* b = asBroker(item))
        return b->FromDateTime();
    return asStock(item)->FromDateTime();
}

double ToDateTime(const TInterfacedDataItem* item)
{
    if (auto* b = asBroker(item))
        return b->ToDateTime();
    return asStock(item)->ToDateTime();
}

std::uint8_t ServiceId(const TInterfacedDataItem* item)
{
    auto* serviced = dynamic_cast<const TDataItem_WendrixServiced*>(item);
    return serviced ? serviced->GetServiceId() : 0;
}

std::int32_t BrokerId(const TInterfacedDataItem* item) { return asBroker(item)->BrokerId(); }
std::string Symbol(const TInterfacedDataItem* item) { return asStock(item)->Symbol(); }
std::uint8_t RootedSource(const TInterfacedDataItem* item) { return asStock(item)->RootedSymbolSourceId(); }
std::uint8_t LeafSource(const TInterfacedDataItem* item) { return asStock(item)->LeafSymbolSourceId(); }

} // namespace kvcom::activityitem
