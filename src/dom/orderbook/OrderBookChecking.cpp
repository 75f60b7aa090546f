// The primary live depth's edits: they keep the short book's subscribers in
// step by publishing the level that leaves or enters the short book.
#include "dom/orderbook/CacheBroker.h"
#include "dom/orderbook/OrderBook.h"

#include "da/message/COrderBookShortAdjustUpd.h"
#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "sys/trace/TraceStream.h"

#include <iterator>

namespace wyv {

namespace {

// Sixteen digits of a 64-bit value and the terminator take 17 characters, so text cannot be cut
// short.
std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// The open adjustment message: entries are appended until 100, then it goes.
class CAdjustment {
public:
    // Keeps references to the address and to the caller's counter, so both must outlive the
    // object.
    CAdjustment(const LSmartPointer<CAddress>& address, uint32_t& sequence, bool buySide)
        : m_address(address), m_sequence(sequence), m_buySide(buySide)
    {
    }
    // Publishes nothing: entries added since the last flush go out only if the owner calls flush
    // before the object ends.
    ~CAdjustment() = default;

    void add(const COrderBookEntry& order, uint32_t position, uint8_t command)
    {
        // Opened only when an entry arrives, so no sequence number is spent on an empty message.
        // From sequence 10, 250 entries go out as messages 10, 11 and 12 with 100, 100 and 50 of
        // them, and 13 is left for the caller.
        if (!m_message) {
            m_message = LMessagePtr<COrderBookShortAdjustUpd>(
                COrderBookShortAdjustUpd::createFromAddressText(m_address->c_str(), m_sequence++));
            m_list = m_message->addOrderBookList();
            m_entries = 0;
        }
        order.appendTo(*m_list, position, command, m_buySide);
        if (++m_entries == COrderBook::ADJUST_ENTRIES)
            flush();
    }
    void flush()
    {
        // After exactly 100 entries add has already sent the message, so the closing flush finds
        // none open.
        if (!m_message)
            return;
        // The list group is closed and released before its message is sealed; dropping the message
        // then makes the next add open a new one.
        m_list->closeGroup();
        m_list = LSmartPointer<COrdersList>();
        m_message->seal();
        cacheBroker().publish(m_message.copyOut<CWyvMessage>());
        m_message = LMessagePtr<COrderBookShortAdjustUpd>();
    }

private:
    const LSmartPointer<CAddress>& m_address;
    uint32_t& m_sequence;
    bool m_buySide;
    LMessagePtr<COrderBookShortAdjustUpd> m_message;
    LSmartPointer<COrdersList> m_list;
    uint32_t m_entries = 0;
};

} // namespace

int64_t COrderBook::insertNewOrderCheckingShortPriceLevel(const COrderBookEntry& entry, uint32_t position,
                                                          const LSmartPointer<CAddress>& address, uint32_t sequence)
{
    if (position > size() + 1) {
        warn("insertNewOrderCheckingShortPriceLevel: position too high. " + m_name +
             ", position=" + std::to_string(position) + ", OB size=" + std::to_string(size()));
        return -1;
    }
    if (position == 0) {
        warn("insertNewOrderCheckingShortPriceLevel: position 0. " + m_name);
        return -1;
    }
    // Levels before the position, without the limit of 20.
    uint32_t before = 0;
    int32_t level = 0;
    auto here = m_orders.begin();
    for (uint32_t i = 1; i < position; ++i, ++here)
        if (here->price != level) {
            level = here->price;
            ++before;
        }
    // here is now the order standing at position, or the end when appending. A price of 0 stands
    // for no neighbour.
    const int32_t previous = position > 1 ? std::prev(here)->price : 0;
    const int32_t following = here != m_orders.end() ? here->price : 0;
    const int32_t price = entry.price;
    bool enters = false;
    // An order landing inside the short book, or behind 19 levels while no end is set, opens a
    // level only if neither neighbour has its price.
    if ((m_shortLevelEnd != 0 && m_shortLevelEnd >= position) || (m_shortLevelEnd == 0 && before + 1 == 20)) {
        enters = previous != price && price != following;
        // Buy prices fall with the position and sell prices rise, so on the buy side 101 behind
        // 100 is out of order. This is only logged; the order still goes in where the caller says.
        const bool outOfOrder = m_buySide
                                    ? (previous != 0 && previous < price) || (following != 0 && following > price)
                                    : (previous != 0 && previous > price) || (following != 0 && following < price);
        if (outOfOrder)
            warn(m_name + " insert into invalid position for order: " + hex(entry.orderId));
    }
    if (enters) {
        auto last = at(m_shortLevelEnd);
        if (last == m_orders.end()) {
            m_shortLevelEnd = position;
        } else {
            // The old 20th level leaves, from its last order backwards.
            CAdjustment adjustment(address, sequence, m_buySide);
            // Positions are those before the insertion, which the caller announces afterwards.
            // With the 20th level at 23 to 25, entries go out as 25, 24, 23, j ends at 22 and the
            // new end is 23, because the insertion adds one order ahead of it or at it.
            uint32_t j = m_shortLevelEnd;
            const int32_t leaving = last->price;
            for (auto it = last; it->price == leaving && it != m_orders.begin(); --it) {
                adjustment.add(*it, j, 2);
                if (j > 0)
                    --j;
            }
            m_shortLevelEnd = j + 1;
            adjustment.flush();
        }
    } else if (m_shortLevelEnd != 0 && position <= m_shortLevelEnd + 1 &&
               (price == previous || (position <= m_shortLevelEnd && price == following))) {
        // Joining a level of the short book, at its end or at its start.
        ++m_shortLevelEnd;
    }
    m_orders.insert(here, entry);
    if (position <= m_topLimit)
        m_topChanged = true;
    // The adjustments advanced this through their reference, so it is the first number not yet
    // used.
    return sequence;
}

int64_t COrderBook::deleteOrderCheckingShortPriceLevel(const COrderBookEntry&, uint32_t position,
                                                       const LSmartPointer<CAddress>& address, uint32_t sequence)
{
    if (position > size() || position == 0) {
        warn("deleteOrderCheckingShortPriceLevel: position too high." + m_name +
             ", position=" + std::to_string(position) + ", OB size=" + std::to_string(size()));
        return -1;
    }
    auto doomed = at(position);
    const bool inShort = m_shortLevelEnd != 0 && m_shortLevelEnd >= position;
    bool leaves = false;
    // The neighbours must be read before the erase. An order alone at its price takes its level
    // with it.
    if (inShort) {
        const int32_t deleted = doomed->price;
        const int32_t previous = position > 1 ? std::prev(doomed)->price : 0;
        const int32_t following = std::next(doomed) != m_orders.end() ? std::next(doomed)->price : 0;
        leaves = previous != deleted && deleted != following;
    }
    // Has to precede the erase, which invalidates doomed; a cursor on another order of the list
    // stays valid.
    if (m_cursor == doomed)
        m_cursor = m_orders.end();
    auto next = m_orders.erase(doomed);
    // The level survives, so the end only moves up by one order.
    if (!leaves && inShort)
        --m_shortLevelEnd;
    if (leaves) {
        // The old 21st level comes in at the old end onwards.
        auto first = next;
        // next already stands at position. With the end at 25 and position 10, 15 steps lead to
        // what was order 26, the first behind the short book.
        for (uint32_t i = position; i < m_shortLevelEnd && first != m_orders.end(); ++i)
            ++first;
        if (first == m_orders.end()) {
            m_shortLevelEnd = 0;
        } else {
            CAdjustment adjustment(address, sequence, m_buySide);
            // Again the numbering from before the deletion: two entering orders go out as 26 and
            // 27, j ends at 27 and the end becomes 26, their last position once the deletion has
            // moved them up.
            uint32_t j = m_shortLevelEnd;
            const int32_t entering = first->price;
            for (auto it = first; it != m_orders.end() && it->price == entering; ++it) {
                adjustment.add(*it, j + 1, 0);
                ++j;
            }
            m_shortLevelEnd = j <= 1 ? 0 : j - 1;
            adjustment.flush();
        }
    }
    if (position <= m_topLimit)
        m_topChanged = true;
    return sequence;
}

} // namespace wyv
