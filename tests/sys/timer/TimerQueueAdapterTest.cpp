#include "sys/error/WyvException.h"
#include "sys/runtime/ExceptionRate.h"
#include "sys/timer/TimerQueueAdapter.h"
#include "tests/support/TraceCapture.h"

#include <ace/Event_Handler.h>
#include <ace/OS_NS_sys_time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace wyv;
using namespace std::chrono_literals;
using wyv::test::countOf;
using wyv::test::CTraceCapture;

namespace {

#define WYV_DELIBERATE_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))
volatile int g_zero = 0;
volatile int g_sink = 0;
WYV_DELIBERATE_FAULT void divideByZero() { g_sink = 10 / g_zero; }

class CHandler : public ACE_Event_Handler {
public:
    explicit CHandler(std::function<void()> action = {}) : m_action(std::move(action)) {}
    int handle_timeout(const ACE_Time_Value&, const void*) override
    {
        ++fired;
        if (m_action)
            m_action();
        return 0;
    }
    std::atomic<int> fired{0};

private:
    std::function<void()> m_action;
};

ACE_Time_Value in(std::chrono::microseconds d)
{
    return ACE_OS::gettimeofday() + ACE_Time_Value(0, static_cast<suseconds_t>(d.count()));
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return done();
}

// Ends the timer thread and waits for it.
void stop(CTimerQueueAdapter& adapter)
{
    adapter.deactivate();
    adapter.wait();
}

} // namespace

