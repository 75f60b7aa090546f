// The brokerage schedule store, its calculation and the schedule cacheable.
#include "tests/dom/orders/OrdersFixture.h"

#include "da/message/CBrokerScheduleItem.h"
#include "da/message/CBrokerScheduleList.h"
#include "da/message/CBrokerageScheduleQryReq.h"
#include "da/message/CBrokerageScheduleQryResp.h"
#include "da/message/CBrokerageScheduleUpd.h"
#include "tests/support/ListAnswers.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Checks the choice of bands and the brokerage sum on a store fed by hand, then the cacheable
// around such a store, driven over the broker. Both levels take their messages from
// scheduleAnswer, which can build a whole answer, one part of a longer one, or a failure. In the
// bus tests, serve must be set before subscribe, because the subscription is what sends the query
// that serve answers.
constexpr const char* BSC = "7.BSC.OMS_42";

// One band of a schedule. The order value is the upper limit of the band, itself not included, and
// a band without one has no limit.
struct CBand {
    std::string code;
    uint16_t type = 1;
    std::optional<int64_t> orderValue;
    float rate = 0.11f;
    int32_t minimum = 30;
    int32_t fee = 0;
    uint16_t sort = 1;
};

void writeBand(CBrokerScheduleItem& e, const CBand& b)
{
    e.setBrokerageScheduleCode(b.code.c_str());
    e.setSecurityType(b.type);
    // An open band must leave the field out. Writing 0 would send a limit instead of none.
    if (b.orderValue)
        e.setOrderValue(*b.orderValue);
    e.setCommissionRate(b.rate);
    e.setMinimumCommission(b.minimum);
    e.setAdminFee(b.fee);
    e.setShortSortOrder(b.sort);
    e.setDescription(("about " + b.code).c_str());
}

// The part is -1 for an answer in a single message; the tests below use 0 for the first part, 1
// for a middle one and 2 for the last. Any result other than 1 leaves out the band list, so the
// bands passed in are then ignored.
LMessagePtr<CWyvMessage> scheduleAnswer(const LMessagePtr<CWyvMessage>& request, const std::vector<CBand>& bands,
                                        uint32_t seq, int part = -1, uint8_t result = 1)
{
    LMessagePtr<CBrokerageScheduleQryResp> r(CBrokerageScheduleQryResp::createResponseTo(request, result, seq));
    if (result == 1)
        writeEntries(*r->addBrokerSchedules(), bands, writeBand);
    return sealedPart(r, part);
}

LMessagePtr<CWyvMessage> scheduleUpdate(const CBand& band, uint32_t seq)
{
    LMessagePtr<CBrokerageScheduleUpd> u(CBrokerageScheduleUpd::createFromAddressText(BSC, seq));
    auto e = u->addBrokerScheduleGroup();
    writeBand(*e, band);
    e->closeGroup();
    return LMessagePtr<CWyvMessage>(u);
}

LMessagePtr<CWyvMessage> query()
{
    return LMessagePtr<CWyvMessage>(CBrokerageScheduleQryReq::createFromAddressText(BSC, 0));
}

