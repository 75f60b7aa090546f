// Inline processing: a put that finds its task idle is processed on the
// putting thread; one message is in hand per task whoever holds it.
#include "BusTestSupport.h"

#include "bus/broker/BrokerLinks.h"
#include "bus/broker/BrokerMessages.h"
#include "tests/support/TestText.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using namespace wyv;
using namespace wyv::test;

namespace {

using Scope = CBrokerTask::CInlineScope;

class InlineProcessing : public CBusTest {
protected:
    // A subscriber of BHP on the first task, the broker's threads running.
    void startWithSubscriber(const LSmartPointer<CRecorder>& who, EBrokerMode mode = EBrokerMode::Ordinary)
    {
        server = snapshotServer("BHP.EQ.ASX");
        broker.registerPublisher(address("BHP.EQ.ASX"), typeDefinition(types::SECURITY_UPD), server);
        subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", mode);
        broker.start();
        ASSERT_TRUE(who->waitForResponses(1));
    }
    static void waitIdle(CBrokerTask& task)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!task.isIdle() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_TRUE(task.isIdle());
    }

    LSmartPointer<CRecorder> server;
};

TEST_F(InlineProcessing, AnIdleTaskProcessesAPutOnThePuttingThreadOnlyWhenBothSidesAllowIt)
{
    auto who = recorder("who");
    std::atomic<std::thread::id> on{};
    who->onEventHook = [&](const LMessagePtr<CWyvMessage>&) { on = std::this_thread::get_id(); };
    startWithSubscriber(who);
    CBrokerTask& task = broker.firstTask();
    struct Case {
        const char* what;
        bool enabled, scope, throttled, inlined;
    };
    // The throttle stays once set: last.
    const Case cases[] = {
        {"off", false, true, false, false},
        {"no scope", true, false, false, false},
        {"both", true, true, false, true},
        {"throttled", true, true, true, false},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        task.setInlineProcessing(c.enabled);
        if (c.throttled)
            broker.setThrottleLimit(10);
        waitIdle(task);
        const auto before = task.getStatistics();
        const uint32_t attempts = task.getQueueAttempts(), inlined = task.getInlineCount();
        {
            std::optional<Scope> scope;
            if (c.scope)
                scope.emplace();
            broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", ++n));
            if (c.inlined) { // done before the put returned
                EXPECT_EQ(who->events().size(), n);
            }
        }
        ASSERT_TRUE(who->waitForEvents(n));
        waitIdle(task); // the hook has run
        EXPECT_EQ(on.load() == std::this_thread::get_id(), c.inlined);
        EXPECT_EQ(task.getInlineCount() - inlined, c.inlined ? 1u : 0u);
        EXPECT_EQ(task.getQueueAttempts() - attempts, c.inlined ? 0u : 1u);
        EXPECT_EQ(task.getStatistics().eventsQueued - before.eventsQueued, 1u);
        EXPECT_EQ(task.getStatistics().eventsProcessed - before.eventsProcessed, 1u);
    }
}

