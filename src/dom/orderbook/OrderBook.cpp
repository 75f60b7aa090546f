/*
 * Keeps one side of a depth as a linked list of orders, addressed by positions that start at 1,
 * and converts orders to and from message items. Placing, inserting and deleting walk from the
 * front to count price levels, while amending searches by order ID; each can report the level it
 * touched. Changes near the front mark the top as changed until recalcTopLevel counts it again.
 * Sequential reading goes through one cursor per book, so two walks cannot be interleaved. No lock
 * is taken here, so callers must keep threads apart.
 */
#include "dom/orderbook/OrderBook.h"

#include "dom/orderbook/OrderBookWalk.h"

#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

#include <climits>
#include <iterator>

namespace wyv {

namespace {
const char SOURCE[] = "OrderBook\\Orders";

// A 64-bit value needs at most 16 hex digits and the terminator, which fits the buffer.
std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}
// The order ID and volume come in a 32-bit field or, when wider, in its
// 64-bit twin.
bool tryGetNarrowOrWide(const COrderItem& item, bool (COrderItem::*narrow)(uint32_t&) const,
                        bool (COrderItem::*wide)(uint64_t&) const, uint64_t& value)
{
    uint32_t small = 0;
    if ((item.*narrow)(small)) {
        value = small;
        return true;
    }
    return (item.*wide)(value);
}
} // namespace

// ---- entry ----

void COrderBookEntry::readFromItem(const COrderItem& item)
{
    *this = COrderBookEntry();
    // The flags record which fields the item held, so a price of 0 that was sent differs from no
    // price at all.
    if (tryGetNarrowOrWide(item, &COrderItem::tryGetOrderID, &COrderItem::tryGetLongOrderID, orderId))
        flags |= HAS_ORDER_ID;
    if (item.tryGetOrderPrice(price))
        flags |= HAS_PRICE;
    if (tryGetNarrowOrWide(item, &COrderItem::tryGetOrderVolume, &COrderItem::tryGetLongOrderVolume, volume))
        flags |= HAS_VOLUME;
    if (item.tryGetBrokerNumber(brokerNumber))
        flags |= HAS_BROKER;
    if (item.tryGetUndisclosedVolume(undisclosedVolume))
        flags |= HAS_UNDISCLOSED;
    if (item.tryGetHiddenVolume(hiddenVolume))
        flags |= HAS_HIDDEN;
    const char* text = nullptr;
    if (item.tryGetCrossReference(text)) {
        crossReference = text;
        flags |= HAS_CROSS_REFERENCE;
    }
    if (item.tryGetOrderAttributes(text)) {
        attributes = text;
        flags |= HAS_ATTRIBUTES;
    }
    // Kept as a plain value without a flag: absent and false both end as false, and writeToItem
    // does not send it.
    bool inconsistent = false;
    possibleInconsistency = item.tryGetPossibleInconsistency(inconsistent) && inconsistent;
}

void COrderBookEntry::writeToItem(COrderItem& item) const
{
    if (has(HAS_ORDER_ID)) {
        // IDs up to 4294967294 go in the narrow field; 4294967295 already takes the wide one.
        // readFromItem accepts either.
        if (orderId < 4294967295u)
            item.setOrderID(static_cast<uint32_t>(orderId));
        else
            item.setLongOrderID(orderId);
    }
    if (has(HAS_PRICE))
        item.setOrderPrice(price);
    if (has(HAS_VOLUME)) {
        // The narrow field is used up to 2147483647 only, so 2147483648 goes wide although it
        // would fit 32 unsigned bits.
        if (volume <= 2147483647u)
            item.setOrderVolume(static_cast<uint32_t>(volume));
        else
            item.setLongOrderVolume(volume);
    }
    if (has(HAS_BROKER))
        item.setBrokerNumber(brokerNumber);
    if (has(HAS_UNDISCLOSED))
        item.setUndisclosedVolume(undisclosedVolume);
    if (has(HAS_HIDDEN))
        item.setHiddenVolume(hiddenVolume);
    if (has(HAS_CROSS_REFERENCE))
        item.setCrossReference(crossReference.c_str());
    if (has(HAS_ATTRIBUTES))
        item.setOrderAttributes(attributes.c_str());
}

