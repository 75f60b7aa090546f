// The broker queue threads: priorities, limits, failure reports, the
// watchdog, stopping and the real threads.
#include "BusTestSupport.h"

#include "bus/broker/BrokerMessages.h"
#include "bus/broker/LinkLoad.h"
#include "da/message/CConnectionOpened.h"
#include "da/message/CConnectionOpenedReq.h"
#include "da/message/CAuthenticateQryReq.h"
#include "da/message/CConnectionClosed.h"
#include "da/message/CLoginQryReq.h"
#include "da/message/CLoginQryResp.h"
#include "da/message/CLogoutActionReq.h"
#include "da/message/CUnSubscription.h"
#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "sys/memory/MemoryAllocationManager.h"
#include "sys/memory/SliceArena.h"
#include "sys/timer/TimerQueueAdapter.h"
#include "tests/support/TestText.h"

#include <algorithm>
#include <atomic>
#include <functional>

using namespace wyv;
using namespace wyv::test;

namespace {

class BrokerTasks : public CBusTest {
protected:
    // What the journal records once two quotes of BHP.EQ.ASX and then what
    // `put` puts are processed.
    std::vector<std::string> behindTwoQuotes(std::vector<std::string>& journal, const std::function<void()>& put)
    {
        journal.clear();
        for (int i = 0; i < 2; ++i)
            broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
        put();
        drainBroker(broker);
        return journal;
    }
};

// An event put on both tasks, as publish does for engines that subscribed to
// its type: these tests fill the queues without subscribers.
void putOnBoth(CMessageBroker& broker, const LMessagePtr<CWyvMessage>& event)
{
    broker.firstTask().putEvent(event);
    broker.secondTask().putEvent(event);
}

TEST_F(BrokerTasks, ControlMessagesAndEventsOvertakeRequestsAndAnswersWaitByKind)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    auto silent = recorder("silent"); // takes the query and answers nothing
    broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), silent,
                          CRecorder::requestHandler());
    auto who = recorder("who"), subscriber = recorder("subscriber");
    LMessagePtr<CWyvMessage> request = makeRequest(types::STORED_QUERY, "SVR.DB.HST");
    broker.sendQueryRequest(request, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                            EBrokerMode::Ordinary);
    pump();
    std::vector<std::string> journal;
    who->journal = subscriber->journal = &journal;
    // Queued in the reverse of the order they are taken out.
    broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(request, 2, 0)));
    broker.sendQueryResponse(querySuccess(request, 0, 1));
    broker.sendQueryResponse(querySuccess(request, 0, 0));
    subscribe(subscriber, types::SECURITY_QRY, "BHP.EQ.ASX");
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    broker.firstTask().drainQueue();
    // The event went before the subscription, so nobody had it; the snapshot
    // answer (queued meanwhile) overtook the middle part, the timeout came last.
    EXPECT_EQ(journal, (std::vector<std::string>{"who response 1", "subscriber response 1", "who response 1",
                                                 "who response 2"}));
}

