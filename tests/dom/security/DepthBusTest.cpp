// Depth of cached derivatives and equities, and the top-of-book kinds,
// through the broker: snapshots, updates and the answers from the cache.
#include "SecurityBus.h"

#include "da/message/COrderBookFullQryReq.h"
#include "da/message/COrderBookFullQryResp.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderBookShortQryReq.h"
#include "da/message/COrderBookShortQryResp.h"
#include "da/message/COrderBookShortUpd.h"
#include "da/message/COrderBookTopSummaryItem.h"
#include "da/message/COrderBookTopSummaryQryReq.h"
#include "da/message/COrderBookTopSummaryQryResp.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "da/message/CSecurityQryReq.h"
#include "da/message/CSecurityQryResp.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Plain form of one order for both directions: addOrders writes it into a message and ordersOf
// reads it back. The tests pass 0 to add an order, 1 to change one and 2 to delete one; 3 stands
// wherever a test names no command.
struct Order {
    bool buy;
    uint32_t position;
    int32_t price;
    uint32_t volume;
    uint8_t command = 3;
};

// The message must still be open, since the callers seal it after this call. Each entry is closed
// before the next one begins, and the list after its last entry.
void addOrders(CWyvMessage& message, const std::vector<Order>& orders)
{
    auto list = field::addRecord<COrdersList>(message, 351);
    for (const Order& o : orders) {
        auto item = list->addEntry();
        item->setBuyOrSell(o.buy);
        item->setOrderState(o.command);
        item->setOrderPosition(o.position);
        item->setOrderPrice(o.price);
        item->setOrderVolume(o.volume);
        // The last digit tells the sides apart, so a buy and a sell at the same position get
        // different IDs: position 3 gives 31 for the buy and 32 for the sell.
        item->setOrderID(o.position * 10 + (o.buy ? 1 : 2));
        item->closeGroup();
    }
    list->closeGroup();
}

// A message without the order list gives an empty vector, just as an empty list does, so a closing
// part can be checked without knowing which of the two it carries.
std::vector<Order> ordersOf(const LMessagePtr<CWyvMessage>& message)
{
    std::vector<Order> orders;
    LSmartPointer<COrdersList> list;
    if (!field::tryGetRecord(*message, 351, list))
        return orders;
    while (auto item = list->nextEntry()) {
        // The volume is read as an optional field and stays 0 when the entry has none; the other
        // fields are read with plain getters and are expected to be there.
        uint32_t volume = 0;
        item->tryGetOrderVolume(volume);
        orders.push_back(
            {item->getBuyOrSell(), item->getOrderPosition(), item->getOrderPrice(), volume, item->getOrderState()});
    }
    return orders;
}

// Gives -1 for an answer that is not divided, which keeps it apart from part 0, the first of
// several. The tests expect 1 for a middle part and 2 for the last. The cast is unchecked, so the
// message must be a query response.
int partOf(const LMessagePtr<CWyvMessage>& response)
{
    const auto& r = static_cast<const CQueryResponse&>(*response);
    return r.hasPartialResponse() ? r.getPartialResponse() : -1;
}

// A book of n buy orders (falling prices) and m sell orders (rising ones).
std::vector<Order> book(uint32_t buys, uint32_t sells)
{
    // Positions count from 1 on each side. book(3, 1) gives buys at 999, 998 and 997 with volumes
    // 11, 12 and 13, and one sell at 1002 with volume 21.
    std::vector<Order> orders;
    for (uint32_t i = 1; i <= buys; ++i)
        orders.push_back({true, i, static_cast<int32_t>(1000 - i), 10 + i});
    for (uint32_t i = 1; i <= sells; ++i)
        orders.push_back({false, i, static_cast<int32_t>(1001 + i), 20 + i});
    return orders;
}

