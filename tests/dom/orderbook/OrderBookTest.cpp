// One side of an order book, the short price-level book and the trade record.
#include "dom/orderbook/CacheBroker.h"
#include "dom/orderbook/OrderBook.h"
#include "dom/orderbook/PriceLevelBook.h"
#include "dom/security/TradeRecord.h"

#include "da/message/COrderBookShortQryResp.h"
#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "da/message/CTradeItem.h"
#include "da/message/CTradeUpd.h"
#include "da/message/MainMessageSet.h"
#include "sys/error/WyvException.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

using namespace wyv;
using wyv::test::CTraceCapture;

namespace {

// The flags tell which fields of an entry count. All three are set here, even for an id left at 0;
// a partial amendment sets fewer.
COrderBookEntry order(int32_t price, uint64_t volume = 1, uint64_t id = 0)
{
    COrderBookEntry e;
    e.price = price;
    e.volume = volume;
    e.orderId = id;
    e.flags = COrderBookEntry::HAS_PRICE | COrderBookEntry::HAS_VOLUME | COrderBookEntry::HAS_ORDER_ID;
    return e;
}

// A buy book of the given prices, placed in order.
void fill(COrderBook& book, const std::vector<int32_t>& prices)
{
    // The counter serves as id and as position, so the nth price becomes order n at position n.
    // The prices must already be in the order of the book, since each one is put at the end.
    uint32_t p = 1;
    for (int32_t price : prices)
        book.placeOrder(order(price, 1, p), p, nullptr), ++p;
}

// Gives falling prices from 1000, as a buy side has them: levels(2, 2) is 1000, 1000, 999, 999.
std::vector<int32_t> levels(int n, int perLevel = 1)
{
    std::vector<int32_t> prices;
    for (int l = 0; l < n; ++l)
        for (int i = 0; i < perLevel; ++i)
            prices.push_back(1000 - l);
    return prices;
}

class OrderBookTest : public ::testing::Test {
protected:
    OrderBookTest() : capture("orderbook", LOG_DEBUG) { mainMessageSetInstance(); }
    CTraceCapture capture;
};

TEST_F(OrderBookTest, PlacingChecksThePositionAndReportsTheLevel)
{
    COrderBook book(true);
    book.setName("X (BUY)");
    COrderBookChange change;
    book.placeOrder(order(100), 1, &change);
    EXPECT_EQ(book.size(), 1u);
    EXPECT_EQ(change.levelNumber, 1u);
    EXPECT_EQ(change.newLevel, 1);
    // With one order in the book the valid positions are 1 and 2, the second being the append.
    // Both 3 and 0 throw, and the book must be unchanged afterwards.
    EXPECT_THROW(book.placeOrder(order(99), 3, nullptr), CWyvLogicError);
    EXPECT_THROW(book.placeOrder(order(99), 0, nullptr), CWyvLogicError);
    EXPECT_TRUE(capture.contains("placeOrder for invalid position[X (BUY)]"));
    EXPECT_EQ(book.size(), 1u);
}

TEST_F(OrderBookTest, TheShortBookEndsOnTheLastOrderOfThe20thLevel)
{
    COrderBook twenty(true), nineteen(true);
    fill(twenty, levels(20, 2));
    fill(nineteen, levels(19, 2));
    // The end is a position counted from 1: 20 levels of two orders end at 40. A book with fewer
    // than 20 levels has no such end and reports 0.
    EXPECT_EQ(twenty.getShortLevelEnd(), 40u);
    EXPECT_EQ(nineteen.getShortLevelEnd(), 0u);
}

TEST_F(OrderBookTest, ADeletionBelowThe20thLevelLeavesTheShortLevelEnd)
{
    COrderBook book(true);
    fill(book, levels(25, 2));
    ASSERT_EQ(book.getShortLevelEnd(), 40u);
    // Order 45 is the first of the two on the 23rd level, price 978, and so lies behind the short
    // book, which ends at 40.
    book.deleteOrder(order(1000 - 22, 1, 45), 45, nullptr);
    EXPECT_EQ(book.getShortLevelEnd(), 40u);
    // Inside the short book the end moves with the orders.
    book.deleteOrder(order(1000, 1, 1), 1, nullptr);
    EXPECT_EQ(book.getShortLevelEnd(), 39u);
}

TEST_F(OrderBookTest, AmendFindsTheOrderByIdAndCanHandBackTheOldValues)
{
    COrderBook book(false);
    fill(book, {100, 101, 102});
    COrderBookEntry amendment;
    amendment.orderId = 2;
    amendment.volume = 50;
    // Only id and volume are flagged, so the price of the order must stay at 101.
    amendment.flags = COrderBookEntry::HAS_ORDER_ID | COrderBookEntry::HAS_VOLUME;
    uint32_t position = 0;
    // The position goes in as 0 and comes back as 2, found by the id. With the last argument true,
    // the entry passed in is overwritten with the values before the change, so it cannot be reused
    // as the amendment.
    book.amendOrder(amendment, position, nullptr, true);
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(amendment.volume, 1u); // the old value came back
    COrderBookEntry now;
    book.getOrderAt(2, now);
    EXPECT_EQ(now.volume, 50u);
    EXPECT_EQ(now.price, 101);
    // The id is logged in hexadecimal, 77 as 4d. The position still holds the 2 from the call
    // before and appears in the message as the possible position.
    amendment.orderId = 77;
    book.amendOrder(amendment, position, nullptr, false);
    EXPECT_TRUE(capture.contains(" cannot find Amend Order ID : 4d Possible Position : 2. "));
}

TEST_F(OrderBookTest, HopToOrderWarnsOnlyBelowOneOrPastTheEndPlusOne)
{
    COrderBook book(true);
    COrderBookEntry e;
    EXPECT_FALSE(book.hopToOrder(0, e));
    EXPECT_FALSE(book.hopToOrder(0, e));
    book.clear();
    EXPECT_FALSE(book.hopToOrder(1, e)); // size + 1: no warning
    EXPECT_FALSE(book.hopToOrder(0, e));
    const std::string log = capture.text();
    size_t n = 0;
    for (size_t at = log.find("hopToOrder() for invalid position"); at != std::string::npos;
         at = log.find("hopToOrder() for invalid position", at + 1))
        ++n;
    // The three calls with 0 warn, the repeated one included. Position 1 of the empty book is size
    // + 1 and stays silent.
    EXPECT_EQ(n, 3u);
    EXPECT_NE(log.find("WARN: UnknownOrderBook hopToOrder"), std::string::npos);
}

TEST_F(OrderBookTest, RecalcTopLevelCountsTheOrdersAtTheBestPrice)
{
    COrderBook buy(true);
    fill(buy, {100, 100, 99});
    EXPECT_EQ(buy.recalcTopLevel(), 2u);
    // The recalculation takes the present top as its reference, so nothing counts as changed until
    // the better price 101 is placed in front.
    EXPECT_FALSE(buy.isTopChanged());
    buy.placeOrder(order(101), 1, nullptr);
    EXPECT_TRUE(buy.isTopChanged());
}

TEST_F(OrderBookTest, EntriesConvertWithTheirWideFieldsWhereTheValueNeedsIt)
{
    LMessagePtr<COrderBookShortQryResp> m(COrderBookShortQryResp::createFromAddressText(1, "X.EQ.ASX", 1, 0));
    auto list = m->addOrderBookList();
    auto item = list->addEntry();
    // The volume is 2^31, one more than a signed 32-bit field holds. The id is 2^32 - 1, which
    // would fit 32 unsigned bits but is still expected in the long field.
    COrderBookEntry wide = order(5, 2147483648ull, 4294967295ull);
    wide.writeToItem(*item);
    // The entry is closed before its list, and both before the message is read back.
    item->closeGroup();
    list->closeGroup();
    auto read = m->getOrderBookList()->nextEntry();
    EXPECT_FALSE(read->hasOrderID());
    EXPECT_TRUE(read->hasLongOrderID());
    EXPECT_TRUE(read->hasLongOrderVolume());
    COrderBookEntry back;
    back.readFromItem(*read);
    EXPECT_EQ(back.volume, 2147483648ull);
    EXPECT_EQ(back.orderId, 4294967295ull);
}

// ---- the checking operations of the primary depth ----

class CheckingTest : public OrderBookTest {
protected:
    CheckingTest()
    {
        CMessageBroker::CSettings settings;
        settings.timerCapacity = 64;
        broker = std::make_unique<CMessageBroker>(settings);
        // The broker is handed over as a raw pointer, so the fixture stays its owner and has to
        // outlive the use of it.
        setCacheBroker(broker.get());
    }
    // The registered pointer is cleared along with the broker, so that a later test does not find
    // one that is gone.
    ~CheckingTest() override
    {
        broker.reset();
        setCacheBroker(nullptr);
    }
    std::unique_ptr<CMessageBroker> broker;
    LSmartPointer<CAddress> at{new CAddress("X.EQ.ASX")};
};

TEST_F(CheckingTest, ANewLevelInsideTheShortBookPushesOutThe20thInMessagesOf100)
{
    COrderBook book(true);
    std::vector<int32_t> prices = levels(19, 1);
    for (int i = 0; i < 250; ++i)
        prices.push_back(1000 - 19); // the 20th level: 250 orders
    fill(book, prices);
    // 19 single orders and the 250 of the 20th level make 269.
    ASSERT_EQ(book.getShortLevelEnd(), 269u);
    // The new best price becomes level 1 and pushes the 250 orders at 981 out of the short book.
    // They go in messages of 100, 100 and 50, so the number passed in as 10 comes back as 13. The
    // short book is then 20 single orders, while the full book loses nothing.
    const int64_t next = book.insertNewOrderCheckingShortPriceLevel(order(1001), 1, at, 10);
    EXPECT_EQ(next, 13); // three adjustment messages
    EXPECT_EQ(book.getShortLevelEnd(), 20u);
    EXPECT_EQ(book.size(), 270u);
}

TEST_F(CheckingTest, AnInsertionAtTheStartOfAShortLevelMovesTheEndByOne)
{
    COrderBook book(true);
    // Two orders on each of 22 levels put price 995 at positions 11 and 12 and the 20th level at
    // 39 and 40. Neither insertion below opens a new level, so no level leaves the short book, the
    // number comes back as 1, and the end goes from 40 to 41 and 42.
    fill(book, levels(22, 2));
    ASSERT_EQ(book.getShortLevelEnd(), 40u);
    // Same price as the order after it, another than the one before.
    EXPECT_EQ(book.insertNewOrderCheckingShortPriceLevel(order(1000 - 5), 11, at, 1), 1);
    EXPECT_EQ(book.getShortLevelEnd(), 41u);
    EXPECT_EQ(book.insertNewOrderCheckingShortPriceLevel(order(1000 - 5), 13, at, 1), 1); // at its end
    EXPECT_EQ(book.getShortLevelEnd(), 42u);
}

TEST_F(CheckingTest, PositionsPastTheEndOrZeroAreRefusedWithMinusOne)
{
    COrderBook book(true);
    fill(book, {100, 99, 98});
    // Three orders allow insertion at 1 to 4 and deletion at 1 to 3, so 5 and 4 are the first
    // positions refused. Unlike placeOrder, these calls report it by returning -1 and do not
    // throw.
    EXPECT_EQ(book.insertNewOrderCheckingShortPriceLevel(order(97), 5, at, 1), -1);
    EXPECT_EQ(book.insertNewOrderCheckingShortPriceLevel(order(97), 0, at, 1), -1);
    EXPECT_EQ(book.deleteOrderCheckingShortPriceLevel(order(97), 4, at, 1), -1);
    EXPECT_EQ(book.deleteOrderCheckingShortPriceLevel(order(97), 0, at, 1), -1);
    EXPECT_EQ(book.size(), 3u);
    EXPECT_TRUE(capture.contains("insertNewOrderCheckingShortPriceLevel: position too high. "));
}

TEST_F(CheckingTest, DeletingAShortLevelBringsThe21stInOrNothing)
{
    COrderBook deep(true), shallow(true);
    fill(deep, levels(21, 3));
    fill(shallow, levels(20, 1));
    // The entry passed in has price 0, so it is the position that selects the order. Two of the
    // three orders at the best price remain, no level is lost, and the end goes from 60 to 59
    // without a message.
    EXPECT_EQ(deep.deleteOrderCheckingShortPriceLevel(order(0), 1, at, 1), 1);
    EXPECT_EQ(deep.getShortLevelEnd(), 59u);
    // One order levels: deleting one leaves 19 levels.
    COrderBook single(true);
    fill(single, levels(21, 1));
    // The only order of the best level goes, so the 21st level moves in. That takes one message, 5
    // becomes 6, and the 20 orders left are all in the short book.
    EXPECT_EQ(single.deleteOrderCheckingShortPriceLevel(order(0), 1, at, 5), 6);
    EXPECT_EQ(single.getShortLevelEnd(), 20u);
    // There is no 21st level to bring in. With 19 levels left the end falls back to 0 and no
    // message number is used.
    EXPECT_EQ(shallow.deleteOrderCheckingShortPriceLevel(order(0), 1, at, 5), 5);
    EXPECT_EQ(shallow.getShortLevelEnd(), 0u);
}

// ---- price levels ----

LSmartPointer<COrdersList> levelList(LMessagePtr<COrderBookShortQryResp>& m,
                                     const std::vector<std::tuple<bool, uint32_t, uint8_t, int32_t>>& entries)
{
    // The message is handed back through m so that the caller holds it while reading the returned
    // list.
    m = LMessagePtr<COrderBookShortQryResp>(COrderBookShortQryResp::createFromAddressText(1, "X.IECO.CLI", 1, 0));
    auto list = m->addOrderBookList();
    for (const auto& [buy, position, command, price] : entries) {
        auto item = list->addEntry();
        item->setBuyOrSell(buy);
        item->setOrderPosition(position);
        item->setOrderState(command);
        item->setOrderPrice(price);
        item->setOrderVolume(10);
        item->closeGroup();
    }
    list->closeGroup();
    // The closed list is fetched again from the message, because the one above was for writing.
    return m->getOrderBookList();
}

TEST_F(OrderBookTest, PriceLevelPositionsOutsideOneToFiveAreRefusedUntouched)
{
    CPriceLevelBook book;
    // Level 5 is the last valid position and still empty, for which setLevel returns false. The
    // calls with 6 and 0 must leave it as it is.
    EXPECT_FALSE(book.setLevel(true, 5, 100, 1, false));
    EXPECT_THROW(book.setLevel(true, 6, 100, 1, false), CWyvLogicError);
    EXPECT_THROW(book.setLevel(true, 0, 100, 1, false), CWyvLogicError);
    EXPECT_THROW(book.deleteLevel(false, 0), CWyvLogicError);
    // Deleting an empty level at a valid position is no error; it is reported by the return value,
    // while position 0 throws.
    EXPECT_EQ(book.deleteLevel(false, 1), CPriceLevelBook::EMPTY);
    EXPECT_TRUE(book.side(true).level(5).present);
    EXPECT_TRUE(capture.contains("OrderPosition too large"));
}

TEST_F(OrderBookTest, AFailedAddStopsTheListAfterOverwritingItsLevel)
{
    CPriceLevelBook book;
    LMessagePtr<COrderBookShortQryResp> m;
    // Each entry is side, position, command and price. The third adds to position 1, which the
    // first already filled: it throws, but only after 101 has replaced 100. The fourth is not
    // reached, so level 3 stays empty, and a caller that catches the exception has a partly
    // changed book.
    auto list = levelList(m, {{true, 1, 0, 100}, {true, 2, 0, 99}, {true, 1, 0, 101}, {true, 3, 0, 98}});
    EXPECT_THROW(book.processLevels(list), CWyvLogicError);
    EXPECT_EQ(book.side(true).level(1).price, 101u);
    EXPECT_FALSE(book.side(true).level(3).present);
    EXPECT_TRUE(capture.contains("Existing order cannot be added"));
}

TEST_F(OrderBookTest, WriteLevelsStopsAtTheFirstGapAndWidensLargeVolumes)
{
    CPriceLevelBook book;
    book.setLevel(true, 1, 100, 2147483647u, true);
    // Level 2 is left empty on purpose. Writing the buy side stops there, so level 3 is skipped
    // and the next entry read is the sell side's.
    book.setLevel(true, 3, 98, 1, false);
    // 2147483648 is one above the volume of the first level, which is the largest that still goes
    // into the ordinary field.
    book.setLevel(false, 1, 101, 2147483648ull, false);
    LMessagePtr<COrderBookShortQryResp> m(COrderBookShortQryResp::createFromAddressText(1, "X.IECO.CLI", 1, 0));
    auto list = m->addOrderBookList();
    book.writeLevels(list);
    list->closeGroup();
    auto read = m->getOrderBookList();
    auto first = read->nextEntry();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->hasOrderVolume());
    EXPECT_EQ(first->getUndisclosedVolume(), 0u);
    auto second = read->nextEntry();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->getBuyOrSell());
    EXPECT_TRUE(second->hasLongOrderVolume());
    EXPECT_FALSE(read->nextEntry());
}