TEST_F(BrokerTasks, QueueLimitsDropRequestsAndEventsAboveTheHardLimitAndLogEachEpisodeOnce)
{
    CMessageBroker::CSettings settings = smallBroker();
    settings.softLimit = 10;
    settings.hardLimit = 100; // requests dropped above 80, recovery below 1
    CMessageBroker limited(settings);
    CBrokerTask& task = limited.firstTask();
    auto who = recorder();
    for (int i = 0; i < 81; ++i)
        putOnBoth(limited, makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    limited.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), who,
                             CRecorder::responseHandler(), EBrokerMode::Ordinary);
    EXPECT_EQ(task.queuedCount(), 81u);                 // the request was dropped ...
    EXPECT_EQ(task.getStatistics().requestsQueued, 1u); // ... and still counted
    for (int i = 0; i < 19; ++i)
        putOnBoth(limited, makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    EXPECT_EQ(task.queuedCount(), 100u);
    putOnBoth(limited, makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX")); // n = 100 is not above
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(task.putEvent(makeEvent(2, "A.B.C"))); // dropped, not refused
    EXPECT_EQ(task.queuedCount(), 102u); // the first drop queues the mark of its subscribers' notice
    EXPECT_EQ(task.getDroppedEvents(), 3u);
    EXPECT_EQ(task.getPeakCount(), 102u);

    task.drainQueue();
    limited.secondTask().drainQueue();
    putOnBoth(limited, makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX")); // finds 0 queued
    EXPECT_EQ(limited.waitForQueueRecovery(), 0);
    const std::string log = capture.text();
    EXPECT_EQ(countOf(log, "BrokerTask message queue soft limit (10) exceeded"), 2u); // one per task
    EXPECT_EQ(countOf(log, "BrokerTask message queue hard limit (80) approached, discarding requests"), 2u);
    EXPECT_EQ(countOf(log, "BrokerTask message queue hard limit (100) exceeded, events dropped: 1 so far"), 1u);
    EXPECT_EQ(countOf(log, "events dropped: 2 so far"), 0u); // the first and each 10,000th
    EXPECT_EQ(countOf(log, "BrokerTask message queue recovered below soft limit, max count reached: 102"), 1u);
    EXPECT_EQ(countOf(log, "BrokerTask message queue recovered below soft limit, max count reached: 100"), 1u);
    EXPECT_EQ(countOf(log, "BrokerTask message queue recovered."), 2u);
}

TEST_F(BrokerTasks, PastTheLimitsLoginsSessionsAndControlMessagesAreStillQueued)
{
    CMessageBroker::CSettings settings = smallBroker();
    settings.softLimit = 10;
    settings.hardLimit = 100;
    CMessageBroker limited(settings);
    CBrokerTask& task = limited.firstTask();
    auto who = recorder();
    const auto query = [&](uint16_t type, const char* at) {
        limited.sendQueryRequest(makeRequest(type, at), LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                                 EBrokerMode::Ordinary);
    };
    const auto action = [&](uint16_t type, const char* at) {
        limited.sendActionRequest(makeRequest(type, at), who, CRecorder::responseHandler(), EBrokerMode::Ordinary);
    };
    const auto unsubscription = [&](uint16_t, const char* at) {
        LMessagePtr<CUnSubscription> u(CUnSubscription::createFromAddressText(at));
        u->setSubsType(typeDefinition(types::SECURITY_UPD));
        limited.unsubscribe(u, who, 0, EBrokerMode::Ordinary);
    };
    const auto event = [&](uint16_t type, const char* at) { task.putEvent(makeEvent(type, at)); };
    const auto answer = [&](uint16_t, const char* at) {
        task.putQueryResponse(querySuccess(makeRequest(types::STORED_QUERY, at)));
    };
    struct CCase {
        std::function<void(uint16_t, const char*)> put;
        uint16_t type;
        const char* at;
        bool kept;
    };
    const std::vector<CCase> cases = {
        {query, types::STORED_QUERY, "SVR.DB.HST", false},
        {action, types::INSERT_ACTION, "SVR.DB.HST", false},
        {query, CLoginQryReq::TYPE_ID, "USER.AUTH.USR", true},
        {query, CAuthenticateQryReq::TYPE_ID, "USER.AUTH.USR", true},
        {query, CUserAccQryReq::TYPE_ID, "S1001.AUTH.USR", true},
        {action, CLogoutActionReq::TYPE_ID, "USER.AUTH.USR", true},
        {unsubscription, 0, "BHP.EQ.ASX", true},
        {answer, 0, "SVR.DB.HST", true},
        {event, CUserAccUpd::TYPE_ID, "S1001.AUTH.USR", true},
        {event, CConnectionClosed::TYPE_ID, "CLOSED.NET.ADM", true},
        {event, types::SECURITY_UPD, "BHP.EQ.ASX", false},
    };
    const auto hardLimited = [](const CCase& c) { return c.kept || c.type == types::SECURITY_UPD; };
    for (int i = 0; i < 81; ++i)
        task.putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    for (const auto& c : cases) { // past the discard level: requests go, events still come in
        const size_t before = task.queuedCount();
        c.put(c.type, c.at);
        EXPECT_EQ(task.queuedCount(), before + (hardLimited(c) ? 1 : 0)) << c.type << " " << c.at;
    }
    while (task.queuedCount() <= 100)
        task.putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    // Past the hard limit: the kept ones still go in, the rest are dropped
    // (the dropped event queues the mark of its subscribers' notice).
    for (const auto& c : cases) {
        const size_t before = task.queuedCount();
        EXPECT_NO_THROW(c.put(c.type, c.at)) << c.type;
        EXPECT_EQ(task.queuedCount(), before + (hardLimited(c) ? 1 : 0)) << c.type << " " << c.at;
    }
    EXPECT_EQ(task.getDroppedEvents(), 1u);
    task.drainQueue();
}

// The threads that answer, time out or close links put into a full queue as
// any other: a request's timeout answer, made on the engine's timer thread
// past the hard limit, is queued, and nothing reaches that thread's guard
// (there, 300 of them ended the process).
TEST_F(BrokerTasks, PastTheHardLimitATimedOutRequestIsAnsweredAndNoThreadGuardCountsIt)
{
    CMessageBroker::CSettings settings = smallBroker();
    settings.softLimit = 10;
    settings.hardLimit = 100;
    CMessageBroker limited(settings);
    auto silent = recorder("silent"); // takes the queries and answers nothing
    limited.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), silent,
                           CRecorder::requestHandler());
    auto who = recorder("who");
    constexpr int QUERIES = 3;
    for (int i = 0; i < QUERIES; ++i)
        limited.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST", uint16_t(5)), LSmartPointer<IFilter>(),
                                 who, CRecorder::responseHandler(), EBrokerMode::Ordinary);
    drainBroker(limited);
    ASSERT_EQ(silent->requests().size(), size_t(QUERIES));
    CBrokerTask& task = limited.firstTask();
    while (task.queuedCount() <= 100)
        task.putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    const size_t full = task.queuedCount();
    advanceBrokerClock(ACE_Time_Value(6));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (task.queuedCount() < full + QUERIES && std::chrono::steady_clock::now() < until) {
        task.engine().pokeTimers();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(task.queuedCount(), full + QUERIES); // the three answers
    EXPECT_EQ(exceptionRateCount(), 0u);
    EXPECT_EQ(countOf(capture.text(), "EXCEPT:"), 0u);
    drainBroker(limited);
    ASSERT_EQ(who->responses().size(), size_t(QUERIES));
    for (const auto& r : who->responses())
        EXPECT_EQ(resultOf(r), 2); // TIMEOUT
}

