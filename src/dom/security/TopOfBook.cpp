/*
 * Moves the best bid and ask between a top-of-book entry and the two sides kept in memory. Reading
 * takes the values first, then lets the volume decide whether a side is present, and applies
 * ClearRow last. Writing turns this round: a present side sends its values and an absent one sets
 * its ClearRow bit.
 */
#include "dom/security/TopOfBook.h"

#include "da/message/COrderBookTopSummaryItem.h"

namespace wyv {

void CTopOfBook::read(const COrderBookTopSummaryItem& item, bool snapshot)
{
    const bool bidPrice = item.tryGetBestBidPrice(m_bid.price);
    const bool bidVolume = item.tryGetBestBidVolume(m_bid.volume);
    if (m_withNumbers)
        item.tryGetBestBidsNumber(m_bid.number);
    item.tryGetBestBidsVolumeUndisclosedInd(m_bid.undisclosed);
    const bool askPrice = item.tryGetBestAskPrice(m_ask.price);
    const bool askVolume = item.tryGetBestAskVolume(m_ask.volume);
    if (m_withNumbers)
        item.tryGetBestAsksNumber(m_ask.number);
    item.tryGetBestAsksVolumeUndisclosedInd(m_ask.undisclosed);
    // An update with a bid price but no bid volume leaves both bid flags alone, while a snapshot
    // like that marks the bid absent.
    if (snapshot || bidVolume) {
        m_bid.present = bidVolume;
        m_bid.pricePresent = bidPrice;
    }
    if (snapshot || askVolume) {
        m_ask.present = askVolume;
        m_ask.pricePresent = askPrice;
    }
    uint8_t clear = 0;
    // Handled after the flags, so ClearRow wins: an entry with a bid volume and ClearRow 1 ends
    // with no bid.
    if (item.tryGetClearRow(clear)) {
        if (clear & 1)
            m_bid.present = m_bid.pricePresent = false;
        if (clear & 2)
            m_ask.present = m_ask.pricePresent = false;
    }
}

void CTopOfBook::write(COrderBookTopSummaryItem& item, bool bid, bool ask) const
{
    uint8_t clear = 0;
    // A side that is not asked for is neither written nor marked as cleared.
    if (bid) {
        if (m_bid.present) {
            if (m_bid.pricePresent)
                item.setBestBidPrice(m_bid.price);
            if (m_withNumbers)
                item.setBestBidsNumber(m_bid.number);
            item.setBestBidVolume(m_bid.volume);
            item.setBestBidsVolumeUndisclosedInd(m_bid.undisclosed);
        } else {
            clear |= 1;
        }
    }
    if (ask) {
        if (m_ask.present) {
            if (m_ask.pricePresent)
                item.setBestAskPrice(m_ask.price);
            if (m_withNumbers)
                item.setBestAsksNumber(m_ask.number);
            item.setBestAskVolume(m_ask.volume);
            item.setBestAsksVolumeUndisclosedInd(m_ask.undisclosed);
        } else {
            clear |= 2;
        }
    }
    if (clear)
        item.setClearRow(clear);
}

} // namespace wyv
