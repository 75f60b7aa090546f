#pragma once
// The best bid and ask a security cache keeps from top-of-book entries.
// Values of a side are written only while the side is present; an absent
// side is marked in ClearRow (bit 0 bid, bit 1 ask). withNumbers: the
// instruments that keep the number of bids and asks at the best price.

#include <cstdint>

namespace wyv {

class COrderBookTopSummaryItem;

struct CTopSide {
    bool present = false;
    bool pricePresent = false;
    int32_t price = 0;
    uint64_t volume = 0;
    bool undisclosed = false;
    uint32_t number = 0;
};

class CTopOfBook {
public:
    explicit CTopOfBook(bool withNumbers) : m_withNumbers(withNumbers) {}

    // Snapshot: each side's flags follow what the entry carries; update: a
    // side changes its flags only with its volume present.
    void read(const COrderBookTopSummaryItem& item, bool snapshot);
    void write(COrderBookTopSummaryItem& item, bool bid, bool ask) const;
    void reset() { m_bid = m_ask = CTopSide(); }

    const CTopSide& bid() const { return m_bid; }
    const CTopSide& ask() const { return m_ask; }

private:
    bool m_withNumbers;
    CTopSide m_bid, m_ask;
};

} // namespace wyv