// Pairs each flag with its member for assign and merge. The members differ in type, so the visitor
// must be generic. A flagged field left out here would break merge, which would raise the flag
// without copying the value.
template <typename Visit>
void COrderBookEntry::forEachFlagged(Visit&& visit)
{
    visit(HAS_PRICE, &COrderBookEntry::price);
    visit(HAS_VOLUME, &COrderBookEntry::volume);
    visit(HAS_BROKER, &COrderBookEntry::brokerNumber);
    visit(HAS_UNDISCLOSED, &COrderBookEntry::undisclosedVolume);
    visit(HAS_HIDDEN, &COrderBookEntry::hiddenVolume);
    visit(HAS_ORDER_ID, &COrderBookEntry::orderId);
    visit(HAS_CROSS_REFERENCE, &COrderBookEntry::crossReference);
    visit(HAS_ATTRIBUTES, &COrderBookEntry::attributes);
}

// The position comes from the caller because an entry does not know its place in the book.
void COrderBookEntry::appendTo(COrdersList& list, uint32_t position, uint8_t state, bool buy) const
{
    auto item = list.addEntry();
    item->setOrderPosition(position);
    item->setOrderState(state);
    item->setBuyOrSell(buy);
    writeToItem(*item);
    item->closeGroup();
}

// Copies the source but empties the members whose flag is not set, so a reader that skips the
// flags, as recountSide does when it adds volumes, gets zero. The target keeps its own
// possibleInconsistency.
void COrderBookEntry::assign(const COrderBookEntry& source)
{
    const bool keep = possibleInconsistency;
    *this = source;
    forEachFlagged([this](uint8_t bit, auto member) {
        if (!has(bit))
            this->*member = {};
    });
    possibleInconsistency = keep;
}

// Overlays the fields the source has and keeps the rest: price 100 and volume 5 merged with volume
// 7 alone gives price 100 and volume 7. Flags are only added, so a merge cannot remove a field.
void COrderBookEntry::merge(const COrderBookEntry& source)
{
    forEachFlagged([this, &source](uint8_t bit, auto member) {
        if (source.has(bit))
            this->*member = source.*member;
    });
    flags |= source.flags;
}

// ---- book ----

COrderBook::COrderBook(bool buySide) : m_buySide(buySide), m_cursor(m_orders.end()) {}

COrderBook::~COrderBook() = default;

void COrderBook::clear()
{
    m_orders.clear();
    // The cursor may have pointed at an order that is now destroyed.
    m_cursor = m_orders.end();
    // With a limit of 1, the first order entering the empty book counts as a change of the top.
    m_topLimit = 1;
    m_shortLevelEnd = 0;
    m_topChanged = false;
    // Lets the next warning go out as an alert again.
    m_warned = false;
}

// The line is passed in so that the assertion names the calling method's check and not this
// helper.
void COrderBook::check(bool condition, const char* text, int line) const
{
    if (!condition)
        wyvAssert(false, (std::string(text) + m_name).c_str(), SOURCE, line);
}

// The first warning since construction or the last clear is raised as an alert, later ones at the
// plain level, so a book that keeps failing does not keep alerting.
void COrderBook::warn(const std::string& text)
{
    traceStream().setLevel(m_warned ? LOG_WARN : LOG_WARN_ALERT) << text << CTraceStream::endLine;
    m_warned = true;
}

// Returns end() for 0 or a position past the last order. With 10 orders, position 6 is reached by
// 5 steps from the front and position 7 by 4 steps back from the end.
COrderList::iterator COrderBook::at(uint32_t position)
{
    if (position == 0 || position > size())
        return m_orders.end();
    // Walk from the nearer end.
    if (position <= size() / 2 + 1)
        return std::next(m_orders.begin(), position - 1);
    return std::prev(m_orders.end(), size() - position + 1);
}

// Steps over the orders in front of the position, leaving here on the order at that position, or
// on end() if there is none.
COrderBook::Walk COrderBook::walkBefore(uint32_t position)
{
    Walk w(m_orders);
    auto it = m_orders.begin();
    for (uint32_t i = 1; i < position && it != m_orders.end(); ++i, ++it)
        w.step(it);
    w.here = it;
    return w;
}

COrderBook::Walk COrderBook::walkToEnter(const COrderBookEntry& entry, uint32_t position, bool& otherPrice,
                                         bool& newLevel)
{
    // The entry is compared with the order in front of it, then with the one it will push back.
    // Between 100 and 99, an entry of 99 differs from the first but joins the second, so it counts
    // as level 2 without being a new level.
    Walk w = walkBefore(position);
    otherPrice = entry.price != w.price;
    if (otherPrice) {
        // Written only in this branch, so callers must start it as false.
        newLevel = w.here == m_orders.end() || w.here->price != entry.price;
        ++w.levels;
    }
    return w;
}

