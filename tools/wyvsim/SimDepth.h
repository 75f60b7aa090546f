#pragma once
// The simulated order book of an address: a deterministic walk, so the book
// after event n is the same for every feed and run. Event n applies one
// change (insert, amend or delete of one order) to the book after event n-1;
// buy orders by falling price, sell orders by rising price, each price level
// in arrival order. Thread-safe.

#include <cstdint>
#include <string>
#include <vector>

namespace wyv::sim {

struct CSimOrder {
    uint64_t id = 0;
    int32_t price = 0;
    uint32_t volume = 0;
};

struct CSimBook {
    std::vector<CSimOrder> buy, sell;
    uint64_t nextId = 1;
    std::vector<CSimOrder>& side(bool isBuy) { return isBuy ? buy : sell; }
    const std::vector<CSimOrder>& side(bool isBuy) const { return isBuy ? buy : sell; }
};

// The change event n made: command 0 insert, 1 amend, 2 delete, at a 1-based position.
struct CSimChange {
    bool buy = true;
    uint8_t command = 0;
    uint32_t position = 1;
    CSimOrder order;
};

struct CSimLevel {
    int32_t price = 0;
    uint64_t volume = 0;
    uint32_t orders = 0;
};

// Orders a side of the opening books made from now on (12 unless set).
void simSetOpeningOrders(uint32_t perSide);
// The book after event n (0: the opening book) and the change of event n.
CSimBook simBookAt(const std::string& address, uint32_t n);
CSimChange simChangeAt(const std::string& address, uint32_t n);
// The first `count` price levels of a side.
std::vector<CSimLevel> simLevels(const CSimBook& book, bool buy, size_t count);
// One line per order: "B|S position price volume id", buy side first.
std::string simPrintBook(const CSimBook& book);

} // namespace wyv::sim
