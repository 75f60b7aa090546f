// Prices and the course of sales of a cached security, through the broker.
#include "SecurityBus.h"

#include "da/message/CEquityPropertiesItem.h"
#include "da/message/CEquityPropertyQryReq.h"
#include "da/message/CEquityPropertyQryResp.h"
#include "da/message/CEquityPropertyUpd.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/CPriceQryResp.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CTradeItem.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CTradeUpd.h"
#include "da/message/CTradesList.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Builds the upstream answer already sealed, with result code 1. The total volume is fixed, as the
// tests tell answers apart by last price and sequence.
LMessagePtr<CWyvMessage> priceSnapshot(const LMessagePtr<CWyvMessage>& request, int32_t last, uint32_t sequence)
{
    LMessagePtr<CPriceQryResp> r(CPriceQryResp::createResponseTo(request, 1, sequence));
    auto p = r->addPriceGroup();
    p->setLastPrice(last);
    p->setTotalTradedVolume(1000);
    p->closeGroup();
    r->seal();
    return r.copyOut<CWyvMessage>();
}

// Carries the last price alone, so whatever else the cache holds for the address is left out of
// the update.
LMessagePtr<CWyvMessage> priceUpdate(const char* at, int32_t last, uint32_t sequence)
{
    LMessagePtr<CPriceUpd> m(CPriceUpd::createFromAddressText(at, sequence));
    auto p = m->addPriceGroup();
    p->setLastPrice(last);
    p->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

// Expects a price answer that has its price group; a test of absent prices has to look at the
// group itself.
int32_t lastPriceOf(const LMessagePtr<CWyvMessage>& response)
{
    return message_downcast<CPriceQryResp>(response)->getPriceGroup()->getLastPrice();
}

// The ID doubles as the sequence number and sets the price, so trade 4 costs 104. The states used
// here are 0 for a new trade, 1 for a reversal and 4 for a change. A related ID or buyer of 0
// leaves that field out of the message.
LMessagePtr<CWyvMessage> tradeUpdate(const char* at, uint32_t id, uint8_t state, uint32_t related = 0,
                                     uint16_t buyBroker = 0)
{
    LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText(at, id));
    auto t = m->addTradeGroup();
    t->setTradeID(id);
    t->setTradeState(state);
    t->setTradePrice(static_cast<int32_t>(100 + id));
    t->setTradeVolume(10);
    if (related)
        t->setRelatedTradeID(related);
    if (buyBroker)
        t->setBuyBrokerNumber(buyBroker);
    t->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

// A trade snapshot of ids first..last; not a whole day unless full.
LMessagePtr<CWyvMessage> tradeSnapshot(const LMessagePtr<CWyvMessage>& request, uint32_t first, uint32_t last,
                                       bool full)
{
    LMessagePtr<CTradeQryResp> r(CTradeQryResp::createResponseTo(request, 1, 5));
    auto list = r->addCOS();
    // With first above last, as in (1, 0), the loop does not run and the answer holds an empty
    // list, which is how upstream says there is nothing older.
    for (uint32_t id = first; id <= last; ++id) {
        auto t = list->addEntry();
        t->setTradeID(id);
        t->setTradeState(0);
        t->setTradePrice(static_cast<int32_t>(100 + id));
        t->closeGroup();
    }
    list->closeGroup();
    r->setFullSnapshot(full);
    r->seal();
    return r.copyOut<CWyvMessage>();
}

// Keeps the order of the answer, because the tests check that the newest trade comes first.
std::vector<uint32_t> tradeIds(const LMessagePtr<CWyvMessage>& response)
{
    std::vector<uint32_t> ids;
    auto list = message_downcast<CTradeQryResp>(response)->getCOS();
    while (auto t = list->nextEntry())
        ids.push_back(t->getTradeID());
    return ids;
}

// Gives -1 for an undivided answer, so it can't be mistaken for part 0, the first of several. The
// message must be a query response, since the cast checks nothing.
int partOf(const LMessagePtr<CWyvMessage>& response)
{
    const auto& r = static_cast<const CQueryResponse&>(*response);
    return r.hasPartialResponse() ? r.getPartialResponse() : -1;
}

class PriceCache : public CSecurityBus {
protected:
    // The price is read when the request arrives. The snapshot has sequence 3, so the updates that
    // follow it begin at 4.
    PriceCache()
    {
        upstream[CPriceQryReq::TYPE_ID] = [this](const LMessagePtr<CWyvMessage>& r) {
            return priceSnapshot(r, snapshotPrice, 3);
        };
    }
    int32_t snapshotPrice = 1500;
};

TEST_F(PriceCache, TwoClientsShareOneUpstreamSubscriptionAndAQueryIsAnsweredFromTheCache)
{
    auto first = subscribe(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText("BHP.EQ.ASX", 0)), "first");
    auto second = subscribe(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText("BHP.EQ.ASX", 0)), "second");
    // The second subscription joins the first: upstream sees one request, yet both clients get
    // their own snapshot.
    EXPECT_EQ(sentUpstream(CPriceQryReq::TYPE_ID), 1u);
    ASSERT_EQ(first->responses().size(), 1u);
    ASSERT_EQ(second->responses().size(), 1u);
    EXPECT_EQ(lastPriceOf(second->responses()[0]), 1500);

    // Sequences 4 and 5 follow the snapshot's 3, and each client must receive both updates as
    // separate events.
    publish(priceUpdate("BHP.EQ.ASX", 1510, 4));
    publish(priceUpdate("BHP.EQ.ASX", 1520, 5));
    EXPECT_EQ(first->events().size(), 2u);
    EXPECT_EQ(second->events().size(), 2u);

    // A one-off query: the cache's service answers with what it holds now.
    LMessagePtr<CPriceQryReq> once(CPriceQryReq::createFromAddressText("BHP.EQ.ASX", 0));
    auto asker = query(once.copyOut<CWyvMessage>());
    ASSERT_EQ(asker->responses().size(), 1u);
    // 1520 and sequence 5 come from the second update, which shows that the cache applies updates
    // and does not merely repeat the snapshot's 1500 and 3.
    EXPECT_EQ(lastPriceOf(asker->responses()[0]), 1520);
    EXPECT_EQ(asker->responses()[0]->getSeqNumber(), 5u);
    EXPECT_EQ(sentUpstream(CPriceQryReq::TYPE_ID), 1u);
}

