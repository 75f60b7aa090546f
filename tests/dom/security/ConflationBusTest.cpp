// Pending quotes of one address and type conflated with one: the caches that
// take the conflated update hold what the updates one by one made of them, and
// updates that matter one by one are never conflated.
#include "SecurityBus.h"

#include "bus/broker/BrokerCodes.h"
#include "bus/broker/QuoteConflation.h"
#include "da/message/CHeartBeatQryReq.h"
#include "da/message/CHeartBeatQryResp.h"
#include "da/message/CHeartBeatUpd.h"
#include "da/message/CClearFieldList.h"
#include "da/message/CEquityPropertyQryReq.h"
#include "da/message/CEquityPropertyQryResp.h"
#include "da/message/CEquityPropertyUpd.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/COrderBookShortUpd.h"
#include "da/message/COrderBookTopSummaryQryReq.h"
#include "da/message/COrderBookTopSummaryQryResp.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/CPriceQryResp.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CTradeUpd.h"
#include "da/message/CTradeItem.h"
#include "da/message/CUserAccUpd.h"
#include "sys/message/ConflationMap.h"

#include <cstring>
#include <tuple>

using namespace wyv;
using namespace wyv::test;

namespace {

// One update of a case: fields of its group (id, value; a text where given),
// prices it clears, and the rest.
struct CStep {
    std::vector<std::pair<uint16_t, int64_t>> fields;
    std::vector<std::pair<uint16_t, std::string>> texts = {};
    std::vector<uint16_t> clears = {};
    bool clearInfo = false;
    bool noGroup = false;
};

struct CCase {
    const char* name;
    uint16_t type; // of the updates
    std::vector<CStep> steps;
};

constexpr uint16_t PRICE_GROUP = 361, TOP_GROUP = 363, PROPERTIES_GROUP = 410;

uint16_t groupOf(uint16_t type)
{
    return type == CPriceUpd::TYPE_ID                 ? PRICE_GROUP
           : type == COrderBookTopSummaryUpd::TYPE_ID ? TOP_GROUP
                                                      : PROPERTIES_GROUP;
}

LMessagePtr<CWyvMessage> update(uint16_t type, const std::string& at, const CStep& step, uint32_t sequence)
{
    LMessagePtr<CWyvMessage> m(buildMessage<CWyvMessage>(400, [&](CWyvMessage* u) {
        u->initText(CMessageTypeRegistry::instance()->getType(type), at.c_str(), sequence);
        if (!step.noGroup) {
            CGroupHelper group(u, groupOf(type));
            for (const auto& [id, value] : step.fields)
                u->putField(id, &value);
            for (const auto& [id, text] : step.texts)
                u->putField(id, text.c_str());
            group.closeGroup();
        }
        if (!step.clears.empty()) {
            auto list = static_cast<CPriceUpd*>(u)->addClearFields();
            for (const uint16_t id : step.clears) {
                auto item = list->addEntry();
                item->setClearField(id);
                item->closeGroup();
            }
            list->closeGroup();
        }
        if (step.clearInfo) {
            const uint8_t no = 0;
            u->putField(529, &no);
        }
    }));
    m->seal();
    return m;
}

// The bytes of the group in an answer: the caches write their fields in one
// order, so equal bytes are equal state.
std::string groupBytes(const LMessagePtr<CWyvMessage>& answer, uint16_t group)
{
    const CFieldValue v = answer->findFieldValue(group);
    return v.data ? std::string(reinterpret_cast<const char*>(v.data), v.length) : std::string("(none)");
}

class Conflation : public CSecurityBus {
protected:
    Conflation()
    {
        // Every address starts from one snapshot.
        upstream[CPriceQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
            LMessagePtr<CPriceQryResp> answer(CPriceQryResp::createResponseTo(r, 1, 3));
            auto p = answer->addPriceGroup();
            p->setLastPrice(1500);
            p->setOpeningPrice(1490);
            p->setTotalTradedVolume(1000);
            p->setNumberOfTrades(10);
            p->setLastPriceMovement(1);
            p->closeGroup();
            answer->seal();
            return answer.copyOut<CWyvMessage>();
        };
        upstream[COrderBookTopSummaryQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
            LMessagePtr<COrderBookTopSummaryQryResp> answer(COrderBookTopSummaryQryResp::createResponseTo(r, 1, 0));
            auto item = answer->addOrderBookTopSummaryGroup();
            item->setBestBidPrice(99);
            item->setBestBidVolume(10);
            item->setBestBidsNumber(2);
            item->setBestAskPrice(101);
            item->setBestAskVolume(20);
            item->closeGroup();
            answer->seal();
            return answer.copyOut<CWyvMessage>();
        };
        upstream[CEquityPropertyQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
            LMessagePtr<CEquityPropertyQryResp> answer(CEquityPropertyQryResp::createResponseTo(r, 1, 3));
            auto item = answer->addEquityPropertiesGroup();
            item->setSector(45);
            item->setIndustryGroup(10);
            item->setSecurityType(1);
            item->setDivRate(250);
            item->closeGroup();
            answer->seal();
            return answer.copyOut<CWyvMessage>();
        };
    }