// Behind a backlog of events a newcomer's login and its account query, and
// the account's answer, still come first: they go ahead of events. The
// login's answer keeps its place behind the events put before it (the server
// link's ConnectionOpened among them, which sets up the routes the session's
// next requests take) but goes ahead of other answers (a burst of snapshots).
TEST_F(BrokerTasks, SessionRequestsAndTheAccountsAnswerGoAheadOfEventsAndALoginsAnswerOfAnswers)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    auto service = recorder("service");
    broker.provideService(address("USER.AUTH.USR"), typeDefinition(CLoginQryReq::TYPE_ID), service,
                          CRecorder::requestHandler());
    broker.provideService(address("S1001.AUTH.USR"), typeDefinition(CUserAccQryReq::TYPE_ID), service,
                          CRecorder::requestHandler());
    auto subscriber = recorder("subscriber"), who = recorder("who");
    subscribe(subscriber, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    ASSERT_EQ(subscriber->responses().size(), 1u);
    std::vector<std::string> journal;
    service->journal = subscriber->journal = who->journal = &journal;
    const std::vector<std::string> events = {"subscriber event BHP.EQ.ASX", "subscriber event BHP.EQ.ASX"};
    const auto behindTwoEvents = [&](const std::function<void()>& put) { return behindTwoQuotes(journal, put); };
    const auto ahead = [&](const std::string& first) {
        std::vector<std::string> order = {first};
        order.insert(order.end(), events.begin(), events.end());
        return order;
    };
    EXPECT_EQ(behindTwoEvents([&] {
                  broker.sendQueryRequest(makeRequest(CLoginQryReq::TYPE_ID, "USER.AUTH.USR"), LSmartPointer<IFilter>(),
                                          who, CRecorder::responseHandler(), EBrokerMode::Ordinary);
              }),
              ahead("service request LoginQryReq"));
    const LMessagePtr<CWyvMessage> slow = makeRequest(types::STORED_QUERY, "SVR.DB.HST");
    auto store = recorder("store");
    broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), store,
                          CRecorder::requestHandler());
    broker.sendQueryRequest(slow, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(), EBrokerMode::Ordinary);
    drainBroker(broker);
    EXPECT_EQ(behindTwoEvents([&] {
                  broker.sendQueryResponse(querySuccess(store->requests().back())); // an answer first
                  broker.sendQueryResponse(
                      LMessagePtr<CWyvMessage>(CLoginQryResp::createResponseTo(service->requests().front(), 0)));
              }),
              (std::vector<std::string>{events[0], events[1], "who response 0", "who response 1"}));
    EXPECT_EQ(behindTwoEvents([&] {
                  broker.sendQueryRequest(makeRequest(CUserAccQryReq::TYPE_ID, "S1001.AUTH.USR"),
                                          LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                                          EBrokerMode::Ordinary);
              }),
              ahead("service request UserAccQryReq"));
    EXPECT_EQ(behindTwoEvents([&] {
                  broker.sendQueryResponse(
                      LMessagePtr<CWyvMessage>(CUserAccQryResp::createResponseTo(service->requests().back(), 1)));
              }),
              ahead("who response 1"));
}

// A requestor that is a link, as a local client's is.
class CLinkRecorder : public CRecorder, public IBrokerLink {
public:
    using CRecorder::CRecorder;
    void forwardUnchanged(const LMessagePtr<CWyvMessage>&) override {}
};

