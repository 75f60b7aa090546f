#include "dom/security/TradeRecord.h"

#include "da/message/CAddTradeHistory.h"
#include "da/message/CTradeItem.h"

namespace wyv {

void CTradeRecord::clear()
{
    side = NO_SIDE;
    tradeId = 0;
    tradePrice = 0;
    volume = 0;
    tradeTime = TTime(0);
    relatedTradeId = 0;
    tradeState = 0;
    buyBrokerNumber = 0;
    buyXReference.clear();
    buyOrderId = 0;
    sellBrokerNumber = 0;
    sellXReference.clear();
    sellOrderId = 0;
    tradeAttributes.clear();
    for (auto& code : conditionCodes)
        code = NO_CONDITION;
    excludeTradeStat = 0;
}

void CTradeRecord::readFromItem(const CTradeItem& item)
{
    clear();
    item.tryGetSide(side);
    tradeId = item.getTradeID();
    tradeState = item.getTradeState();
    item.tryGetTradeTime(tradeTime);
    item.tryGetTradePrice(tradePrice);
    int32_t shortVolume = 0;
    if (item.tryGetTradeVolume(shortVolume))
        volume = shortVolume;
    else
        item.tryGetLongTradeVolume(volume);
    item.tryGetBuyBrokerNumber(buyBrokerNumber);
    item.tryGetSellBrokerNumber(sellBrokerNumber);
    uint32_t shortId = 0;
    if (item.tryGetBuyOrderID(shortId))
        buyOrderId = shortId;
    item.tryGetBuyLongOrderID(buyOrderId);
    shortId = 0;
    if (item.tryGetSellOrderID(shortId))
        sellOrderId = shortId;
    item.tryGetSellLongOrderID(sellOrderId);
    item.tryGetRelatedTradeID(relatedTradeId);
    const char* text = nullptr;
    if (item.tryGetBuyXReference(text))
        buyXReference = text;
    if (item.tryGetSellXReference(text))
        sellXReference = text;
    if (item.tryGetTradeAttributes(text))
        tradeAttributes = text;
    item.tryGetTradeConditionCodeA(conditionCodes[0]);
    item.tryGetTradeConditionCodeB(conditionCodes[1]);
    item.tryGetTradeConditionCodeC(conditionCodes[2]);
    item.tryGetTradeConditionCodeD(conditionCodes[3]);
    item.tryGetTradeConditionCodeE(conditionCodes[4]);
    item.tryGetTradeConditionCodeF(conditionCodes[5]);
    item.tryGetExcludeTradeStat(excludeTradeStat);
}

void CTradeRecord::writeToItem(CTradeItem& item) const
{
    item.setTradeID(tradeId);
    item.setTradeState(tradeState);
    if (side != NO_SIDE)
        item.setSide(side);
    if (tradePrice > 0)
        item.setTradePrice(tradePrice);
    if (volume > 0) {
        if (volume <= 2147483647)
            item.setTradeVolume(static_cast<int32_t>(volume));
        else
            item.setLongTradeVolume(volume);
    }
    if (tradeTime.getCount() > 0)
        item.setTradeTime(tradeTime);
    if (buyBrokerNumber)
        item.setBuyBrokerNumber(buyBrokerNumber);
    if (sellBrokerNumber)
        item.setSellBrokerNumber(sellBrokerNumber);
    if (buyOrderId) {
        if (buyOrderId > 0xFFFFFFFFu)
            item.setBuyLongOrderID(buyOrderId);
        else
            item.setBuyOrderID(static_cast<uint32_t>(buyOrderId));
    }
    if (sellOrderId) {
        if (sellOrderId > 0xFFFFFFFFu)
            item.setSellLongOrderID(sellOrderId);
        else
            item.setSellOrderID(static_cast<uint32_t>(sellOrderId));
    }
    if (relatedTradeId)
        item.setRelatedTradeID(relatedTradeId);
    if (!buyXReference.empty())
        item.setBuyXReference(buyXReference.c_str());
    if (!sellXReference.empty())
        item.setSellXReference(sellXReference.c_str());
    if (!tradeAttributes.empty())
        item.setTradeAttributes(tradeAttributes.c_str());
    // One call a code (an array of member pointers trips UBSan's bounds check).
    const auto code = [&](int i, void (CTradeItem::*set)(uint8_t)) {
        if (conditionCodes[i] != NO_CONDITION)
            (item.*set)(conditionCodes[i]);
    };
    code(0, &CTradeItem::setTradeConditionCodeA);
    code(1, &CTradeItem::setTradeConditionCodeB);
    code(2, &CTradeItem::setTradeConditionCodeC);
    code(3, &CTradeItem::setTradeConditionCodeD);
    code(4, &CTradeItem::setTradeConditionCodeE);
    code(5, &CTradeItem::setTradeConditionCodeF);
    if (excludeTradeStat)
        item.setExcludeTradeStat(excludeTradeStat);
}

void CTradeRecord::writeToTradeHistory(CAddTradeHistory& message) const
{
    message.setTradeID(tradeId);
    message.setTradeState(tradeState);
    if (side != NO_SIDE)
        message.setSide(side);
    if (tradeTime.getCount() > 0)
        message.setTradeTime(tradeTime);
    if (tradePrice > 0)
        message.setTradePrice(tradePrice);
    if (volume > 0)
        message.setTradeVolume(volume <= 2147483647 ? static_cast<int32_t>(volume) : 2147483647);
    if (buyBrokerNumber)
        message.setBuyBrokerNumber(buyBrokerNumber);
    if (sellBrokerNumber)
        message.setSellBrokerNumber(sellBrokerNumber);
    if (buyOrderId)
        message.setBuyLongOrderID(buyOrderId);
    if (sellOrderId)
        message.setSellLongOrderID(sellOrderId);
    if (relatedTradeId)
        message.setRelatedTradeID(relatedTradeId);
    if (!buyXReference.empty())
        message.setBuyXReference(buyXReference.c_str());
    if (!sellXReference.empty())
        message.setSellXReference(sellXReference.c_str());
    if (!tradeAttributes.empty())
        message.setTradeAttributes(tradeAttributes.c_str());
    void (CAddTradeHistory::*codes[6])(uint8_t) = {
        &CAddTradeHistory::setTradeConditionCodeA, &CAddTradeHistory::setTradeConditionCodeB,
        &CAddTradeHistory::setTradeConditionCodeC, &CAddTradeHistory::setTradeConditionCodeD,
        &CAddTradeHistory::setTradeConditionCodeE, &CAddTradeHistory::setTradeConditionCodeF};
    for (int i = 0; i < 6; ++i)
        if (conditionCodes[i] != NO_CONDITION)
            (message.*codes[i])(conditionCodes[i]);
    if (excludeTradeStat)
        message.setExcludeTradeStat(excludeTradeStat);
}

} // namespace wyv