// A security without prices yet may be answered without its price group.
TEST_F(PriceCache, AnAnswerWithoutPricesIsAnsweredAndUpdatedLikeAnyOther)
{
    // Replaces the fixture's handler before subscribing, so the cache starts from an answer that
    // has no price group at all.
    upstream[CPriceQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
        LMessagePtr<CPriceQryResp> answer(CPriceQryResp::createResponseTo(r, 1, 3));
        answer->seal();
        return answer.copyOut<CWyvMessage>();
    };
    auto client = subscribe(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText("NEW.EQ.ASX", 0)));
    ASSERT_EQ(client->responses().size(), 1u);
    // There are no cached prices to change yet, so this first update has to bring the price that
    // the query below reads.
    publish(priceUpdate("NEW.EQ.ASX", 1510, 4));
    EXPECT_EQ(client->events().size(), 1u);
    auto asker = query(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText("NEW.EQ.ASX", 0)));
    ASSERT_EQ(asker->responses().size(), 1u);
    EXPECT_EQ(lastPriceOf(asker->responses()[0]), 1510);
    // The right answer is not enough: the whole trace must also be without an exception, which
    // would show up as EXCEPT.
    const std::string log = capture.text();
    EXPECT_EQ(log.find("EXCEPT"), std::string::npos) << log;
}

