#pragma once
// COrderBook: one side of a security's order book, orders by 1-based position
// in book order (position 1 the best). The book never sorts: each edit names
// the position. Beside the orders it keeps the top-of-book range (for the
// summary recount), where the short book (the first 20 price levels) ends,
// and a read cursor. A price level is a run of consecutive orders with the
// same stored price.
//
// The two checking operations serve the primary live depth: when an insertion
// or a deletion pushes a level out of the short book or brings one in, they
// publish the orders of that level as OrderBookShortAdjustUpd messages (at
// most 100 entries each) before the caller publishes the change itself.
//
// No lock: a book belongs to one owner, which serialises its calls. Failed
// assertions log at ERROR and throw CWyvLogicError with the book unchanged.

#include "sys/message/Address.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <list>
#include <string>

namespace wyv {

class COrderItem;
class COrdersList;

// One order as the book keeps it. Presence bits: 0 price, 1 volume, 2 broker
// number, 3 undisclosed volume, 4 hidden volume, 5 order ID, 6 cross
// reference, 7 order attributes.
class COrderBookEntry {
public:
    enum : uint8_t {
        HAS_PRICE = 1,
        HAS_VOLUME = 2,
        HAS_BROKER = 4,
        HAS_UNDISCLOSED = 8,
        HAS_HIDDEN = 16,
        HAS_ORDER_ID = 32,
        HAS_CROSS_REFERENCE = 64,
        HAS_ATTRIBUTES = 128,
    };

    void readFromItem(const COrderItem& item);
    // Appends the present fields (order ID, price, volume, broker, undisclosed,
    // hidden, cross reference, attributes).
    void writeToItem(COrderItem& item) const;
    // A new entry of list: position, state and side, then the present fields.
    void appendTo(COrdersList& list, uint32_t position, uint8_t state, bool buy) const;
    // The eight flagged fields; those the source lacks are cleared here.
    void assign(const COrderBookEntry& source);
    // Only the fields the source has.
    void merge(const COrderBookEntry& source);

    bool has(uint8_t bit) const { return (flags & bit) != 0; }

    uint8_t flags = 0;
    int32_t price = 0;
    uint64_t volume = 0;
    uint16_t brokerNumber = 0;
    uint64_t undisclosedVolume = 0;
    uint64_t hiddenVolume = 0;
    uint64_t orderId = 0;
    std::string crossReference;
    std::string attributes;
    bool possibleInconsistency = false;

private:
    // Calls visit(bit, member) for each flagged field.
    template <typename Visit>
    static void forEachFlagged(Visit&& visit);
};

using COrderList = std::list<COrderBookEntry>;

// What an edit did, for the live depth's listeners. kind: 1 delete, 2 insert
// or place, 3 amend. newLevel: the insertion opened a level, the deletion
// removed one, the amendment changed the price.
struct COrderBookChange {
    COrderList::const_iterator levelStart{};
    uint32_t levelNumber = 0;
    uint8_t kind = 0;
    uint8_t newLevel = 0;
};

class COrderBook : public virtual CRefCounter {
public:
    static constexpr uint32_t MAX_SHORT_LEVELS = 20;
    static constexpr uint32_t ADJUST_ENTRIES = 100;

    explicit COrderBook(bool buySide);
    ~COrderBook() override;

    void setName(const std::string& text) { m_name = "[" + text + "]"; }
    const std::string& getName() const { return m_name; }
    bool isBuySide() const { return m_buySide; }
    void clear();
    uint32_t size() const { return static_cast<uint32_t>(m_orders.size()); }
    bool isTopChanged() const { return m_topChanged; }
    uint32_t getShortLevelEnd() const { return m_shortLevelEnd; }
    // The number of orders at the best price; sets the top range.
    uint32_t recalcTopLevel();

    // Snapshot entries in position order (1 to size + 1).
    void placeOrder(const COrderBookEntry& entry, uint32_t position, COrderBookChange* change);
    void insertOrder(const COrderBookEntry& entry, uint32_t position, COrderBookChange* change);
    void deleteOrder(const COrderBookEntry& entry, uint32_t position, COrderBookChange* change);
    // Finds the order by its order ID; position receives where it stands.
    // With keepOld the entry gets back the previous values of the order.
    void amendOrder(COrderBookEntry& entry, uint32_t& position, COrderBookChange* change, bool keepOld);

    void getOrderAt(uint32_t position, COrderBookEntry& entry) const;
    bool hopToOrder(uint32_t position, COrderBookEntry& entry);
    bool getFirstOrder(COrderBookEntry& entry);
    bool getNextOrder(COrderBookEntry& entry);
    const COrderList& orders() const { return m_orders; }

    // Return the next free sequence number, or -1 (and change nothing) for a
    // position past the end; publish adjustments for the address first.
    int64_t insertNewOrderCheckingShortPriceLevel(const COrderBookEntry& entry, uint32_t position,
                                                  const LSmartPointer<CAddress>& address, uint32_t sequence);
    int64_t deleteOrderCheckingShortPriceLevel(const COrderBookEntry& entry, uint32_t position,
                                               const LSmartPointer<CAddress>& address, uint32_t sequence);

private:
    struct Walk;
    Walk walkBefore(uint32_t position);
    // The walk to where entry goes in at position. otherPrice: its price
    // differs from the level before, so it counts as a level of its own;
    // newLevel: no order there has that price yet.
    Walk walkToEnter(const COrderBookEntry& entry, uint32_t position, bool& otherPrice, bool& newLevel);
    COrderList::iterator at(uint32_t position);
    void warn(const std::string& text);
    void check(bool condition, const char* text, int line) const;

    uint32_t m_maxShortLevels = MAX_SHORT_LEVELS;
    COrderList m_orders;
    bool m_topChanged = false;
    uint32_t m_topLimit = 1;
    uint32_t m_shortLevelEnd = 0;
    bool m_buySide;
    std::string m_name = "UnknownOrderBook";
    bool m_warned = false;
    COrderList::iterator m_cursor;
};

} // namespace wyv
