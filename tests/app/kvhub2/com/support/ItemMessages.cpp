// A data message straight into an engine security item, for the COM tests
// (apart from them: the item's headers and the COM tables name the engine's
// enumerations alike).
#include "app/kvhub2/items/market/StandardDataItems.h"

namespace kvtest {

void DeliverSecurityMessage(ulmar::TSecurity* item, const ulmar::TDataMessage_Security& m)
{
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

void DeliverLastPrice(ulmar::TSecurity* item, double price)
{
    ulmar::TDataMessage_Security m(ulmar::NowDateTime());
    m.Assign(ulmar::siLast, price);
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

void DeliverQuantities(ulmar::TSecurity* item, std::int64_t buyQuantity, std::int64_t volume)
{
    ulmar::TDataMessage_Security m(ulmar::NowDateTime());
    m.Assign(ulmar::siBuyQuantity, buyQuantity);
    m.Assign(ulmar::siVolume, volume);
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

void DeliverGics(ulmar::TSecurity* item, std::uint8_t sector, std::uint8_t industryGroup)
{
    ulmar::TDataMessage_Security m(ulmar::NowDateTime());
    m.Assign(ulmar::siGicsSector, sector);
    m.Assign(ulmar::siGicsIndustryGroup, industryGroup);
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

} // namespace kvtest