TEST_F(PriceCache, AClearInfoUpdateClearsThePricesWhateverItsValue)
{
    subscribe(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText("BHP.EQ.ASX", 0)));
    LMessagePtr<CWyvMessage> clear = priceUpdate("BHP.EQ.ASX", 1600, 6);
    LMessagePtr<CPriceUpd> built(CPriceUpd::createFromAddressText("BHP.EQ.ASX", 6));
    auto p = built->addPriceGroup();
    p->setLastPrice(1600);
    p->closeGroup();
    // The field's presence clears the prices, not its value, so 0 is sent on purpose.
    const uint8_t no = 0;
    built->putField(529, &no);
    built->seal();
    publish(built.copyOut<CWyvMessage>());
    auto asker = query(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText("BHP.EQ.ASX", 0)));
    ASSERT_EQ(asker->responses().size(), 1u);
    // The 1600 sent in the same update is gone as well, so clearing wins over a price that comes
    // with it.
    EXPECT_FALSE(message_downcast<CPriceQryResp>(asker->responses()[0])->getPriceGroup()->hasLastPrice());
}

// Every cached price field of an update reaches the next answer, whether the
// entry's view decoded all its fields (a few) or leaves some to a scan (more
// than it holds); of a field the entry repeats, the first counts.
TEST_F(PriceCache, AnUpdatesFieldsReachTheAnswerFirstOfARepeatedOneCounting)
{
    subscribe(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText("BHP.EQ.ASX", 0)));
    // The order matters. The update with many fields goes first and the short one second, so the
    // second round also shows that fields missing from an update keep their earlier values.
    for (const bool many : {true, false}) {
        SCOPED_TRACE(many ? "many fields" : "few fields");
        const int32_t base = many ? 2000 : 3000;
        LMessagePtr<CPriceUpd> m(CPriceUpd::createFromAddressText("BHP.EQ.ASX", many ? 10 : 11));
        auto p = m->addPriceGroup();
        // The same field twice with different values: 2000 then 2099 in the first round. The
        // answer must show 2000.
        p->setLastPrice(base);
        p->setLastPrice(base + 99);
        p->setOpeningPrice(base + 1);
        p->setHighPrice(base + 2);
        p->setLowPrice(base + 3);
        p->setStatusNote(many ? "halted" : "open");
        p->setLastPriceMovement(many ? 1 : 2);
        // These extra fields push the entry past what its view decodes at once, so some of them
        // have to be found by a scan.
        if (many) {
            p->setVWAP(base + 4);
            p->setIndicativePrice(base + 5);
            p->setClosingPrice(base + 6);
            p->setTotalTradedVolume(7000);
            p->setNumberOfTrades(71);
            // A negative number, to check that the sign survives the way through the cache.
            p->setSurplusVolume(-72);
            p->setEquilibriumVolume(73);
            p->setTurnover(74);
            p->setSecurityStatus(5);
            p->setQuotationBasis("XD");
            p->setOpenInterest(75);
            p->setTheoreticalPrice(base + 7);
            p->setSettlementPrice(base + 8);
        }
        p->closeGroup();
        m->seal();
        publish(m.copyOut<CWyvMessage>());

        auto asker = query(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText("BHP.EQ.ASX", 0)));
        ASSERT_EQ(asker->responses().size(), 1u);
        auto g = message_downcast<CPriceQryResp>(asker->responses()[0])->getPriceGroup();
        // These six fields are in both updates, so they follow the round: 2000 in the first and
        // 3000 in the second for the last price.
        EXPECT_EQ(g->getLastPrice(), base);
        EXPECT_EQ(g->getOpeningPrice(), base + 1);
        EXPECT_EQ(g->getHighPrice(), base + 2);
        EXPECT_EQ(g->getLowPrice(), base + 3);
        EXPECT_STREQ(g->getStatusNote(), many ? "halted" : "open");
        EXPECT_EQ(g->getLastPriceMovement(), many ? 1 : 2);
        // What the second update leaves out stays from the first.
        EXPECT_EQ(g->getVWAP(), 2004);
        EXPECT_EQ(g->getIndicativePrice(), 2005);
        EXPECT_EQ(g->getClosingPrice(), 2006);
        EXPECT_EQ(g->getTotalTradedVolume(), 7000u);
        EXPECT_EQ(g->getNumberOfTrades(), 71u);
        EXPECT_EQ(g->getSurplusVolume(), -72);
        EXPECT_EQ(g->getEquilibriumVolume(), 73u);
        EXPECT_EQ(g->getTurnover(), 74u);
        EXPECT_EQ(g->getSecurityStatus(), 5);
        EXPECT_STREQ(g->getQuotationBasis(), "XD");
        EXPECT_EQ(g->getOpenInterest(), 75u);
    }
}