    // What the cache of the address answers once its subscription was answered
    // and the updates were published.
    LMessagePtr<CWyvMessage> held(uint16_t type, const std::string& at,
                                  const std::vector<LMessagePtr<CWyvMessage>>& updates)
    {
        const auto request = [&]() -> LMessagePtr<CWyvMessage> {
            if (type == CPriceUpd::TYPE_ID)
                return LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText(at.c_str(), 0));
            if (type == COrderBookTopSummaryUpd::TYPE_ID)
                return LMessagePtr<CWyvMessage>(COrderBookTopSummaryQryReq::createFromAddressText(at.c_str(), 0));
            return LMessagePtr<CWyvMessage>(CEquityPropertyQryReq::createFromAddressText(at.c_str(), 0));
        };
        subscribe(request());
        for (const auto& u : updates)
            publish(u);
        auto asker = query(request());
        EXPECT_EQ(asker->responses().size(), 1u);
        return asker->responses().empty() ? LMessagePtr<CWyvMessage>() : asker->responses()[0];
    }
};

// Field ids: 16 LastPrice, 273 OpeningPrice, 277 HighPrice, 551 VWAP, 371
// TotalTradedVolume, 295 NumberOfTrades, 372 Turnover, 375 LastPriceMovement,
// 376 QuotationBasis; 313/314/356 the best bid's price, volume and number,
// 315/316 the ask's price and volume, 531 ClearRow; 413 DivRate, 439 ExDate,
// 440 FrankedPercent, 411/412/420 Sector, IndustryGroup, SecurityType.
const uint16_t PRICE = CPriceUpd::TYPE_ID, TOP = COrderBookTopSummaryUpd::TYPE_ID, PROPS = CEquityPropertyUpd::TYPE_ID;
const std::vector<std::pair<uint16_t, int64_t>> KEYS = {{411, 45}, {412, 10}, {420, 1}};

std::vector<std::pair<uint16_t, int64_t>> withKeys(std::vector<std::pair<uint16_t, int64_t>> fields)
{
    fields.insert(fields.begin(), KEYS.begin(), KEYS.end());
    return fields;
}

const CCase CASES[] = {
    {"whole states: the newest replaces",
     PRICE,
     {{{{16, 1510}, {273, 1490}, {277, 1510}, {371, 1100}, {295, 11}, {372, 9000}, {375, 1}}},
      {{{16, 1505}, {273, 1490}, {277, 1510}, {371, 1300}, {295, 13}, {372, 9900}, {375, 2}}}}},
    {"changed fields merge, the day's totals and the movement the newest's",
     PRICE,
     {{{{16, 1510}, {371, 1100}, {295, 11}, {375, 1}}},
      {{{277, 1520}, {371, 1150}, {295, 12}}},
      {{{16, 1520}, {551, 1512}}}}},
    {"a price cleared and then set, another set and then cleared",
     PRICE,
     {{{{16, 1510}, {551, 1505}}}, {{}, {}, {16}}, {{{16, 1530}}, {}, {551, 275}}}},
    {"all cleared in the middle, then some set again",
     PRICE,
     {{{{16, 1510}, {277, 1520}, {371, 1200}}, {{376, "XD"}}}, {{{16, 1}}, {}, {}, true}, {{{277, 1540}, {295, 3}}}}},
    {"all cleared last", PRICE, {{{{16, 1510}, {371, 1200}}}, {{{16, 1}}, {}, {}, true}}},
    {"an update without prices changes nothing", PRICE, {{{{16, 1510}}}, {{}, {}, {}, false, true}}},
    {"a bid whose newest volume came without a price shows none",
     TOP,
     {{{{313, 98}, {314, 11}}}, {{{314, 12}, {356, 3}}}}},
    {"a price alone after a volume without one stays hidden", TOP, {{{{314, 12}}}, {{{313, 97}}}}},
    {"a price alone after one with a price shows", TOP, {{{{313, 98}, {314, 12}}}, {{{313, 97}, {315, 103}}}}},
    {"a side cleared keeps its number for the volume that brings it back",
     TOP,
     {{{{356, 5}}}, {{{531, 1}}}, {{{314, 7}}}}},
    {"a side cleared and brought back with a price, the other cleared",
     TOP,
     {{{{531, 3}}}, {{{313, 96}, {314, 9}}}, {{{316, 30}, {531, 2}}}}},
    {"changed properties merge",
     PROPS,
     {{withKeys({{413, 260}, {439, 777}})}, {withKeys({{440, 50}})}, {withKeys({{413, 270}})}}},
};

