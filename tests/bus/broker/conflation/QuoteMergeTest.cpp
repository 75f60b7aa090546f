// Two pending quotes of one address and type conflate only where every receiver
// ends alike: each case goes through the real receivers one by one and
// through a conflation map with the gateway's policy, and the states must be
// equal; random sequences of every conflated type do the same.
#include "tests/bus/broker/conflation/QuoteReceivers.h"

#include "sys/trace/TraceLog.h"

#include <gtest/gtest.h>

#include <random>

using namespace wyv;
using namespace wyv::test;

namespace {

// The type each step is built for: the table's rows and the hand-built updates below take their
// ids from here, while the random test takes its types from the rules.
const uint16_t PRICE = CPriceUpd::TYPE_ID, TOP = COrderBookTopSummaryUpd::TYPE_ID, PROPS = CEquityPropertyUpd::TYPE_ID;

// Fields are written by name in the cases and resolved through the shared dictionary. The id is
// narrowed to the 16 bits that a step stores.
uint16_t idOf(const char* name) { return static_cast<uint16_t>(CTypeDictionary::instance()->getInfo(name).getId()); }

// A step of fields by name.
CQuoteStep named(std::initializer_list<std::pair<const char*, int64_t>> fields)
{
    // BOOK and PRICES call this function during static initialization, before any fixture
    // constructor has run, so the message set is requested here, ahead of the first idOf lookup.
    mainMessageSetInstance();
    CQuoteStep step;
    for (const auto& [name, value] : fields)
        step.fields.push_back({idOf(name), value});
    return step;
}
// The step is taken by value and handed back, so these helpers nest and a shared step such as BOOK
// is never altered. Clears go into a list of their own, apart from the fields with values.
CQuoteStep withClears(CQuoteStep step, std::initializer_list<const char*> clears)
{
    for (const char* name : clears)
        step.clears.push_back(idOf(name));
    return step;
}
// A flag on the step, not a field: it can accompany values, as with LastPrice 1, or stand on an
// empty step.
CQuoteStep withClearInfo(CQuoteStep step)
{
    step.clearInfo = true;
    return step;
}
CQuoteStep withoutGroup(CQuoteStep step)
{
    step.noGroup = true;
    return step;
}
// A property step that carries the same Sector, IndustryGroup and SecurityType each time, so steps
// built here differ only in the fields given. Those fields are appended after the three keys;
// naming a key again would add a second entry, not replace the first.
CQuoteStep withKeys(std::initializer_list<std::pair<const char*, int64_t>> fields)
{
    CQuoteStep step = named({{"Sector", 45}, {"IndustryGroup", 10}, {"SecurityType", 1}});
    for (const auto& [name, value] : fields)
        step.fields.push_back({idOf(name), value});
    return step;
}

struct CCase {
    const char* name;
    uint16_t type;
    std::vector<CQuoteStep> base; // to both sides one by one
    std::vector<CQuoteStep> steps;
    // With two steps, 2 says the pair must stay apart and 1 that it must merge. Three steps with 1
    // mean that both later ones merged into the first.
    size_t sent;             // messages the map lets out
    // Defaulted so that rows can leave it out; only the last trade time row sets it.
    bool tradeFirst = false; // a trade of the address before
};

// Gives the receivers a trade time beforehand, without which the row about its reset by ClearInfo
// would have nothing to lose. The group is closed before the message is sealed.
LMessagePtr<CWyvMessage> trade()
{
    LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText("X.EQ.ASX", 1));
    auto t = m->addTradeGroup();
    t->setTradeID(7);
    t->setTradeState(0);
    t->setTradePrice(1500);
    t->setTradeTime(TTime(1767052800));
    t->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

// The starting book has both sides' prices and volumes, so a step that names one side leaves known
// values on the other that must survive.
const CQuoteStep BOOK = named(
    {{"BestBidPrice", 99}, {"BestBidVolume", 10}, {"BestBidsNumber", 2}, {"BestAskPrice", 101}, {"BestAskVolume", 20}});
// The starting prices leave out HighPrice, SurplusVolume and LastPriceMovement, so what a receiver
// holds of those comes from the steps of the row.
const CQuoteStep PRICES = named({{"LastPrice", 1500},
                                 {"OpeningPrice", 1490},
                                 {"ClosingPrice", 1480},
                                 {"TotalTradedVolume", 1000},
                                 {"NumberOfTrades", 10}});

// The cases that left a receiver in another state, and the ones that conflate.
const std::vector<CCase>& cases()
{
    // Built on the first call, from a test body, when BOOK and PRICES already exist; being static,
    // the table outlives the reference returned. Each row gives name, type, base, steps and
    // expected count. In the second volume row, the first step sets 500 and 400 and the second
    // only BestAsksNumber 4: one message goes out, and it must still bring the 500 and 400 to the
    // receivers.
    static const std::vector<CCase> table = {
        {"a cleared book keeps its old best bid and ask",
         TOP,
         {BOOK},
         {named({{"BestBidPrice", 98}, {"BestBidVolume", 11}}), withoutGroup(withClearInfo(named({})))},
         2},
        {"the last-price volumes are lost",
         TOP,
         {BOOK},
         {named({{"LastPriceBuyVolume", 500}}), named({{"LastPriceBuyVolume", 700}, {"LastPriceSellVolume", 30}})},
         1},
        {"the last-price volume of the pending one is lost",
         TOP,
         {BOOK},
         {named({{"LastPriceBuyVolume", 500}, {"LastPriceSellVolume", 400}}), named({{"BestAsksNumber", 4}})},
         1},
        {"a clear of a field other than the six prices is dropped",
         PRICE,
         {PRICES},
         {named({{"SurplusVolume", 500}}), withClears(named({}), {"SurplusVolume"})},
         2},
        {"the price movement is erased where the newer lacks it",
         PRICE,
         {PRICES},
         {named({{"LastPrice", 1510}, {"LastPriceMovement", 1}}), named({{"LastPrice", 1520}})},
         2},
        {"ClearInfo and then a partial update is rebuilt into zeros",
         PRICE,
         {PRICES},
         {withClearInfo(named({{"LastPrice", 1}})), named({{"HighPrice", 1540}})},
         2},
        {"a partial update and then ClearInfo becomes the second alone",
         PRICE,
         {PRICES},
         {named({{"LastPrice", 1510}, {"TotalTradedVolume", 1200}}), withClearInfo(named({{"LastPrice", 1}}))},
         2},
        {"dividend months are made of each message alone",
         PROPS,
         {withKeys({{"DivRate", 250}})},
         {withKeys({{"DivMonth1", 3}, {"DivMonth2", 9}}), withKeys({{"DivMonth1", 6}})},
         2},
        {"a property update without Sector, IndustryGroup and SecurityType after one with them",
         PROPS,
         {withKeys({{"DivRate", 250}})},
         {withKeys({{"DivRate", 260}}), named({{"FrankedPercent", 50}})},
         2},
        {"the last trade time is reset by ClearInfo",
         PRICE,
         {PRICES},
         {withClearInfo(named({{"LastPrice", 1}})), named({{"HighPrice", 1540}, {"LastPrice", 1530}})},
         2,
         true},
        // Pairs the sets of the rules keep apart.
        {"a price of a side shown by a volume that came without it",
         TOP,
         {BOOK},
         {named({{"BestBidPrice", 97}}), named({{"BestBidVolume", 12}})},
         2},
        {"the change of another base",
         PRICE,
         {PRICES},
         {named({{"LastPrice", 1510}}), named({{"OpeningPrice", 1495}})},
         2},
        {"an update kvhub2 refuses with one it takes",
         PRICE,
         {PRICES},
         {named({{"LastPrice", 1510}, {"HighPrice", 1530}, {"LastPriceMovement", '+'}}),
          named({{"LastPrice", 1520}, {"LastPriceMovement", 1}})},
         2},
        // What still conflates.
        {"two updates kvhub2 refuses",
         PRICE,
         {PRICES},
         {named({{"LastPrice", 1510}, {"HighPrice", 1530}, {"LastPriceMovement", '+'}}),
          named({{"LastPrice", 1520}, {"LastPriceMovement", '-'}})},
         1},
        {"whole states: the newest replaces",
         PRICE,
         {PRICES},
         {named({{"LastPrice", 1510}, {"HighPrice", 1510}, {"TotalTradedVolume", 1100}, {"LastPriceMovement", 1}}),
          named({{"LastPrice", 1505}, {"HighPrice", 1510}, {"TotalTradedVolume", 1300}, {"LastPriceMovement", 1}})},
         1},
        {"changed fields merge, the day's totals the newest's",
         PRICE,
         {PRICES},
         {named({{"LastPrice", 1510}, {"TotalTradedVolume", 1100}, {"VWAP", 1500}}),
          named({{"HighPrice", 1520}, {"LastPrice", 1512}, {"TotalTradedVolume", 1150}}),
          named({{"LastPrice", 1520}, {"NumberOfTrades", 12}})},
         1},
        {"a side's price and volume, and the other side's",
         TOP,
         {BOOK},
         {named({{"BestBidPrice", 98}, {"BestBidVolume", 11}}), named({{"BestAskPrice", 102}, {"BestAskVolume", 5}}),
          named({{"BestBidPrice", 97}, {"BestBidVolume", 14}, {"BestBidsNumber", 3}})},
         1},
        {"changed properties merge",
         PROPS,
         {withKeys({{"DivRate", 250}})},
         {withKeys({{"DivRate", 260}, {"ExDate", 777}}), withKeys({{"FrankedPercent", 50}}),
          withKeys({{"DivRate", 270}})},
         1},
    };
    return table;
}

// Compares receiver by receiver, so a failure shows which one differs and how, where equal() gives
// only a yes or no. The one-by-one state is the reference for both the map and the outbox.
void expectAlike(const CTwinResult& r)
{
    EXPECT_EQ(r.conflatedGateway, r.oneByOneGateway);
    EXPECT_EQ(r.conflatedKvhub2, r.oneByOneKvhub2);
    EXPECT_EQ(r.outboxGateway, r.oneByOneGateway) << "through a link's outbox";
    EXPECT_EQ(r.outboxKvhub2, r.oneByOneKvhub2) << "through a link's outbox";
    // The outbox must also let out as many messages as the map, so equal states reached with a
    // different amount of merging still fail.
    EXPECT_EQ(r.outboxSent, r.sent);
}

class QuoteMerge : public ::testing::Test {
protected:
    // Runs before each test body, so messages built there without named(), such as the one from
    // trade(), find the message set in place.
    QuoteMerge() { mainMessageSetInstance(); }
};

TEST_F(QuoteMerge, EveryReceiverEndsAsFromTheUpdatesOneByOne)
{
    for (const CCase& c : cases()) {
        // The checks in expectAlike don't know the case; the trace adds its name to their
        // failures. They are not fatal, so the remaining rows still run.
        SCOPED_TRACE(c.name);
        const CTwinResult r = runTwins(
            c.type, c.base, c.steps, CQuoteConflation::instance(),
            c.tradeFirst ? std::vector<LMessagePtr<CWyvMessage>>{trade()} : std::vector<LMessagePtr<CWyvMessage>>{});
        EXPECT_TRUE(r.equal()) << "conflated, a receiver ends otherwise: " << c.name;
        expectAlike(r);
        // Equal states alone would also pass for a policy that never merges. The count catches
        // that, and equally a merge in a row that should keep its messages apart.
        EXPECT_EQ(r.sent, c.sent) << c.name;
    }
}

TEST_F(QuoteMerge, RandomSequencesOfEveryConflatedTypeEndAlike)
{
    // The fixed seed gives the same sequences on every run, so a reported run number can be
    // reproduced.
    std::mt19937 random(20261230);
    // Holds the engine by reference: the lengths below and the steps' contents draw from one
    // stream, so an added or removed draw changes every later sequence. Each call keeps the low
    // eight bits, 0 to 255.
    const auto next = [&] { return static_cast<uint8_t>(random()); };
    size_t conflated = 0, offered = 0;
    for (const conflation::CTypeRules& rules : conflation::TYPES) {
        SCOPED_TRACE(rules.name);
        for (int run = 0; run < 1000; ++run) {
            std::vector<CQuoteStep> base, steps;
            // Zero to two base steps, so receivers with no earlier state are covered too.
            for (auto n = random() % 3; n > 0; --n)
                base.push_back(randomStep(rules.type, next));
            // Two to five steps, since a single one would have nothing to merge with.
            for (auto n = 2 + random() % 4; n > 0; --n)
                steps.push_back(randomStep(rules.type, next));
            const CTwinResult r = runTwins(rules.type, base, steps, CQuoteConflation::instance());
            offered += steps.size();
            // Five steps of which two messages go out count as three conflated. The sum runs over
            // all types and is checked once at the end.
            conflated += steps.size() - r.sent;
            // The first difference ends the test: the steps are printed for replay, and the return
            // keeps one fault from being reported again through the remaining runs.
            if (!r.equal()) {
                ADD_FAILURE() << "run " << run << ", base:\n" << describe(base) << "steps:\n" << describe(steps);
                expectAlike(r);
                return;
            }
        }
    }
    // Not a bound: that the sequences exercise conflates at all.
    EXPECT_GT(conflated, 0u) << offered;
}

// An update conflates only with its address's newest pending one: one of
// another type of the address in between keeps its place.
TEST_F(QuoteMerge, AnUpdateDoesNotOvertakeAnotherTypeOfItsAddress)
{
    CConflationMap pending(CQuoteConflation::instance());
    // Each update gets its own sequence number, by which the drained messages are told apart
    // below.
    const auto price = [](const char* at, int64_t last, uint32_t sequence) {
        return quoteUpdate(PRICE, at, named({{"LastPrice", last}}), sequence);
    };
    EXPECT_TRUE(pending.offer(price("X.EQ.ASX", 1500, 1)));
    EXPECT_TRUE(pending.offer(quoteUpdate(TOP, "X.EQ.ASX", named({{"BestBidVolume", 5}}), 2)));
    EXPECT_TRUE(pending.offer(price("Y.EQ.ASX", 1, 3)));
    // Same type as the first update, yet it may not merge with it: the newest pending one of X is
    // now the TOP update, number 2. It is queued as a fourth message.
    EXPECT_TRUE(pending.offer(price("X.EQ.ASX", 1501, 4)));
    // An offer that merges returns true as well, so the merge shows only in the size and in
    // conflated(): five offers leave four pending.
    EXPECT_TRUE(pending.offer(price("X.EQ.ASX", 1502, 5))); // into the newest of X
    EXPECT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending.conflated(), 1u);
    std::vector<LMessagePtr<CWyvMessage>> out;
    pending.drain(out);
    std::vector<std::string> order;
    order.reserve(out.size());
    for (const auto& m : out)
        order.push_back(std::string(m->getAddress()) + " " + std::to_string(m->getSeqNumber()));
    // The merged message stands where number 4 stood and carries the newer sequence number, 5.
    EXPECT_EQ(order, (std::vector<std::string>{"X.EQ.ASX 1", "X.EQ.ASX 2", "Y.EQ.ASX 3", "X.EQ.ASX 5"}));
}

// A pair that cannot conflate: the newer waits after the pending one, which
// goes out first and unchanged.
TEST_F(QuoteMerge, APairThatCannotConflateGoesOutAsItCame)
{
    CConflationMap pending(CQuoteConflation::instance());
    const auto first = quoteUpdate(PRICE, "X.EQ.ASX", named({{"SurplusVolume", 500}}), 1);
    const auto second = quoteUpdate(PRICE, "X.EQ.ASX", withClears(named({}), {"SurplusVolume"}), 2);
    EXPECT_TRUE(pending.offer(first));
    EXPECT_TRUE(pending.offer(second));
    // Asks the policy directly about the same pair: a null result is its answer for two messages
    // that cannot become one.
    EXPECT_EQ(CQuoteConflation::instance().merge(first, second), LMessagePtr<CWyvMessage>());
    EXPECT_EQ(pending.conflated(), 0u);
    std::vector<LMessagePtr<CWyvMessage>> out;
    pending.drain(out);
    // Fatal, unlike the other checks, because the next lines index both elements.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], first);
    EXPECT_EQ(out[1], second);
}

} // namespace