// An inline message on another thread blocks in its handler: puts meanwhile
// queue, the task's thread waits for the hand, the watchdog sees the message,
// and what queued follows by priority once it is done.
TEST_F(InlineProcessing, OneMessageIsInHandAtATimeAndWhatQueuedBehindItFollowsByPriority)
{
    broker.setSlowMessageLimit(1000);
    auto silent = recorder("silent");
    broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), silent,
                          CRecorder::requestHandler());
    auto who = recorder("who"), sub = recorder("sub");
    LMessagePtr<CWyvMessage> request = makeRequest(types::STORED_QUERY, "SVR.DB.HST");
    broker.sendQueryRequest(request, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                            EBrokerMode::Ordinary);
    std::atomic<bool> inside{false}, release{false};
    sub->onEventHook = [&](const LMessagePtr<CWyvMessage>& event) {
        if (event->getSeqNumber() != 1)
            return;
        inside = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    startWithSubscriber(sub);
    CBrokerTask& task = broker.firstTask();
    task.setInlineProcessing(true);
    waitIdle(task);
    ASSERT_EQ(silent->requests().size(), 1u);
    // The recorders note on two threads, one message at a time.
    std::vector<std::string> journal;
    who->journal = sub->journal = &journal;
    std::thread holder([&] {
        Scope scope;
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 1));
    });
    while (!inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        Scope scope;
        broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(request, 2, 0)));
        broker.sendQueryResponse(querySuccess(request, 7, 1));
        broker.sendQueryResponse(querySuccess(request, 8, 0));
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 2));
    }
    EXPECT_EQ(task.getInlineCount(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the thread would run now if it could
    EXPECT_EQ(task.queuedCount(), 4u);
    EXPECT_EQ(journal, (std::vector<std::string>{"sub event BHP.EQ.ASX"}));
    advanceBrokerClock(ACE_Time_Value(1, 500000));
    task.checkSlowMessage();
    EXPECT_EQ(task.getEscalationCount(), 1u);
    release = true;
    holder.join();
    ASSERT_TRUE(who->waitForResponses(3));
    ASSERT_TRUE(sub->waitForEvents(2));
    waitIdle(task);
    task.checkSlowMessage();
    EXPECT_EQ(task.getEscalationCount(), 0u);
    EXPECT_EQ(journal, (std::vector<std::string>{"sub event BHP.EQ.ASX", "sub event BHP.EQ.ASX", "who response 1",
                                                 "who response 1", "who response 2"}));
    const auto responses = who->responses();
    EXPECT_EQ(responses[0]->getSeqNumber(), 8u); // the final part before the middle one
    EXPECT_EQ(responses[1]->getSeqNumber(), 7u);
    EXPECT_EQ(countOf(capture.text(), " sec processing last message of type "), 1u);
}

// A handler that puts into its own task, with a scope of its own even: the
// put queues and is taken after the handler is done, on the task's thread.
TEST_F(InlineProcessing, APutFromInsideProcessingQueuesOnEitherThread)
{
    auto who = recorder("who");
    std::mutex lock;
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    who->onEventHook = [&](const LMessagePtr<CWyvMessage>& event) {
        const uint32_t n = event->getSeqNumber();
        {
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back("begin " + std::to_string(n));
            threads.push_back(std::this_thread::get_id());
        }
        if (n % 2 == 1) {
            Scope scope;
            broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", n + 1));
        }
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back("end " + std::to_string(n));
    };
    startWithSubscriber(who);
    CBrokerTask& task = broker.firstTask();
    task.setInlineProcessing(true);
    for (bool inlined : {true, false}) {
        SCOPED_TRACE(inlined ? "inline" : "task thread");
        waitIdle(task);
        const size_t at = who->events().size();
        const uint32_t n = static_cast<uint32_t>(at) + 1;
        {
            std::optional<Scope> scope;
            if (inlined)
                scope.emplace();
            broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", n));
        }
        ASSERT_TRUE(who->waitForEvents(at + 2));
        waitIdle(task);
        std::lock_guard<std::mutex> guard(lock);
        const std::vector<std::string> tail(seen.end() - 4, seen.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"begin " + std::to_string(n), "end " + std::to_string(n),
                                                  "begin " + std::to_string(n + 1), "end " + std::to_string(n + 1)}));
        EXPECT_EQ(threads[threads.size() - 2] == std::this_thread::get_id(), inlined);
        EXPECT_NE(threads.back(), std::this_thread::get_id());
    }
    EXPECT_EQ(task.getInlineCount(), 1u);
}

