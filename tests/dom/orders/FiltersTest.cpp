// The session filters that mask other brokers and adjust price history.
#include "MarketMessages.h"

#include "da/message/CHistoricalTradeQryReq.h"
#include "da/message/MainMessageSet.h"
#include "dom/orders/BrokerIdFilters.h"
#include "dom/orders/FilterSupport.h"
#include "dom/orders/PriceHistRequestFilter.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace wyv;
using namespace wyv::test;

namespace {

class Filters : public ::testing::Test {
protected:
    Filters()
    {
        // The message set comes first, then the field tables of the three filter families, all
        // before a test creates a filter.
        mainMessageSetInstance();
        initTradeFilterFields();
        initOrderFilterFields();
        initPriceHistFilterFields();
    }
    // Entry bytes of every order of an order-book message.
    static std::vector<std::vector<uint8_t>> entries(const CWyvMessage& m)
    {
        // The bytes are copied, so two messages can be compared after their lists have been read.
        // Each copy starts two bytes before groupStart(), so a difference there shows up as well.
        std::vector<std::vector<uint8_t>> out;
        LSmartPointer<COrdersList> list;
        if (!field::tryGetRecord(m, 351, list))
            return out;
        while (auto e = list->nextEntry())
            out.emplace_back(e->groupStart() - 2, e->groupEnd());
        return out;
    }
};

TEST_F(Filters, OtherBrokersOrdersLoseTheirDetailsOwnOnesPassByteForByte)
{
    CBrokerIdOrderFilter filter;
    filter.setId(nullptr, 120);
    EXPECT_EQ(filter.describe(), "BrokerID Order filter for: 120");
    std::vector<COrderRow> rows;
    rows.reserve(100);
    // The rows take turns: the session's own broker 120, broker 7, and no broker at all. An order
    // without a broker number is treated like another broker's and masked.
    for (int i = 0; i < 100; ++i)
        rows.push_back({i % 3 == 0   ? std::optional<uint16_t>(120)
                        : i % 3 == 1 ? std::optional<uint16_t>(7)
                                     : std::nullopt});
    // The type's own room (180 bytes) holds no such update: the copy gets what it needs.
    LMessagePtr<CWyvMessage> source = orderBookUpd<COrderBookShortFullUpd>(rows);
    ASSERT_GT(source->getLength(), 4 * COrderBookShortFullUpd::CAPACITY);
    LMessagePtr<CWyvMessage> event = source;
    EXPECT_TRUE(filter.filterEvent(event));
    // Source and event began as the same buffer. The filter has to work on a copy and point the
    // event at it, because the source may be shared with others who are to see it unmasked.
    ASSERT_NE(event.buffer(), source.buffer());
    EXPECT_TRUE(event->isSealed());
    const auto before = entries(*source), after = entries(*event);
    ASSERT_EQ(after.size(), 100u);
    LSmartPointer<COrdersList> list;
    ASSERT_TRUE(field::tryGetRecord(*event, 351, list));
    for (size_t i = 0; i < 100; ++i) {
        auto e = list->nextEntry();
        // For the session's own orders equal fields are not enough; the bytes themselves must
        // match those of the source.
        if (i % 3 == 0) {
            EXPECT_EQ(after[i], before[i]);
            continue;
        }
        uint16_t broker;
        const char* cross;
        // Undisclosed starts at 1 so that the 0 checked below can only come from the message. That
        // volume is set to 0 and stays present, while the hidden volume is removed.
        uint64_t hidden, undisclosed = 1;
        EXPECT_FALSE(e->tryGetBrokerNumber(broker));
        EXPECT_FALSE(e->tryGetCrossReference(cross));
        EXPECT_FALSE(e->tryGetHiddenVolume(hidden));
        ASSERT_TRUE(e->tryGetUndisclosedVolume(undisclosed));
        EXPECT_EQ(undisclosed, 0u);
        EXPECT_EQ(e->getOrderID(), i + 1);
    }
}

TEST_F(Filters, PtKeepsTheBrokerNumberAndPriceLevelsPassUnchanged)
{
    CBrokerIdOrderFilter filter;
    filter.setId(nullptr, 120);
    // With this parameter the broker number stays visible and the cross reference is still
    // removed.
    filter.setParameter("Pt");
    LMessagePtr<CWyvMessage> event = orderBookUpd({{7}});
    filter.filterEvent(event);
    LSmartPointer<COrdersList> list;
    ASSERT_TRUE(field::tryGetRecord(*event, 351, list));
    auto e = list->nextEntry();
    uint16_t broker = 0;
    const char* cross;
    EXPECT_TRUE(e->tryGetBrokerNumber(broker));
    EXPECT_EQ(broker, 7);
    EXPECT_FALSE(e->tryGetCrossReference(cross));
    // The same order sent as a price level comes back in the same buffer, so no copy was made.
    LMessagePtr<CWyvMessage> levels = orderBookUpd({{7}}, true), kept = levels;
    filter.filterEvent(levels);
    EXPECT_EQ(levels.buffer(), kept.buffer());
}

TEST_F(Filters, TradeSidesOfOtherBrokersAreMasked)
{
    struct Case {
        std::optional<uint16_t> buy, sell;
        std::string parameter;
        std::vector<uint16_t> gone;
    };
    // Fields 379 and 383 go with the buyer, 380 and 384 with the seller. A side is masked if its
    // broker is not 120: buyer 120 and seller 7 lose 380 and 384. With Pt, 379 and 380 stay and
    // only 383 or 384 go.
    const std::vector<Case> cases = {
        {120, 120, "", {}},    {120, 7, "", {380, 384}}, {7, 120, "", {379, 383}}, {7, 8, "", {379, 380, 383, 384}},
        {{}, 120, "", {383}}, // no buyer: another broker's side
        {120, 7, "Pt", {384}}, {7, 8, "Pt", {383, 384}},
    };
    for (const auto& c : cases) {
        CBrokerIdTradeFilter filter;
        filter.setId(nullptr, 120);
        filter.setParameter(c.parameter);
        LMessagePtr<CWyvMessage> source = tradeUpd(c.buy, c.sell), event = source;
        EXPECT_TRUE(filter.filterEvent(event));
        // If both sides are the session's own, nothing has to be masked and the event must keep
        // its buffer.
        if (c.gone.empty()) {
            EXPECT_EQ(event.buffer(), source.buffer());
            continue;
        }
        LSmartPointer<CTradeItem> trade = message_downcast<CTradeUpd>(event)->getTradeGroup();
        for (uint16_t id : {379, 380, 383, 384}) {
            const bool had =
                source->findFieldValue(362).data && message_downcast<CTradeUpd>(source)->getTradeGroup()->hasField(id);
            const bool gone = std::find(c.gone.begin(), c.gone.end(), id) != c.gone.end();
            // A field is expected if the source had it and the case does not list it, so one that
            // was missing from the start is not demanded of the copy.
            EXPECT_EQ(trade->hasField(id), had && !gone) << id << " " << c.parameter;
        }
        EXPECT_EQ(trade->getTradePrice(), 101);
    }
}

TEST_F(Filters, TradeHistoryQueriesCarryTheSessionsBrokerNumber)
{
    CBrokerIdTradeHistoryFilter filter;
    filter.setId(nullptr, 120);
    // A broker number that the client sent, 55, is replaced, and a missing one is added. Either
    // way the query goes on with 120.
    for (std::optional<uint16_t> sent : {std::optional<uint16_t>(55), std::optional<uint16_t>()}) {
        LMessagePtr<CHistoricalTradeQryReq> q(CHistoricalTradeQryReq::createFromAddressText("BHP.HST.ASX", 0));
        if (sent)
            q->setMyBrokerNumber(*sent);
        q->seal();
        LMessagePtr<CWyvMessage> request(q);
        // Noted before the filter runs, as the request may be another message afterwards. The id
        // must survive, since answers are matched to their query by it.
        const uint32_t transaction = request->getTransactionId();
        EXPECT_TRUE(filter.filterRequest(request));
        EXPECT_EQ(message_downcast<CHistoricalTradeQryReq>(request)->getMyBrokerNumber(), 120);
        EXPECT_EQ(request->getTransactionId(), transaction);
        EXPECT_STREQ(request->getAddress(), "BHP.HST.ASX");
    }
}

// Closing prices, VWAPs and volumes of an answer's points.
std::vector<std::tuple<int32_t, int32_t, uint64_t, float>> points(const CWyvMessage& m)
{
    std::vector<std::tuple<int32_t, int32_t, uint64_t, float>> out;
    LSmartPointer<CPriceHistList> list;
    if (!field::tryGetRecord(m, 514, list))
        return out;
    while (auto e = list->nextEntry()) {
        int32_t closing = 0, vwap = 0;
        uint64_t volume = 0;
        // A factor of -1 in the result means that the point has no such field; the other three
        // values show 0 when missing.
        float factor = -1;
        e->tryGetClosingPrice(closing);
        e->tryGetVWAP(vwap);
        e->tryGetTotalTradedVolume(volume);
        e->tryGetDilutionFactor(factor);
        out.emplace_back(closing, vwap, volume, factor);
    }
    return out;
}

LMessagePtr<CWyvMessage> priceQuery(std::optional<bool> adjusted)
{
    LMessagePtr<CWyvMessage> q(buildMessage<CRequestMessage>(100, [&](CRequestMessage* m) {
        m->initText(typeDefinition(CPriceHistRequestFilter::HISTORICAL_PRICE_QRY_REQ), "BHP.HST.ASX", 0);
        if (adjusted) {
            // putField is given the address of the value, so the flag is first put into a byte of
            // its own. An empty optional leaves the field out, which is not the same as sending
            // false.
            const uint8_t a = *adjusted;
            m->putField(CPriceHistRequestFilter::FIELD_ADJUSTED, &a);
        }
    }));
    q->seal();
    return q;
}

TEST_F(Filters, AdjustedPriceHistoryIsScaledByTheRunningFactorAcrossParts)
{
    CPriceHistRequestFilter filter;
    LMessagePtr<CWyvMessage> query = priceQuery(true);
    const uint32_t t = query->getTransactionId();
    // The request has to pass the filter first: it notes under the transaction id that this query
    // wants adjusted prices, and the answers are treated accordingly.
    EXPECT_TRUE(filter.filterRequest(query));
    const int32_t mark = CPriceHistRequestFilter::DILUTION_MARK;
    LMessagePtr<CWyvMessage> part1 =
        priceHistory(t, {{1000}, {mark, 0.5f}, {1000, {}, 800, 300}, {7}, {-7}, {mark, 0.5f}}, 0);
    filter.filterResponse(part1);
    using Points = std::vector<std::tuple<int32_t, int32_t, uint64_t, float>>;
    // The first 1000 comes before any mark and is unchanged. The mark sets the factor to 0.5, so
    // 1000 becomes 500, while 800 and 300 are divided by it and give 1600 and 600. Halves are cut
    // towards zero: 7 gives 3 and -7 gives -3. The marks themselves are not passed on.
    EXPECT_EQ(points(*part1), (Points{{1000, 0, 0, -1}, {500, 1600, 600, -1}, {3, 0, 0, -1}, {-3, 0, 0, -1}}));
    // The second part starts from the first part's final factor, 0.25.
    LMessagePtr<CWyvMessage> part2 = priceHistory(t, {{1000, 0.9f, 100, 100}}, 2);
    filter.filterResponse(part2);
    // 1000 times 0.25 is 250 and 100 divided by 0.25 is 400. The 0.9 that the point brought along
    // is neither applied nor passed on.
    EXPECT_EQ(points(*part2), (Points{{250, 400, 400, -1}}));
    EXPECT_EQ(filter.trackedQueries(), 0u); // both tables emptied by the last part
}

TEST_F(Filters, UnadjustedPointsCarryTheFactorAndAZeroFactorIsRefused)
{
    CPriceHistRequestFilter filter;
    LMessagePtr<CWyvMessage> query = priceQuery(std::nullopt);
    const uint32_t t = query->getTransactionId();
    filter.filterRequest(query);
    LMessagePtr<CWyvMessage> answer =
        priceHistory(t, {{1000, 1.0f}, {CPriceHistRequestFilter::DILUTION_MARK, 0.5f}, {900, 1.0f}, {800}});
    filter.filterResponse(answer);
    using Points = std::vector<std::tuple<int32_t, int32_t, uint64_t, float>>;
    // Without adjustment the prices stay as they are, and the running factor replaces the one in
    // the point: 900 leaves with 0.5 in place of 1.0. The point 800 had no factor and gets none.
    // The mark is removed here too.
    EXPECT_EQ(points(*answer), (Points{{1000, 0, 0, 1.0f}, {900, 0, 0, 0.5f}, {800, 0, 0, -1}}));

    CTraceCapture capture("filters", LOG_DEBUG);
    CPriceHistRequestFilter adjusting;
    LMessagePtr<CWyvMessage> adjusted = priceQuery(true);
    adjusting.filterRequest(adjusted);
    LMessagePtr<CWyvMessage> zero =
        priceHistory(adjusted->getTransactionId(), {{CPriceHistRequestFilter::DILUTION_MARK, 0.0f}, {700}});
    adjusting.filterResponse(zero);
    // The factor 0 is replaced by 1.0, so 700 stays 700 where it would otherwise have become 0.
    EXPECT_EQ(points(*zero), (Points{{700, 0, 0, -1}}));
    EXPECT_TRUE(capture.contains("] <= zero. Dilution Factor set to 1.0 for data point: "));
    // No id was set on this filter, so it describes itself with 0.
    EXPECT_EQ(adjusting.describe(), "Historical Price Filter for: 0");
}

TEST_F(Filters, OtherMessagesPassEveryFilterUnchanged)
{
    LMessagePtr<CWyvMessage> trade = tradeUpd(7, 8), kept = trade;
    CBrokerIdOrderFilter order;
    CPriceHistRequestFilter prices;
    CBrokerIdTradeHistoryFilter history;
    EXPECT_TRUE(order.filterEvent(trade));
    order.filterResponse(trade);
    prices.filterResponse(trade);
    EXPECT_TRUE(history.filterRequest(trade));
    // The trade is between brokers 7 and 8, which the trade filter would mask, but none of these
    // filters handles trades. The same buffer at the end shows that not even a copy was made.
    EXPECT_EQ(trade.buffer(), kept.buffer());
}

} // namespace
