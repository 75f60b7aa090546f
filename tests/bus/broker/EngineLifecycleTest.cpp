// The engine's statistics, dump and shutdown.
#include "BusTestSupport.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// TEST_F builds a new fixture object for each test, and this empty subclass gives the tests below
// a suite name of their own.
class Lifecycle : public CBusTest {};

TEST(RequestStats, SamplesAndTheStopwatch)
{
    CRequestStats stats;
    // With no samples the average is 0, not the NaN that 0.0 / 0 would give.
    EXPECT_EQ(stats.getAverage(), 0.0);
    for (double sample : {0.5, 0.25, 1.0})
        stats.addSample(sample);
    EXPECT_EQ(stats.getMin(), 0.25);
    EXPECT_EQ(stats.getMax(), 1.0);
    EXPECT_EQ(stats.getLast(), 1.0);
    // (0.5 + 0.25 + 1.0) / 3 = 1.75 / 3 = 0.583333.
    EXPECT_NEAR(stats.getAverage(), 0.583333, 1e-6);
    CStopWatch watch;
    watch.stop();
    EXPECT_EQ(watch.getElapsed(), 0.0);
}

TEST_F(Lifecycle, TheStatisticsTimerExistsOnlyWithItsAreaAndReportsTheSamples)
{
    EXPECT_TRUE(first().hasStatisticsTimer());
    CStatTimerHandler report;
    // Called directly with the engine as the timer's argument, so the test need not wait for the
    // timer to fire. No request has run yet: min still shows the largest double, which any first
    // sample undercuts.
    report.handle_timeout(ACE_Time_Value::zero, &first());
    EXPECT_TRUE(capture.contains("Request Times: min=1.79769e+308, max=0, last=0, avg=0"));

    auto provider = recorder("provider");
    // Answers from inside the handler, so the request completes and yields the one sample counted
    // below.
    provider->onRequestHook = [this](const LMessagePtr<CWyvMessage>& request) {
        broker.sendQueryResponse(querySuccess(request));
    };
    broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), provider,
                          CRecorder::requestHandler());
    broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), recorder(),
                            CRecorder::responseHandler(), EBrokerMode::Ordinary);
    pump();
    CRequestStats stats;
    first().copyStatistics(stats);
    EXPECT_EQ(stats.getCount(), 1u);

    CTraceLog* log = CTraceLog::startedInstance();
    const uint32_t mask = log->getAreaMask();
    // Clears just this area's bit and leaves the others as they were; the broker below is built
    // while it is off.
    log->setAreaMask(mask & ~0x8000u);
    {
        CMessageBroker other(smallBroker());
        EXPECT_FALSE(other.firstTask().engine().hasStatisticsTimer());
    }
    // The log outlives this test, so the mask has to be put back. The check above is an EXPECT,
    // which does not return early and skip this.
    log->setAreaMask(mask);
}

TEST_F(Lifecycle, TheDumpListsEveryTable)
{
    auto who = recorder();
    auto server = snapshotServer("WYVCLI.MKTST.ASX");
    broker.registerPublisher(address("*.EQ.ASX"), typeDefinition(types::SECURITY_UPD), who);
    broker.provideService(address("*.DB.HST"), typeDefinition(types::STORED_QUERY), who, CRecorder::requestHandler());
    subscribe(who, types::SECURITY_QRY, "*.*.ASX");
    // Kept in a variable because the dump is searched for its transaction id. No recorder here has
    // a hook that answers, so it is still outstanding when the dump is taken.
    LMessagePtr<CWyvMessage> request = makeRequest(types::STORED_QUERY, "SVR.DB.HST", 30);
    broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), recorder(),
                          CRecorder::requestHandler());
    broker.sendQueryRequest(request, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                            EBrokerMode::Ordinary);
    pump();
    first().dump();
    const std::string log = capture.text();
    // Each section holds its lines; within one the table's (hash) order rules.
    const std::vector<std::pair<std::string, std::vector<std::string>>> sections = {
        {"============start dump=============", {}},
        {"| Subscriber dump:", {"| TestSecurityUpd:0x60,*.*.ASX"}},
        {"| Publisher dump:", {"| TestSecurityUpd:0x60,*.EQ.ASX"}},
        {"| Provider dump:",
         {"| WYVCLI.MKTST.ASX,RequestMessage:0x3", "| *.DB.HST,DAStoredQueryReq:0x68",
          "| SVR.DB.HST,DAStoredQueryReq:0x68"}},
        {"| Request dump:", {"| " + std::to_string(request->getTransactionId())}},
        {"------------stop dump--------------", {}},
    };
    size_t at = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        // The search resumes at the previous header, so the sections must come in the listed
        // order.
        at = log.find(sections[i].first, at);
        ASSERT_NE(at, std::string::npos) << sections[i].first << "\n" << log;
        // A line found past the next header belongs to another section and does not count. If that
        // header is missing, end is npos and the next round's ASSERT fails.
        const size_t end = i + 1 < sections.size() ? log.find(sections[i + 1].first, at) : log.size();
        for (const std::string& line : sections[i].second) {
            // The line end stops a prefix from matching: id 12 is not found in a line ending in
            // 123.
            const size_t found = log.find(line + "\r\n", at);
            EXPECT_TRUE(found != std::string::npos && found < end) << line;
        }
    }
}

TEST_F(Lifecycle, ShutdownOfAnEmptyEngineOnlySaysSo)
{
    broker.stop();
    const std::string log = capture.text();
    // Once for each of the broker's two engines.
    EXPECT_EQ(countOf(log, "Shutting down ESB"), 2u);
    EXPECT_EQ(countOf(log, "There are still entries"), 0u);
}

TEST_F(Lifecycle, PendingTimersDieWithTheEngineUnanswered)
{
    auto provider = recorder("provider");
    broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), provider,
                          CRecorder::requestHandler());
    auto who = recorder();
    for (int i = 0; i < 3; ++i)
        broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST", 5), LSmartPointer<IFilter>(), who,
                                CRecorder::responseHandler(), EBrokerMode::Ordinary);
    pump();
    ASSERT_EQ(first().outstandingCount(), 3u);
    broker.stop();
    EXPECT_EQ(first().outstandingCount(), 0u);
    // Ten seconds exceed the 5 each request was made with, so a timer that survived the stop would
    // be due; the sleep gives it time to show.
    advanceBrokerClock(ACE_Time_Value(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(who->responses().empty());
    EXPECT_EQ(who->refCount(), 1); // no timer keeps the request, nothing keeps the requestor
}

} // namespace
