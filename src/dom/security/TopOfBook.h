#pragma once
// The best bid and ask a security cache keeps from top-of-book entries.
// Values of a side are written only while the side is present; an absent
// side is marked in ClearRow (bit 0 bid, bit 1 ask). withNumbers: the
// instruments that keep the number of bids and asks at the best price.

#include "dom/orderbook/TopSummary.h"

#include <cstdint>

namespace wyv {

class COrderBookTopSummaryItem;

class CTopOfBook {
public:
    explicit CTopOfBook(bool withNumbers) : m_extras(withNumbers ? TOP_NUMBERS : 0) {}

    // Snapshot: each side's flags follow what the entry carries; update: a
    // side changes its flags only with its volume present.
    void read(const COrderBookTopSummaryItem& item, bool snapshot)
    {
        readTopSides(item, snapshot, m_extras, m_bid, m_ask);
    }
    void write(COrderBookTopSummaryItem& item, bool bid, bool ask) const
    {
        writeTopSides(item, bid, ask, m_extras, m_bid, m_ask);
    }
    void reset() { m_bid = m_ask = CTopSummarySide(); }

    const CTopSummarySide& bid() const { return m_bid; }
    const CTopSummarySide& ask() const { return m_ask; }

private:
    uint8_t m_extras;
    CTopSummarySide m_bid, m_ask;
};

} // namespace wyv
