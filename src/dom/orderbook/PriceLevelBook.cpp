/*
 * Keeps five slots per side and applies depth commands to them: processLevels decodes each list
 * entry and passes it to the slot of its side and position. The position is checked before a slot
 * is touched, and whether the slot was occupied decides if the command was valid. writeLevels
 * turns the slots back into list entries. Nothing shifts between slots, so the feed has to rewrite
 * the positions that move.
 */
#include "dom/orderbook/PriceLevelBook.h"

#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
const char SOURCE[] = "dom/OrderBook/PriceLevelBook";

void checkPosition(uint32_t position, int line)
{
    // Position 0 would address a level before the first.
    wyvAssert(position >= 1 && position <= CPriceLevelSide::LEVELS, "OrderPosition too large", SOURCE, line);
}
} // namespace

bool CPriceLevelSide::setLevel(uint32_t position, uint32_t price, uint64_t volume, bool undisclosed)
{
    checkPosition(position, __LINE__);
    CPriceLevel& level = m_levels[position - 1];
    const bool was = level.present;
    level = {price, volume, undisclosed ? 1 : 0, true};
    return was;
}

uint8_t CPriceLevelSide::deleteLevel(uint32_t position)
{
    checkPosition(position, __LINE__);
    CPriceLevel& level = m_levels[position - 1];
    const uint8_t result = level.present ? CPriceLevelBook::DELETED : CPriceLevelBook::EMPTY;
    // Later levels stay in their slots: after deleting 2, level 3 is still at 3, and writeLevels
    // stops at the gap until 2 is set again.
    level = CPriceLevel();
    return result;
}

void CPriceLevelSide::writeLevels(COrdersList& list) const
{
    for (uint32_t position = 1; position <= LEVELS && m_levels[position - 1].present; ++position) {
        const CPriceLevel& level = m_levels[position - 1];
        auto item = list.addEntry();
        item->setBuyOrSell(m_buy);
        item->setOrderState(0);
        item->setOrderPosition(position);
        // 2147483647 still goes into the short field, 2147483648 into the long one.
        if (level.volume > 2147483647u)
            item->setLongOrderVolume(level.volume);
        else
            item->setOrderVolume(static_cast<uint32_t>(level.volume));
        item->setOrderPrice(static_cast<int32_t>(level.price));
        // The presence of the field is the flag and its value says nothing; processLevels likewise
        // tests only presence.
        if (level.undisclosed != 0)
            item->setUndisclosedVolume(0);
        item->closeGroup();
    }
}

CPriceLevelBook::~CPriceLevelBook() = default;

bool CPriceLevelBook::setLevel(bool buy, uint32_t position, uint32_t price, uint64_t volume, bool undisclosed)
{
    return sideOf(buy).setLevel(position, price, volume, undisclosed);
}

uint8_t CPriceLevelBook::deleteLevel(bool buy, uint32_t position) { return sideOf(buy).deleteLevel(position); }

void CPriceLevelBook::processLevels(const LSmartPointer<COrdersList>& list)
{
    while (LSmartPointer<COrderItem> item = list->nextEntry()) {
        const uint32_t position = item->getOrderPosition();
        const bool buy = item->getBuyOrSell();
        const uint8_t command = item->getOrderState();
        if (command == 0 || command == 1) {
            const auto price = static_cast<uint32_t>(item->getOrderPrice());
            uint64_t volume = 0;
            // The short field wins if both are there; with neither, the volume stays 0.
            uint32_t shortVolume = 0;
            if (item->tryGetOrderVolume(shortVolume))
                volume = shortVolume;
            else
                item->tryGetLongOrderVolume(volume);
            const bool was = setLevel(buy, position, price, volume, item->hasUndisclosedVolume());
            if (command == 0)
                wyvAssert(!was, "Existing order cannot be added", SOURCE, __LINE__);
            else
                wyvAssert(was, "Non-existent order cannot be changed", SOURCE, __LINE__);
        } else if (command == 2) {
            // Clearing a slot that was already empty changes nothing, so a failure here leaves the
            // book as it was before this entry.
            wyvAssert(deleteLevel(buy, position) != EMPTY, "Non-existent order cannot be deleted", SOURCE, __LINE__);
        } else {
            // The entry is skipped and those behind it are still applied.
            traceStream().setLevel(LOG_ERROR) << "unhandled order command in processLevels" << CTraceStream::endLine;
        }
    }
}

void CPriceLevelBook::writeLevels(const LSmartPointer<COrdersList>& list) const
{
    m_buy.writeLevels(*list);
    m_sell.writeLevels(*list);
}

} // namespace wyv
