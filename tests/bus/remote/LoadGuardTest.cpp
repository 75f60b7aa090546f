// The load guard: its rule on figures (which links go past the memory bound
// and past the gateway's ceiling), and its looks at links and a broker queue.
#include "bus/broker/MessageBroker.h"
#include "bus/broker/QuoteConflation.h"
#include "bus/remote/LoadGuard.h"
#include "da/message/CPriceUpd.h"
#include "da/message/MainMessageSet.h"
#include "da/message/SystemMessageSet.h"
#include "sys/error/WyvException.h"
#include "sys/message/TypedMessage.h"
#include "sys/overload/OverloadLimits.h"
#include "tests/bus/remote/FakeLink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"
#include "tests/bus/remote/Quotes.h"
#include "tests/sys/connection/LinkTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace wyv::test {
namespace {

using Why = CLoadGuard::EWhy;
constexpr size_t MB = size_t{1} << 20;

struct CRuleCase {
    const char* name;
    std::vector<CLoadGuard::CLinkFigures> links;
    CLoadGuard::CQueueFigures queue;
    size_t heldLimit;
    std::vector<std::pair<size_t, Why>> cuts; // in order
    size_t resident = 100 * MB;               // of a bound of 400 MB
};

// The same links, their peers stopped reading.
std::vector<CLoadGuard::CLinkFigures> stopped(std::vector<CLoadGuard::CLinkFigures> links)
{
    for (CLoadGuard::CLinkFigures& link : links)
        link.stalled = true;
    return links;
}

TEST(LoadGuardRule, MemoryCutsTheFullestFirstAndLoadTheHeaviestForTheQueuesGrowth)
{
    const CLoadGuard::CQueueFigures calm{100, 10000, 1000, 1000};
    // 200,000 a second in, 100,000 out: 55 % of the deliveries are to end.
    const CLoadGuard::CQueueFigures past{20000, 10000, 200000, 100000};
    const std::vector<CLoadGuard::CLinkFigures> reading = {{20000, 0}, {20, 0},    {21000, 0},
                                                           {19000, 0}, {20500, 0}, {0, 0}};
    const std::vector<CLoadGuard::CLinkFigures> crowd = stopped(reading);
    std::vector<CLoadGuard::CLinkFigures> oneStopped = reading;
    oneStopped[3].stalled = true;
    const std::vector<CRuleCase> cases = {
        {"under both bounds", crowd, calm, 100 * MB, {}},
        {"past the memory bound: the fullest until under",
         {{0, 40 * MB}, {0, 10 * MB}, {0, 30 * MB}, {0, 50 * MB}},
         calm,
         60 * MB,
         {{3, Why::Memory}, {0, Why::Memory}}},
        {"past the memory bound: one that stopped reading before a fuller one that reads",
         {{0, 40 * MB}, {0, 30 * MB, 0, true}},
         calm,
         60 * MB,
         {{1, Why::Memory}}},
        {"held exactly at the bound", {{0, 60 * MB}}, calm, 60 * MB, {}},
        {"resident past its bound: the fullest until what they held is out of it",
         {{0, 40 * MB}, {0, 10 * MB}, {0, 30 * MB}},
         calm,
         100 * MB,
         {{0, Why::Resident}, {2, Why::Resident}},
         460 * MB},
        {"resident past its bound, little held: no cut frees it",
         {{0, 2 * MB}, {0, 3 * MB}},
         calm,
         100 * MB,
         {},
         460 * MB},
        {"no memory bound", {{0, 600 * MB}}, calm, 0, {}},
        {"past the ceiling: the heaviest until the growth is met, never the light",
         crowd,
         past,
         100 * MB,
         {{2, Why::Load}, {4, Why::Load}, {0, Why::Load}}},
        {"past the ceiling, every link reads: none is cut", reading, past, 100 * MB, {}},
        {"past the ceiling: only the one that stopped reading, however heavy the readers",
         oneStopped,
         past,
         100 * MB,
         {{3, Why::Load}}},
        {"past the level but draining", crowd, {20000, 10000, 90000, 100000}, 100 * MB, {}},
        {"far past the level, steady: a tenth of the deliveries",
         crowd,
         {50000, 10000, 98000, 100000},
         100 * MB,
         {{2, Why::Load}}},
        {"far past the level and draining: left to drain", crowd, {50000, 10000, 90000, 100000}, 100 * MB, {}},
        {"what the last looks cut, not shown yet, counts as taken: one link fewer",
         crowd,
         {20000, 10000, 200000, 100000, 0, false, 40000},
         100 * MB,
         {{2, Why::Load}, {4, Why::Load}}},
        {"growing under the level", crowd, {9000, 10000, 200000, 100000}, 100 * MB, {}},
        {"what the links get is not what loads the queue", {{20, 0}, {30, 0}}, past, 100 * MB, {}},
        {"the service's bytes wait unread and grow: a fifth of the deliveries",
         crowd,
         {100, 10000, 100000, 100000, 4 * MB, true},
         100 * MB,
         {{2, Why::Load}}},
        {"a burst whose quotes do not show yet: what its subscriptions bring elsewhere",
         stopped({{0, 0, 1000}, {20000, 0, 1000}, {0, 0, 1000}, {20, 0, 1}}),
         past,
         100 * MB,
         {{0, Why::Load}, {1, Why::Load}}},
        {"only light links left: nobody is cut",
         {{9, 0, 1}, {0, 0, 1}},
         {100, 10000, 100000, 100000, 8 * MB, true},
         100 * MB,
         {}},
        {"unread bytes that shrink", crowd, {100, 10000, 100000, 100000, 4 * MB, false}, 100 * MB, {}},
        {"a few unread bytes that grow", crowd, {100, 10000, 100000, 100000, size_t{64} << 10, true}, 100 * MB, {}},
        {"equal links: as many as the growth asks",
         stopped({{1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}}),
         {20000, 10000, 4000, 3000},
         100 * MB,
         {{0, Why::Load}, {1, Why::Load}}},
        {"a memory cut is not counted again for load",
         stopped({{30000, 90 * MB}, {20000, 0}, {100, 0}}),
         {20000, 10000, 60000, 40000},
         64 * MB,
         {{0, Why::Memory}, {1, Why::Load}}},
    };
    for (const CRuleCase& c : cases) {
        std::vector<std::pair<size_t, Why>> got;
        for (const CLoadGuard::CCut& cut : CLoadGuard::decide(c.links, c.queue, {c.heldLimit, c.resident, 400 * MB}))
            got.emplace_back(cut.link, cut.why);
        EXPECT_EQ(got, c.cuts) << c.name;
    }
}

// A link of the socket layer as the guard sees it: what it was given and
// what it holds, set by the test; its disconnect code recorded.
class CLoadedLink : public CFakeHandler {
public:
    explicit CLoadedLink(const std::string& peer) : CFakeHandler(DIRECTION_ACCEPTED, peer) {}
    uint64_t getSentCount() override { return sent.load(); }
    size_t getHeldBytes() override { return held.load(); }
    uint64_t getWrittenBytes() override { return written.load(); }
    void disconnect(int code, bool reconnect = false) override
    {
        cutWith.store(code);
        CFakeHandler::disconnect(code, reconnect);
    }
    std::atomic<uint64_t> sent{0};
    std::atomic<size_t> held{0};
    std::atomic<uint64_t> written{0};
    std::atomic<int> cutWith{0};
};

class LoadGuardLooks : public ::testing::Test {
protected:
    LoadGuardLooks() : capture("load-guard", LOG_DEBUG) { systemMessageSetInstance(); }