TEST_F(Conflation, TheConflatedUpdateLeavesTheCacheAsTheUpdatesOneByOne)
{
    int i = 0;
    for (const CCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string kind = c.type == TOP ? ".CR.FX" : ".EQ.ASX";
        const std::string oneByOne = "A" + std::to_string(i) + kind, conflated = "B" + std::to_string(i) + kind;
        ++i;
        std::vector<LMessagePtr<CWyvMessage>> each;
        CConflationMap pending(CQuoteConflation::instance());
        uint32_t sequence = 4;
        for (const CStep& step : c.steps) {
            each.push_back(update(c.type, oneByOne, step, sequence));
            EXPECT_TRUE(pending.offer(update(c.type, conflated, step, sequence)));
            ++sequence;
        }
        // A pair that cannot conflate waits as it came, after the pending one.
        EXPECT_EQ(pending.size() + pending.conflated(), c.steps.size());
        std::vector<LMessagePtr<CWyvMessage>> out;
        pending.drain(out);
        EXPECT_EQ(out.size(), c.steps.size() - pending.conflated());
        EXPECT_TRUE(pending.empty());

        const auto expected = held(c.type, oneByOne, each);
        const auto got = held(c.type, conflated, out);
        ASSERT_TRUE(expected && got);
        EXPECT_EQ(groupBytes(got, groupOf(c.type)), groupBytes(expected, groupOf(c.type)))
            << "one by one: " << expected->dump(0) << "\nconflated: " << got->dump(0);
        EXPECT_EQ(got->getSeqNumber(), expected->getSeqNumber());
    }
    const std::string log = capture.text();
    EXPECT_EQ(log.find("EXCEPT"), std::string::npos) << log;
}

LMessagePtr<CWyvMessage> trade(const char* at, uint32_t id)
{
    LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText(at, id));
    auto t = m->addTradeGroup();
    t->setTradeID(id);
    t->setTradeState(0);
    t->setTradePrice(100);
    t->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