// stop() from the handler of an inline message: the stopping thread is not
// the task's, yet it must not wait for itself, nor clear the engine under
// the handler; the task's thread shuts the engine down once the hand is free.
TEST_F(InlineProcessing, StoppedFromAnInlineHandlerTheTaskShutsDownAfterTheMessage)
{
    auto server = recorder("server");
    std::atomic<bool> handlerDone{false};
    std::atomic<size_t> outstandingAfterStop{0};
    server->onRequestHook = [&](const LMessagePtr<CWyvMessage>&) {
        broker.stop();
        outstandingAfterStop = broker.firstTask().engine().outstandingCount();
        handlerDone = true;
    };
    broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), server,
                          CRecorder::requestHandler());
    broker.start();
    CBrokerTask& task = broker.firstTask();
    task.setInlineProcessing(true);
    waitIdle(task);
    auto who = recorder();
    {
        Scope scope;
        broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), who,
                                CRecorder::responseHandler(), EBrokerMode::Ordinary);
    }
    EXPECT_TRUE(handlerDone); // on this thread, before the put returned
    EXPECT_EQ(task.getInlineCount(), 1u);
    EXPECT_EQ(outstandingAfterStop, 1u) << "the engine was cleared under its own handler";
    task.wait(); // the thread left, having shut its engine down
    const std::string log = capture.text();
    EXPECT_EQ(countOf(log, "Shutting down ESB"), 2u);
    EXPECT_EQ(countOf(log, "There are still entries in ESB at shutdown. Clearing."), 1u);
    EXPECT_EQ(first().outstandingCount(), 0u);
    brokerHolder.reset();
    EXPECT_TRUE(who->responses().empty());
}

// A put that finds the queue emptied after a soft-limit episode logs the
// recovery whether it is processed inline or queued.
TEST_F(InlineProcessing, AnInlinePutKeepsTheLimitStates)
{
    CMessageBroker::CSettings settings = smallBroker();
    settings.softLimit = 10;
    CMessageBroker limited(settings);
    CBrokerTask& task = limited.firstTask();
    for (int i = 0; i < 11; ++i)
        task.putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    task.putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX")); // 11 queued: the episode starts
    task.setInlineProcessing(true);
    limited.start();
    waitIdle(task);
    EXPECT_EQ(countOf(capture.text(), "BrokerTask message queue recovered."), 0u);
    {
        Scope scope;
        task.putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    }
    EXPECT_EQ(task.getInlineCount(), 1u);
    EXPECT_EQ(limited.waitForQueueRecovery(), 0);
    EXPECT_EQ(countOf(capture.text(), "BrokerTask message queue soft limit (10) exceeded"), 1u);
    EXPECT_EQ(countOf(capture.text(), "BrokerTask message queue recovered."), 1u);
    EXPECT_EQ(task.getStatistics().eventsQueued, 13u);
    EXPECT_EQ(task.getStatistics().eventsProcessed, 13u);
    limited.stop();
}

// Inline messages that take much of the putting thread's time leave the
// next puts to the task's thread, all but every INLINE_PROBE-th.
TEST_F(InlineProcessing, SlowInlineMessagesLeaveThePutsToTheThreadButForAProbe)
{
    auto who = recorder("who");
    // As if each took 20 ms: the gaps between puts count as 10 ms at most.
    who->onEventHook = [&](const LMessagePtr<CWyvMessage>&) { advanceBrokerClock(ACE_Time_Value(0, 20000)); };
    startWithSubscriber(who);
    CBrokerTask& task = broker.firstTask();
    task.setInlineProcessing(true);
    uint32_t n = 0;
    auto put = [&] {
        waitIdle(task);
        const uint32_t before = task.getInlineCount();
        {
            Scope scope;
            broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", ++n));
        }
        return task.getInlineCount() != before;
    };
    // The damped average rises a step per message.
    uint32_t inlined = 0;
    while (put() && n < 200)
        ++inlined;
    ASSERT_LT(n, 200u);
    EXPECT_GT(inlined, 0u);
    for (uint32_t i = 2; i < CBrokerTask::INLINE_PROBE; ++i)
        EXPECT_FALSE(put()) << n;
    EXPECT_TRUE(put()); // the probe
    EXPECT_FALSE(put());
    ASSERT_TRUE(who->waitForEvents(n));
}