TEST(TimerThread, HandlersThatThrowOrFaultLeaveTheThreadAndTheOtherTimersRunning)
{
    CTraceCapture capture("timer-survives", LOG_INFO, 0xdffff7ffu & ~0x4000u);
    CTimerQueueAdapter adapter;
    ASSERT_EQ(adapter.activate(), 0);

    CHandler ticker;
    long tickerId = adapter.schedule(&ticker, nullptr, in(1ms), ACE_Time_Value(0, 2000));
    ASSERT_NE(tickerId, -1);
    CHandler stl([] { throw std::runtime_error("handler broke"); });
    CHandler own([] { throw CWyvMessageError("bad field"); });
    CHandler fault([] { divideByZero(); });
    // A handler may schedule on its own adapter from the timer thread.
    CHandler later;
    CHandler scheduler([&] { adapter.schedule(&later, nullptr, in(1ms)); });
    for (CHandler* h : {&stl, &own, &fault, &scheduler})
        ASSERT_NE(adapter.schedule(h, nullptr, in(5ms)), -1);

    ASSERT_TRUE(waitFor([&] { return stl.fired && own.fired && fault.fired && later.fired; }));
    int ticks = ticker.fired;
    EXPECT_TRUE(waitFor([&] { return ticker.fired > ticks + 3; })) << "the repeating timer stopped";
    stop(adapter);
    adapter.cancel(tickerId); // the heap must not outlive a handler it holds

    std::string log = capture.settle();
    for (const char* line : {"ERROR: EXCEPT: STL Exception handler broke Timer thread\r\n",
                             "ERROR: EXCEPT: WyvException :bad field Timer thread\r\n", "int_divide_by_zero at 0x",
                             "INFO: Timer thread exiting with code: 0\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(stl.fired + own.fired + fault.fired + scheduler.fired + later.fired, 5);
}

TEST(TimerThread, ACancelledTimerNeverFires)
{
    CTimerQueueAdapter adapter;
    ASSERT_EQ(adapter.activate(), 0);
    CHandler cancelled, witness, repeating;
    long id = adapter.schedule(&cancelled, nullptr, in(20ms));
    ASSERT_NE(id, -1);
    ASSERT_NE(adapter.schedule(&witness, nullptr, in(40ms)), -1);
    long repeatingId = adapter.schedule(&repeating, nullptr, in(1ms), ACE_Time_Value(0, 1000));
    EXPECT_EQ(adapter.cancel(id), 1);
    EXPECT_EQ(adapter.cancel(id), 0); // already gone

    ASSERT_TRUE(waitFor([&] { return repeating.fired >= 3; }));
    EXPECT_EQ(adapter.cancel(repeatingId), 1);
    int atCancel = repeating.fired;
    ASSERT_TRUE(waitFor([&] { return witness.fired == 1; }));
    std::this_thread::sleep_for(10ms);
    stop(adapter);
    EXPECT_EQ(cancelled.fired, 0);
    EXPECT_EQ(repeating.fired, atCancel);
}

// The thread sleeps until its earliest timer and is woken only for one due
// sooner: a timer due before that still fires on time, and once the timer it
// sleeps for is cancelled, one due after it still fires.
TEST(TimerThread, EveryTimerFiresWhateverTheThreadSleepsFor)
{
    CTimerQueueAdapter adapter;
    ASSERT_EQ(adapter.activate(), 0);
    CHandler far, sooner;
    long farId = adapter.schedule(&far, nullptr, in(60s));
    ASSERT_NE(farId, -1);
    std::this_thread::sleep_for(5ms); // asleep until the far timer
    ASSERT_NE(adapter.schedule(&sooner, nullptr, in(1ms)), -1);
    EXPECT_TRUE(waitFor([&] { return sooner.fired == 1; }, 2s)) << "not woken for a sooner timer";

    CHandler cancelled, after;
    long id = adapter.schedule(&cancelled, nullptr, in(20ms));
    ASSERT_NE(id, -1);
    std::this_thread::sleep_for(5ms); // asleep until the one about to go
    EXPECT_EQ(adapter.cancel(id), 1);
    ASSERT_NE(adapter.schedule(&after, nullptr, in(30ms)), -1);
    EXPECT_TRUE(waitFor([&] { return after.fired == 1; }, 2s));
    // And with nothing left to wait for, a new timer wakes it.
    EXPECT_EQ(adapter.cancel(farId), 1);
    std::this_thread::sleep_for(5ms);
    CHandler fresh;
    ASSERT_NE(adapter.schedule(&fresh, nullptr, in(1ms)), -1);
    EXPECT_TRUE(waitFor([&] { return fresh.fired == 1; }, 2s));
    stop(adapter);
    EXPECT_EQ(cancelled.fired + far.fired, 0);
}

// A repeating timer cancelled from another thread while its handler runs (or
// is about to run): cancel returns only once the call is over, and there is
// no further call after it.
TEST(TimerThread, CancelWaitsForTheRunningCallAndNoCallFollows)
{
    CTimerQueueAdapter adapter;
    ASSERT_EQ(adapter.activate(), 0);
    std::atomic<bool> inHandler{false};
    CHandler busy([&] {
        inHandler = true;
        std::this_thread::sleep_for(200us);
        inHandler = false;
    });
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        int before = busy.fired;
        long id = adapter.schedule(&busy, nullptr, in(0us), ACE_Time_Value(0, 1));
        ASSERT_NE(id, -1);
        ASSERT_TRUE(waitFor([&] { return busy.fired >= before + 2; }));
        ASSERT_EQ(adapter.cancel(id), 1);
        EXPECT_FALSE(inHandler.load());
        int atCancel = busy.fired;
        std::this_thread::sleep_for(2ms);
        EXPECT_EQ(busy.fired, atCancel);
    }
    stop(adapter);
}

// A handler that cancels its own repeating timer does not wait for itself,
// and is not called again.
TEST(TimerThread, AHandlerCancelsItsOwnTimerWithoutWaitingForItself)
{
    CTimerQueueAdapter adapter;
    ASSERT_EQ(adapter.activate(), 0);
    std::atomic<long> id{-1};
    std::atomic<int> result{-2};
    CHandler self([&] {
        if (result == -2)
            result = adapter.cancel(id);
    });
    id = adapter.schedule(&self, nullptr, in(20ms), ACE_Time_Value(0, 1000));
    ASSERT_NE(id, -1);
    ASSERT_TRUE(waitFor([&] { return result != -2; }));
    EXPECT_EQ(result, 1);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(self.fired, 1);
    stop(adapter);
}

TEST(TimerThread, TheSharedAdapterIsOneAndRestartsAfterDeactivation)
{
    CTimerQueueAdapter* shared = timerQueueAdapterInstance();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, timerQueueAdapterInstance());
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(shared->activate(), 0);
        CHandler h;
        ASSERT_NE(shared->schedule(&h, nullptr, in(1ms)), -1);
        EXPECT_TRUE(waitFor([&] { return h.fired == 1; }));
        stop(*shared);
    }
}

