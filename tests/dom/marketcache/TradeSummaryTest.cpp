// The option trade summary cache: the server's summary and updates, and the
// answers it gives from memory.
#include "da/message/COptionSeriesTradeSummaryQryReq.h"
#include "da/message/COptionSeriesTradeSummaryQryResp.h"
#include "da/message/COptionSeriesTradeSummaryUpd.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/COptionSeriesClassDataUpd.h"
#include "tests/dom/market/status/ManualTimers.h"
#include "da/message/MainMessageSet.h"
#include "dom/marketcache/TradeSummary.h"
#include "sys/error/WyvException.h"
#include "tests/bus/broker/BusTestSupport.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Checks CTradeSummary in its two modes. The first fixture hands it a server's summary and updates
// and reads the merged values back through a client's query, which works only once a summary has
// arrived. The second has it add up single trades into a calls half and a puts half, and publish
// what changed whenever the period runs out with the market online. Messages go straight into the
// receive methods, so results and exceptions reach the test at once, while queries and
// publications need the broker pumped.
class Summary : public CBusTest {
protected:
    Summary()
    {
        mainMessageSetInstance();
        // The constructor without arguments gives the mode that waits for a server's summary.
        summary = new CTradeSummary;
        summary->setBroker(broker);
        summary->markChanged();
        summary->setName("OPT.MKTSUM.ASX");
    }
    ~Summary() override
    {
        summary->unregisterBroker();
        pump();
    }
    // Serves both as the client's query and as the request from which the server's answers are
    // made.
    LMessagePtr<CWyvMessage> request() const
    {
        return LMessagePtr<CWyvMessage>(COptionSeriesTradeSummaryQryReq::createFromAddressText("OPT.MKTSUM.ASX", 0));
    }
    LMessagePtr<COptionSeriesTradeSummaryQryResp> ask()
    {
        auto who = recorder("client");
        broker.sendQueryRequest(request(), LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                                EBrokerMode::Ordinary);
        pump();
        // Null stands for no response or several, so callers test the pointer before they read
        // from it.
        if (who->responses().size() != 1)
            return LMessagePtr<COptionSeriesTradeSummaryQryResp>();
        return message_downcast<COptionSeriesTradeSummaryQryResp>(who->responses()[0]);
    }
    LSmartPointer<CTradeSummary> summary;
};

TEST_F(Summary, TheFirstSummaryIsServedAndUpdatesReplaceOnlyWhatTheyCarry)
{
    LMessagePtr<COptionSeriesTradeSummaryQryResp> first(
        COptionSeriesTradeSummaryQryResp::createResponseTo(request(), 1));
    auto entry = first->addTradeSummarySnapshot();
    // The field is unsigned, so -50 travels as 4294967246 and has to be read as signed again to be
    // recognised as negative.
    entry->setCallsTurnover(static_cast<uint32_t>(-50)); // below 0: answered as 0
    entry->setCallsContracts(10);
    entry->setCallsTrades(static_cast<uint32_t>(-2)); // trade counts go out as they are
    entry->setPutsTurnover(700);
    entry->setInitTime(TTime(100));
    entry->setSummaryTime(TTime(200));
    entry->closeGroup();
    // The first summary also makes the object reachable for queries, so the pump has to come
    // before ask.
    summary->receiveTradeSummaryQryResp(first);
    pump();
    EXPECT_TRUE(summary->snapshotReceived());

    LMessagePtr<COptionSeriesTradeSummaryUpd> update(
        COptionSeriesTradeSummaryUpd::createFromAddressText("OPT.MKTSUM.ASX", 1));
    auto only = update->addTradeSummarySnapshot();
    // The only field set. The puts turnover of 700 must survive this update, while the puts trades
    // become 9.
    only->setPutsTrades(9);
    only->closeGroup();
    summary->receiveTradeSummaryUpd(update);

    auto answer = ask();
    ASSERT_TRUE(answer);
    auto values = answer->getTradeSummarySnapshot();
    EXPECT_EQ(values->getCallsTurnover(), 0u);
    EXPECT_EQ(values->getCallsContracts(), 10u);
    // Cast back to signed, because the getter returns the unsigned form of -2.
    EXPECT_EQ(static_cast<int32_t>(values->getCallsTrades()), -2);
    EXPECT_EQ(values->getPutsTurnover(), 700u);
    EXPECT_EQ(values->getPutsTrades(), 9u);
    EXPECT_EQ(values->getInitTime(), TTime(100));
    EXPECT_EQ(values->getSummaryTime(), TTime(200));
}

TEST_F(Summary, AFailedAnswerThrowsAndAQueryBeforeTheSummaryIsRefused)
{
    // The result code of the failed answer, here 2, ends the exception text.
    EXPECT_EQ(thrownText<CWyvBadObjectStateException>([&] {
                  summary->receiveTradeSummaryQryResp(
                      LMessagePtr<CWyvMessage>(COptionSeriesTradeSummaryQryResp::createResponseTo(request(), 2)));
              }),
              "CTradeSummary::receiveTradeSummaryQryResp indicates failure: 2");
    EXPECT_FALSE(summary->snapshotReceived());
    // Called directly instead of through the broker, so that the exception reaches the test.
    EXPECT_THROW(summary->receiveTradeSummaryQryReq(request()), CWyvLogicError);
    // rfind with start position 0 matches only at the beginning, so the rest of the status text
    // may vary.
    EXPECT_EQ(summary->statusText().rfind("\t\tTradeSummary status: (SnapshotReceived: false)", 0), 0u);
}

} // namespace