// Each message takes 3 ms and the puts come 10 ms apart: 30 % of the
// putting thread's time is within a request's share, not an event's. The
// broker's clock follows real time too: a gap that a busy machine lengthens
// counts as 10 ms at most (INLINE_GAP_CAP), so the event's share stays
// above its bound however slow the test runs.
TEST_F(InlineProcessing, AnEventLeavesTheThreadASmallerShareThanARequest)
{
    static_assert(CBrokerTask::INLINE_GAP_CAP == 10000000, "the gap below is the cap");
    auto who = recorder("who");
    const auto takeThreeMilliseconds = [](const LMessagePtr<CWyvMessage>&) {
        advanceBrokerClock(ACE_Time_Value(0, 3000));
    };
    who->onEventHook = takeThreeMilliseconds;
    startWithSubscriber(who);
    server->onRequestHook = takeThreeMilliseconds;
    CBrokerTask& task = broker.firstTask();
    task.setInlineProcessing(true);
    uint32_t n = 0;
    for (bool event : {true, false}) {
        SCOPED_TRACE(event ? "event" : "request");
        // The averages settle first; then as many puts as a probe's interval.
        uint32_t inlined = 0;
        for (uint32_t i = 0; i < 100 + CBrokerTask::INLINE_PROBE; ++i) {
            waitIdle(task);
            advanceBrokerClock(ACE_Time_Value(0, 7000));
            const uint32_t before = task.getInlineCount();
            {
                Scope scope;
                if (event)
                    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", ++n));
                else
                    broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "BHP.EQ.ASX"), LSmartPointer<IFilter>(),
                                            who, CRecorder::responseHandler(), EBrokerMode::Ordinary);
            }
            if (i >= 100)
                inlined += task.getInlineCount() - before;
        }
        EXPECT_EQ(inlined, event ? 1u : CBrokerTask::INLINE_PROBE); // an event's one is the probe
    }
    ASSERT_TRUE(who->waitForEvents(n));
}

// Producers on several threads with scopes, the tasks' threads beside them:
// every event reaches both engines once, each producer's in its order, and
// never two messages of one task at once.
TEST_F(InlineProcessing, ProducersOnManyThreadsNeverHoldTwoMessagesOfATaskAtOnce)
{
    auto onFirst = recorder("first"), onSecond = recorder("second");
    std::atomic<int> inHand[2] = {0, 0};
    std::atomic<int> overlaps{0};
    constexpr uint32_t THREADS = 4, EACH = 400;
    std::vector<uint32_t> last[2] = {std::vector<uint32_t>(THREADS, 0), std::vector<uint32_t>(THREADS, 0)};
    std::atomic<int> disorder{0};
    auto watch = [&](int t) {
        return [&, t](const LMessagePtr<CWyvMessage>& event) {
            if (inHand[t].fetch_add(1) != 0)
                ++overlaps;
            const uint32_t seq = event->getSeqNumber(), producer = seq / 100000, i = seq % 100000;
            if (producer < THREADS) {
                if (i <= last[t][producer])
                    ++disorder;
                last[t][producer] = i;
            }
            inHand[t].fetch_sub(1);
        };
    };
    onFirst->onEventHook = watch(0);
    onSecond->onEventHook = watch(1);
    server = snapshotServer("BHP.EQ.ASX");
    broker.registerPublisher(address("BHP.EQ.ASX"), typeDefinition(types::SECURITY_UPD), server);
    subscribe(onFirst, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary);
    subscribe(onSecond, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::SecondTask);
    broker.firstTask().setInlineProcessing(true);
    broker.secondTask().setInlineProcessing(true);
    broker.start();
    ASSERT_TRUE(onFirst->waitForResponses(1));
    ASSERT_TRUE(onSecond->waitForResponses(1));
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < THREADS; ++p)
        producers.emplace_back([&, p] {
            while (!go)
                std::this_thread::yield();
            for (uint32_t i = 1; i <= EACH; ++i) {
                std::optional<Scope> scope;
                if (i % 3 != 0) // some plain puts among them
                    scope.emplace();
                broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", p * 100000 + i));
            }
        });
    go = true;
    for (std::thread& producer : producers)
        producer.join();
    ASSERT_TRUE(onFirst->waitForEvents(size_t{THREADS} * EACH));
    ASSERT_TRUE(onSecond->waitForEvents(size_t{THREADS} * EACH));
    broker.stop();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(disorder.load(), 0);
    for (CBrokerTask* task : {&broker.firstTask(), &broker.secondTask()}) {
        EXPECT_EQ(task->getStatistics().eventsQueued, THREADS * EACH);
        EXPECT_EQ(task->getStatistics().eventsProcessed, THREADS * EACH);
    }
    EXPECT_EQ(onFirst->events().size(), THREADS * EACH);
}

