// Data messages straight into the engine's broker-list and daily-history
// items, for the COM tests (apart from them: the items' headers and the COM
// tables name the engine's enumerations alike).
#include <tuple>
#include <vector>

#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/items/market/CourseOfSales.h"
#include "app/kvhub2/items/market/PriceHistoryDataItems.h"
#include "app/kvhub2/engine/PriceHistoryAccessor.h"

namespace kvtest {

using TBrokerRow = std::tuple<int, std::string, std::string>;

void DeliverBrokers(ulmar::TBrokersDataItem* item, const std::vector<TBrokerRow>& brokers, bool preliminary)
{
    ulmar::TDataMessage_Brokers m(ulmar::NowDateTime());
    for (const auto& [id, name, shortName] : brokers) {
        auto b = std::make_unique<ulmar::TBroker>();
        b->Id = id;
        b->Name = name;
        b->ShortName = shortName;
        m.Items.push_back(std::move(b));
    }
    m.Preliminary = preliminary;
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

void DeliverDays(ulmar::TEndOfDayHistory* item, const std::vector<ulmar::TExtraPriceHistoryBar>& days)
{
    ulmar::TDataMessage_PriceHistory m(ulmar::NowDateTime());
    for (const auto& d : days)
        m.Bars.Append(d);
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

// Stored bars into the accessor's history item.
void DeliverBars(ulmar::TPriceHistoryAccessor* accessor, const std::vector<ulmar::TExtraPriceHistoryBar>& bars)
{
    ulmar::TDataMessage_PriceHistory m(ulmar::NowDateTime());
    for (const auto& b : bars)
        m.Bars.Append(b);
    // The accessor reads its items; a test feeds them.
    const_cast<ulmar::TPriceHistory*>(accessor->History())->ProcessDataMessage(m, ulmar::NowDateTime());
}

// New trades (time, price, attribute or -1) of 100 each into the accessor's course of sales, in one message.
void DeliverTrades(ulmar::TPriceHistoryAccessor* accessor, const std::vector<std::tuple<double, double, int>>& trades)
{
    ulmar::TDataMessage_Trades m(ulmar::NowDateTime());
    static std::uint32_t sequence = 1;
    for (const auto& [time, price, attribute] : trades) {
        ulmar::TTradeRec& t = m.Trades[static_cast<std::size_t>(m.AddTrade())];
        t.TradeSequenceNumber = sequence++;
        t.TradeRecordType = ulmar::trNew;
        t.DateTime = time;
        t.Price = price;
        t.Volume = 100;
        if (attribute >= 0)
            t.TradeAttributes.push_back(static_cast<std::uint8_t>(attribute));
    }
    const_cast<ulmar::TCourseOfSales*>(accessor->Sales())->ProcessDataMessage(m, ulmar::NowDateTime());
}

} // namespace kvtest