class TradeCache : public CSecurityBus {
protected:
    // Upstream plays two roles by count: the first request gets trades 1 to held and is marked as
    // not the whole day, and later ones get an empty answer marked as whole.
    TradeCache()
    {
        upstream[CTradeQryReq::TYPE_ID] = [this](const LMessagePtr<CWyvMessage>& r) {
            ++tradeQueries;
            const auto& q = static_cast<const CTradeQryReq&>(*r);
            if (tradeQueries == 1)
                return tradeSnapshot(r, 1, held, false);
            // Keeps the trade ID from which older trades were asked for, so a test can check it; 0
            // means the request named none.
            lastAsked = q.hasLastTradeID() ? q.getLastTradeID() : 0;
            return tradeSnapshot(r, 1, 0, true); // nothing older: the day is whole
        };
    }
    // Has to come before ask in a test: its subscription makes the first upstream request, the one
    // answered with the held trades.
    LSmartPointer<CRecorder> holder()
    {
        return subscribe(LMessagePtr<CWyvMessage>(CTradeQryReq::createFromAddressText("BHP.EQ.ASX", 0)));
    }
    // An empty optional leaves the field out of the request, which is not the same as sending 0: a
    // depth of 0 asks for the whole day.
    LSmartPointer<CRecorder> ask(std::optional<uint16_t> depth, std::optional<uint32_t> lastTrade = {})
    {
        LMessagePtr<CTradeQryReq> q(CTradeQryReq::createFromAddressText("BHP.EQ.ASX", 0));
        if (depth)
            q->setCOSDepth(*depth);
        if (lastTrade)
            q->setLastTradeID(*lastTrade);
        return query(q.copyOut<CWyvMessage>());
    }
    // To be set before holder(), since the subscription's answer is built from it.
    uint32_t held = 600;
    int tradeQueries = 0;
    uint32_t lastAsked = 0;
};

TEST_F(TradeCache, SixHundredTradesGoOutInPartsOf256NewestFirst)
{
    holder();
    // The sizes and parts expected for each depth. 600 splits into 256 + 256 + 88. 512 fills two
    // parts exactly, so an empty third one closes the answer. 10 fits into one message and carries
    // no part number.
    struct Case {
        uint16_t depth;
        std::vector<size_t> sizes;
        std::vector<int> parts;
    };
    for (const Case& c :
         {Case{600, {256, 256, 88}, {0, 1, 2}}, Case{512, {256, 256, 0}, {0, 1, 2}}, Case{10, {10}, {-1}}}) {
        SCOPED_TRACE(c.depth);
        auto asker = ask(c.depth);
        ASSERT_EQ(asker->responses().size(), c.sizes.size());
        // Restarts for each case and runs down across the parts, so a trade lost, repeated or out
        // of order where two parts meet breaks the sequence.
        uint32_t expected = 600;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const auto ids = tradeIds(asker->responses()[i]);
            EXPECT_EQ(ids.size(), c.sizes[i]);
            EXPECT_EQ(partOf(asker->responses()[i]), c.parts[i]);
            for (uint32_t id : ids)
                EXPECT_EQ(id, expected--);
        }
    }
    // A depth above zero is served from the cache even though the day is not whole; the one
    // request is the subscription's.
    EXPECT_EQ(tradeQueries, 1);
}

TEST_F(TradeCache, ADepthOfZeroAsksUpstreamForTheOlderTradesFirst)
{
    // A small day, so that the whole of it goes out in one answer.
    held = 20;
    holder();
    auto asker = ask(0);
    // The subscription is the first request and the fetch of older trades the second. The asker
    // gets its answer after upstream has replied that there are none.
    EXPECT_EQ(tradeQueries, 2);
    EXPECT_EQ(lastAsked, 1u); // from the oldest trade held
    ASSERT_EQ(asker->responses().size(), 1u);
    EXPECT_EQ(tradeIds(asker->responses()[0]).size(), 20u);
    EXPECT_TRUE(message_downcast<CTradeQryResp>(asker->responses()[0])->getFullSnapshot());
    // The day is whole now: the next one is answered at once.
    ask(0);
    EXPECT_EQ(tradeQueries, 2);
}