// An event both engines want, put with a scope while both tasks are idle:
// processed in the first and then the second on the putting thread, counted
// in each as one put. When the first's handler publishes another one, the
// second gets that one first, as two puts one after the other have it.
TEST_F(InlineProcessing, AnEventBothEnginesWantIsProcessedInEachInTurn)
{
    auto onFirst = recorder("first"), onSecond = recorder("second");
    std::mutex lock;
    std::vector<uint32_t> seen[2];
    std::atomic<std::thread::id> on[2] = {};
    std::atomic<bool> republish{false};
    std::atomic<uint32_t> put{0}; // the put's own event: where it ran
    auto note = [&](int t, const LMessagePtr<CWyvMessage>& event) {
        if (event->getSeqNumber() == put)
            on[t] = std::this_thread::get_id();
        std::lock_guard<std::mutex> guard(lock);
        seen[t].push_back(event->getSeqNumber());
    };
    onFirst->onEventHook = [&](const LMessagePtr<CWyvMessage>& event) {
        note(0, event);
        if (republish && event->getSeqNumber() == 11)
            broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 12));
    };
    onSecond->onEventHook = [&](const LMessagePtr<CWyvMessage>& event) { note(1, event); };
    server = snapshotServer("BHP.EQ.ASX");
    broker.registerPublisher(address("BHP.EQ.ASX"), typeDefinition(types::SECURITY_UPD), server);
    subscribe(onFirst, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary);
    subscribe(onSecond, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::SecondTask);
    broker.setInlineProcessing(true);
    broker.start();
    ASSERT_TRUE(onFirst->waitForResponses(1));
    ASSERT_TRUE(onSecond->waitForResponses(1));
    CBrokerTask* tasks[2] = {&broker.firstTask(), &broker.secondTask()};
    struct Case {
        const char* what;
        uint32_t seq;
        bool republish;
        std::vector<uint32_t> first, second;
    };
    const Case cases[] = {
        {"plain", 10, false, {10}, {10}},
        // 12 queues behind 11 in the first, and goes ahead of it in the second.
        {"republished", 11, true, {11, 12}, {12, 11}},
    };
    size_t events = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t inlined[2], queued[2];
        for (int t = 0; t < 2; ++t) {
            waitIdle(*tasks[t]);
            inlined[t] = tasks[t]->getInlineCount();
            queued[t] = tasks[t]->getStatistics().eventsQueued;
            std::lock_guard<std::mutex> guard(lock);
            seen[t].clear();
        }
        republish = c.republish;
        put = c.seq;
        {
            Scope scope;
            broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", c.seq));
        }
        EXPECT_EQ(on[0].load(), std::this_thread::get_id());
        events += c.first.size();
        ASSERT_TRUE(onFirst->waitForEvents(events));
        ASSERT_TRUE(onSecond->waitForEvents(events));
        for (int t = 0; t < 2; ++t) {
            waitIdle(*tasks[t]);
            EXPECT_EQ(tasks[t]->getStatistics().eventsQueued - queued[t], c.first.size());
            EXPECT_EQ(tasks[t]->getStatistics().eventsProcessed, tasks[t]->getStatistics().eventsQueued);
        }
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(seen[0], c.first);
        EXPECT_EQ(seen[1], c.second);
        EXPECT_EQ(tasks[0]->getInlineCount() - inlined[0], 1u);
        // With one republished, whether 11 queues in the second depends on
        // where 12 is by then.
        if (!c.republish) {
            EXPECT_EQ(tasks[1]->getInlineCount() - inlined[1], 1u);
            EXPECT_EQ(on[1].load(), std::this_thread::get_id());
        }
    }
}

} // namespace

