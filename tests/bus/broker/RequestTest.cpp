// Requests and responses: providers, routing, timeouts, multi-part answers,
// the second thread's hand-over and the failure answers of the bus.
#include "BusTestSupport.h"

#include "bus/broker/RequestTimer.h"
#include "da/message/CTimerActionReq.h"
#include "tests/support/TestText.h"

#include <set>
#include <vector>

using namespace wyv;
using namespace wyv::test;

namespace {

// Requests go in through the helpers, pump() runs the engines, and the recorders hold what
// providers and requestors received. Deadlines are reached by moving the broker's clock, not by
// sleeping, so a timeout of several seconds costs no real time.
class Requests : public CBusTest {
protected:
    // Returns the recorder that plays the provider, so a test can count what was routed to it.
    // Tests send requests straight afterwards without pumping and rely on the registration taking
    // effect first.
    LSmartPointer<CRecorder> provide(const char* at, uint16_t type, const char* name = "provider")
    {
        auto provider = recorder(name);
        broker.provideService(address(at), typeDefinition(type), provider, CRecorder::requestHandler());
        return provider;
    }
    // Queues the request without pumping, so a test can line up several or move the clock before
    // any is handled. The message is returned because answers are built from it and matched to it
    // by transaction id.
    LMessagePtr<CWyvMessage> query(const LSmartPointer<CRecorder>& who, uint16_t type, const char* at,
                                   std::optional<uint16_t> timeout = {}, EBrokerMode mode = EBrokerMode::Ordinary)
    {
        LMessagePtr<CWyvMessage> request = makeRequest(type, at, timeout);
        broker.sendQueryRequest(request, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(), mode);
        return request;
    }
    // The counterpart of query() for actions, which take no filter. The bus answers a failed
    // action with CFailResponse, where a query gets CQryFailResponse.
    LMessagePtr<CWyvMessage> action(const LSmartPointer<CRecorder>& who, uint16_t type, const char* at,
                                    std::optional<uint16_t> timeout = {}, EBrokerMode mode = EBrokerMode::Ordinary)
    {
        LMessagePtr<CWyvMessage> request = makeRequest(type, at, timeout);
        broker.sendActionRequest(request, who, CRecorder::responseHandler(), mode);
        return request;
    }
    // The broker is handed a raw pointer; the fixture's own smart pointer keeps the double alive
    // for the length of the test.
    void useLinks(bool available)
    {
        links->available = available;
        broker.setLinkManager(links.raw());
    }

    // googletest builds a new fixture for each test, so what the double has recorded never carries
    // over from another test.
    LSmartPointer<CLinkDouble> links{new CLinkDouble};
};

// The parent provider matches the address exactly but only an ancestor of the type; the wildcard
// one matches the type exactly but only a pattern. SVR.DB.HST goes to the parent, so an exact
// address outranks an exact type, and XYZ.DB.HST is left for the wildcard.
TEST_F(Requests, ExactProvidersOfTheTypeOrAnAncestorComeBeforeWildcardOnes)
{
    auto parent = provide("SVR.DB.HST", types::STORED_QUERY, "parent");
    auto wildcard = provide("*.DB.HST", types::TICK_BY_SYMBOL_QUERY, "wildcard");
    auto who = recorder();
    query(who, types::TICK_BY_SYMBOL_QUERY, "SVR.DB.HST");
    query(who, types::TICK_BY_SYMBOL_QUERY, "XYZ.DB.HST");
    pump();
    EXPECT_EQ(parent->requests().size(), 1u);
    ASSERT_EQ(wildcard->requests().size(), 1u);
    EXPECT_STREQ(wildcard->requests()[0]->getAddress(), "XYZ.DB.HST");

    // A provider's own request is not handed back to it.
    query(parent, types::TICK_BY_SYMBOL_QUERY, "SVR.DB.HST");
    pump();
    EXPECT_EQ(parent->requests().size(), 1u);
    EXPECT_EQ(wildcard->requests().size(), 2u);
}

// Address and type form the key, and a second registration replaces the first with a logged
// warning. Revoking the second does not bring the first back: hasProvider is 0 afterwards.
TEST_F(Requests, TheLastProviderOfAKeyWins)
{
    auto firstProvider = provide("SVR.DB.HST", types::STORED_QUERY, "first");
    auto secondProvider = provide("SVR.DB.HST", types::STORED_QUERY, "second");
    auto who = recorder();
    query(who, types::STORED_QUERY, "SVR.DB.HST");
    pump();
    EXPECT_TRUE(firstProvider->requests().empty());
    EXPECT_EQ(secondProvider->requests().size(), 1u);
    EXPECT_TRUE(
        capture.contains("Multiple service providers, overwriting : addr = SVR.DB.HST, type = "
                         "DAStoredQueryReq:0x68"));
    broker.revokeService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), secondProvider);
    // Repeated on purpose: the first call removes the entry and the second finds none. The log
    // line must therefore appear exactly once.
    broker.revokeService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), secondProvider);
    pump();
    EXPECT_EQ(first().hasProvider(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY)), 0u);
    EXPECT_EQ(countOf(capture.text(), "No service provider found to revoke : addr = SVR.DB.HST"), 1u);
}

