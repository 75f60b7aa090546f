#pragma once
// One side of a top-of-book summary as a cache keeps it, and the reading and
// writing of both sides from and into a top-of-book entry. Values of a side
// are written only while the side is present; an absent side is marked in
// ClearRow (bit 0 bid, bit 1 ask).

#include <cstdint>

namespace wyv {

class COrderBookTopSummaryItem;

struct CTopSummarySide {
    bool present = false;
    bool priceSet = false;
    int32_t price = 0;
    uint64_t volume = 0;
    bool undisclosed = false;
    uint32_t number = 0;
    uint64_t lastPriceVolume = 0;
};

// What a cache keeps beyond price, volume and the undisclosed flag.
enum TopSummaryExtras : uint8_t {
    TOP_NUMBERS = 1,            // the number of bids and asks at the best price
    TOP_LAST_PRICE_VOLUMES = 2, // the volumes at the last price
};

// Snapshot: each side's flags follow what the entry carries; update: a side
// changes its flags only with its volume present. ClearRow then clears.
void readTopSides(const COrderBookTopSummaryItem& item, bool snapshot, uint8_t extras, CTopSummarySide& bid,
                  CTopSummarySide& ask);
// The sides asked for, bid first: price, number, volume, undisclosed flag,
// last-price volume; then ClearRow when a side asked for is absent.
void writeTopSides(COrderBookTopSummaryItem& item, bool bids, bool asks, uint8_t extras, const CTopSummarySide& bid,
                   const CTopSummarySide& ask);

} // namespace wyv