class Depth : public CSecurityBus {
protected:
    // The handlers capture this and read the books when a request arrives, so a test can replace
    // fullBook or levels in its body as long as it does so before it subscribes.
    Depth()
    {
        upstream[COrderBookFullQryReq::TYPE_ID] = [this](const LMessagePtr<CWyvMessage>& r) {
            // Result code 1 and sequence 40: the updates in the tests therefore start at 41, and
            // an answer that still shows 40 has seen the snapshot alone.
            LMessagePtr<COrderBookFullQryResp> answer(COrderBookFullQryResp::createResponseTo(r, 1, 40));
            addOrders(*answer, fullBook);
            answer->seal();
            return answer.copyOut<CWyvMessage>();
        };
        upstream[COrderBookShortQryReq::TYPE_ID] = [this](const LMessagePtr<CWyvMessage>& r) {
            LMessagePtr<COrderBookShortQryResp> answer(COrderBookShortQryResp::createResponseTo(r, 1, 40));
            answer->setPriceLevelsOnly(true);
            addOrders(*answer, levels);
            answer->seal();
            return answer.copyOut<CWyvMessage>();
        };
    }
    // Returns every part of the answer in the order of arrival. The query pumps the broker before
    // it returns, so the parts are already in the recorder.
    std::vector<LMessagePtr<CWyvMessage>> askFull(const char* at)
    {
        return query(LMessagePtr<CWyvMessage>(COrderBookFullQryReq::createFromAddressText(at, 0)))->responses();
    }
    std::vector<Order> fullBook = book(3, 1);
    // Stays empty unless a test fills it; needed just for the short book request.
    std::vector<Order> levels;
};

TEST_F(Depth, ADerivativeAnswersItsFullBookByPositionBuyThenSell)
{
    auto holder = subscribe(LMessagePtr<CWyvMessage>(COrderBookFullQryReq::createFromAddressText("X.IECO.CLI", 0)));
    ASSERT_EQ(holder->responses().size(), 1u);
    // This query has to be served from the cache: the count of upstream requests at the end allows
    // for the subscription's request and no other.
    const auto answer = askFull("X.IECO.CLI");
    ASSERT_EQ(answer.size(), 2u); // every answer ends with its own last part
    EXPECT_EQ(partOf(answer[0]), 0);
    EXPECT_EQ(partOf(answer[1]), 2);
    EXPECT_TRUE(static_cast<const CQueryResponse&>(*answer[1]).hasIncrement());
    const auto orders = ordersOf(answer[0]);
    // Three buys and one sell. The sides alternate while both have an order at a position; the
    // sells end after position 1, so buys 2 and 3 follow each other.
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_TRUE(orders[0].buy && orders[0].position == 1);
    EXPECT_TRUE(!orders[1].buy && orders[1].position == 1);
    EXPECT_TRUE(orders[2].buy && orders[2].position == 2);
    EXPECT_TRUE(orders[3].buy && orders[3].position == 3);
    EXPECT_TRUE(ordersOf(answer[1]).empty());
    // The answer built from the cache carries the sequence of the last message applied, here the
    // snapshot's 40.
    EXPECT_EQ(answer[0]->getSeqNumber(), 40u);
    // The broker's first-subscriber call fails its assertion and changes nothing.
    EXPECT_EQ(sentUpstream(COrderBookFullQryReq::TYPE_ID), 1u);
}

TEST_F(Depth, ADeepDerivativeBookGoesInSeveralPartsEachOrderOnce)
{
    fullBook = book(450, 450); // as much as one snapshot holds
    subscribe(LMessagePtr<CWyvMessage>(COrderBookFullQryReq::createFromAddressText("X.IECO.CLI", 0)));
    // Eight updates of 100 levels a side take the book beyond one snapshot: 450 + 8 * 100 = 1250
    // orders on each side.
    for (uint32_t round = 0; round < 8; ++round) {
        std::vector<Order> more;
        for (uint32_t i = 1; i <= 100; ++i) {
            // Continues where the previous round ended: round 0 fills positions 451 to 550 and
            // round 7 fills 1151 to 1250, without gap or overlap.
            const uint32_t at = 450 + round * 100 + i;
            // The subtraction is unsigned and wraps once the position passes 1000; the cast turns
            // the result into a negative price, so position 1250 gets -250.
            more.push_back({true, at, static_cast<int32_t>(1000 - at), 5});
            more.push_back({false, at, static_cast<int32_t>(1001 + at), 5});
        }
        LMessagePtr<COrderBookFullUpd> update(COrderBookFullUpd::createFromAddressText("X.IECO.CLI", 41 + round));
        addOrders(*update, more);
        update->seal();
        publish(update.copyOut<CWyvMessage>());
    }
    const auto answer = askFull("X.IECO.CLI");
    // At least three parts, so that a first, a middle and a last one all occur. The exact number
    // is left open.
    ASSERT_GE(answer.size(), 3u);
    std::vector<uint32_t> buys, sells;
    for (size_t i = 0; i < answer.size(); ++i) {
        // The first part must be 0, the last 2 and whatever lies between 1.
        EXPECT_EQ(partOf(answer[i]), i == 0 ? 0 : i + 1 == answer.size() ? 2 : 1);
        for (const Order& o : ordersOf(answer[i]))
            (o.buy ? buys : sells).push_back(o.position);
    }
    // Checked with ASSERT because the loop below indexes both vectors up to 1250. Comparing each
    // position with its index then shows an order lost, doubled or moved where two parts meet.
    ASSERT_EQ(buys.size(), 1250u);
    ASSERT_EQ(sells.size(), 1250u);
    for (uint32_t i = 0; i < 1250; ++i)
        EXPECT_TRUE(buys[i] == i + 1 && sells[i] == i + 1);
}