// Meant for filling the book front to back: the short book's end moves to each order placed in the
// last short level, and orders behind the position are not looked at. insertOrder does the recount
// needed for an entry in the middle.
void COrderBook::placeOrder(const COrderBookEntry& entry, uint32_t position, COrderBookChange* change)
{
    check(position >= 1 && position <= size() + 1, "placeOrder for invalid position", __LINE__);
    bool otherPrice = false, newLevel = false;
    Walk w = walkToEnter(entry, position, otherPrice, newLevel);
    if (w.levels == m_maxShortLevels)
        m_shortLevelEnd = position;
    const auto inserted = m_orders.insert(w.here, entry);
    if (position <= m_topLimit)
        m_topChanged = true;
    // The entry now leads its level, so the reported start must point at it.
    if (otherPrice)
        w.start = inserted;
    if (change)
        *change = {w.start, w.levels, 2, static_cast<uint8_t>(newLevel)};
}

void COrderBook::insertOrder(const COrderBookEntry& entry, uint32_t position, COrderBookChange* change)
{
    check(position >= 1 && position <= size() + 1, "insertOrder for invalid position", __LINE__);
    bool otherPrice = false, newLevel = false;
    Walk w = walkToEnter(entry, position, otherPrice, newLevel);
    const auto inserted = m_orders.insert(w.here, entry);
    if (otherPrice) {
        w.start = inserted;
        w.price = entry.price;
    }
    // Saved for the report, because the recount below moves w.levels on.
    const uint32_t levelNumber = w.levels;
    // Recount where the short book ends, from the inserted order on.
    uint32_t i = position;
    // Position of the last order within the short levels: the one before the first order beyond
    // them, or the last in the book if the list ends first. It is stored only when the count
    // stands exactly at the limit, so an insertion further down leaves the end alone.
    uint32_t candidate = 0;
    for (auto it = inserted; it != m_orders.end(); ++it, ++i) {
        if (it->price != w.price && w.levels <= m_maxShortLevels) {
            if (w.levels == m_maxShortLevels) {
                candidate = i - 1;
                break;
            }
            w.price = it->price;
            ++w.levels;
        }
        if (std::next(it) == m_orders.end())
            candidate = i;
    }
    if (w.levels == m_maxShortLevels)
        m_shortLevelEnd = candidate;
    if (position <= m_topLimit)
        m_topChanged = true;
    if (change)
        *change = {w.start, levelNumber, 2, static_cast<uint8_t>(newLevel)};
}

void COrderBook::deleteOrder(const COrderBookEntry& entry, uint32_t position, COrderBookChange* change)
{
    check(position >= 1 && position <= size(), "deleteOrder for invalid position", __LINE__);
    Walk w = walkBefore(position);
    const int32_t before = w.price;
    const auto doomed = w.here;
    // A different ID is only logged; the position decides which order goes.
    if (doomed->orderId != entry.orderId)
        warn(m_name + " deleteOrder: orderIDs mismatch: " + hex(entry.orderId));
    w.step(doomed);
    // If the order led its level, the start moves to its neighbour now, while the iterator can
    // still be advanced.
    if (w.start == doomed)
        w.start = std::next(doomed);
    const uint32_t levelNumber = w.levels;
    const int32_t deleted = doomed->price;
    // Erasing would leave the cursor dangling. A walk standing on this order ends at its next
    // getNextOrder call.
    if (m_cursor == doomed)
        m_cursor = m_orders.end();
    auto next = m_orders.erase(doomed);
    // The level survives if either neighbour has the same price: removing one of two orders at 99
    // keeps it, removing a lone 99 between 100 and 98 does not.
    const bool levelGone = !(before == deleted || (next != m_orders.end() && next->price == deleted));
    // A deletion below the 20th level leaves where the short book ends.
    if (w.levels <= m_maxShortLevels) {
        uint32_t i = position - 1;
        for (auto it = next; it != m_orders.end() && w.levels <= m_maxShortLevels; ++it, ++i) {
            if (it->price != w.price) {
                if (w.levels == m_maxShortLevels)
                    break;
                w.price = it->price;
                ++w.levels;
            }
        }
        m_shortLevelEnd = w.levels == m_maxShortLevels ? i : 0;
    }
    if (position <= m_topLimit)
        m_topChanged = true;
    if (change)
        *change = {w.start, levelNumber, 1, static_cast<uint8_t>(levelGone)};
}