// Past the soft limit (the gateway's limits: soft 10,000, hard 100,000) the
// queue conflates an address's prices into the newest, and a trade keeps its
// place among them: no price passes it, nor is passed by it.
TEST_F(Conflation, PastTheSoftLimitTheNewestPricesGoOutAndATradeKeepsItsPlace)
{
    upstream[CTradeQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
        LMessagePtr<CTradeQryResp> answer(CTradeQryResp::createResponseTo(r, 1, 0));
        answer->setFullSnapshot(true);
        answer->seal();
        return answer.copyOut<CWyvMessage>();
    };
    // Each case's events: 'P' a price, 'T' a trade, of address X or Y, and
    // its number; and the numbers delivered, in their order.
    struct CQueued {
        const char* name;
        std::vector<std::tuple<char, char, uint32_t>> events;
        std::vector<uint32_t> delivered;
    };
    const CQueued cases[] = {
        {"an address's prices one after another", {{'P', 'X', 4}, {'P', 'X', 5}, {'P', 'X', 6}}, {6}},
        {"a trade between another address's prices",
         {{'P', 'Y', 1}, {'T', 'X', 200}, {'P', 'X', 201}, {'P', 'Y', 2}},
         {1, 200, 201, 2}},
        {"a trade between its address's prices",
         {{'P', 'X', 1}, {'T', 'X', 200}, {'P', 'X', 201}, {'P', 'X', 202}},
         {1, 200, 202}},
    };
    int round = 0;
    for (const CQueued& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(round++);
        const auto at = [&](char who) { return std::string(1, who) + tag + ".EQ.ASX"; };
        std::vector<std::string> journal, expected;
        const auto note = [&](const LMessagePtr<CWyvMessage>& e) {
            journal.push_back(e->getMessageType().getName() + " " + e->getAddress() + " " +
                              std::to_string(e->getSeqNumber()));
        };
        for (char who : {'X', 'Y'})
            subscribe(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText(at(who).c_str(), 0)))->onEventHook =
                note;
        subscribe(LMessagePtr<CWyvMessage>(CTradeQryReq::createFromAddressText(at('X').c_str(), 0)))->onEventHook =
            note;
        // Addresses nobody holds, one quote each: the queue past its soft limit.
        for (uint32_t i = 1; i <= 10001; ++i)
            broker().publish(update(PRICE, "F" + std::to_string(i) + ".EQ.ASX", {{{16, 1500}}}, 1));
        for (const auto& [kind, who, number] : c.events) {
            if (kind == 'T')
                broker().publish(trade(at(who).c_str(), number));
            else
                broker().publish(
                    update(PRICE, at(who), {{{16, int64_t(1500 + number)}, {371, int64_t(number)}}}, number));
        }
        for (const uint32_t delivered : c.delivered)
            for (const auto& [kind, who, number] : c.events)
                if (number == delivered)
                    expected.push_back(std::string(kind == 'T' ? "TradeUpd " : "PriceUpd ") + at(who) + " " +
                                       std::to_string(number));
        EXPECT_EQ(broker().secondTask().getDroppedEvents(), 0u);
        pump();
        EXPECT_EQ(journal, expected);
    }
    EXPECT_TRUE(capture.contains("soft limit (10000) exceeded"));
    EXPECT_TRUE(capture.contains("quotes folded into the newest of their address and type"));
}

// A client beyond a link, as the gateway's local clients are.
class CLinkRecorder : public CRecorder, public IBrokerLink {
public:
    using CRecorder::CRecorder;
    void forwardUnchanged(const LMessagePtr<CWyvMessage>&) override {}
};

// Past the ceiling a trade that must be dropped is told to its subscriber:
// its subscription fails RETRY_OPERATION once, under its own transaction,
// and is gone; its next one gets a snapshot from the service again, not from
// the cache that missed the trade. A subscriber of another address hears
// nothing, nor does one inside the process, which keeps its subscription.
// Past the hard limit a service's heartbeat still goes in, as account updates
// and link events do: its monitor, a subscriber inside the gateway that no
// drop is told to, would count a live feed lost.
TEST_F(Conflation, PastTheHardLimitAHeartbeatIsStillQueued)
{
    upstream[CHeartBeatQryReq::TYPE_ID] = [](const LMessagePtr<CWyvMessage>& r) {
        LMessagePtr<CHeartBeatQryResp> answer(CHeartBeatQryResp::createResponseTo(r, 1, 0));
        answer->seal();
        return answer.copyOut<CWyvMessage>();
    };
    // As the gateway's heartbeat follows its source's.
    LSmartPointer<CRecorder> monitor(new CRecorder("monitor"));
    broker().subscribe(LMessagePtr<CWyvMessage>(CHeartBeatQryReq::createFromAddressText("WYVCLI.HB.CLI", 0)),
                       LSmartPointer<IFilter>(), monitor, CRecorder::eventHandler(), CRecorder::responseHandler(), 0,
                       EBrokerMode::Ordinary);
    pump();
    const auto trades =
        subscribe(LMessagePtr<CWyvMessage>(CTradeQryReq::createFromAddressText("F.EQ.ASX", 0)), "trades");
    for (CBrokerTask* task : {&broker().firstTask(), &broker().secondTask()})
        task->setQueueLimit(10);
    for (uint32_t i = 1; i <= 11; ++i)
        broker().publish(trade("F.EQ.ASX", i));
    LMessagePtr<CHeartBeatUpd> beat(CHeartBeatUpd::createFromAddressText("WYVCLI.HB.CLI", 1));
    beat->seal();
    broker().publish(beat.copyOut<CWyvMessage>());
    for (CBrokerTask* task : {&broker().firstTask(), &broker().secondTask()})
        task->setQueueLimit(1000);
    pump();
    EXPECT_EQ(broker().firstTask().getDroppedEvents() + broker().secondTask().getDroppedEvents(), 0u);
    ASSERT_EQ(monitor->events().size(), 1u);
    EXPECT_EQ(monitor->events()[0]->getTypeId(), CHeartBeatUpd::TYPE_ID);
    EXPECT_FALSE(trades->events().empty());
}

