// The connection manager over real loopback sockets: dialling, accepting,
// the link registry, timers and the no-connection rule.
#include "tests/sys/connection/LinkTransport.h"

#include "sys/connection/ConnectionManager.h"
#include "sys/timer/TimerQueueAdapter.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"
#include "tests/sys/message/FixtureCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <thread>

namespace wyv::test {
namespace {

struct CFakeTimers : ITimerService {
    struct Entry {
        long token;
        int first;
        int interval;
    };
    long schedule(ACE_Event_Handler*, long token, int first, int interval) override
    {
        std::lock_guard<std::mutex> guard(lock);
        scheduled.push_back({token, first, interval});
        return next++;
    }
    void cancel(long id) override
    {
        std::lock_guard<std::mutex> guard(lock);
        cancelled.push_back(id);
    }
    void cancelNoWait(long id) override { cancel(id); }
    // Copies, for a thread other than the links' (the I/O thread schedules).
    std::vector<Entry> scheduledNow()
    {
        std::lock_guard<std::mutex> guard(lock);
        return scheduled;
    }
    std::vector<long> cancelledNow()
    {
        std::lock_guard<std::mutex> guard(lock);
        return cancelled;
    }
    std::mutex lock;
    std::vector<Entry> scheduled;
    std::vector<long> cancelled;
    long next = 1;
};

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

bool waitFor(const std::function<bool()>& done)
{
    return waitUntil(done, std::chrono::seconds(30), std::chrono::milliseconds(2));
}

// Cancels as the timer thread does: the timer's call in flight ends before the
// cancel returns. Each cancel makes that call on a thread of its own and waits
// for it, within waitFor's bound: a call kept waiting by a lock the canceller
// holds counts as stuck (and ends once the canceller lets go).
struct CInFlightTimers : ITimerService {
    long schedule(ACE_Event_Handler* handler, long token, int, int) override
    {
        std::lock_guard<std::mutex> guard(lock);
        timers[next] = {handler, token};
        return next++;
    }
    void cancel(long id) override
    {
        std::pair<ACE_Event_Handler*, long> timer;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard<std::mutex> guard(lock);
            timer = timers.at(id);
            calls.emplace_back([timer, ended] {
                timer.first->handle_timeout(ACE_Time_Value::zero, reinterpret_cast<const void*>(timer.second));
                *ended = true;
            });
        }
        const bool done = waitFor([&] { return ended->load(); });
        std::lock_guard<std::mutex> guard(lock);
        ++(done ? endedCalls : stuckCalls);
    }
    void cancelNoWait(long) override {}
    void joinCalls()
    {
        std::vector<std::thread> taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            taken.swap(calls);
        }
        for (auto& t : taken)
            t.join();
    }
    std::mutex lock;
    std::map<long, std::pair<ACE_Event_Handler*, long>> timers;
    std::vector<std::thread> calls;
    int endedCalls = 0;
    int stuckCalls = 0;
    long next = 1;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::registerCatalogue();
        server = new CConnectionManager(
            [this]() -> LSmartPointer<CBaseConnectionHandler> {
                auto* h = new CConnectionHandler;
                h->addObserver(serverOwner.raw(), false);
                return h;
            },
            &serverTimers, CLinkClock{{}, [this](int ms) { serverSlept.push_back(ms); }});
        // The client's links read the test's clock once it is set.
        client = new CConnectionManager({}, &clientTimers, CLinkClock{[this] {
                                            const time_t t = clientNow.load();
                                            return t ? t : ::time(nullptr);
                                        }});
    }
    void TearDown() override
    {
        client->closeAllConnections();
        server->closeAllConnections();
    }
    int listen()
    {
        EXPECT_TRUE(server->openAcceptor(loopback(0)));
        return server->acceptorPort(0);
    }

    CFakeTimers serverTimers, clientTimers;
    std::vector<int> serverSlept; // the server's pauses between listen attempts
    std::atomic<time_t> clientNow{0};
    LSmartPointer<CRecorder> serverOwner{new CRecorder};
    LSmartPointer<CConnectionManager> server, client;
};

