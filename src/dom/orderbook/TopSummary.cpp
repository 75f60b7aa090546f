/*
 * Moves top-of-book values between a message entry and the two cached sides. One reader and one
 * writer serve both sides, since the BID and ASK tables supply the member functions to call. The
 * present flag, driven by the volume field, links the two directions: reading sets it, and writing
 * uses it to choose between the side's values and its ClearRow bit.
 */
#include "dom/orderbook/TopSummary.h"

#include "da/message/COrderBookTopSummaryItem.h"

namespace wyv {

namespace {

using Item = COrderBookTopSummaryItem;

// The accessors of one side's fields.
struct CSideFields {
    // BID and ASK fill these by position, so the order must match. The two volume getters share a
    // signature, as do the two volume setters, and the compiler would accept them swapped.
    bool (Item::*tryPrice)(int32_t&) const;
    bool (Item::*tryVolume)(uint64_t&) const;
    bool (Item::*tryNumber)(uint32_t&) const;
    bool (Item::*tryUndisclosed)(bool&) const;
    bool (Item::*tryLastPriceVolume)(uint64_t&) const;
    void (Item::*setPrice)(int32_t);
    void (Item::*setVolume)(uint64_t);
    void (Item::*setNumber)(uint32_t);
    void (Item::*setUndisclosed)(bool);
    void (Item::*setLastPriceVolume)(uint64_t);
};

const CSideFields BID{&Item::tryGetBestBidPrice,
                      &Item::tryGetBestBidVolume,
                      &Item::tryGetBestBidsNumber,
                      &Item::tryGetBestBidsVolumeUndisclosedInd,
                      &Item::tryGetLastPriceBuyVolume,
                      &Item::setBestBidPrice,
                      &Item::setBestBidVolume,
                      &Item::setBestBidsNumber,
                      &Item::setBestBidsVolumeUndisclosedInd,
                      &Item::setLastPriceBuyVolume};
const CSideFields ASK{&Item::tryGetBestAskPrice,
                      &Item::tryGetBestAskVolume,
                      &Item::tryGetBestAsksNumber,
                      &Item::tryGetBestAsksVolumeUndisclosedInd,
                      &Item::tryGetLastPriceSellVolume,
                      &Item::setBestAskPrice,
                      &Item::setBestAskVolume,
                      &Item::setBestAsksNumber,
                      &Item::setBestAsksVolumeUndisclosedInd,
                      &Item::setLastPriceSellVolume};

void readSide(const Item& item, const CSideFields& f, bool snapshot, uint8_t extras, CTopSummarySide& side)
{
    const bool price = (item.*f.tryPrice)(side.price);
    const bool volume = (item.*f.tryVolume)(side.volume);
    if (extras & TOP_NUMBERS)
        (item.*f.tryNumber)(side.number);
    (item.*f.tryUndisclosed)(side.undisclosed);
    if (extras & TOP_LAST_PRICE_VOLUMES)
        (item.*f.tryLastPriceVolume)(side.lastPriceVolume);
    // An update with a price but no volume leaves both flags alone. One with a volume but no price
    // makes the side present without a price, and writeSide then omits the price. A snapshot
    // without a volume makes the side absent.
    if (snapshot || volume) {
        side.present = volume;
        side.priceSet = price;
    }
}

// False, writing nothing, for an absent side.
bool writeSide(Item& item, const CSideFields& f, uint8_t extras, const CTopSummarySide& side)
{
    if (!side.present)
        return false;
    if (side.priceSet)
        (item.*f.setPrice)(side.price);
    if (extras & TOP_NUMBERS)
        (item.*f.setNumber)(side.number);
    (item.*f.setVolume)(side.volume);
    (item.*f.setUndisclosed)(side.undisclosed);
    if (extras & TOP_LAST_PRICE_VOLUMES)
        (item.*f.setLastPriceVolume)(side.lastPriceVolume);
    return true;
}

} // namespace

void readTopSides(const Item& item, bool snapshot, uint8_t extras, CTopSummarySide& bid, CTopSummarySide& ask)
{
    readSide(item, BID, snapshot, extras, bid);
    readSide(item, ASK, snapshot, extras, ask);
    uint8_t clear = 0;
    // Applied after both sides are read, so it overrides them: a bid volume together with bit 0
    // still ends as an absent bid. The stored values stay, only the flags fall.
    if (item.tryGetClearRow(clear)) {
        if (clear & 1)
            bid.present = bid.priceSet = false;
        if (clear & 2)
            ask.present = ask.priceSet = false;
    }
}

void writeTopSides(Item& item, bool bids, bool asks, uint8_t extras, const CTopSummarySide& bid,
                   const CTopSummarySide& ask)
{
    // Only a side that was asked for can be marked: with both asked for and just the ask absent
    // this ends as 2, with both absent as 3. At 0 the field is left out.
    uint8_t clear = 0;
    if (bids && !writeSide(item, BID, extras, bid))
        clear |= 1;
    if (asks && !writeSide(item, ASK, extras, ask))
        clear |= 2;
    if (clear)
        item.setClearRow(clear);
}

} // namespace wyv