// A link's request dropped at the discard level is answered RETRY_OPERATION
// at once (its client would wait for it for ever); another's is not. One that
// the other engine holds (PassedOn) is answered through that engine (below).
TEST_F(BrokerTasks, ARequestOfALinkDroppedAtTheDiscardLevelIsAnsweredRetry)
{
    CMessageBroker::CSettings settings = smallBroker();
    settings.softLimit = 10;
    settings.hardLimit = 100;
    CMessageBroker limited(settings);
    for (int i = 0; i < 81; ++i)
        limited.firstTask().putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    LSmartPointer<CLinkRecorder> link(new CLinkRecorder("link"));
    auto other = recorder("other");
    struct CCase {
        LSmartPointer<CRecorder> who;
        bool action;
        EBrokerMode mode;
        uint16_t answer; // 0: none
    };
    for (const CCase& c :
         {CCase{link, false, EBrokerMode::Ordinary, 66}, CCase{link, true, EBrokerMode::Ordinary, 83},
          CCase{other, false, EBrokerMode::Ordinary, 0}, CCase{other, true, EBrokerMode::Ordinary, 0}}) {
        const size_t before = c.who->responses().size();
        if (c.action)
            limited.sendActionRequest(makeRequest(types::INSERT_ACTION, "SVR.DB.HST"), c.who,
                                      CRecorder::responseHandler(), c.mode);
        else
            limited.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), c.who,
                                     CRecorder::responseHandler(), c.mode);
        EXPECT_EQ(limited.firstTask().queuedCount(), 81u);
        const auto responses = c.who->responses();
        ASSERT_EQ(responses.size(), before + (c.answer ? 1 : 0)) << c.who->getName() << " " << c.action;
        if (c.answer) {
            EXPECT_EQ(responses.back()->getTypeId(), c.answer);
            EXPECT_EQ(resultOf(responses.back()), 15);
        }
    }
    // Past the hard limit too: answered, not dropped as an event is there.
    for (int i = 0; i < 20; ++i)
        limited.firstTask().putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    const size_t before = link->responses().size();
    limited.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), link,
                             CRecorder::responseHandler(), EBrokerMode::Ordinary);
    ASSERT_EQ(link->responses().size(), before + 1);
    EXPECT_EQ(resultOf(link->responses().back()), 15);
    limited.firstTask().drainQueue();
}

// A request the second engine passes on to a first queue past its discard
// level is answered RETRY_OPERATION at once through the engine that holds it,
// whoever asked; it waited for that engine's timer and came as TIMEOUT.
TEST_F(BrokerTasks, ARequestPassedOnAndDroppedAtTheDiscardLevelIsAnsweredRetryThroughItsEngine)
{
    CMessageBroker::CSettings settings = smallBroker();
    settings.softLimit = 10;
    settings.hardLimit = 100;
    CMessageBroker limited(settings);
    for (int i = 0; i < 81; ++i)
        limited.firstTask().putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    LSmartPointer<CLinkRecorder> link(new CLinkRecorder("link"));
    auto other = recorder("other");
    for (const LSmartPointer<CRecorder>& who : {LSmartPointer<CRecorder>(link), other}) {
        for (const bool action : {false, true}) {
            const size_t before = who->responses().size();
            if (action)
                limited.sendActionRequest(makeRequest(types::INSERT_ACTION, "SVR.DB.HST"), who,
                                          CRecorder::responseHandler(), EBrokerMode::SecondTask);
            else
                limited.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), who,
                                         CRecorder::responseHandler(), EBrokerMode::SecondTask);
            // The second engine records it and passes it on; the first queue drops it.
            limited.secondTask().drainQueue();
            limited.secondTask().drainQueue(); // the answer, put meanwhile
            const auto responses = who->responses();
            ASSERT_EQ(responses.size(), before + 1) << who->getName() << " " << action;
            EXPECT_EQ(responses.back()->getTypeId(), action ? 83 : 66);
            EXPECT_EQ(resultOf(responses.back()), 15);
            EXPECT_EQ(limited.secondTask().engine().outstandingCount(), 0u);
        }
    }
    limited.firstTask().drainQueue();
}

// A link that says what its load is, as a local client's does.
class CLoadedRecorder : public CRecorder, public ILinkLoad {
public:
    CLoadedRecorder(std::string name, bool light) : CRecorder(std::move(name)), m_light(light) {}
    bool lightLoad() const override { return m_light; }

private:
    const bool m_light;
};

// A subscriber of BHP.EQ.ASX and a store that takes queries, both writing
// what reaches them into one journal.
class BrokerTasksWithAStore : public BrokerTasks {
protected:
    BrokerTasksWithAStore()
    {
        subscribe(subscriber, types::SECURITY_QRY, "BHP.EQ.ASX");
        pump();
        broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), store,
                              CRecorder::requestHandler());
        store->journal = subscriber->journal = &journal;
    }
    LSmartPointer<CRecorder> server = snapshotServer("BHP.EQ.ASX");
    LSmartPointer<CRecorder> subscriber = recorder("subscriber");
    LSmartPointer<CRecorder> store = recorder("store");
    std::vector<std::string> journal;
    const std::string event = "subscriber event BHP.EQ.ASX", request = "store request DAStoredQueryReq";
};