TEST_F(Requests, AnUnansweredRequestTimesOutAndALateAnswerIsDropped)
{
    auto provider = provide("SVR.DB.HST", types::STORED_QUERY);
    auto who = recorder();
    LMessagePtr<CWyvMessage> request = query(who, types::STORED_QUERY, "SVR.DB.HST", 5);
    pump();
    ASSERT_EQ(provider->requests().size(), 1u);
    // At 4 s the 5 s deadline has not passed. Settling the timers gives one that fires too early
    // the chance to show itself before the responses are checked.
    advanceBrokerClock(ACE_Time_Value(4));
    settleTimers();
    EXPECT_TRUE(who->responses().empty());
    // Two more seconds make 6, beyond the deadline.
    ASSERT_TRUE(advanceUntil(2, [&] { return !who->responses().empty(); }));
    const LMessagePtr<CWyvMessage> timeout = who->responses()[0];
    EXPECT_EQ(timeout->getTypeId(), CQryFailResponse::TYPE_ID);
    EXPECT_EQ(resultOf(timeout), 2);
    EXPECT_EQ(timeout->getTransactionId(), request->getTransactionId());
    EXPECT_STREQ(timeout->getAddress(), "SVR.DB.HST");
    EXPECT_TRUE(capture.contains("Request Timeout for "));

    // The timeout has already removed the outstanding entry, so this answer finds no requestor and
    // the count stays at 1.
    broker.sendQueryResponse(querySuccess(request));
    pump();
    EXPECT_EQ(who->responses().size(), 1u);
    EXPECT_EQ(first().outstandingCount(), 0u);
}

// Requests whose timeouts come in no order, one of them answered: each of
// the others times out once its own deadline has passed, and none before.
TEST_F(Requests, EachRequestTimesOutAtItsOwnDeadline)
{
    auto provider = provide("SVR.DB.HST", types::STORED_QUERY);
    auto who = recorder();
    // Indexes matter below: request 0 has 9 s, 1 has 3 s, 2 has 6 s, 3 has 5 s and 4 has 3 s.
    // Request 2 is the one that gets answered.
    const uint16_t timeouts[] = {9, 3, 6, 5, 3};
    std::vector<LMessagePtr<CWyvMessage>> requests;
    for (uint16_t seconds : timeouts)
        requests.push_back(query(who, types::STORED_QUERY, "SVR.DB.HST", seconds));
    pump();
    ASSERT_EQ(provider->requests().size(), 5u);
    broker.sendQueryResponse(querySuccess(requests[2]));
    pump();
    ASSERT_EQ(who->responses().size(), 1u);

    // Keeps only result code 2, which leaves out the real answer to request 2. A set is used
    // because requests 1 and 4 share a deadline and may time out in either order.
    auto timedOut = [&] {
        std::set<uint32_t> ids;
        for (const auto& response : who->responses())
            if (resultOf(response) == 2)
                ids.insert(response->getTransactionId());
        return ids;
    };
    auto idsOf = [&](std::initializer_list<size_t> which) {
        std::set<uint32_t> ids;
        for (size_t i : which)
            ids.insert(requests[i]->getTransactionId());
        return ids;
    };
    struct Step {
        int advance; // seconds on from the step before
        std::set<uint32_t> expected;
    };
    // The steps end at 2, 4, 6 and 10 s. Nothing is due at 2 s, requests 1 and 4 are by 4 s,
    // request 3 by 6 s and request 0 by 10 s. Request 2 would have been due at 6 s, so its absence
    // from the later sets shows that the answer cancelled its timeout.
    const Step steps[] = {{2, {}}, {2, idsOf({1, 4})}, {2, idsOf({1, 4, 3})}, {4, idsOf({1, 4, 3, 0})}};
    int elapsed = 0;
    for (const Step& step : steps) {
        elapsed += step.advance;
        // With nothing expected, the condition "at least 0 timed out" would hold from the start
        // and prove nothing, so the clock is simply moved.
        if (step.expected.empty()) {
            advanceBrokerClock(ACE_Time_Value(step.advance));
        } else {
            EXPECT_TRUE(advanceUntil(step.advance, [&] { return timedOut().size() >= step.expected.size(); }))
                << elapsed << " s";
        }
        settleTimers();
        // The wait above stops at "at least as many"; this exact comparison, made after the timers
        // settle, catches a request that timed out too soon.
        EXPECT_EQ(timedOut(), step.expected) << elapsed << " s";
    }
    // Four timeouts and one real answer.
    EXPECT_EQ(who->responses().size(), 5u);
    EXPECT_EQ(first().outstandingCount(), 0u);
}