TEST_F(ManagerTest, DialsAcceptsAndReusesALiveLink)
{
    const std::string destination = "127.0.0.1:" + std::to_string(listen());
    LSmartPointer<CRecorder> owner(new CRecorder), second(new CRecorder);
    auto link = client->connect(destination, owner.raw());
    ASSERT_TRUE(owner->waitState(CONN_CONNECTED_NO_LOGIN));
    ASSERT_TRUE(serverOwner->waitState(CONN_CONNECTED_NO_LOGIN));
    EXPECT_EQ(link.raw(), client->connect(destination, second.raw()).raw());
    EXPECT_EQ(1u, client->connectionCount());
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 1; }));
    int incoming = 0, outgoing = 0;
    server->countLiveConnections(incoming, outgoing);
    EXPECT_EQ(1, incoming);
    client->countLiveConnections(incoming, outgoing);
    EXPECT_EQ(1, outgoing);

    // Frames flow both ways through the filters the manager put on.
    LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
    ASSERT_TRUE(link->send(keepAlive));
    ASSERT_TRUE(serverOwner->waitMessages(1));
    EXPECT_EQ(keepAliveFrame(), serverOwner->received()[0]);

    // A closed link is forgotten; the next connect makes a new one.
    link->disconnect(0);
    ASSERT_TRUE(waitFor([&] { return client->connectionCount() == 0; }));
    LSmartPointer<CRecorder> third(new CRecorder);
    auto again = client->connect(destination, third.raw());
    EXPECT_NE(link.raw(), again.raw());
    ASSERT_TRUE(third->waitState(CONN_CONNECTED_NO_LOGIN));
}

TEST_F(ManagerTest, ADisconnectWithTheReconnectFlagRedialsTheSameHandler)
{
    const std::string destination = "127.0.0.1:" + std::to_string(listen());
    LSmartPointer<CRecorder> owner(new CRecorder);
    auto link = client->connect(destination, owner.raw());
    ASSERT_TRUE(owner->waitState(CONN_CONNECTED_NO_LOGIN));
    link->disconnect(0, true);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> guard(owner->lock);
        return std::count(owner->states.begin(), owner->states.end(),
                          std::make_pair(int(CONN_CONNECTED_NO_LOGIN), 0)) == 2;
    }));
    EXPECT_EQ(link.raw(), client->connect(destination, nullptr).raw());
    LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
    const bool sent = link->send(keepAlive);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string states;
    for (auto& st : owner->states)
        states += std::to_string(st.first) + "/" + std::to_string(st.second) + " ";
    ASSERT_TRUE(sent) << states << " now " << link->getGuardedValue();
    ASSERT_TRUE(serverOwner->waitMessages(1));
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 1; })); // the first socket is gone
}

TEST_F(ManagerTest, FailedDialsEndInStateSixWithTheirCodes)
{
    struct Case {
        std::string destination;
        int code;
    };
    // A name that does not resolve is unreachable as a refused connect is.
    for (const Case& c : {Case{"127.0.0.1:" + std::to_string(closedLoopbackPort()), static_cast<int>(DISC_IO_FAILURE)},
                          Case{"no-such-host.invalid:5110", static_cast<int>(DISC_IO_FAILURE)}}) {
        SCOPED_TRACE(c.destination);
        LSmartPointer<CRecorder> owner(new CRecorder);
        client->connect(c.destination, owner.raw());
        ASSERT_TRUE(owner->waitState(CONN_DISCONNECTED));
        EXPECT_EQ(c.code, owner->valueOf(CONN_DISCONNECTED));
        EXPECT_TRUE(waitFor([&] { return client->connectionCount() == 0; }));
    }
}

