// The option trade summary cache: the server's summary and updates, and the
// answers it gives from memory.
#include "da/message/COptionSeriesTradeSummaryQryReq.h"
#include "da/message/COptionSeriesTradeSummaryQryResp.h"
#include "da/message/COptionSeriesTradeSummaryUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/MarketCache/TradeSummary.h"
#include "sys/error/WyvException.h"
#include "tests/sys/EventServiceBroker/BusTestSupport.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Drives a CTradeSummary over the test broker, handing it the server's answer and updates directly
// through its receive methods and reading it back through a bus query. The constructor attaches
// and names the summary, and request() and ask() use that same address. The summary must have
// taken a successful answer before it will serve a query, so a test feeds it first and asks
// afterwards.
class Summary : public CBusTest {
protected:
    Summary()
    {
        mainMessageSetInstance();
        summary = new CTradeSummary;
        summary->setBroker(broker);
        summary->markChanged();
        summary->setName("OPT.MKTSUM.ASX");
    }
    ~Summary() override
    {
        // This body runs before the summary member and the base class are destroyed, so the pump
        // can still deliver whatever unregistering has queued.
        summary->unregisterBroker();
        pump();
    }
    LMessagePtr<CWyvMessage> request() const
    {
        return LMessagePtr<CWyvMessage>(COptionSeriesTradeSummaryQryReq::createFromAddressText("OPT.MKTSUM.ASX", 0));
    }
    // Gives a null pointer unless exactly one response came back, so silence and a double answer
    // look the same. Callers must test the result before reading from it.
    LMessagePtr<COptionSeriesTradeSummaryQryResp> ask()
    {
        auto who = recorder("client");
        broker.sendQueryRequest(request(), LSmartPointer<IFilter>(), who, CRecorder::responseHandler(), 0);
        pump();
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
    entry->setCallsTurnover(static_cast<uint32_t>(-50)); // below 0: answered as 0
    entry->setCallsContracts(10);
    entry->setCallsTrades(static_cast<uint32_t>(-2)); // trade counts go out as they are
    entry->setPutsTurnover(700);
    entry->setInitTime(TTime(100));
    entry->setSummaryTime(TTime(200));
    entry->closeGroup();
    summary->receiveTradeSummaryQryResp(first);
    pump();
    EXPECT_TRUE(summary->snapshotReceived());

    LMessagePtr<COptionSeriesTradeSummaryUpd> update(
        COptionSeriesTradeSummaryUpd::createFromAddressText("OPT.MKTSUM.ASX", 1));
    auto only = update->addTradeSummarySnapshot();
    // The update sets the puts trade count alone. The 10 contracts, the 700 turnover and both
    // times must survive from the first summary.
    only->setPutsTrades(9);
    only->closeGroup();
    summary->receiveTradeSummaryUpd(update);

    auto answer = ask();
    ASSERT_TRUE(answer);
    auto values = answer->getTradeSummarySnapshot();
    // The setter took -50 as the unsigned value 4294967246. An answer of 0 shows that the cache
    // reads turnover as signed and cuts it off at zero.
    EXPECT_EQ(values->getCallsTurnover(), 0u);
    EXPECT_EQ(values->getCallsContracts(), 10u);
    // The count comes back as 4294967294 and is cast to read as -2 again, so no lower limit is
    // applied to trades.
    EXPECT_EQ(static_cast<int32_t>(values->getCallsTrades()), -2);
    EXPECT_EQ(values->getPutsTurnover(), 700u);
    EXPECT_EQ(values->getPutsTrades(), 9u);
    EXPECT_EQ(values->getInitTime(), TTime(100));
    EXPECT_EQ(values->getSummaryTime(), TTime(200));
}

TEST_F(Summary, AFailedAnswerThrowsAndAQueryBeforeTheSummaryIsRefused)
{
    EXPECT_EQ(thrownText<CWyvBadObjectStateException>([&] {
                  summary->receiveTradeSummaryQryResp(
                      LMessagePtr<CWyvMessage>(COptionSeriesTradeSummaryQryResp::createResponseTo(request(), 2)));
              }),
              "CTradeSummary::receiveTradeSummaryQryResp indicates failure: 2");
    // The failed answer leaves the flag down, which is why the query on the next line is refused.
    EXPECT_FALSE(summary->snapshotReceived());
    EXPECT_THROW(summary->receiveTradeSummaryQryReq(request()), CWyvLogicError);
    // Searching backwards from position 0 can match at the very start or not at all, so this
    // checks the beginning of the text and leaves the rest free.
    EXPECT_EQ(summary->statusText().rfind("\t\tTradeSummary status: (SnapshotReceived: false)", 0), 0u);
}

} // namespace