// An answer is queued only to an engine that may hold its request: one with
// a request queued or outstanding, or a queue whose throttle counts answers.
TEST_F(Requests, AnAnswerWakesOnlyTheEnginesThatMayHoldItsRequest)
{
    auto provider = provide("SVR.DB.HST", types::STORED_QUERY);
    auto who = recorder();
    LMessagePtr<CWyvMessage> request = query(who, types::STORED_QUERY, "SVR.DB.HST");
    pump();
    ASSERT_EQ(provider->requests().size(), 1u);
    // The statistics are running totals, so each check compares with a value noted earlier.
    const auto secondBefore = broker.secondTask().getStatistics().responsesQueued;
    broker.sendQueryResponse(querySuccess(request));
    EXPECT_EQ(broker.secondTask().getStatistics().responsesQueued, secondBefore) << "the idle engine was woken";
    pump();
    ASSERT_EQ(who->responses().size(), 1u);
    EXPECT_EQ(first().outstandingCount(), 0u);

    // Held by the second engine: its answer reaches it, whoever answers.
    LMessagePtr<CWyvMessage> second = query(who, types::STORED_QUERY, "SVR.DB.HST", {}, EBrokerMode::SecondTask);
    pump();
    ASSERT_EQ(provider->requests().size(), 2u);
    broker.sendQueryResponse(querySuccess(second));
    pump();
    EXPECT_EQ(who->responses().size(), 2u);

    // An answer to nothing, before and after the throttle is set.
    const auto firstBefore = broker.firstTask().getStatistics().responsesQueued;
    broker.sendQueryResponse(querySuccess(makeRequest(types::STORED_QUERY, "SVR.DB.HST")));
    EXPECT_EQ(broker.firstTask().getStatistics().responsesQueued, firstBefore);
    // With a throttle set, the queues have to count answers, so even one that matches no request
    // is queued to both engines.
    broker.setThrottleLimit(50);
    broker.sendQueryResponse(querySuccess(makeRequest(types::STORED_QUERY, "SVR.DB.HST")));
    EXPECT_EQ(broker.firstTask().getStatistics().responsesQueued, firstBefore + 1);
    // Two more than at the start: the answer to the request it held, and the unmatched one sent
    // after the throttle was set.
    EXPECT_EQ(broker.secondTask().getStatistics().responsesQueued, secondBefore + 2);
    pump();
}

// With a 5 s timeout, parts arriving at 4 s and 8 s move the deadline to 9 s and then to 13 s. At
// 12 s the request is therefore still outstanding, though its original deadline is long past.
TEST_F(Requests, EachPartRestartsTheTimeoutUntilTheLast)
{
    LMessagePtr<CWyvMessage> held;
    auto provider = provide("SVR.DB.HST", types::STORED_QUERY);
    auto who = recorder();
    LMessagePtr<CWyvMessage> request = query(who, types::STORED_QUERY, "SVR.DB.HST", 5);
    pump();
    for (int part : {0, 1}) {
        advanceBrokerClock(ACE_Time_Value(4));
        broker.sendQueryResponse(querySuccess(request, 0, part));
        pump();
    }
    advanceBrokerClock(ACE_Time_Value(4)); // 12 s after the request, 4 after the last part
    settleTimers();
    EXPECT_EQ(first().outstandingCount(), 1u);
    // Part 2 is the last one and closes the request.
    broker.sendQueryResponse(querySuccess(request, 0, 2));
    pump();
    // Twice the timeout: an entry left behind would add a fourth response, with result code 2.
    advanceBrokerClock(ACE_Time_Value(10));
    settleTimers();
    ASSERT_EQ(who->responses().size(), 3u);
    for (const auto& response : who->responses())
        EXPECT_EQ(resultOf(response), 1);
    EXPECT_EQ(first().outstandingCount(), 0u);
}