// Trades 1 to 5 are held and 99 lies above them all. The asker still gets one answer, with an
// empty list, and is not left waiting.
TEST_F(TradeCache, ALastTradeIdAboveEveryTradeGivesAnAnswerWithoutTrades)
{
    held = 5;
    holder();
    auto asker = ask(3, 99);
    ASSERT_EQ(asker->responses().size(), 1u);
    EXPECT_TRUE(tradeIds(asker->responses()[0]).empty());
}

// Starting from trades 1 to 3, the reversal adds trade 4 and marks trade 2, the change edits trade
// 3, and the last two updates add nothing, so four trades remain.
TEST_F(TradeCache, ReversalsCancelTheirTradeAndChangesEditInPlace)
{
    held = 3;
    holder();
    publish(tradeUpdate("BHP.EQ.ASX", 4, 1, 2));      // reverses 2
    publish(tradeUpdate("BHP.EQ.ASX", 3, 4, 0, 77));  // changes 3's buyer
    publish(tradeUpdate("BHP.EQ.ASX", 99, 4, 0, 77)); // change of a trade not held
    publish(tradeUpdate("BHP.EQ.ASX", 1, 0));         // duplicate
    auto asker = ask(10);
    ASSERT_EQ(asker->responses().size(), 1u);
    auto list = message_downcast<CTradeQryResp>(asker->responses()[0])->getCOS();
    std::map<uint32_t, std::pair<uint8_t, uint16_t>> seen;
    while (auto t = list->nextEntry()) {
        // The buyer is optional in an entry, so 0 stands for a trade without one.
        uint16_t buyer = 0;
        t->tryGetBuyBrokerNumber(buyer);
        seen[t->getTradeID()] = {t->getTradeState(), buyer};
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].first, 2); // CANCELLED
    EXPECT_EQ(seen[4].first, 1); // the reversing trade itself
    EXPECT_EQ(seen[3].second, 77);
    EXPECT_FALSE(seen.count(99));
    // The duplicate is refused with a trace line and leaves trade 1 as it was.
    EXPECT_TRUE(capture.contains("can't insert duplicate trade BHP ID:1 stateNEW"));
}

TEST(CourseOfSalesBound, PastTheLimitTheOldestTradeGoes)
{
    // A plain TEST has no fixture to set up the message family, so this must run before the first
    // message is built.
    mainMessageSetInstance();
    LSmartPointer<CEquity> equity(new CEquity);
    equity->setName("BHP.EQ.ASX");
    // Three more trades than the limit. IDs 1, 2 and 3 have to go, which leaves 4 as the lowest
    // and MAX_TRADES + 3 as the highest. The updates go straight to the equity, which takes trades
    // without a snapshot.
    for (uint32_t id = 1; id <= CSecurity::MAX_TRADES + 3; ++id)
        equity->tradeUpd(tradeUpdate("BHP.EQ.ASX", id, 0));
    ASSERT_EQ(equity->courseOfSales().size(), CSecurity::MAX_TRADES);
    EXPECT_EQ(equity->courseOfSales().begin()->first, 4u);
    EXPECT_EQ(equity->courseOfSales().rbegin()->first, CSecurity::MAX_TRADES + 3);
}

} // namespace

