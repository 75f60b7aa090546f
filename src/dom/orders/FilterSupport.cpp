#include "dom/orders/FilterSupport.h"

#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"
#include "sys/message/TypeDictionary.h"

#include <cstdio>

namespace wyv {

namespace filters {

namespace {

CFilterFields& fields()
{
    static CFilterFields f;
    return f;
}

uint16_t idOf(const char* name) { return CTypeDictionary::instance()->getFieldId(name); }

std::vector<uint16_t> sorted(std::vector<uint16_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

const CFilterFields& filterFields() { return fields(); }

void copyEntry(CWyvMessage& target, const CGroupHelper& entry)
{
    const uint8_t* from = entry.groupStart() - 2; // the entry's length
    if (!target.append(from, static_cast<size_t>(entry.groupEnd() - from))) {
        char id[8];
        std::snprintf(id, sizeof id, "%x", entry.getGroupId());
        throw CWyvMessageError(std::string("Failed to copy data in grouphelper for: 0x") + id +
                               ". Maybe the message size definition was too small?");
    }
}

void appendRaw(CWyvMessage& target, const void* bytes, size_t n, uint16_t id)
{
    if (!target.append(bytes, n)) {
        char text[8];
        std::snprintf(text, sizeof text, "%x", id);
        throw CWyvMessageError(std::string("Failed to add data group data, no more room in buffer for: 0x") + text);
    }
}

void closeRawEntry(CWyvMessage& target, uint16_t start)
{
    const size_t n = target.getUsedLength() - start - 2;
    wyvPrecondition(n < CGroupHelper::LENGTH_LIMIT, "dom/Orders/FilterSupport", __LINE__);
    uint8_t* slot = target.bytes() + target.getHeaderSize() + start;
    slot[0] = static_cast<uint8_t>(n >> 8);
    slot[1] = static_cast<uint8_t>(n);
}

} // namespace filters

void initTradeFilterFields()
{
    auto& f = filters::fields();
    if (!f.buyFull.empty())
        return;
    const uint16_t buy = filters::idOf("BuyBrokerNumber"), buyX = filters::idOf("BuyXReference");
    const uint16_t sell = filters::idOf("SellBrokerNumber"), sellX = filters::idOf("SellXReference");
    f.buyBrokerNumber = buy;
    f.sellBrokerNumber = sell;
    f.buyPt = {buyX};
    f.sellFull = filters::sorted({sell, sellX});
    f.sellPt = {sellX};
    f.bothFull = filters::sorted({buy, buyX, sell, sellX});
    f.bothPt = filters::sorted({buyX, sellX});
    f.buyFull = filters::sorted({buy, buyX});
}

void initOrderFilterFields()
{
    auto& f = filters::fields();
    if (!f.orderFull.empty())
        return;
    const uint16_t broker = filters::idOf("BrokerNumber"), cross = filters::idOf("CrossReference");
    const uint16_t undisclosed = filters::idOf("UndisclosedVolume"), hidden = filters::idOf("HiddenVolume");
    f.brokerNumber = broker;
    f.undisclosedVolume = undisclosed;
    f.orderPt = filters::sorted({cross, undisclosed, hidden});
    f.orderFull = filters::sorted({broker, cross, undisclosed, hidden});
    f.orderBookList = filters::idOf("OrderBookList");
}

void initPriceHistFilterFields()
{
    auto& f = filters::fields();
    if (f.dilutionFactor)
        return;
    f.dilutionFactor = filters::idOf("DilutionFactor");
    f.closingPrice = filters::idOf("ClosingPrice");
    f.highPrice = filters::idOf("HighPrice");
    f.lowPrice = filters::idOf("LowPrice");
    f.openingPrice = filters::idOf("OpeningPrice");
    f.vwap = filters::idOf("VWAP");
    f.totalTradedValue = filters::idOf("TotalTradedValue");
    f.totalTradedVolume = filters::idOf("TotalTradedVolume");
}

} // namespace wyv