// Behind a backlog of quotes and of heavy links' requests, a light link's
// request and its answer come first; a heavy link's keep their place behind
// the events; and past the discard level a light link's request still
// passes.
TEST_F(BrokerTasksWithAStore, ALightLinksRequestsAndTheirAnswersGoAheadOfEventsAndHeavyLinksRequests)
{
    LSmartPointer<CLoadedRecorder> light(new CLoadedRecorder("light", true)),
        heavy(new CLoadedRecorder("heavy", false));
    light->journal = heavy->journal = &journal;
    const auto behindTwoEvents = [&](const std::function<void()>& put) { return behindTwoQuotes(journal, put); };
    const auto ask = [&](const LSmartPointer<CLoadedRecorder>& who) {
        broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), who,
                                CRecorder::responseHandler(), EBrokerMode::Ordinary);
    };
    EXPECT_EQ(behindTwoEvents([&] {
                  ask(heavy);
                  ask(light);
              }),
              (std::vector<std::string>{request, event, event, request}));
    ASSERT_EQ(store->requests().size(), 2u);
    const LMessagePtr<CWyvMessage> lightsRequest = store->requests()[0], heavysRequest = store->requests()[1];
    EXPECT_EQ(behindTwoEvents([&] {
                  broker.sendQueryResponse(querySuccess(heavysRequest));
                  broker.sendQueryResponse(querySuccess(lightsRequest));
              }),
              (std::vector<std::string>{"light response 1", event, event, "heavy response 1"}));

    // A server link's opened event, put before a light login's answer, still
    // comes first: it sets up the routes the session's next requests take.
    auto watcher = recorder("watcher");
    broker.provideService(address("ASX.CONN.SVR"), CRequestMessage::getType(), recorder("conn"),
                          CRecorder::requestHandler());
    subscribe(watcher, CConnectionOpenedReq::TYPE_ID, "ASX.CONN.SVR");
    pump();
    watcher->journal = &journal;
    ask(light);
    drainBroker(broker);
    ASSERT_EQ(store->requests().size(), 3u);
    EXPECT_EQ(behindTwoEvents([&] {
                  broker.publish(makeEvent(CConnectionOpened::TYPE_ID, "ASX.CONN.SVR"));
                  broker.sendQueryResponse(querySuccess(store->requests()[2]));
              }),
              (std::vector<std::string>{"watcher event ASX.CONN.SVR", "light response 1", event, event}));

    // A light link's subscription is answered behind the address's events
    // queued before its snapshot: none comes to it behind the snapshot.
    const auto order = behindTwoEvents([&] { subscribe(light, types::SECURITY_QRY, "BHP.EQ.ASX"); });
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "light response 1") << testing::PrintToString(order);

    CMessageBroker::CSettings settings = smallBroker();
    settings.softLimit = 10;
    settings.hardLimit = 100;
    CMessageBroker limited(settings);
    auto far = recorder("far");
    limited.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), far,
                           CRecorder::requestHandler());
    limited.firstTask().drainQueue();
    for (int i = 0; i < 81; ++i)
        limited.firstTask().putEvent(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    limited.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), light,
                             CRecorder::responseHandler(), EBrokerMode::Ordinary);
    EXPECT_EQ(limited.firstTask().queuedCount(), 82u);
    limited.firstTask().drainQueue();
    EXPECT_EQ(far->requests().size(), 1u);
}

// A heavy link's request takes its turn among the events: the quotes put
// after it do not go first (behind every one of them, a crowd's stream kept
// the subscriptions of the clients that came later waiting past their
// deadline).
TEST_F(BrokerTasksWithAStore, AHeavyLinksRequestIsTakenInTurnWithTheEvents)
{
    LSmartPointer<CLoadedRecorder> heavy(new CLoadedRecorder("heavy", false));
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), heavy,
                            CRecorder::responseHandler(), EBrokerMode::Ordinary);
    for (int i = 0; i < 2; ++i)
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    drainBroker(broker);
    EXPECT_EQ(journal, (std::vector<std::string>{event, request, event, event}));

    // A burst stands before a quote put after it only with its first 512:
    // the rest are let in behind the quote as those are taken.
    journal.clear();
    for (int i = 0; i < 600; ++i)
        broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), heavy,
                                CRecorder::responseHandler(), EBrokerMode::Ordinary);
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    drainBroker(broker);
    ASSERT_EQ(journal.size(), 601u);
    EXPECT_EQ(std::find(journal.begin(), journal.end(), event) - journal.begin(), 512);
}