// The wildcard provider matches both address and type, so its empty list shows that timer requests
// are never offered to providers. The requestor gets its tick as an ordinary CFailResponse with
// result code 2, but without the log line written for other timeouts.
TEST_F(Requests, ATimerRequestIsRecordedNotRoutedAndItsTimeoutIsItsTick)
{
    auto wildcard = provide("*.TMR.ADM", types::TIMER_ACTION);
    auto who = recorder();
    LMessagePtr<CTimerActionReq> tick(CTimerActionReq::createFromAddressText("GEN.TMR.ADM", 0));
    const uint16_t seconds = 30;
    tick->putField(CRequestMessage::FIELD_TIME_OUT, &seconds);
    broker.sendActionRequest(tick, who, CRecorder::responseHandler(), EBrokerMode::Ordinary);
    pump();
    EXPECT_TRUE(wildcard->requests().empty());
    // One second past the 30 s set in the request's timeout field.
    ASSERT_TRUE(advanceUntil(31, [&] { return !who->responses().empty(); }));
    EXPECT_EQ(who->responses()[0]->getTypeId(), CFailResponse::TYPE_ID);
    EXPECT_EQ(resultOf(who->responses()[0]), 2);
    EXPECT_FALSE(capture.contains("Request Timeout for "));
}

// Calls the handler directly, with no timer involved, and measures by differences what each
// request type adds to the first task's answers and to the log.
TEST_F(Requests, TheTimerHandlerAnswersQueriesAndActionsAndLogsAllButTicks)
{
    RequestTimerHandler handler(broker);
    // The first engine holds a request, so answers are queued to it.
    auto silent = provide("HLD.DB.HST", types::STORED_QUERY);
    // Without an outstanding request here, the unmatched answers below would be queued nowhere and
    // each "answered" row would count 0. The clock is not moved in this test, so this request does
    // not expire.
    query(recorder(), types::STORED_QUERY, "HLD.DB.HST");
    pump();
    ASSERT_EQ(first().outstandingCount(), 1u);
    struct Case {
        uint16_t type;
        bool answered; // a TIMEOUT answer queued (its kinds are checked where requestors receive them)
        bool logged;
    };
    const Case cases[] = {
        {types::STORED_QUERY, true, true},
        {types::INSERT_ACTION, true, true},
        {types::TIMER_ACTION, true, false},
        {CRequestMessage::getType().getId(), false, true}, // neither a query nor an action
    };
    for (const Case& c : cases) {
        const uint32_t queued = broker.firstTask().getStatistics().responsesQueued;
        const size_t lines = countOf(capture.text(), "Request Timeout for ");
        // ACE hands a timer's argument over as an untyped pointer, so the request is passed
        // through a message pointer held on the heap.
        const int status =
            handler.handle_timeout(ACE_Time_Value::zero, newHeldMessagePtr(makeRequest(c.type, "SVR.DB.HST")));
        // In ACE a return of -1 from handle_timeout asks for the handler's timers to be cancelled,
        // so 0 is needed even for a request that gets no answer.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(broker.firstTask().getStatistics().responsesQueued - queued, c.answered ? 1u : 0u) << c.type;
        EXPECT_EQ(countOf(capture.text(), "Request Timeout for ") - lines, c.logged ? 1u : 0u) << c.type;
        pump(); // nobody waits for these answers: dropped
    }
    // A timer without a request is a programming error and throws; it is not skipped quietly.
    EXPECT_EQ(thrownText<CWyvLogicError>([&] {
                  handler.handle_timeout(ACE_Time_Value::zero, nullptr);
              }).rfind("Assert Request SP missing failed on line: ", 0),
              0u);
}