TEST_F(Conflation, ADroppedTradeFailsItsSubscribersSubscriptionToAskAgain)
{
    size_t snapshots = 0;
    upstream[CTradeQryReq::TYPE_ID] = [&](const LMessagePtr<CWyvMessage>& r) {
        ++snapshots;
        LMessagePtr<CTradeQryResp> answer(CTradeQryResp::createResponseTo(r, 1, 0));
        answer->setFullSnapshot(true);
        answer->seal();
        return answer.copyOut<CWyvMessage>();
    };
    const auto trades = [](const char* at) {
        return LMessagePtr<CWyvMessage>(CTradeQryReq::createFromAddressText(at, 0));
    };
    const auto linked = [&](const LMessagePtr<CWyvMessage>& request, const char* name) {
        LSmartPointer<CLinkRecorder> who(new CLinkRecorder(name));
        broker().subscribe(request, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(who.raw()),
                           CRecorder::eventHandler(), CRecorder::responseHandler(), 0, EBrokerMode::SecondTask);
        pump();
        return who;
    };
    const LMessagePtr<CWyvMessage> request = trades("X.EQ.ASX");
    const auto dropped = linked(request, "dropped");
    const auto other = linked(trades("Y.EQ.ASX"), "other");
    // A subscriber inside the process keeps its subscription, untold.
    const auto inside = subscribe(trades("X.EQ.ASX"), "inside");
    ASSERT_EQ(dropped->responses().size(), 1u);
    const size_t asked = snapshots;
    for (CBrokerTask* task : {&broker().firstTask(), &broker().secondTask()})
        task->setQueueLimit(10);
    for (uint32_t i = 1; i <= 11; ++i)
        broker().publish(trade("F.EQ.ASX", i)); // nobody holds it: the queue is full
    broker().publish(trade("X.EQ.ASX", 100));
    for (CBrokerTask* task : {&broker().firstTask(), &broker().secondTask()})
        task->setQueueLimit(1000);
    pump();
    EXPECT_EQ(broker().secondTask().getDroppedEvents(), 1u);
    ASSERT_EQ(dropped->responses().size(), 2u);
    const LMessagePtr<CWyvMessage> told = dropped->responses()[1];
    EXPECT_EQ(static_cast<const CResponseMessage&>(*told).getResultCode(), bus::RETRY_OPERATION);
    EXPECT_EQ(told->getTransactionId(), request->getTransactionId());
    EXPECT_STREQ(told->getAddress(), "X.EQ.ASX");
    EXPECT_EQ(other->responses().size(), 1u);
    EXPECT_EQ(inside->responses().size(), 1u);
    EXPECT_EQ(broker().secondTask().engine().subscriptionCount(LSmartPointer<CAddress>(new CAddress("X.EQ.ASX")),
                                                               CTradeUpd::getType()),
              1u);
    EXPECT_TRUE(
        capture.contains("exceeded, subscribers told to subscribe again: 1 (addresses with events dropped: 1)"));

    // Gone: the next trades reach the others only, and no second answer comes.
    broker().publish(trade("X.EQ.ASX", 101));
    broker().publish(trade("Y.EQ.ASX", 102));
    pump();
    EXPECT_TRUE(dropped->events().empty());
    EXPECT_EQ(other->events().size(), 1u);
    EXPECT_EQ(inside->events().size(), 1u);
    EXPECT_EQ(dropped->responses().size(), 2u);

    const auto again = subscribe(trades("X.EQ.ASX"), "again");
    ASSERT_EQ(again->responses().size(), 1u);
    EXPECT_EQ(static_cast<const CResponseMessage&>(*again->responses()[0]).getResultCode(), bus::SUCCESS);
    EXPECT_EQ(snapshots, asked + 1);
    // From a cache made anew: the one that missed the trade went.
    const std::string log = capture.text();
    size_t created = 0;
    for (size_t at = log.find("Created cache: X.EQ.ASX"); at != std::string::npos;
         at = log.find("Created cache: X.EQ.ASX", at + 1))
        ++created;
    EXPECT_EQ(created, 2u);
    EXPECT_EQ(log.find("EXCEPT"), std::string::npos) << log;
}