// The broker's two threads share their producers: while the other one holds
// a message (an answer that came first, say), a scoped put queues, so that
// it cannot overtake it; once both are idle it is processed at once again.
TEST_F(InlineProcessing, APutQueuesWhileTheOtherTaskHoldsAMessage)
{
    auto sub = recorder("sub"), blocker = recorder("blocker");
    std::atomic<bool> inside{false}, release{false};
    blocker->onEventHook = [&](const LMessagePtr<CWyvMessage>&) {
        inside = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::atomic<std::thread::id> on{};
    sub->onEventHook = [&](const LMessagePtr<CWyvMessage>&) { on = std::this_thread::get_id(); };
    auto other = snapshotServer("CBA.EQ.ASX");
    broker.registerPublisher(address("CBA.EQ.ASX"), typeDefinition(types::SECURITY_UPD), other);
    subscribe(blocker, types::SECURITY_QRY, "CBA.EQ.ASX", EBrokerMode::SecondTask);
    startWithSubscriber(sub);
    ASSERT_TRUE(blocker->waitForResponses(1));
    broker.setInlineProcessing(true);
    CBrokerTask &first = broker.firstTask(), &second = broker.secondTask();
    waitIdle(first);
    waitIdle(second);
    // Not scoped: the second task's thread takes it and blocks in the handler.
    broker.publish(makeEvent(types::SECURITY_UPD, "CBA.EQ.ASX", 1));
    while (!inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waitIdle(first);
    const uint32_t inlined = first.getInlineCount();
    {
        Scope scope;
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 2));
    }
    ASSERT_TRUE(sub->waitForEvents(1));
    EXPECT_EQ(first.getInlineCount(), inlined);
    EXPECT_NE(on.load(), std::this_thread::get_id());
    release = true;
    ASSERT_TRUE(blocker->waitForEvents(1));
    waitIdle(first);
    waitIdle(second);
    {
        Scope scope;
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 3));
    }
    ASSERT_TRUE(sub->waitForEvents(2));
    EXPECT_EQ(first.getInlineCount(), inlined + 1);
    EXPECT_EQ(on.load(), std::this_thread::get_id());
}

// A request the second thread passes on to the first, as a request for a
// server is: with both tasks idle, a scoped put has the first's part
// processed on the putting thread too, once the second's is done; unscoped,
// both are the tasks' threads'. The answer, put later with a scope, reaches
// the requestor on the putting thread as well.
TEST_F(InlineProcessing, ARequestPassedOnToTheOtherTaskIsProcessedInlineInTurn)
{
    auto who = recorder("who");
    std::atomic<std::thread::id> served{}, answered{};
    std::atomic<int> requests{0};
    std::mutex lock;
    LMessagePtr<CWyvMessage> held;
    who->onResponseHook = [&](const LMessagePtr<CWyvMessage>&) { answered = std::this_thread::get_id(); };
    startWithSubscriber(who);
    server->onRequestHook = [&](const LMessagePtr<CWyvMessage>& request) {
        std::lock_guard<std::mutex> guard(lock);
        held = request;
        served = std::this_thread::get_id();
        ++requests;
    };
    broker.setInlineProcessing(true);
    CBrokerTask &first = broker.firstTask(), &second = broker.secondTask();
    for (bool scoped : {true, false}) {
        SCOPED_TRACE(scoped ? "scoped" : "unscoped");
        waitIdle(first);
        waitIdle(second);
        const size_t at = who->responses().size();
        const uint32_t inlined = first.getInlineCount() + second.getInlineCount();
        const int before = requests.load();
        {
            std::optional<Scope> scope;
            if (scoped)
                scope.emplace();
            broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "BHP.EQ.ASX"), LSmartPointer<IFilter>(), who,
                                    CRecorder::responseHandler(), EBrokerMode::SecondTask);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (requests.load() == before && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_EQ(requests.load(), before + 1);
        EXPECT_EQ(served.load() == std::this_thread::get_id(), scoped);
        EXPECT_EQ(first.getInlineCount() + second.getInlineCount() - inlined, scoped ? 2u : 0u);
        waitIdle(first);
        waitIdle(second);
        {
            Scope scope;
            std::lock_guard<std::mutex> guard(lock);
            broker.sendQueryResponse(querySuccess(held, 5));
        }
        ASSERT_TRUE(who->waitForResponses(at + 1));
        EXPECT_EQ(answered.load(), std::this_thread::get_id());
    }
}