// Follows one request through both engines: the second records it and passes it on, the first
// finds the provider, and the answer goes back to the second, which alone knows the requestor.
TEST_F(Requests, TheSecondThreadPassesWhatItCannotServeToTheFirst)
{
    auto provider = provide("SVR.DB.HST", types::STORED_QUERY);
    // Answers from inside the request handler, so the reply is queued while the first engine is
    // still working on the request.
    provider->onRequestHook = [this](const LMessagePtr<CWyvMessage>& request) {
        broker.sendQueryResponse(querySuccess(request));
    };
    auto who = recorder();
    query(who, types::STORED_QUERY, "SVR.DB.HST", {}, EBrokerMode::SecondTask);
    // Runs the second queue alone to make the state in between visible: the request is already
    // outstanding there before any provider has seen it.
    broker.secondTask().drainQueue();
    EXPECT_EQ(second().outstandingCount(), 1u);
    pump();
    ASSERT_EQ(who->responses().size(), 1u);
    EXPECT_EQ(resultOf(who->responses()[0]), 1);
    EXPECT_EQ(first().outstandingCount(), 0u); // mode 2: never recorded on the first
    EXPECT_EQ(second().outstandingCount(), 0u);
}

// A request through the second task that nobody serves ends with code 6, or with 7 if its address
// is of a server kind. In mode 0 a missing link gives 7 either way. Queries and actions differ
// only in the type of the answer.
TEST_F(Requests, FailureAnswersOfTheBus)
{
    struct Case {
        const char* name;
        bool action;
        EBrokerMode mode;
        bool links;
        bool serverKind;
        uint8_t code;
        uint16_t answerType;
    };
    // Order matters: a server kind stays registered on the broker, and all rows use SVR.DB.HST.
    // The rows expecting 6 must therefore come before the one that adds "DB".
    const Case cases[] = {
        {"passed on, nothing serves it", false, EBrokerMode::SecondTask, false, false, 6, CQryFailResponse::TYPE_ID},
        {"passed-on action", true, EBrokerMode::SecondTask, false, false, 6, CFailResponse::TYPE_ID},
        {"server kind, no link", false, EBrokerMode::SecondTask, false, true, 7, CQryFailResponse::TYPE_ID},
        {"mode 0, no link", false, EBrokerMode::Ordinary, false, false, 7, CQryFailResponse::TYPE_ID},
        {"mode 0 action, no link", true, EBrokerMode::Ordinary, false, false, 7, CFailResponse::TYPE_ID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.serverKind)
            broker.addServerKind("DB");
        useLinks(c.links);
        // A new recorder for each row, so the count of 1 covers this row's answer only.
        auto who = recorder();
        if (c.action)
            action(who, types::INSERT_ACTION, "SVR.DB.HST", {}, c.mode);
        else
            query(who, types::STORED_QUERY, "SVR.DB.HST", {}, c.mode);
        pump();
        ASSERT_EQ(who->responses().size(), 1u);
        EXPECT_EQ(who->responses()[0]->getTypeId(), c.answerType);
        EXPECT_EQ(resultOf(who->responses()[0]), c.code);
        // A failure answer must also clear the entry, in whichever engine recorded the request.
        EXPECT_EQ(first().outstandingCount() + second().outstandingCount(), 0u);
    }
}

TEST_F(Requests, ALinkCarriesWhatNoLocalProviderServes)
{
    useLinks(true);
    // The link double answers as soon as it is given the request, standing in for the remote side.
    links->answer = [this](const LMessagePtr<CWyvMessage>& request) {
        broker.sendQueryResponse(querySuccess(request));
    };
    auto who = recorder();
    LMessagePtr<CWyvMessage> request = makeRequest(286, "WYVCLI.MKTST.ASX"); // a ConnectionPriorityQryReq kind
    const uint8_t priority = 3, alternate = 1;
    // The two fields are read when the link is chosen: priority 3 and alternate 1 come back below
    // as "alternate 3" in the single question put to the link manager.
    request->putField(527, &priority);
    request->putField(528, &alternate);
    broker.sendQueryRequest(request, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                            EBrokerMode::Ordinary);
    pump();
    ASSERT_EQ(links->sent.size(), 1u);
    EXPECT_EQ(links->sent[0], request);
    EXPECT_EQ(links->asked, std::vector<std::string>{"WYVCLI.MKTST.ASX create alternate 3"});
    ASSERT_EQ(who->responses().size(), 1u);
    EXPECT_EQ(resultOf(who->responses()[0]), 1);
}