TEST_F(COrdersBus, BrokerageFollowsTheBandsOfTheCodeAndType)
{
    CBrokerScheduleCacheInternal store(&broker);
    uint8_t result = 0;
    EXPECT_TRUE(store.brokerScheduleQryResp(
        scheduleAnswer(query(), {{"STD", 1, 5000}, {"STD", 1, {}, 0.11f, 30, 5}, {"STD", 3, 1000000}, {"ALT", 1, 100}},
                       4),
        result));
    EXPECT_EQ(result, 1);
    struct Case {
        std::string code;
        uint16_t type;
        int64_t turnover;
        int64_t expected;
    };
    // Turnover and brokerage are in thousandths of the units used by the bands. A turnover of
    // 100000000 is s = 100,000; 0.11 percent of that is 110, above the minimum of 30, and the fee
    // of 5 makes 115. As 0.11f is slightly less than 0.11, dropping the fraction gives 114999.
    const std::vector<Case> cases = {
        {"STD", 1, 4999999, 30000},    // s = 4,999: the first band, its minimum and no fee
        {"STD", 1, 5000000, 35000},    // s = 5,000 falls into the next band: minimum 30 plus fee 5
        {"STD", 1, 100000000, 114999}, // the float rate lands just below 115
        {"STD", 3, 100000000, 109999}, // warrants: the same rate without a fee
        {"STD", 3, 10000000, 30000},   // below the minimum
        {"STD", 3, 1000000000000, 0},  // beyond the last band of the type
        {"STD", 2, 1000, 0},           // no band of the type
        {"NONE", 1, 1000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.calculateBrokerage(c.code, c.type, c.turnover), c.expected) << c.code << " " << c.turnover;
    // This comes from the case with type 2, which the log names OPTION. A missing band yields 0
    // and a log line, not an exception.
    EXPECT_TRUE(
        capture.contains("CBrokerScheduleCache::calculateBrokerage - couldnt find broker schedule for STD, OPTION, "));
}

TEST_F(COrdersBus, AnAnswerInPartsRebuildsTheBandsAtItsLastPart)
{
    CBrokerScheduleCacheInternal store(&broker);
    uint8_t result = 0;
    store.brokerScheduleUpd(scheduleUpdate({"OLD", 1, 10}, 9));
    EXPECT_FALSE(store.brokerScheduleQryResp(scheduleAnswer(query(), {{"A", 1, 10}}, 2, 0), result));
    EXPECT_FALSE(store.brokerScheduleQryResp(scheduleAnswer(query(), {{"B", 1, 10}}, 3, 1), result));
    // The single band is still OLD: the first two parts are held back and do not touch the bands
    // in use.
    EXPECT_EQ(store.bandCount(), 1u);
    EXPECT_TRUE(store.brokerScheduleQryResp(scheduleAnswer(query(), {{"C", 1, 10, 0.1f, 1, 0, 4}}, 4, 2), result));
    EXPECT_TRUE(capture.contains("BrokerSchedules read 3 responses."));
    // A, B and C from the three parts. OLD is gone, since the last part replaces the former bands
    // instead of adding to them.
    EXPECT_EQ(store.bandCount(), 3u);
    // Updates replace a band of the same key and add others; the sequence
    // number follows them down as well.
    store.brokerScheduleUpd(scheduleUpdate({"C", 1, 10, 0.2f, 1, 0, 4}, 1));
    // The update before this one matched C, type 1 and order value 10, so the count stayed at 3. D
    // is a new key and makes it 4, while the sequence number goes from 4 to 1 and then to 2.
    store.brokerScheduleUpd(scheduleUpdate({"D", 1, 10, 0.2f, 1, 0, 4}, 2));
    EXPECT_EQ(store.bandCount(), 4u);
    EXPECT_EQ(store.sequenceNumber(), 2u);
    std::set<BrokerScheduleInfo> schedules;
    store.getBrokerSchedules(schedules);
    // A and B share sort order 1, C and D share 4, so four bands give two lines.
    ASSERT_EQ(schedules.size(), 2u); // one line per short sort order, the first code naming it
    EXPECT_EQ(schedules.rbegin()->code, "C");
    EXPECT_FALSE(store.brokerScheduleQryResp(scheduleAnswer(query(), {}, 5, -1, 2), result));
    // An unfinished answer also returns false, so the code handed back here is what marks this one
    // as failed.
    EXPECT_EQ(result, 2);
}

TEST_F(COrdersBus, TheScheduleCacheServesASecondClientFromItsBands)
{
    // Four parts of 250 bands with sequence numbers 4 to 7. Each band has its own code and order
    // value, so none replaces another and the store ends up with 1000.
    serve = [](const LMessagePtr<CWyvMessage>& upstream) {
        std::vector<LMessagePtr<CWyvMessage>> parts;
        for (int part = 0; part < 4; ++part) {
            std::vector<CBand> bands;
            for (int i = part * 250; i < part * 250 + 250; ++i)
                bands.push_back({"CODE" + std::to_string(i), 1, 1000 + i});
            parts.push_back(scheduleAnswer(upstream, bands, 4 + part, part == 0 ? 0 : part == 3 ? 2 : 1));
        }
        return parts;
    };
    subscribe(query());
    ASSERT_EQ(schedules->created.size(), 1u);
    EXPECT_TRUE(schedules->created[0]->isServing());
    EXPECT_FALSE(schedules->created[0]->isAwaitingAnswer());
    auto second = subscribe(query(), "second");
    // Still one upstream query after two subscriptions, so the second client was answered from the
    // stored bands.
    EXPECT_EQ(upstreamCount, 1);
    const auto parts = second->responses();
    // The number of parts is left open. The loop below needs at least two, to have both a first
    // and a last part to check.
    ASSERT_GT(parts.size(), 1u);
    size_t bands = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i]->findFieldValue(61).data[0], i == 0 ? 0 : i + 1 == parts.size() ? 2 : 1);
        // All parts of the rebuilt answer carry 7, the number of the last part received, and not
        // the 4 to 7 they came with.
        EXPECT_EQ(parts[i]->getSeqNumber(), 7u);
        auto list = message_downcast<CBrokerageScheduleQryResp>(parts[i])->getBrokerSchedules();
        while (list->nextEntry())
            ++bands;
    }
    EXPECT_EQ(bands, 1000u);
    // An answer that nobody waits for changes nothing.
    schedules->created[0]->receiveBrokerageScheduleQryResp(scheduleAnswer(query(), {}, 8));
    // The answer just passed in was a successful one without bands, so the store would be empty
    // now had it been taken.
    EXPECT_EQ(schedules->created[0]->store().bandCount(), 1000u);
    schedules->created[0]->unregisterBroker();
    EXPECT_FALSE(schedules->created[0]->isServing());
}

TEST_F(COrdersBus, AFailedScheduleAnswerIsLoggedAndNotRetried)
{
    serve = [](const LMessagePtr<CWyvMessage>& upstream) {
        return std::vector<LMessagePtr<CWyvMessage>>{scheduleAnswer(upstream, {}, 1, -1, 2)};
    };
    subscribe(query());
    EXPECT_TRUE(capture.contains("brokerScheduleQryResp TIMEOUT! Re-request"));
    EXPECT_FALSE(schedules->created[0]->isServing());
    // The log text speaks of a re-request, but the count shows that no second query went upstream.
    EXPECT_EQ(upstreamCount, 1);
}

} // namespace