TEST_F(Depth, AFullUpdateWithReplacementEmptiesTheBooksFirst)
{
    subscribe(LMessagePtr<CWyvMessage>(COrderBookFullQryReq::createFromAddressText("X.IECO.CLI", 0)));
    LMessagePtr<COrderBookFullUpd> update(COrderBookFullUpd::createFromAddressText("X.IECO.CLI", 41));
    const uint8_t yes = 1;
    // The field is put by its number with the address of the raw byte, and has to go in before the
    // message is sealed.
    update->putField(66, &yes);
    // The sell replaces the book, while the buy carries command 2. Had the snapshot's three buys
    // and one sell stayed, more than one order would come back.
    addOrders(*update, {{false, 1, 1005, 7}, {true, 1, 990, 9, 2}});
    update->seal();
    publish(update.copyOut<CWyvMessage>());
    const auto orders = ordersOf(askFull("X.IECO.CLI")[0]);
    ASSERT_EQ(orders.size(), 1u); // the delete command is ignored
    EXPECT_FALSE(orders[0].buy);
    EXPECT_EQ(orders[0].price, 1005);
}

TEST_F(Depth, ADerivativeKeepsFiveLevelsASideFromTheShortSnapshotAndUpdates)
{
    // Must be set before the subscription, whose upstream request is answered with these levels.
    levels = {{true, 1, 99, 5, 0}, {true, 2, 98, 6, 0}, {false, 1, 101, 7, 0}};
    subscribe(LMessagePtr<CWyvMessage>(COrderBookShortQryReq::createFromAddressText("X.WR.ASX", 0)));
    LMessagePtr<COrderBookShortUpd> update(COrderBookShortUpd::createFromAddressText("X.WR.ASX", 41));
    update->setPriceLevelsOnly(true);
    // Command 1 turns buy 1 from 99 into 100 with volume 8, command 2 removes buy 2, and command 0
    // adds a second sell at 102. Buy 100 and sells 101 and 102 remain.
    addOrders(*update, {{true, 1, 100, 8, 1}, {true, 2, 0, 0, 2}, {false, 2, 102, 3, 0}});
    update->seal();
    publish(update.copyOut<CWyvMessage>());
    auto asker = query(LMessagePtr<CWyvMessage>(COrderBookShortQryReq::createFromAddressText("X.WR.ASX", 0)));
    ASSERT_EQ(asker->responses().size(), 1u);
    const auto answer = asker->responses()[0];
    EXPECT_EQ(answer->getSeqNumber(), 41u);
    EXPECT_TRUE(message_downcast<COrderBookShortQryResp>(answer)->getPriceLevelsOnly());
    const auto orders = ordersOf(answer);
    ASSERT_EQ(orders.size(), 3u);
    // The update wrote command 1 for this order, yet the answer shows 0: a cached order goes out
    // as a plain entry and not with the command that last changed it.
    EXPECT_TRUE(orders[0].buy && orders[0].price == 100 && orders[0].volume == 8 && orders[0].command == 0);
    EXPECT_TRUE(!orders[1].buy && orders[1].position == 1 && orders[1].price == 101);
    EXPECT_TRUE(!orders[2].buy && orders[2].position == 2 && orders[2].price == 102);
}