TEST_F(ManagerTest, ListeningOnAPortInUseRetriesSoonThenLessOftenThenGivesUp)
{
    CTraceCapture capture("acceptor", LOG_WARN, 0xffffffffu);
    const int port = listen();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = loopback(port);
    ASSERT_NE(0, ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any)); // really in use
    ::close(fd);
    EXPECT_FALSE(server->openAcceptor(loopback(port)));
    EXPECT_EQ((std::vector<int>{500, 1000, 2000, 4000, 8000, 10000, 10000}), serverSlept);
    const std::string text = capture.text();
    const std::string where = "Unable to accept connection on 127.0.0.1:" + std::to_string(port) + ", error = ";
    // The first failure is the error; the retries only repeat it.
    EXPECT_NE(std::string::npos, text.find("ERROR: " + where)) << text;
    EXPECT_NE(std::string::npos, text.find(". Retrying in 0.5 seconds.")) << text;
    EXPECT_NE(std::string::npos, text.find(". Retrying in 1 second.")) << text;
    EXPECT_NE(std::string::npos, text.find(". Retrying in 10 seconds.")) << text;
    EXPECT_EQ(std::string::npos, text.find("ERROR: " + where + "98 (Address already in use). Retrying in 1 second."))
        << text;
    EXPECT_NE(std::string::npos, text.find("ERROR: " + where + "98 (Address already in use). Giving up.")) << text;
}

// A port that another program lets go a moment after the first attempt is
// listened on at the first retry, half a second later.
TEST_F(ManagerTest, APortTakenAndThenFreedIsListenedOnAtTheFirstRetry)
{
    int port = 0;
    int held = detail::boundLoopbackSocket(port);
    ASSERT_EQ(0, ::listen(held, 1));
    std::vector<int> slept;
    LSmartPointer<CConnectionManager> manager(
        new CConnectionManager({}, &serverTimers, CLinkClock{{}, [&](int ms) {
                                                                 slept.push_back(ms);
                                                                 ::close(std::exchange(held, -1));
                                                             }}));
    EXPECT_TRUE(manager->openAcceptor(loopback(port)));
    EXPECT_EQ(std::vector<int>{500}, slept);
    EXPECT_EQ(port, manager->acceptorPort(0));
    manager->closeAllConnections();
}

// A stop ends the retries: the wait under way, and every later one.
TEST_F(ManagerTest, StopWaitingEndsTheListenRetries)
{
    const int port = listen();
    CConnectionManager manager({}, &serverTimers);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        manager.stopWaiting();
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(manager.openAcceptor(loopback(port)));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(9000));
    stopper.join();
    EXPECT_FALSE(manager.openAcceptor(loopback(port))); // one attempt, no wait
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(9000));
    manager.closeAllConnections();
}

TEST_F(ManagerTest, TimerPeriodTable)
{
    struct Case {
        int period;
        bool scheduled;
        int interval;
    };
    for (const Case c : {Case{20, true, 10}, Case{1, true, 0}, Case{0, false, 0}}) {
        SCOPED_TRACE(c.period);
        CFakeTimers timers;
        LSmartPointer<CConnectionManager> m(new CConnectionManager({}, &timers));
        m->setKeepAlivePeriod(c.period);
        m->setIdleTimeoutPeriod(c.period);
        ASSERT_EQ(c.scheduled ? 2u : 0u, timers.scheduled.size());
        if (c.scheduled) {
            EXPECT_EQ(CConnectionManager::TOKEN_KEEP_ALIVE, timers.scheduled[0].token);
            EXPECT_EQ(CConnectionManager::TOKEN_IDLE, timers.scheduled[1].token);
            for (auto& e : timers.scheduled) {
                EXPECT_EQ(c.interval, e.first);
                EXPECT_EQ(c.interval, e.interval);
            }
            m->setKeepAlivePeriod(0); // stops it
            EXPECT_EQ(std::vector<long>{1}, timers.cancelled);
        }
        m->closeAllConnections();
    }
}