namespace {

// A link that notes the sequence numbers it is sent, and how many writes
// (write-outs of its outbox) carried them.
class CSendLog : public IBrokerLink {
public:
    void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sent.push_back(message->getSeqNumber());
        ++m_writes;
    }
    EAppended appendEvent(const LMessagePtr<CWyvMessage>& event) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_waiting.push_back(event->getSeqNumber());
        return EAppended::Waits;
    }
    void writeOut(CJoinedFrames&) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_waiting.empty())
            return;
        m_sent.insert(m_sent.end(), m_waiting.begin(), m_waiting.end());
        m_waiting.clear();
        ++m_writes;
    }
    std::vector<uint32_t> sent() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sent;
    }
    size_t writes() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_writes;
    }

private:
    mutable std::mutex m_lock;
    std::vector<uint32_t> m_sent;
    std::vector<uint32_t> m_waiting;
    size_t m_writes = 0;
};

} // namespace

// The events that inline processing delivers while a run spans several
// messages (the frames of one read) wait for its end and go out in one write
// per link; a put that queues for the task's thread sends them first, so
// the thread never delivers the event after them ahead of them.
TEST_F(InlineProcessing, ADetachedRunsEventsGoOutTogetherAndBeforeWhatTheThreadTakes)
{
    LSmartPointer<CSendLog> link(new CSendLog);
    auto who = recorder("who");
    who->onEventHook = [&](const LMessagePtr<CWyvMessage>& event) { CDeliveryRun::append(*link, event); };
    startWithSubscriber(who);
    CBrokerTask& task = broker.firstTask();
    task.setInlineProcessing(true);
    waitIdle(task);
    ASSERT_TRUE(CDeliveryRun::openDetached());
    struct Close {
        ~Close() { CDeliveryRun::closeDetached(); }
    } close;
    EXPECT_FALSE(CDeliveryRun::openDetached()); // one run per thread
    for (uint32_t n : {1u, 2u}) {
        Scope scope;
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", n));
    }
    EXPECT_EQ(task.getInlineCount(), 2u);
    EXPECT_EQ(CDeliveryRun::held(), 1u); // the one link
    EXPECT_TRUE(link->sent().empty());
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 3)); // no scope: the thread takes it
    ASSERT_TRUE(who->waitForEvents(3));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (link->sent().size() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    CDeliveryRun::closeDetached();
    EXPECT_EQ(link->sent(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(link->writes(), 2u); // the two waiting ones together, the thread's own
    EXPECT_EQ(CDeliveryRun::held(), 0u);
    // Closed: a run opens again, and closing one that is not detached leaves it.
    {
        CDeliveryRun run;
        CDeliveryRun::closeDetached();
        EXPECT_FALSE(CDeliveryRun::openDetached());
    }
    EXPECT_TRUE(CDeliveryRun::openDetached());
    CDeliveryRun::closeDetached();
}