// Quotes held on a thread, as a read's frames hold them: the task gets them
// in one insertion, behind what was queued before them and ahead of what the
// thread puts after them at their priority, which hands them off first; a
// light link's request still goes ahead of all of them.
TEST_F(BrokerTasksWithAStore, HeldQuotesAreQueuedInOneInsertionInTheirPlace)
{
    LSmartPointer<CLoadedRecorder> light(new CLoadedRecorder("light", true)),
        heavy(new CLoadedRecorder("heavy", false));
    light->journal = heavy->journal = &journal;
    struct Case {
        const char* what;
        LSmartPointer<CLoadedRecorder> asker;
        std::vector<std::string> order;
        uint64_t handOffs; // the one before, then the held ones' and the request's
    };
    const Case cases[] = {
        {"quotes alone", {}, {event, event, event, event}, 2},
        {"a heavy link's request", heavy, {event, event, event, request, event}, 4},
        {"a light link's request", light, {request, event, event, event, event}, 4},
    };
    CBrokerTask& task = broker.firstTask();
    drainBroker(broker); // the store's registration
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        const uint64_t handOffs = task.getHandOffs(), wakeUps = task.getWakeUps();
        const uint32_t attempts = task.getQueueAttempts(), events = task.getStatistics().eventsQueued;
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
        ASSERT_TRUE(CBrokerTask::openHeld());
        {
            CBrokerTask::CInlineScope scope;
            for (int i = 0; i < 2; ++i)
                broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
            if (c.asker)
                broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(),
                                        c.asker, CRecorder::responseHandler(), EBrokerMode::Ordinary);
            broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
            EXPECT_FALSE(CBrokerTask::openHeld());
        }
        CBrokerTask::closeHeld();
        EXPECT_EQ(task.getHandOffs() - handOffs, c.handOffs);
        EXPECT_EQ(task.getWakeUps() - wakeUps, 1u); // the queue was empty only for the first
        // Counted one by one, as their puts counted them.
        EXPECT_EQ(task.getQueueAttempts() - attempts, c.asker ? 5u : 4u);
        EXPECT_EQ(task.getStatistics().eventsQueued - events, 4u);
        EXPECT_EQ(task.queuedCount(), c.asker ? 5u : 4u);
        drainBroker(broker);
        EXPECT_EQ(journal, c.order);
    }
}

// A read's held quotes take their queue entries from the thread's arena of
// entries, a few allocations for all of them instead of one per quote, and
// every arena goes back to the pools once the tasks have taken them out.
TEST_F(BrokerTasksWithAStore, HeldQuotesShareTheirEntriesAllocations)
{
    constexpr uint32_t QUOTES = 100;
    CMemoryAllocationManager& pools = *CMemoryAllocationManager::instance();
    drainBroker(broker); // the store's registration
    CSliceArena::close();
    const uint32_t arenas = pools.findPool(CSliceArena::ENTRY_ARENA_BYTES)->inUse();
    const uint64_t made = CSliceArena::arenasMade();
    ASSERT_TRUE(CBrokerTask::openHeld());
    {
        CBrokerTask::CInlineScope scope;
        for (uint32_t i = 0; i < QUOTES; ++i)
            broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    }
    CBrokerTask::closeHeld();
    // One entry per quote and task, about 80 to an arena.
    const uint64_t entryArenas = CSliceArena::arenasMade() - made;
    EXPECT_GE(entryArenas, 1u);
    EXPECT_LE(entryArenas, 2 * QUOTES / 80 + 1);
    drainBroker(broker);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), event), static_cast<long>(QUOTES));
    CSliceArena::close();
    EXPECT_EQ(pools.findPool(CSliceArena::ENTRY_ARENA_BYTES)->inUse(), arenas);
}

TEST_F(BrokerTasks, FailureReportsAreSuppressedAtAHighRateAndResumeInAQuietWindow)
{
    // An event without Address fails in the engine.
    auto broken = [] {
        return LMessagePtr<CWyvMessage>(
            buildMessage<CEventMessage>(20, [](CEventMessage* m) { m->initText(typeDefinition(2), nullptr, 0); }));
    };
    CBrokerTask& task = broker.firstTask();
    auto fail = [&](int n) {
        for (int i = 0; i < n; ++i)
            task.putEvent(broken());
        task.drainQueue();
    };
    fail(1);  // opens a window
    fail(91); // 91 within it
    advanceBrokerClock(ACE_Time_Value(31));
    fail(1); // a new window: suppressed from here
    fail(5);
    advanceBrokerClock(ACE_Time_Value(31));
    fail(1); // quiet enough again
    const std::string log = capture.text();
    EXPECT_EQ(countOf(log, "Exceptions occuring at a high rate, suppressing details.Received 91 in 30 seconds."), 1u);
    EXPECT_EQ(countOf(log, "Exception rate within acceptable levels.Received 5 in 30 seconds."), 1u);
    EXPECT_EQ(countOf(log, "Failed to deliver message, of type: 2 (event)"), 93u);
    EXPECT_NE(log.find("in broker msg proc"), std::string::npos);
    EXPECT_EQ(task.getStatistics().eventsProcessed, 0u);
}