namespace {
// Resident pages of this process.
long residentPages()
{
    long size = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    return resident;
}
} // namespace

// A heap of preallocated timers holds its capacity without a page per timer
// until timers use them, grows past it as ACE's heap does, and takes its
// nodes and ids back from a cancel and from an expiry alike.
TEST(TimerHeap, PreallocatedTimersAreResidentOnlyOnceUsedAndComeBackForReuse)
{
    constexpr size_t CAPACITY = 100000;
    const long page = ::sysconf(_SC_PAGESIZE);
    const long before = residentPages();
    CTimerHeap heap(CAPACITY, true);
    // The id list alone is 0.8 MB; every node touched would be ten times that.
    EXPECT_LT((residentPages() - before) * page, 4L * 1024 * 1024);

    CHandler h;
    const ACE_Time_Value later = in(3600s);
    std::vector<long> ids;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ids.clear();
        for (size_t i = 0; i < CAPACITY + 10; ++i) {
            ids.push_back(heap.schedule(&h, nullptr, later));
            ASSERT_NE(ids.back(), -1) << "timer " << i;
        }
        for (long id : ids)
            ASSERT_EQ(heap.cancelUngated(id), 1);
        EXPECT_TRUE(heap.is_empty());
    }

    for (int i = 0; i < 3; ++i)
        ASSERT_NE(heap.schedule(&h, nullptr, ACE_OS::gettimeofday()), -1);
    EXPECT_EQ(heap.expire(ACE_OS::gettimeofday() + ACE_Time_Value(1)), 3);
    EXPECT_EQ(h.fired, 3);
    for (size_t i = 0; i < CAPACITY; ++i)
        ASSERT_NE(heap.schedule(&h, nullptr, later), -1) << "timer " << i << " after the expiry";
    // Left scheduled: the heap's end frees them.
}

namespace {
// Moves time on by more than the guard's 30-second period every 250 calls,
// so that a long run of exceptions never reaches its limit of 300.
int64_t steppingClock()
{
    static int64_t calls = 0;
    return 1000 + ++calls / 250 * 31;
}
} // namespace

TEST(TimerThreadDeathTest, AfterTheLastRestartTheNextFailureEndsTheThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the child points its log at the file: this process may still hold
    // queued lines of earlier tests (or of an earlier round of them), which its
    // writer would put into any file it were pointed at.
    const std::string path = test::namedFolder("timer-restarts") + "/trace.log";
    EXPECT_EXIT(
        {
            CTraceCapture capture("timer-restarts", LOG_INFO, 0xdffff7ffu, CTraceCapture::Shared);
            setExceptionRateClock(steppingClock);
            resetExceptionRate();
            CTimerQueueAdapter adapter;
            CHandler thrower([] { throw 7; });
            adapter.schedule(&thrower, nullptr, in(0us), ACE_Time_Value(0, 1));
            int result = adapter.svc(); // on this thread, to see its result
            const bool ok = result == 0 && thrower.fired == CTimerQueueAdapter::kRestartLimit + 1;
            std::exit(ok ? 0 : 1); // NOLINT(concurrency-mt-unsafe): ends the death test's child, as it should
        },
        ::testing::ExitedWithCode(0), "");
    std::string log = test::readFile(path);
    EXPECT_NE(log.find("ERROR: EXCEPT: Uncaught SE Exception :7 Timer thread\r\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR: Unrecoverable exception in timer thread: exiting timer thread\r\n"), std::string::npos)
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_EQ(countOf(log, "Excessive exception rate"), 0u);
    EXPECT_EQ(countOf(log, "Timer thread exiting"), 0u);
}