TEST_F(Depth, AnEquityServesItsCachedLiveDepthInPartsAbove456Orders)
{
    // 300 + 200 = 500 orders, which is more than the 456 one message takes.
    fullBook = book(300, 200);
    subscribe(LMessagePtr<CWyvMessage>(COrderBookFullQryReq::createFromAddressText("BHP.EQ.ASX", 0)));
    const auto answer = askFull("BHP.EQ.ASX");
    ASSERT_EQ(answer.size(), 2u);
    const auto first = ordersOf(answer[0]), second = ordersOf(answer[1]);
    EXPECT_EQ(partOf(answer[0]), 0);
    EXPECT_EQ(partOf(answer[1]), 2);
    // Half of 456 is 228 a side. The first part takes 228 buys and all 200 sells; the 28 places
    // the sells leave free are not given to buys, so 300 - 228 = 72 buys from position 229 on go
    // into the second part.
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const Order& o) { return o.buy; }), 228);
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const Order& o) { return !o.buy; }), 200);
    EXPECT_EQ(second.size(), 72u);
    EXPECT_EQ(second.front().position, 229u);
    // Both parts describe the same state of the book, so they share one sequence number.
    EXPECT_EQ(answer[0]->getSeqNumber(), answer[1]->getSeqNumber());
}

TEST_F(Depth, AnEquityAppliesFullUpdatesToItsLiveDepth)
{
    fullBook = book(3, 2);
    subscribe(LMessagePtr<CWyvMessage>(COrderBookFullQryReq::createFromAddressText("BHP.EQ.ASX", 0)));
    LMessagePtr<COrderBookFullUpd> update(COrderBookFullUpd::createFromAddressText("BHP.EQ.ASX", 41));
    // Without the replacement field the rest of the book stays. Buy 1 at 999 goes and sell 3 at
    // 1010 comes, so 3 - 1 buys and 2 + 1 sells make five orders.
    addOrders(*update, {{true, 1, 999, 5, 2}, {false, 3, 1010, 4, 0}});
    update->seal();
    publish(update.copyOut<CWyvMessage>());
    const auto answer = askFull("BHP.EQ.ASX");
    ASSERT_EQ(answer.size(), 1u);
    // A small equity book comes as one undivided answer, whereas a derivative's answer ends with
    // an empty last part.
    EXPECT_EQ(partOf(answer[0]), -1);
    EXPECT_EQ(answer[0]->getSeqNumber(), 41u);
    const auto orders = ordersOf(answer[0]);
    ASSERT_EQ(orders.size(), 5u);
    EXPECT_EQ(orders[0].price, 998); // the first buy order went
    EXPECT_EQ(orders[4].price, 1010);
}

// Upstream gives the same one-sided top for whatever address is asked: a full bid, and an ask
// price without volume, which counts as no ask.
class TopOfBook : public CSecurityBus {
protected:
    TopOfBook()
    {
        upstream[COrderBookTopSummaryQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
            LMessagePtr<COrderBookTopSummaryQryResp> answer(COrderBookTopSummaryQryResp::createResponseTo(r, 1, 0));
            auto item = answer->addOrderBookTopSummaryGroup();
            item->setBestBidPrice(99);
            item->setBestBidVolume(10);
            item->setBestBidsNumber(2);
            item->setBestAskPrice(101); // no volume: no ask
            item->closeGroup();
            answer->seal();
            return answer.copyOut<CWyvMessage>();
        };
    }
    LMessagePtr<COrderBookTopSummaryQryResp> ask(const char* at)
    {
        auto asker = query(LMessagePtr<CWyvMessage>(COrderBookTopSummaryQryReq::createFromAddressText(at, 0)), "asker");
        // ASSERT_EQ needs a function returning void, so a wrong count is merely recorded here;
        // with no response at all, at(0) throws and ends the test.
        EXPECT_EQ(asker->responses().size(), 1u);
        return message_downcast<COrderBookTopSummaryQryResp>(asker->responses().at(0));
    }
};