TEST_F(BrokerTasks, TheWatchdogEscalatesAStuckMessageAndResetsWhenIdle)
{
    broker.setSlowMessageLimit(1000);
    std::atomic<bool> release{false}, inside{false};
    auto server = recorder("server");
    server->onRequestHook = [&](const LMessagePtr<CWyvMessage>&) {
        inside = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), server,
                          CRecorder::requestHandler());
    broker.firstTask().drainQueue();
    broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), recorder(),
                            CRecorder::responseHandler(), EBrokerMode::Ordinary);
    std::thread worker([&] { broker.firstTask().drainQueue(); });
    while (!inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CBrokerTask& task = broker.firstTask();
    task.checkSlowMessage();
    EXPECT_EQ(task.getEscalationCount(), 0u);
    advanceBrokerClock(ACE_Time_Value(1, 500000));
    task.checkSlowMessage();
    EXPECT_EQ(task.getEscalationCount(), 1u);
    task.checkSlowMessage(); // 1.5 s is not above 2 x the limit
    advanceBrokerClock(ACE_Time_Value(1));
    task.checkSlowMessage();
    EXPECT_EQ(task.getEscalationCount(), 2u);
    release = true;
    worker.join();
    task.checkSlowMessage();
    EXPECT_EQ(task.getEscalationCount(), 0u);
    const std::string log = capture.text();
    EXPECT_EQ(countOf(log, " sec processing last message of type BrokerQueryRequest, Minidump has been created."), 1u);
    EXPECT_NE(log.find("Failed to deliver message, of type: 20 (query request)"), std::string::npos);
}

TEST_F(BrokerTasks, StopDiscardsWhatIsQueuedShutsTheEngineDownAndDropsLaterPuts)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    auto who = recorder();
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    const size_t members = liveBrokerMemberCount();
    subscribe(who, types::SECURITY_QRY, "RIO.EQ.ASX");
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    EXPECT_GT(liveBrokerMemberCount(), members);
    broker.stop();
    EXPECT_EQ(liveBrokerMemberCount(), members); // the queued subscription went with its members
    EXPECT_EQ(broker.firstTask().queuedCount(), 0u);
    EXPECT_NO_THROW(broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX")));
    EXPECT_EQ(broker.firstTask().queuedCount(), 0u);
    EXPECT_TRUE(who->events().empty());
    const std::string log = capture.text();
    EXPECT_EQ(countOf(log, "Shutting down ESB"), 2u);
    EXPECT_EQ(countOf(log, "There are still entries in ESB at shutdown. Clearing."), 1u);
    EXPECT_EQ(who->refCount(), 1); // every table let go
}

TEST_F(BrokerTasks, ProducersOnManyThreadsAreAllCountedAndCrossTheSoftLimitOnce)
{
    CMessageBroker::CSettings settings = smallBroker();
    settings.softLimit = 100; // recovery below 10: never while nothing is taken out
    CMessageBroker limited(settings);
    for (int i = 0; i < 20; ++i)
        putOnBoth(limited, makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    constexpr int THREADS = 4, EACH = 250;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    producers.reserve(THREADS);
    for (int t = 0; t < THREADS; ++t)
        producers.emplace_back([&] {
            const LMessagePtr<CWyvMessage> event = makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX");
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < EACH; ++i)
                putOnBoth(limited, event);
        });
    go = true;
    for (std::thread& producer : producers)
        producer.join();
    const uint32_t total = 20 + THREADS * EACH;
    for (CBrokerTask* task : {&limited.firstTask(), &limited.secondTask()}) {
        EXPECT_EQ(task->getStatistics().eventsQueued, total);
        EXPECT_EQ(task->getQueueAttempts(), total);
        EXPECT_EQ(task->queuedCount(), total);
        EXPECT_GT(task->getPeakCount(), 100u);
    }
    EXPECT_EQ(countOf(capture.text(), "BrokerTask message queue soft limit (100) exceeded"), 2u);
}

TEST_F(BrokerTasks, StoppedFromItsOwnHandlerATaskFinishesTheMessageAndShutsDownOnItsWayOut)
{
    auto server = recorder("server");
    std::atomic<bool> handlerDone{false};
    server->onRequestHook = [&](const LMessagePtr<CWyvMessage>&) {
        broker.stop(); // on the first task's thread: must neither wait for itself nor clear the engine under it
        handlerDone = true;
    };
    broker.provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), server,
                          CRecorder::requestHandler());
    auto who = recorder();
    broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), who,
                            CRecorder::responseHandler(), EBrokerMode::Ordinary);
    broker.start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (countOf(capture.text(), "Shutting down ESB") < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(handlerDone);
    EXPECT_FALSE(broker.firstTask().isRunning());
    // The thread that cleared the engine has left: its lines are queued and
    // its writes are seen (it logs the clearing after "Shutting down ESB").
    broker.firstTask().wait();
    const std::string log = capture.text();
    EXPECT_EQ(countOf(log, "Shutting down ESB"), 2u);
    EXPECT_EQ(countOf(log, "BrokerTask stopping..."), 2u);
    // The request was still outstanding when the engine was cleared.
    EXPECT_EQ(countOf(log, "There are still entries in ESB at shutdown. Clearing."), 1u);
    EXPECT_EQ(first().outstandingCount(), 0u);
    brokerHolder.reset(); // joins the thread that stopped itself
    EXPECT_TRUE(who->responses().empty());
}