namespace {

// An answer or update of the properties with only the fields named.
struct CGivenProperties {
    // A true flag means the field is written; a false one leaves it out of the message, rather
    // than writing it with a zero.
    bool sector, industryGroup, securityType;
};

// A template because the answer and the update are different types with the same group and seal
// calls. It seals the message, so the caller can add nothing afterwards.
template <typename M>
void fillProperties(M& m, const CGivenProperties& given, uint32_t divRate)
{
    auto item = m.addEquityPropertiesGroup();
    if (given.sector)
        item->setSector(45);
    if (given.industryGroup)
        item->setIndustryGroup(10);
    if (given.securityType)
        item->setSecurityType(1);
    // Written in each case, whatever the flags say, so that a delivered message can be told by its
    // rate.
    item->setDivRate(divRate);
    item->closeGroup();
    m.seal();
}

// The update and the answer keep the group in different classes, so the type ID picks the cast.
// Anything that is not an update is taken for an answer.
LSmartPointer<CEquityPropertiesItem> propertiesOf(const LMessagePtr<CWyvMessage>& m)
{
    if (m->getTypeId() == CEquityPropertyUpd::TYPE_ID)
        return message_downcast<CEquityPropertyUpd>(m)->getEquityPropertiesGroup();
    return message_downcast<CEquityPropertyQryResp>(m)->getEquityPropertiesGroup();
}

} // namespace

// A service may leave out any of an equity's properties (SecurityType is
// left out by some): the answer and the updates still reach the clients,
// without the fields left out, and nothing is taken for an exception.
TEST_F(CSecurityBus, EquityPropertiesWithFieldsLeftOutAreDelivered)
{
    const CGivenProperties cases[] = {
        {true, true, false}, // no SecurityType
        {false, false, false},
        {true, true, true},
    };
    int i = 0;
    for (const CGivenProperties& given : cases) {
        SCOPED_TRACE(i);
        // A new address for each case (P0, P1, P2), so no case is served from what an earlier one
        // left in the cache.
        const std::string address = "P" + std::to_string(i++) + ".EQ.ASX";
        // The handler is replaced in each round and holds its own copy of the flags.
        upstream[CEquityPropertyQryReq::TYPE_ID] = [given](const LMessagePtr<CWyvMessage>& r) {
            LMessagePtr<CEquityPropertyQryResp> answer(CEquityPropertyQryResp::createResponseTo(r, 1, 3));
            fillProperties(*answer, given, 250);
            return answer.copyOut<CWyvMessage>();
        };
        auto client =
            subscribe(LMessagePtr<CWyvMessage>(CEquityPropertyQryReq::createFromAddressText(address.c_str(), 0)));
        // Sequence 4 follows the snapshot's 3, and the rate of 260 sets the update apart from the
        // snapshot's 250.
        LMessagePtr<CEquityPropertyUpd> update(CEquityPropertyUpd::createFromAddressText(address.c_str(), 4));
        fillProperties(*update, given, 260);
        publish(update.copyOut<CWyvMessage>());
        auto asker = query(LMessagePtr<CWyvMessage>(CEquityPropertyQryReq::createFromAddressText(address.c_str(), 0)));

        ASSERT_EQ(client->responses().size(), 1u);
        ASSERT_EQ(client->events().size(), 1u);
        ASSERT_EQ(asker->responses().size(), 1u);
        EXPECT_EQ(static_cast<const CResponseMessage&>(*asker->responses()[0]).getResultCode(), 1);
        // The three ways a message reaches a client: the subscriber's snapshot with 250, its event
        // with 260, and the later answer from the cache, which must already show the 260 of the
        // update.
        const struct {
            LMessagePtr<CWyvMessage> message;
            uint32_t divRate;
        } delivered[] = {{client->responses()[0], 250}, {client->events()[0], 260}, {asker->responses()[0], 260}};
        for (const auto& d : delivered) {
            auto item = propertiesOf(d.message);
            // Compares presence in both directions: a field left out must not turn up with a
            // default value, and one that was sent must not get lost.
            EXPECT_EQ(item->hasSector(), given.sector);
            EXPECT_EQ(item->hasIndustryGroup(), given.industryGroup);
            EXPECT_EQ(item->hasSecurityType(), given.securityType);
            EXPECT_EQ(item->getDivRate(), d.divRate);
        }
    }
    // Read after the last case, so the trace covers all three rounds.
    const std::string log = capture.text();
    EXPECT_EQ(log.find("EXCEPT"), std::string::npos) << log;
    EXPECT_EQ(log.find("Field not found"), std::string::npos) << log;
}
