/*
 * Carries a trade between its record and two messages: it is read from and written to a trade
 * entry, and written to a trade history message. Apart from the trade's ID and state, a value that
 * equals its "not given" mark is left out when writing. Both writers set their leading fields
 * themselves, because the widths of volume and order IDs differ, and then share writeTail.
 */
#include "dom/security/TradeRecord.h"

#include "da/message/CAddTradeHistory.h"
#include "da/message/CTradeItem.h"

namespace wyv {

namespace {
// What a TradeGroup entry and an AddTradeHistory message both end with, in
// this order: the related trade, the references, the attributes, the
// condition codes and ExcludeTradeStat.
template <typename Target>
void writeTail(const CTradeRecord& r, Target& target)
{
    // The template works on both messages because their setters have the same names. Zero and
    // empty text mean that a value was not given.
    if (r.relatedTradeId)
        target.setRelatedTradeID(r.relatedTradeId);
    if (!r.buyXReference.empty())
        target.setBuyXReference(r.buyXReference.c_str());
    if (!r.sellXReference.empty())
        target.setSellXReference(r.sellXReference.c_str());
    if (!r.tradeAttributes.empty())
        target.setTradeAttributes(r.tradeAttributes.c_str());
    // One call a code (an array of member pointers trips UBSan's bounds check).
    const auto code = [&](int i, void (Target::*set)(uint8_t)) {
        // Codes are compared with NO_CONDITION, the mark that clear sets, and not with a plain
        // zero.
        if (r.conditionCodes[i] != CTradeRecord::NO_CONDITION)
            (target.*set)(r.conditionCodes[i]);
    };
    code(0, &Target::setTradeConditionCodeA);
    code(1, &Target::setTradeConditionCodeB);
    code(2, &Target::setTradeConditionCodeC);
    code(3, &Target::setTradeConditionCodeD);
    code(4, &Target::setTradeConditionCodeE);
    code(5, &Target::setTradeConditionCodeF);
    if (r.excludeTradeStat)
        target.setExcludeTradeStat(r.excludeTradeStat);
}
} // namespace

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
    // A record may be reused, so it is emptied first; otherwise optional fields missing from this
    // entry would keep the values of the trade before.
    clear();
    item.tryGetSide(side);
    tradeId = item.getTradeID();
    tradeState = item.getTradeState();
    item.tryGetTradeTime(tradeTime);
    item.tryGetTradePrice(tradePrice);
    // The volume comes in a 32-bit or a long field. The 32-bit one wins if present, and the long
    // one is read only without it.
    int32_t shortVolume = 0;
    if (item.tryGetTradeVolume(shortVolume))
        volume = shortVolume;
    else
        item.tryGetLongTradeVolume(volume);
    item.tryGetBuyBrokerNumber(buyBrokerNumber);
    item.tryGetSellBrokerNumber(sellBrokerNumber);
    // Order IDs go the other way from the volume: the long field is read last, so it replaces the
    // short one when an entry carries both.
    uint32_t shortId = 0;
    if (item.tryGetBuyOrderID(shortId))
        buyOrderId = shortId;
    item.tryGetBuyLongOrderID(buyOrderId);
    shortId = 0;
    if (item.tryGetSellOrderID(shortId))
        sellOrderId = shortId;
    item.tryGetSellLongOrderID(sellOrderId);
    item.tryGetRelatedTradeID(relatedTradeId);
    // The text is copied into the record's strings, so the record keeps no pointer into the entry.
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
    // ID and state are written even when they are zero.
    item.setTradeID(tradeId);
    item.setTradeState(tradeState);
    if (side != NO_SIDE)
        item.setSide(side);
    if (tradePrice > 0)
        item.setTradePrice(tradePrice);
    // A volume of 2147483647 still goes into the 32-bit field and 2147483648 into the long one, so
    // the cast cannot overflow. Zero or less is not written.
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
    // The same split at the unsigned 32-bit limit: 4294967295 is sent as the short ID, 4294967296
    // as the long one. Zero means no order.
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
    writeTail(*this, item);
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
    // The volume is set as a 32-bit value here, so a larger one is capped: 3000000000 is stored as
    // 2147483647 instead of wrapping to a negative number.
    if (volume > 0)
        message.setTradeVolume(volume <= 2147483647 ? static_cast<int32_t>(volume) : 2147483647);
    if (buyBrokerNumber)
        message.setBuyBrokerNumber(buyBrokerNumber);
    if (sellBrokerNumber)
        message.setSellBrokerNumber(sellBrokerNumber);
    // The history message takes the long order ID whatever its size, so no split is needed as in
    // writeToItem.
    if (buyOrderId)
        message.setBuyLongOrderID(buyOrderId);
    if (sellOrderId)
        message.setSellLongOrderID(sellOrderId);
    writeTail(*this, message);
}

} // namespace wyv