TEST_F(TopOfBook, CurrenciesKeepTheNumbersAndMarkAnAbsentSideInClearRow)
{
    for (const char* at : {"AUD.CR.FX", "X.IECO.CLI"}) {
        SCOPED_TRACE(at);
        // The currency answer keeps the number of bids, while the derivative's leaves it out,
        // although upstream sends 2 to both.
        const bool numbers = std::string(at) == "AUD.CR.FX";
        subscribe(LMessagePtr<CWyvMessage>(COrderBookTopSummaryQryReq::createFromAddressText(at, 0)));
        auto item = ask(at)->getOrderBookTopSummaryGroup();
        int32_t price = 0;
        EXPECT_TRUE(item->tryGetBestBidPrice(price) && price == 99);
        uint32_t number = 0;
        EXPECT_EQ(item->tryGetBestBidsNumber(number), numbers);
        uint8_t clear = 0;
        EXPECT_TRUE(item->tryGetClearRow(clear));
        // ClearRow is a set of bits for absent sides: 1 for the bid, 2 for the ask. Here the ask
        // is missing, so the value is 2 and its price of 101 is not passed on.
        EXPECT_EQ(clear, 2);
        EXPECT_FALSE(item->tryGetBestAskPrice(price));

        // A bid price alone changes no flag; ClearRow 1 empties the bid side.
        LMessagePtr<COrderBookTopSummaryUpd> update(COrderBookTopSummaryUpd::createFromAddressText(at, 1));
        auto u = update->addOrderBookTopSummaryGroup();
        u->setBestBidVolume(12);
        // The clear bit wins over the volume in the same entry. The bid goes too, so the flags
        // become 2 + 1 = 3.
        u->setClearRow(1);
        u->closeGroup();
        update->seal();
        publish(update.copyOut<CWyvMessage>());
        item = ask(at)->getOrderBookTopSummaryGroup();
        EXPECT_TRUE(item->tryGetClearRow(clear));
        EXPECT_EQ(clear, 3);
    }
}

TEST_F(TopOfBook, AnEquitySecuritySnapshotCarriesPricesAndItsDepthsTop)
{
    upstream[CSecurityQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
        LMessagePtr<CSecurityQryResp> answer(CSecurityQryResp::createResponseTo(r, 1, 0));
        auto p = answer->addPriceGroup();
        p->setLastPrice(1234);
        p->closeGroup();
        auto item = answer->addOrderBookTopSummaryGroup();
        // An ask without a bid, the mirror of the fixture's answer, so ClearRow must come out as
        // 1.
        item->setBestAskPrice(1240);
        item->setBestAskVolume(50);
        item->closeGroup();
        answer->seal();
        return answer.copyOut<CWyvMessage>();
    };
    subscribe(LMessagePtr<CWyvMessage>(CSecurityQryReq::createFromAddressText("BHP.EQ.ASX", 0)));
    auto asker = query(LMessagePtr<CWyvMessage>(CSecurityQryReq::createFromAddressText("BHP.EQ.ASX", 0)));
    ASSERT_EQ(asker->responses().size(), 1u);
    auto answer = message_downcast<CSecurityQryResp>(asker->responses()[0]);
    EXPECT_EQ(answer->getPriceGroup()->getLastPrice(), 1234);
    auto item = answer->getOrderBookTopSummaryGroup();
    uint64_t volume = 0;
    uint8_t clear = 0;
    EXPECT_TRUE(item->tryGetBestAskVolume(volume) && volume == 50);
    EXPECT_TRUE(item->tryGetClearRow(clear) && clear == 1);
}