    static CMessageBroker::CSettings settings()
    {
        CMessageBroker::CSettings s;
        s.softLimit = 100;
        s.hardLimit = 1000; // past the ceiling above 100 queued
        s.timerCapacity = 64;
        return s;
    }
    LSmartPointer<CLoadedLink> link(const char* peer)
    {
        LSmartPointer<CLoadedLink> made(new CLoadedLink(peer));
        made->setState(CONN_LOGGED_IN, 0, nullptr); // with a reference held: a state change takes one
        links.push_back(made);
        return made;
    }
    std::vector<LSmartPointer<CBaseConnectionHandler>> live()
    {
        std::vector<LSmartPointer<CBaseConnectionHandler>> out;
        for (const auto& l : links)
            if (!l->isBroken())
                out.emplace_back(l.raw());
        return out;
    }
    void putEvents(int n)
    {
        for (int i = 0; i < n; ++i) {
            LMessagePtr<CWyvMessage> event(buildMessage<CEventMessage>(
                100, [](CEventMessage* m) { m->initText(typeDefinition(96), "BHP.EQ.ASX", 0); }));
            broker.firstTask().putEvent(event);
        }
    }

    CTraceCapture capture;
    CMessageBroker broker{settings()};
    std::vector<LSmartPointer<CLoadedLink>> links;
    CLoadGuard guard{[this] { return live(); }, {}, broker, 1 * MB};
};

TEST_F(LoadGuardLooks, PastTheCeilingTheHeaviestLinkGoesOnceItStopsReadingAndPastTheBoundTheFullest)
{
    auto heavy = link("127.0.0.1:4001"), light = link("127.0.0.1:4002"), full = link("127.0.0.1:4003");
    heavy->held = 1000;
    putEvents(150);
    guard.look(); // the first look only takes the counts
    const auto load = [&](bool reads) {
        heavy->sent += 50000;
        heavy->written += reads ? 1000 : 0;
        light->sent += 5;
        full->sent += 1000;
        putEvents(1); // the queue grows; nothing takes from it
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        guard.look();
    };
    // While its peer reads, however much it holds, it is not cut.
    const auto reading = std::chrono::steady_clock::now() + std::chrono::seconds(overload::STALL_SECONDS + 1);
    while (std::chrono::steady_clock::now() < reading)
        load(true);
    EXPECT_EQ(heavy->cutWith.load(), 0);
    EXPECT_EQ(guard.cutForLoad(), 0u);
    EXPECT_TRUE(waitUntil(
        [&] {
            load(false);
            return heavy->cutWith.load() != 0;
        },
        std::chrono::seconds(overload::STALL_SECONDS + 10), std::chrono::milliseconds(1)));
    EXPECT_EQ(heavy->cutWith.load(), int(DISC_LIMIT));
    EXPECT_EQ(light->cutWith.load(), 0);
    EXPECT_EQ(full->cutWith.load(), 0);
    EXPECT_EQ(guard.cutForLoad(), 1u);

    full->held = 2 * MB; // past the bound of 1 MB
    light->held = 100;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    guard.look();
    EXPECT_EQ(full->cutWith.load(), int(DISC_LIMIT));
    EXPECT_EQ(light->cutWith.load(), 0);
    EXPECT_EQ(guard.cutForMemory(), 1u);

    const std::string log = capture.settle();
    EXPECT_NE(log.find("Past the gateway's ceiling: a broker queue holds "), std::string::npos) << log;
    EXPECT_NE(log.find("and 0 bytes from the service wait to be read; cutting off"), std::string::npos) << log;
    EXPECT_NE(log.find("cutting off 127.0.0.1:4001, whose subscriptions bring the most"), std::string::npos) << log;
    EXPECT_NE(log.find("(1 cut off for load so far)"), std::string::npos) << log;
    EXPECT_NE(log.find("past the gateway's bound of 1048576; cutting off 127.0.0.1:4003, which holds the most: "
                       "2097152 bytes (1 cut off for memory so far)"),
              std::string::npos)
        << log;
    broker.firstTask().drainQueue();
}

// A look long after the one before (the process was held up, stopped by a
// signal say) does not take the time it did not run for a peer's stall.
TEST_F(LoadGuardLooks, ALateLookJudgesNoPeerStalledByTheTimeItDidNotRun)
{
    auto heavy = link("127.0.0.1:4001"), light = link("127.0.0.1:4002");
    heavy->held = 1000; // never read
    putEvents(150);
    guard.look();
    std::this_thread::sleep_for(std::chrono::seconds(overload::STALL_SECONDS) + std::chrono::milliseconds(500));
    heavy->sent += 50000;
    light->sent += 5;
    putEvents(600);
    guard.look();
    EXPECT_EQ(heavy->cutWith.load(), 0);
    EXPECT_EQ(guard.cutForLoad(), 0u);
    broker.firstTask().drainQueue();
}

// With load cuts off (the benchmarks past the ceiling), the same load cuts
// nobody; the memory bound still holds.
TEST_F(LoadGuardLooks, WithLoadCutsOffOnlyTheMemoryBoundCuts)
{
    guard.setLoadCuts(false);
    auto heavy = link("127.0.0.1:4001"), full = link("127.0.0.1:4003");
    heavy->held = 1000; // and never read
    putEvents(150);
    guard.look();
    const auto stalled = std::chrono::steady_clock::now() + std::chrono::seconds(overload::STALL_SECONDS + 1);
    while (std::chrono::steady_clock::now() < stalled) {
        heavy->sent += 50000;
        full->sent += 1000;
        putEvents(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        guard.look();
    }
    EXPECT_EQ(heavy->cutWith.load(), 0);
    EXPECT_EQ(guard.cutForLoad(), 0u);

    full->held = 2 * MB;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    guard.look();
    EXPECT_EQ(full->cutWith.load(), int(DISC_LIMIT));
    EXPECT_EQ(heavy->cutWith.load(), 0);
    EXPECT_EQ(guard.cutForMemory(), 1u);
    broker.firstTask().drainQueue();
}

// The one stall rule, through real links on loopback whose quotes conflate
// as a local client's do, past the gateway's ceiling: a peer that stops
// reading is found once it took none of the bytes its link holds for the
// stall time, by the load guard or, with load cuts off, by its own link
// (which stops holding its quotes back and meets its byte limit), never
// sooner; a peer that reads is cut by neither.
TEST_F(LoadGuardLooks, APeerThatStopsReadingIsFoundAtTheStallTimeAndOneThatReadsNever)
{
    mainMessageSetInstance();
    struct Case {
        const char* what;
        bool conflates; // appended to the outbox as a local client's link; else every quote is sent
        bool loadCuts;
        size_t byteLimit;
    };
    const Case cases[] = {
        {"by the load guard", false, true, 256 * MB},
        {"by the load guard, its quotes conflated while it was behind", true, true, 256 * MB},
        {"by its link's byte limit, once its quotes no longer wait conflated", true, false, MB / 2},
    };
    using Clock = std::chrono::steady_clock;
    // The guard looks after the test saw the bytes move: it may see them
    // move a look later than the test did.
    const auto soonest = overload::STALL_TIME - std::chrono::milliseconds(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CLinkOptions options{DIRECTION_ACCEPTED, 64 << 10, 32 << 10};
        CLink reader(options), silent(options);
        for (CLink* l : {&reader, &silent}) {
            if (c.conflates)
                l->handler->setConflation(&CQuoteConflation::instance());
            l->handler->setByteLimit(c.byteLimit);
        }
        std::atomic<bool> reading{true};
        std::thread readerThread([&] {
            while (reading.load() && !reader.handler->isBroken())
                reader.peer.readFrame(100);
        });
        const auto realLinks = [&] {
            std::vector<LSmartPointer<CBaseConnectionHandler>> out;
            for (CLink* l : {&reader, &silent})
                if (!l->handler->isBroken())
                    out.emplace_back(l->handler.raw());
            return out;
        };
        CLoadGuard realGuard(realLinks, {}, broker, 0, 0);
        realGuard.setLoadCuts(c.loadCuts);
        putEvents(150);
        realGuard.look(); // the first look only takes the counts
        uint64_t written = 0;
        Clock::time_point moved = Clock::now(), cut{};
        const auto deadline = Clock::now() + overload::STALL_TIME + std::chrono::seconds(60);
        uint32_t number = 0;
        while (!silent.handler->isBroken() && Clock::now() < deadline) {
            ++number;
            for (int a = 0; a < 100; ++a)
                for (CLink* l : {&reader, &silent}) {
                    LMessagePtr<CWyvMessage> quote = price("Q" + std::to_string(a) + ".EQ.ASX", number);
                    try {
                        if (c.conflates)
                            l->handler->append(quote);
                        else
                            l->handler->send(quote);
                    } catch (const CWyvMessageHardLimitError&) {
                    }
                }
            // The run's end, as a broker thread's writes its links out.
            for (CLink* l : {&reader, &silent})
                if (c.conflates) {
                    CJoinedFrames joined;
                    l->handler->writeOut(joined);
                }
            if (const uint64_t now = silent.handler->getWrittenBytes(); now != written) {
                written = now;
                moved = Clock::now();
            }
            putEvents(1); // the queue grows; nothing takes from it
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            realGuard.look();
            if (silent.handler->isBroken())
                cut = Clock::now();
        }
        reading.store(false);
        readerThread.join();
        ASSERT_TRUE(silent.handler->isBroken());
        EXPECT_GE(cut - moved, soonest) << "found after " << std::chrono::duration<double>(cut - moved).count() << " s";
        EXPECT_EQ(silent.owner->valueOf(CONN_DISCONNECTED), int(DISC_LIMIT));
        EXPECT_FALSE(reader.handler->isBroken());
        EXPECT_EQ(realGuard.cutForLoad(), c.loadCuts ? 1u : 0u);
        EXPECT_EQ(realGuard.cutForMemory(), 0u);
        broker.firstTask().drainQueue();
    }
}

} // namespace
} // namespace wyv::test
