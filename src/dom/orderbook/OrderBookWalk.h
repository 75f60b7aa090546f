#pragma once
// The level walk shared by the book's edits: over the orders before a
// position, an order whose price differs from the current level's starts the
// next level while the count has not passed the short book's 20, so the
// count is exact up to 20 and stops at 21.

#include "dom/orderbook/OrderBook.h"

namespace wyv {

struct COrderBook::Walk {
    explicit Walk(COrderList& orders) : start(orders.end()), here(orders.end()) {}

    void step(COrderList::iterator it)
    {
        if (it->price != price && levels <= MAX_SHORT_LEVELS) {
            price = it->price;
            ++levels;
            start = it;
        }
    }

    uint32_t levels = 0;
    int32_t price = 0;
    COrderList::iterator start; // first order of the current level
    COrderList::iterator here;  // the order at the position walked to
};

} // namespace wyv