// A subscription is entered along with a request for its snapshot. If that request fails, here
// with code 7 for want of a link, the entry is taken out again, so no events would follow.
TEST_F(Requests, ASubscriptionWhoseSnapshotFailsLosesItsEntry)
{
    useLinks(false);
    auto who = recorder();
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    ASSERT_EQ(who->responses().size(), 1u);
    EXPECT_EQ(resultOf(who->responses()[0]), 7);
    // The entry is kept under the update type SECURITY_UPD, not under the SECURITY_QRY type it was
    // requested with.
    EXPECT_EQ(first().subscriptionCount(address("BHP.EQ.ASX"), typeDefinition(types::SECURITY_UPD)), 0u);

    // A response handler that throws removes it as well.
    auto server = snapshotServer("RIO.EQ.ASX");
    // Set only now, because the first half needs its failure answer to be recorded normally. This
    // time the snapshot is served, and it is the requestor's own handler that fails.
    who->throwOnResponse = true;
    subscribe(who, types::SECURITY_QRY, "RIO.EQ.ASX");
    pump();
    EXPECT_EQ(first().subscriptionCount(address("RIO.EQ.ASX"), typeDefinition(types::SECURITY_UPD)), 0u);
    EXPECT_TRUE(capture.contains("response handler fails in broker response"));
}

// Three requests of one requestor and one of another give 4 outstanding, and cancelling leaves 1.
TEST_F(Requests, CancellingARequestorsRequestsAnswersNobody)
{
    auto provider = provide("SVR.DB.HST", types::STORED_QUERY);
    auto who = recorder(), other = recorder("other");
    for (int i = 0; i < 3; ++i)
        query(who, types::STORED_QUERY, "SVR.DB.HST", 5);
    query(other, types::STORED_QUERY, "SVR.DB.HST", 5);
    pump();
    EXPECT_EQ(first().outstandingCount(), 4u);
    broker.cancelOutstandingRequests(who);
    pump();
    EXPECT_EQ(first().outstandingCount(), 1u);
    // The other requestor's timeout proves that the shared 5 s deadline has passed. Only then does
    // the silence towards the first requestor show that its timeouts were cancelled too.
    ASSERT_TRUE(advanceUntil(6, [&] { return !other->responses().empty(); }));
    EXPECT_TRUE(who->responses().empty());
}

// All three requests expire while still queued, because the clock moves 2 s before the first pump.
// The provider sees none of them, and they are answered in the order they were queued.
TEST_F(Requests, ARequestThatExpiresInTheQueueIsAnsweredThereUnlessPassedOn)
{
    auto provider = provide("SVR.DB.HST", types::STORED_QUERY);
    auto who = recorder();
    query(who, types::STORED_QUERY, "SVR.DB.HST", 1);
    action(who, types::INSERT_ACTION, "SVR.DB.HST", 1);
    // A passed-on request is still held by the engine that passed it on, so it is logged here but
    // not answered.
    query(who, types::STORED_QUERY, "SVR.DB.HST", 1, EBrokerMode::PassedOn);
    advanceBrokerClock(ACE_Time_Value(2));
    pump();
    EXPECT_TRUE(provider->requests().empty());
    ASSERT_EQ(who->responses().size(), 2u);
    EXPECT_EQ(who->responses()[0]->getTypeId(), CQryFailResponse::TYPE_ID);
    EXPECT_EQ(who->responses()[1]->getTypeId(), CFailResponse::TYPE_ID);
    for (const auto& response : who->responses())
        EXPECT_EQ(resultOf(response), 2);
    const std::string log = capture.text();
    // Two query lines but only one query answer: the extra line belongs to the passed-on request.
    EXPECT_EQ(countOf(log, "Qry Request timeout when received by messagebroker = "), 2u);
    EXPECT_EQ(countOf(log, "Act Request timeout when received by messagebroker = "), 1u);
}

TEST_F(Requests, ARepeatedTransactionIdIsRefusedAndRoutesNothing)
{
    auto provider = provide("SVR.DB.HST", types::STORED_QUERY);
    auto who = recorder();
    LMessagePtr<CWyvMessage> request = query(who, types::STORED_QUERY, "SVR.DB.HST", 5);
    pump();
    // Sends the same message object again while the first is still outstanding, so its transaction
    // id is already taken. The second is refused before routing, and the provider's count stays at
    // 1.
    broker.sendQueryRequest(request, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                            EBrokerMode::Ordinary);
    pump();
    EXPECT_EQ(provider->requests().size(), 1u);
    EXPECT_TRUE(capture.contains("Failed to deliver message, of type: 20 (query request)"));
}

} // namespace