namespace {

// Computing mode: the object adds the trades of its option classes up itself
// and publishes the changed half every period while the market is ONLINE.
class ComputedSummary : public CBusTest {
protected:
    // The object is given its two option classes, the address it publishes under, a period of 5
    // and the manual timers. The address of the market status is set before registering.
    ComputedSummary()
    {
        mainMessageSetInstance();
        summary = new CTradeSummary({address("BHP.IECO.ASX"), address("BHP.IEPO.ASX")}, address("SECOND.X.ASX"),
                                    address("OPT.MKTSUM.ASX"), 5, &timers);
        summary->setBroker(broker);
        summary->setMarketStatusAddress(address("WYVCLI.MKTST.ASX"));
        summary->registerBroker();
        subscribe(watcher, COptionSeriesTradeSummaryQryReq::TYPE_ID, "OPT.MKTSUM.ASX");
        pump();
    }
    ~ComputedSummary() override
    {
        summary->unregisterBroker();
        pump();
    }
    // The address decides which half is credited: IECO trades count as calls and IEPO trades as
    // puts. The volume is set as 64 bits so that a test can exceed the 32-bit maximum.
    void trade(const char* at, int32_t price, int64_t volume)
    {
        LMessagePtr<COptionSeriesClassDataUpd> t(COptionSeriesClassDataUpd::createFromAddressText(at, 1));
        field::set<int32_t>(*t, 278, price);
        field::set<int64_t>(*t, 1092, volume);
        // A fixed time, which the test reads back as the time of the summary.
        field::set<TTime>(*t, 303, TTime(42));
        summary->receiveTradeUpd(t);
    }
    // State 2 lets the period publish; state 3 is the recovery that resets the sums.
    void market(uint8_t state)
    {
        LMessagePtr<CMarketOnlineStatusUpd> u(CMarketOnlineStatusUpd::createFromAddressText("WYVCLI.MKTST.ASX", 1));
        u->setMarketOnline(state);
        summary->marketOnlineStatusUpd(u);
    }
    // Stands before summary, which holds a pointer to it, and is therefore destroyed after it.
    CManualTimers timers;
    LSmartPointer<CTradeSummary> summary;
    LSmartPointer<CRecorder> watcher = recorder("watcher");
};

TEST_F(ComputedSummary, TradesAddUpAndTheChangedHalfIsPublishedWhileOnline)
{
    trade("C1.IECO.ASX", 5, 10);
    // A negative volume takes a trade back: turnover 5 * 10 - 5 * 4 = 30, contracts 10 - 4 = 6,
    // trades 1 - 1 = 0.
    trade("C1.IECO.ASX", 5, -4);
    trade("P1.IEPO.ASX", 2, 0);            // counts no trade, but the half changed
    trade("P1.IEPO.ASX", 1, 3000000000LL); // over maxint: counted as maxint
    CTradeSummary::CValues v = summary->values();
    EXPECT_EQ(v.callsTurnover, 30);
    EXPECT_EQ(v.callsContracts, 6);
    EXPECT_EQ(v.callsTrades, 0);
    // 3000000000 is cut to 2147483647. The trade with volume 0 added neither contracts nor a
    // trade, so one trade is counted.
    EXPECT_EQ(v.putsContracts, 2147483647);
    EXPECT_EQ(v.putsTrades, 1);
    EXPECT_EQ(v.summaryTime, 42);
    // The address belongs to neither option class, so the trade is refused with an exception
    // instead of being left out silently.
    EXPECT_THROW(trade("E1.EQ.ASX", 1, 1), CWyvException);

    timers.advance(5); // market state DISCONNECTED after construction: nothing
    pump();
    EXPECT_TRUE(watcher->events().empty());
    // Going online does not publish by itself; the next period does. The changes made while
    // disconnected were kept and now go out in one update.
    market(2);
    timers.advance(5);
    pump();
    ASSERT_EQ(watcher->events().size(), 1u);
    // Only the calls have changed since the last publication, so the next update leaves the puts
    // fields out entirely.
    trade("C1.IECO.ASX", 1, 1);
    timers.advance(5);
    pump();
    ASSERT_EQ(watcher->events().size(), 2u);
    auto calls = message_downcast<COptionSeriesTradeSummaryUpd>(watcher->events()[1])->getTradeSummarySnapshot();
    EXPECT_TRUE(calls->hasCallsTrades());
    EXPECT_FALSE(calls->hasPutsTrades());
    timers.advance(5); // nothing changed
    pump();
    EXPECT_EQ(watcher->events().size(), 2u);
    const std::string log = capture.settle();
    EXPECT_NE(log.find("Trade summary option volume greater than maxint !!!"), std::string::npos);
    EXPECT_NE(log.find("TradeSum 0 trade received"), std::string::npos);
}

TEST_F(ComputedSummary, RecoveryResetsTheSummaryAndBothHalvesGoOutWhenOnline)
{
    market(2);
    trade("C1.IECO.ASX", 5, 10);
    // The recovery zeroes the sums at once, without waiting for a period.
    market(3);
    EXPECT_EQ(summary->values().callsTurnover, 0);
    market(2);
    timers.advance(5);
    pump();
    ASSERT_EQ(watcher->events().size(), 1u);
    auto both = message_downcast<COptionSeriesTradeSummaryUpd>(watcher->events()[0])->getTradeSummarySnapshot();
    // Only calls were traded, yet both halves are sent: the reset counts as a change of each, so
    // that subscribers also replace old values by 0.
    EXPECT_TRUE(both->hasCallsTrades());
    EXPECT_TRUE(both->hasPutsTrades());
    EXPECT_EQ(both->getCallsTurnover(), 0u);
}

} // namespace
