// Data messages straight into the engine's broker-list and daily-history
// items, for the COM tests (apart from them: the items' headers and the COM
// tables name the engine's enumerations alike).
#include <tuple>
#include <vector>

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/OmsDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/PriceHistoryDataItems.h"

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

} // namespace kvtest