// True while the shared timer thread holds a timer for the broker.
bool watchdogScheduledFor(const CMessageBroker& b)
{
    CTimerHeap& heap = *timerQueueAdapterInstance()->timer_queue();
    ACE_GUARD_RETURN(ACE_SYNCH_RECURSIVE_MUTEX, guard, heap.mutex(), true);
    auto& it = heap.iter();
    for (it.first(); !it.isdone(); it.next())
        if (it.item()->get_act() == &b)
            return true;
    return false;
}

// The handler of the first message stops the broker while start() is still
// starting the second task and the watchdog: stop waits for start, cancels the
// watchdog start scheduled, and leaves the engine under the handler alone.
TEST_F(BrokerTasks, AStopFromAHandlerDuringStartLeavesNoWatchdogAndNoRunningTask)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto b = std::make_unique<CMessageBroker>(smallBroker());
        auto server = recorder("server");
        std::atomic<bool> handlerDone{false};
        std::atomic<size_t> outstandingAfterStop{0};
        server->onRequestHook = [&](const LMessagePtr<CWyvMessage>&) {
            b->stop();
            outstandingAfterStop = b->firstTask().engine().outstandingCount();
            handlerDone = true;
        };
        b->provideService(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), server,
                          CRecorder::requestHandler());
        b->sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), recorder(),
                            CRecorder::responseHandler(), EBrokerMode::Ordinary);
        b->start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!handlerDone && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_TRUE(handlerDone);
        EXPECT_EQ(outstandingAfterStop, 1u) << "the engine was cleared under its own handler";
        EXPECT_FALSE(watchdogScheduledFor(*b));
        EXPECT_FALSE(b->secondTask().isRunning());
        b.reset(); // joins the thread that stopped itself
    }
}

TEST_F(BrokerTasks, OnTheirThreadsEventsAndAnswersReachBothEngines)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    broker.registerPublisher(address("BHP.EQ.ASX"), typeDefinition(types::SECURITY_UPD), server);
    auto onFirst = recorder("first"), onSecond = recorder("second");
    subscribe(onFirst, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary);
    subscribe(onSecond, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::SecondTask);
    broker.start();
    ASSERT_TRUE(onFirst->waitForResponses(1));
    ASSERT_TRUE(onSecond->waitForResponses(1));
    for (uint32_t i = 1; i <= 100; ++i)
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", i));
    ASSERT_TRUE(onFirst->waitForEvents(100));
    ASSERT_TRUE(onSecond->waitForEvents(100));
    uint32_t expected = 1;
    for (const auto& event : onSecond->events())
        EXPECT_EQ(event->getSeqNumber(), expected++);
    broker.stop();
    EXPECT_EQ(broker.getFirstTaskStatistics().eventsProcessed, 100u);
    EXPECT_EQ(broker.getSecondTaskStatistics().eventsProcessed, 100u);
}

TEST_F(BrokerTasks, AnEventIsQueuedOnlyForAnEngineThatHasSubscribedToItsType)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    broker.registerPublisher(address("BHP.EQ.ASX"), typeDefinition(types::SECURITY_UPD), server);
    auto onFirst = recorder("first"), onSecond = recorder("second");
    subscribe(onFirst, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary);
    broker.start();
    ASSERT_TRUE(onFirst->waitForResponses(1));
    for (uint32_t i = 1; i <= 10; ++i)
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", i));
    ASSERT_TRUE(onFirst->waitForEvents(10));
    EXPECT_EQ(broker.getSecondTaskStatistics().eventsQueued, 0u); // nobody there to reach

    subscribe(onSecond, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::SecondTask);
    ASSERT_TRUE(onSecond->waitForResponses(1));
    for (uint32_t i = 11; i <= 20; ++i)
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", i));
    ASSERT_TRUE(onFirst->waitForEvents(20));
    ASSERT_TRUE(onSecond->waitForEvents(10));
    broker.stop();
    EXPECT_EQ(broker.getFirstTaskStatistics().eventsQueued, 20u);
    EXPECT_EQ(broker.getSecondTaskStatistics().eventsQueued, 10u);
}

} // namespace