// A timer's call takes the manager's locks: a cancel made under one of them
// would wait for a call that waits for the canceller.
TEST_F(ManagerTest, ATimerIsCancelledWithNoLockItsCallTakes)
{
    struct Case {
        const char* what;
        std::function<void(CConnectionManager&)> change;
        int cancels;
    };
    const Case cases[] = {
        {"keep-alive stopped", [](CConnectionManager& m) { m.setKeepAlivePeriod(0); }, 1},
        {"idle period changed", [](CConnectionManager& m) { m.setIdleTimeoutPeriod(40); }, 1},
        {"all closed", [](CConnectionManager& m) { m.closeAllConnections(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInFlightTimers timers;
        LSmartPointer<CConnectionManager> m(new CConnectionManager({}, &timers));
        m->setKeepAlivePeriod(20);
        m->setIdleTimeoutPeriod(20);
        c.change(*m);
        timers.joinCalls();
        EXPECT_EQ(c.cancels, timers.endedCalls);
        EXPECT_EQ(0, timers.stuckCalls);
        m->closeAllConnections();
        timers.joinCalls();
        EXPECT_EQ(0, timers.stuckCalls);
    }
}

// The host's stop, the no-connection timer's call, may want a lock that the
// caller of a link's state change holds (a link failing a write holds its
// own): the change clears the timer without waiting for that call.
TEST_F(ManagerTest, ALinkThatClearsTheNoConnectionTimerDoesNotWaitForTheStopUnderWay)
{
    CTimerQueueAdapter& thread = *timerQueueAdapterInstance();
    ASSERT_EQ(0, thread.activate());
    LSmartPointer<CConnectionManager> m(new CConnectionManager({}, &sharedTimerService()));
    // The host's lock, held by the caller of the link's change below until
    // that change returns. The stop waits for it within a bound, so waiting
    // for each other shows as a stop that never got it.
    std::mutex lock;
    std::condition_variable changed;
    bool hostLocked = true, stopping = false, stopped = false;
    m->setNoConnectionTimeout(1);
    m->setNoConnectionHandler([&] {
        std::unique_lock<std::mutex> l(lock);
        if (std::exchange(stopping, true))
            return;
        changed.notify_all();
        stopped = changed.wait_for(l, std::chrono::seconds(10), [&] { return !hostLocked; });
    });
    const auto localLink = [&] {
        LSmartPointer<CConnectionHandler> h(new CConnectionHandler);
        h->setDirection(DIRECTION_ACCEPTED);
        h->setPeerText("127.0.0.1:" + std::to_string(m->connectionCount() + 1));
        h->addObserver(m.raw(), false);
        return h;
    };
    // The last local client goes: the timer is armed.
    auto first = localLink();
    first->setState(CONN_OPENED, 0, nullptr);
    first->setState(CONN_DISCONNECTED, 0, nullptr);
    std::thread change([&] {
        {
            std::unique_lock<std::mutex> l(lock);
            if (!changed.wait_for(l, std::chrono::seconds(30), [&] { return stopping; }))
                return;
        }
        localLink()->setState(CONN_OPENED, 0, nullptr); // a client comes while the stop runs
        std::lock_guard<std::mutex> guard(lock);
        hostLocked = false;
        changed.notify_all();
    });
    change.join();
    m->closeAllConnections(); // waits for the stop to end
    thread.deactivate();
    thread.wait();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(stopped) << "the stop waited for the link's change, which waited for the stop";
}

// The live links are counted as they change, by direction: a link counts
// from its opening to its close, a redial takes it out until it opens again,
// and only accepted links not yet logged in wait for their login.
TEST_F(ManagerTest, TheLiveCountFollowsEveryOpenAndClose)
{
    LSmartPointer<CConnectionManager> m(new CConnectionManager({}, &serverTimers));
    std::vector<LSmartPointer<CConnectionHandler>> links;
    const auto link = [&](int direction) {
        LSmartPointer<CConnectionHandler> h(new CConnectionHandler);
        h->setDirection(direction);
        h->setPeerText("no-such-host.invalid:" + std::to_string(links.size() + 1));
        h->addObserver(m.raw(), false);
        h->addObserver(new CRecorder, false); // the owner: without one the link closes
        links.push_back(h);
        return h;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        int incoming, outgoing;
        size_t awaiting;
    };
    const Step steps[] = {
        {"three accepted open",
         [&] {
             for (int i = 0; i < 3; ++i)
                 link(DIRECTION_ACCEPTED)->setState(CONN_OPENED, 0, nullptr);
         },
         3, 0, 3},
        {"two outgoing open",
         [&] {
             for (int i = 0; i < 2; ++i)
                 link(DIRECTION_OUTGOING)->setState(CONN_OPENED, 0, nullptr);
         },
         3, 2, 3},
        {"an accepted one logs in", [&] { links[0]->setState(CONN_LOGGED_IN, 0, nullptr); }, 3, 2, 2},
        {"the logged-in one fails", [&] { links[0]->setState(CONN_FAILED, 0, nullptr); }, 2, 2, 2},
        {"one not logged in goes", [&] { links[1]->setState(CONN_DISCONNECTED, 0, nullptr); }, 1, 2, 1},
        {"the same close again", [&] { links[1]->setState(CONN_FAILED, 0, nullptr); }, 1, 2, 1},
        // Its redial cannot resolve the name: it ends closed.
        {"an outgoing one redials", [&] { links[3]->setState(CONN_CONNECT_REQUESTED, 0, nullptr); }, 1, 1, 1},
        {"the last outgoing fails", [&] { links[4]->setState(CONN_FAILED, 0, nullptr); }, 1, 0, 1},
        {"the last accepted is dropped for room", [&] { EXPECT_EQ(0u, m->dropAwaitingLogin(16, "test")); }, 1, 0, 1},
        {"two more accepted, then room is made",
         [&] {
             link(DIRECTION_ACCEPTED)->setState(CONN_OPENED, 0, nullptr);
             link(DIRECTION_ACCEPTED)->setState(CONN_OPENED, 0, nullptr);
             EXPECT_EQ(1u, m->dropAwaitingLogin(16, "test"));
             EXPECT_TRUE(links[2]->isClosed()) << "not the oldest";
         },
         2, 0, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        int incoming = -1, outgoing = -1;
        m->countLiveConnections(incoming, outgoing);
        EXPECT_EQ(step.incoming, incoming);
        EXPECT_EQ(step.outgoing, outgoing);
        EXPECT_EQ(step.awaiting, m->awaitingLoginCount());
    }
    m->closeAllConnections();
    int incoming = -1, outgoing = -1;
    m->countLiveConnections(incoming, outgoing);
    EXPECT_EQ(0, incoming + outgoing);
    EXPECT_EQ(0u, m->awaitingLoginCount());
}

// An accepted link goes once its peer has said nothing for the login time;
// one that spoke has its time from then, and a logged-in one stays.
TEST_F(ManagerTest, ALinkNotLoggedInGoesAfterTheLoginTime)
{
    std::atomic<time_t> now{1000000};
    LSmartPointer<CConnectionManager> m(
        new CConnectionManager({}, &serverTimers, CLinkClock{[&] { return now.load(); }}));
    m->setLoginTimeout(30);
    const auto scheduled = serverTimers.scheduledNow();
    ASSERT_EQ(1u, scheduled.size());
    EXPECT_EQ(CConnectionManager::TOKEN_LOGIN, scheduled[0].token);
    EXPECT_EQ(3, scheduled[0].interval);
    std::vector<LSmartPointer<CConnectionHandler>> links;
    for (int i = 0; i < 3; ++i) {
        LSmartPointer<CConnectionHandler> h(new CConnectionHandler(CLinkClock{[&] { return now.load(); }}));
        h->setDirection(DIRECTION_ACCEPTED);
        h->setPeerText("127.0.0.1:" + std::to_string(i + 1));
        h->addObserver(m.raw(), false);
        h->addObserver(new CRecorder, false);
        h->setState(CONN_OPENED, 0, nullptr);
        links.push_back(h);
    }
    links[2]->setState(CONN_LOGGED_IN, 0, nullptr);
    const auto tick = [&] {
        m->handle_timeout(ACE_Time_Value::zero, reinterpret_cast<const void*>(CConnectionManager::TOKEN_LOGIN));
    };
    now += 29;
    tick();
    for (auto& l : links)
        EXPECT_FALSE(l->isClosed());
    now += 1;
    tick();
    EXPECT_TRUE(links[0]->isClosed());
    EXPECT_TRUE(links[1]->isClosed());
    EXPECT_FALSE(links[2]->isClosed());
    m->closeAllConnections();
}

TEST_F(ManagerTest, NoConnectionTimerArmsWhenTheLastLocalClientGoes)
{
    server->setNoConnectionTimeout(60);
    int fired = 0;
    server->setNoConnectionHandler([&] {
        ++fired;
        throw std::runtime_error("swallowed");
    });
    const int port = listen();
    CTestPeer first(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a = loopback(port);
    ASSERT_EQ(0, ::connect(first.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 1; }));
    EXPECT_TRUE(serverTimers.scheduledNow().empty());
    first.close();
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 0; }));
    const auto scheduled = serverTimers.scheduledNow();
    ASSERT_EQ(1u, scheduled.size());
    EXPECT_EQ(CConnectionManager::TOKEN_NO_CONNECTION, scheduled[0].token);
    EXPECT_EQ(60, scheduled[0].first);
    EXPECT_EQ(0, scheduled[0].interval);
    server->handle_timeout(ACE_Time_Value::zero,
                           reinterpret_cast<const void*>(CConnectionManager::TOKEN_NO_CONNECTION));
    EXPECT_EQ(1, fired);

    CTestPeer second(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(0, ::connect(second.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_TRUE(waitFor([&] { return serverTimers.cancelledNow().size() == 1; }));
    EXPECT_EQ(1, serverTimers.cancelledNow()[0]);
}

TEST_F(ManagerTest, TimerCallbacksCheckEveryLinkAndCloseAllEmptiesTheRegistry)
{
    clientNow = 4000000000;
    client->setIdleTimeoutPeriod(90);
    listen();
    std::vector<LSmartPointer<CRecorder>> owners;
    for (int i = 0; i < 3; ++i) {
        owners.emplace_back(new CRecorder);
        ASSERT_TRUE(server->openAcceptor(loopback(0)));
        client->connect("127.0.0.1:" + std::to_string(server->acceptorPort(i + 1)), owners.back().raw());
        ASSERT_TRUE(owners.back()->waitState(CONN_CONNECTED_NO_LOGIN));
    }
    ASSERT_EQ(3u, client->connectionCount());
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 3; }));
    clientNow = 4000000000 + 200;
    client->handle_timeout(ACE_Time_Value::zero, reinterpret_cast<const void*>(CConnectionManager::TOKEN_IDLE));
    for (auto& o : owners)
        EXPECT_EQ(static_cast<int>(DISC_LIMIT), o->valueOf(CONN_DISCONNECTED));
    ASSERT_TRUE(waitFor([&] { return client->connectionCount() == 0; }));

    server->closeAllConnections(); // whatever of the three it still holds

    EXPECT_EQ(0u, server->connectionCount());
    server->closeAllConnections();
    EXPECT_EQ(0, server->acceptorPort(0));
}

// A link failing a write leaves the registry with its handler lock held, and
// leaving takes the connection lock: closing all, which forces each link
// (taking its handler lock), must not hold the connection lock meanwhile.
TEST_F(ManagerTest, ClosingAllWhileALinkFailsAWriteWaitsForNeither)
{
    // Told of a link's state changes ahead of the manager (rank 0).
    struct CStateHook : CConnectionObserver {
        explicit CStateHook(std::function<void(int)> f) : onState(std::move(f)) {}
        int getRank() const override { return 0; }
        bool onConnectionEvent(CBaseConnectionHandler&, int state, int, const char*) override
        {
            onState(state);
            return false;
        }
        std::function<void(int)> onState;
    };
    std::mutex lock;
    std::vector<LSmartPointer<CConnectionHandler>> accepted;
    LSmartPointer<CConnectionManager> m(new CConnectionManager(
        [&]() -> LSmartPointer<CBaseConnectionHandler> {
            LSmartPointer<CConnectionHandler> h(new CConnectionHandler);
            h->addObserver(serverOwner.raw(), false);
            std::lock_guard<std::mutex> guard(lock);
            accepted.push_back(h);
            return h.raw();
        },
        &serverTimers));
    ASSERT_TRUE(m->openAcceptor(loopback(0)));
    const sockaddr_in a = loopback(m->acceptorPort(0));
    CTestPeer peers[] = {CTestPeer(::socket(AF_INET, SOCK_STREAM, 0)), CTestPeer(::socket(AF_INET, SOCK_STREAM, 0))};
    for (auto& peer : peers)
        ASSERT_EQ(0, ::connect(peer.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a));
    ASSERT_TRUE(waitFor([&] { return m->connectionCount() == 2; }));
    // Closing all forces the links in the registry's order, by peer text.
    std::vector<LSmartPointer<CConnectionHandler>> links;
    {
        std::lock_guard<std::mutex> guard(lock);
        links = accepted;
    }
    std::sort(links.begin(), links.end(), [](auto& x, auto& y) { return x->getPeerText() < y->getPeerText(); });
    std::promise<void> firstForced, failing;
    links[0]->addObserver(new CStateHook([&, once = true](int state) mutable {
                              if (state == CONN_FAILED && std::exchange(once, false))
                                  firstForced.set_value();
                          }),
                          true);
    // The failing write's disconnect, its handler lock held, goes on to the
    // manager once closing all has forced the first link.
    links[1]->addObserver(new CStateHook([&, once = true](int) mutable {
                              if (!std::exchange(once, false))
                                  return;
                              failing.set_value();
                              firstForced.get_future().wait_for(std::chrono::seconds(30));
                          }),
                          true);
    links[1]->injectFaults(CIoFaults{0, EPIPE});
    std::thread writer([&] {
        LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
        links[1]->send(keepAlive);
    });
    ASSERT_EQ(std::future_status::ready, failing.get_future().wait_for(std::chrono::seconds(30)));
    auto closed = std::async(std::launch::async, [&] { m->closeAllConnections(); });
    const bool ended = closed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "closing all and the failing link wait for each other";
    if (!ended)
        std::abort(); // neither would ever return
    writer.join();
    EXPECT_EQ(0u, m->connectionCount());
    for (auto& link : links)
        EXPECT_TRUE(link->isClosed());
}

TEST_F(ManagerTest, ANumericProxyPatternCatchesANameThatResolvesIntoIt)
{
    const int proxyPort = closedLoopbackPort();
    client->addProxy("10.*.*.*", "127.0.0.1:1", "", "");
    client->addProxy("127.*.*.*", "127.0.0.1:" + std::to_string(proxyPort), "", "");
    EXPECT_FALSE(client->findProxyFor("localhost:443"));
    LSmartPointer<CRecorder> owner(new CRecorder);
    auto link = client->connect("localhost:443", owner.raw());
    EXPECT_EQ("localhost:443, via: 127.0.0.1:" + std::to_string(proxyPort),
              static_cast<CConnectionHandler*>(link.raw())->describe());
    ASSERT_TRUE(owner->waitState(CONN_DISCONNECTED)); // nobody listens on the proxy port
}

} // namespace
} // namespace wyv::test