// The top-of-book entry is optional in an answer: a security snapshot with
// its prices alone and a top-of-book answer without its entry are read as
// they are, without an exception, and the cache answers the next query itself.
TEST_F(TopOfBook, AnswersWithoutTheirTopOfBookEntryAreReadAsTheyAre)
{
    upstream[CSecurityQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
        LMessagePtr<CSecurityQryResp> answer(CSecurityQryResp::createResponseTo(r, 1, 0));
        auto p = answer->addPriceGroup();
        p->setLastPrice(1234);
        p->closeGroup();
        answer->seal();
        return answer.copyOut<CWyvMessage>();
    };
    upstream[COrderBookTopSummaryQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
        LMessagePtr<COrderBookTopSummaryQryResp> answer(COrderBookTopSummaryQryResp::createResponseTo(r, 1, 0));
        answer->seal();
        return answer.copyOut<CWyvMessage>();
    };
    auto security = [](const char* at) {
        return LMessagePtr<CWyvMessage>(CSecurityQryReq::createFromAddressText(at, 0));
    };
    auto top = [](const char* at) {
        return LMessagePtr<CWyvMessage>(COrderBookTopSummaryQryReq::createFromAddressText(at, 0));
    };
    // The type stands beside the request because sentUpstream counts by type.
    struct Case {
        const char* at;
        uint16_t type;
        std::function<LMessagePtr<CWyvMessage>(const char*)> request;
    };
    const Case cases[] = {
        {"BHP.EQ.ASX", CSecurityQryReq::TYPE_ID, security},
        {"AUD.CR.FX", CSecurityQryReq::TYPE_ID, security},
        {"X.IECO.CLI", CSecurityQryReq::TYPE_ID, security},
        {"BHP.EQ.ASX", COrderBookTopSummaryQryReq::TYPE_ID, top},
        {"AUD.CR.FX", COrderBookTopSummaryQryReq::TYPE_ID, top},
        {"X.IECO.CLI", COrderBookTopSummaryQryReq::TYPE_ID, top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " " + std::to_string(c.type));
        // Three cases share each request type and the count runs on from case to case, so the
        // growth is compared and not the total.
        const size_t before = sentUpstream(c.type);
        subscribe(c.request(c.at));
        auto asker = query(c.request(c.at));
        ASSERT_EQ(asker->responses().size(), 1u);
        EXPECT_EQ(resultOf(asker->responses()[0]), 1);
        EXPECT_EQ(sentUpstream(c.type), before + 1); // the snapshot's request only
    }
    // Read once after the loop, so a missing-field error from whichever case fails the test.
    const std::string trace = capture.text();
    EXPECT_EQ(trace.find("Field not found"), std::string::npos) << trace;
}

TEST_F(Depth, TheKindAccMakesAnOptionSeriesAndDepthUpdatesBeforeTheirSnapshotAreRefused)
{
    // The fixture's book(3, 1) must come back with its 3 + 1 = 4 orders for this address too.
    subscribe(LMessagePtr<CWyvMessage>(COrderBookFullQryReq::createFromAddressText("X.ACC.CLI", 0)));
    EXPECT_EQ(ordersOf(askFull("X.ACC.CLI")[0]).size(), 4u);

    // The instruments from here on are used directly, without subscription or snapshot, so they
    // hold no book for an update to change.
    LSmartPointer<COptionSeries> option(new COptionSeries);
    option->setName("X.IECO.CLI");
    LMessagePtr<COrderBookShortUpd> update(COrderBookShortUpd::createFromAddressText("X.IECO.CLI", 9));
    update->setPriceLevelsOnly(true);
    addOrders(*update, {{true, 1, 100, 8, 0}});
    update->seal();
    EXPECT_THROW(option->orderBookShortUpd(update.copyOut<CWyvMessage>()), CWyvLogicError);
    EXPECT_EQ(option->getShortSeqNo(), 9u); // adopted before the book was looked at
    // Publishing the full book is refused for the same reason: no snapshot has filled it.
    EXPECT_THROW(option->startPublishing(address("X.IECO.CLI"), COrderBookFullUpd::getType()), CWyvLogicError);

    LSmartPointer<CEquity> equity(new CEquity);
    equity->setName("BHP.EQ.ASX");
    LMessagePtr<COrderBookFullUpd> full(COrderBookFullUpd::createFromAddressText("BHP.EQ.ASX", 3));
    addOrders(*full, {{true, 1, 100, 8, 0}});
    full->seal();
    EXPECT_THROW(equity->orderBookFullUpd(full.copyOut<CWyvMessage>()), CWyvLogicError);
    // The refusals leave this text in the trace, so a change to the pointer check's wording shows
    // up here.
    EXPECT_TRUE(capture.contains("m_pPointer is NULL"));
}

} // namespace