// ---- trade records ----

TEST_F(OrderBookTest, ATradeRecordWritesBackOnlyWhatItHolds)
{
    LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText("X.EQ.ASX", 1));
    auto t = m->addTradeGroup();
    t->setTradeID(7);
    t->setTradeState(0);
    // A negative volume is read as it is but not written again. The side is missing in the source,
    // becomes NO_SIDE and is left out as well.
    t->setTradeVolume(-5);
    t->setTradeConditionCodeA(3);
    t->setTradeConditionCodeC(40);
    t->closeGroup();
    CTradeRecord record;
    record.readFromItem(*m->getTradeGroup());
    EXPECT_EQ(record.volume, -5);
    EXPECT_EQ(record.side, CTradeRecord::NO_SIDE);
    // 2^32 needs 33 bits, so the order id has to go into the long field.
    record.buyOrderId = 1ull << 32;
    LMessagePtr<CTradeUpd> out(CTradeUpd::createFromAddressText("X.EQ.ASX", 1));
    auto w = out->addTradeGroup();
    record.writeToItem(*w);
    w->closeGroup();
    auto r = out->getTradeGroup();
    EXPECT_FALSE(r->hasTradeVolume());
    EXPECT_FALSE(r->hasSide());
    EXPECT_TRUE(r->hasBuyLongOrderID());
    EXPECT_TRUE(r->hasTradeConditionCodeA());
    EXPECT_FALSE(r->hasTradeConditionCodeB());
    EXPECT_TRUE(r->hasTradeConditionCodeC());
}

} // namespace