// Finds the order by ID and merges the new fields into it in place. The position is set from the
// search; if the ID is not found, it keeps the caller's value, which the warning quotes, and
// change is left untouched.
void COrderBook::amendOrder(COrderBookEntry& entry, uint32_t& position, COrderBookChange* change, bool keepOld)
{
    uint32_t i = 1, levels = 0;
    int32_t price = 0;
    auto start = m_orders.end();
    for (auto it = m_orders.begin(); it != m_orders.end(); ++it, ++i) {
        if (it->price != price) {
            price = it->price;
            ++levels;
            start = it;
        }
        if (it->orderId != entry.orderId)
            continue;
        const bool priceChanged = it->price != entry.price;
        COrderBookEntry old;
        if (keepOld)
            old = *it;
        it->merge(entry);
        // The old values win in this merge, so the caller gets the order as it was. If 5 is
        // amended to 3, the book holds 3 and entry comes back with 5.
        if (keepOld)
            entry.merge(old);
        position = i;
        if (position <= m_topLimit)
            m_topChanged = true;
        if (change)
            *change = {start, levels, 3, static_cast<uint8_t>(priceChanged)};
        return;
    }
    warn(m_name + " cannot find Amend Order ID : " + hex(entry.orderId) +
         " Possible Position : " + std::to_string(position) + ". ");
    // The dump lists the entire book, so it is built only when debug output is on.
    if (CTraceStream::isEnabled(0, LOG_DEBUG)) {
        std::string line;
        uint32_t n = 1;
        for (const auto& order : m_orders)
            line += "|Order ID = " + std::to_string(order.orderId) + " Position = " + std::to_string(n++) + "|";
        traceStream().setLevel(LOG_DEBUG) << line << CTraceStream::endLine;
    }
}

void COrderBook::getOrderAt(uint32_t position, COrderBookEntry& entry) const
{
    check(position >= 1 && position <= size(), "getOrderAt() for invalid position", __LINE__);
    // The cursor is not used, so this can be called during a getNextOrder walk.
    entry.assign(*const_cast<COrderBook*>(this)->at(position));
}

bool COrderBook::hopToOrder(uint32_t position, COrderBookEntry& entry)
{
    if (position >= 1 && position <= size()) {
        m_cursor = at(position);
        entry.assign(*m_cursor);
        // Moved past the delivered order so that getNextOrder continues with the following one.
        ++m_cursor;
        return true;
    }
    // One past the end is a normal way to stop and stays silent. With 10 orders, 11 gives no
    // warning but 12 does, and so does 0, which wraps to a huge number.
    if (static_cast<uint32_t>(position - 1) > size())
        warn(m_name + " hopToOrder() for invalid position. Last=" + std::to_string(size()) +
             ", asked for: " + std::to_string(position));
    return false;
}

bool COrderBook::getFirstOrder(COrderBookEntry& entry)
{
    m_cursor = m_orders.begin();
    return getNextOrder(entry);
}

bool COrderBook::getNextOrder(COrderBookEntry& entry)
{
    if (m_cursor == m_orders.end())
        return false;
    entry.assign(*m_cursor);
    // Advancing before the return lets the caller delete the order just delivered without ending
    // the walk.
    ++m_cursor;
    return true;
}

// Counts the orders that form the top. If the book starts with unpriced orders, that leading run
// is the top; otherwise it is the orders up to the first worse price. Buy orders at 100, 100 and
// 99 give 2, and an empty book gives 0.
uint32_t COrderBook::recalcTopLevel()
{
    uint32_t count = 0;
    auto it = m_orders.begin();
    if (it != m_orders.end() && !it->has(COrderBookEntry::HAS_PRICE)) {
        for (; it != m_orders.end() && !it->has(COrderBookEntry::HAS_PRICE); ++it)
            ++count;
    } else {
        int32_t best = m_buySide ? INT32_MIN : INT32_MAX;
        for (; it != m_orders.end(); ++it) {
            if (m_buySide ? it->price < best : it->price > best)
                break;
            best = it->price;
            ++count;
        }
    }
    // Reaches one position past the top, because an order entering there may join it: with 2 top
    // orders, a change at position 3 still asks for a recount.
    m_topLimit = 1 + count;
    m_topChanged = false;
    return count;
}

} // namespace wyv