TEST(ConflationMap, OnlyStateUpdatesConflateAndTheRestKeepTheirTurn)
{
    mainMessageSetInstance();
    CConflationMap pending(CQuoteConflation::instance());
    // Trades, depth commands, accounts and market status matter one by one.
    for (const uint16_t type :
         {CTradeUpd::TYPE_ID, COrderBookShortUpd::TYPE_ID, CUserAccUpd::TYPE_ID, CMarketOnlineStatusUpd::TYPE_ID}) {
        SCOPED_TRACE(type);
        LMessagePtr<CWyvMessage> m(buildMessage<CWyvMessage>(64, [&](CWyvMessage* u) {
            u->initText(CMessageTypeRegistry::instance()->getType(type), "BHP.EQ.ASX", 1);
        }));
        m->seal();
        EXPECT_FALSE(pending.offer(m));
        EXPECT_FALSE(pending.offer(m));
    }
    EXPECT_TRUE(pending.empty());

    // Slots go out in the order they came, a message conflating only with its
    // address's newest; an address's pending ones, of any type, can be taken
    // out before a message of it that does not conflate.
    const CStep step{{{16, 1}}};
    pending.offer(update(PRICE, "X.EQ.ASX", step, 1));
    pending.offer(update(TOP, "Y.CR.FX", {{{314, 1}}}, 1));
    pending.offer(update(TOP, "X.EQ.ASX", {{{314, 1}}}, 1));
    pending.offer(update(PRICE, "Y.CR.FX", step, 1));
    pending.offer(update(PRICE, "X.EQ.ASX", step, 2));
    pending.offer(update(PRICE, "X.EQ.ASX", step, 3));
    EXPECT_EQ(pending.size(), 5u);
    std::vector<LMessagePtr<CWyvMessage>> out;
    pending.takeAddress("X.EQ.ASX", out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]->getTypeId(), PRICE);
    EXPECT_EQ(out[0]->getSeqNumber(), 1u);
    EXPECT_EQ(out[1]->getTypeId(), TOP);
    EXPECT_EQ(out[2]->getTypeId(), PRICE);
    EXPECT_EQ(out[2]->getSeqNumber(), 3u);
    out.clear();
    pending.drain(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->getTypeId(), TOP);
    EXPECT_EQ(out[1]->getTypeId(), PRICE);
    EXPECT_EQ(pending.bytes(), 0u);
}

// In order: an update conflates only with the newest pending of its address,
// when that is of its type, so nothing of the address is passed.
TEST(ConflationMap, InOrderAnUpdateConflatesOnlyWithTheNewestOfItsAddress)
{
    mainMessageSetInstance();
    CConflationMap pending(CQuoteConflation::instance());
    const CStep step{{{16, 1}}};
    EXPECT_TRUE(pending.offer(update(PRICE, "X.EQ.ASX", step, 1)));
    EXPECT_TRUE(pending.offer(update(PRICE, "Y.EQ.ASX", step, 1)));
    EXPECT_TRUE(pending.offer(update(PRICE, "X.EQ.ASX", step, 2))); // conflated
    EXPECT_TRUE(pending.offer(update(TOP, "X.EQ.ASX", {{{314, 1}}}, 3)));
    EXPECT_TRUE(pending.offer(update(PRICE, "X.EQ.ASX", step, 4))); // behind the top of book
    EXPECT_TRUE(pending.offer(update(PRICE, "X.EQ.ASX", step, 5))); // conflated
    EXPECT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending.conflated(), 2u);
    std::vector<LMessagePtr<CWyvMessage>> out;
    pending.drain(out);
    std::vector<std::string> texts;
    texts.reserve(out.size());
    for (const auto& m : out)
        texts.push_back(std::string(m->getAddress()) + " " + std::to_string(m->getSeqNumber()));
    EXPECT_EQ(texts, (std::vector<std::string>{"X.EQ.ASX 2", "Y.EQ.ASX 1", "X.EQ.ASX 3", "X.EQ.ASX 5"}));
}

} // namespace
