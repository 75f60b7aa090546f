// A view's subscriber leaves while the timer thread runs a call that takes its
// lock, as its own retry does: the retry's cancel waits for that call, so the
// lock must not be held across it.
#include "app/WyvComApi/views/ViewSupport.h"

#include "sys/timer/TimerQueueAdapter.h"

#include <ace/Event_Handler.h>
#include <ace/OS_NS_sys_time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace wyv;
using namespace wyv::comapi;
using namespace std::chrono_literals;

namespace {

struct COwner {
    void retrySubscription() {}
};

class CProbeSubscriber : public CViewSubscriber<COwner> {
public:
    using CViewSubscriber::CViewSubscriber;
    void registerBroker() override {}
    void unregisterBroker() override {}

    // The subscriber's lock, taken and let go within `limit`.
    bool takeLockWithin(std::chrono::milliseconds limit) WYV_EXCLUDES(m_lock)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (m_lock.try_lock()) {
                m_lock.unlock();
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

// On the timer thread: tells it has started, waits for the go, lets the
// other thread reach its cancel, then takes the subscriber's lock.
class CLockTaker : public ACE_Event_Handler {
public:
    explicit CLockTaker(CProbeSubscriber& subscriber) : m_subscriber(subscriber) {}
    int handle_timeout(const ACE_Time_Value&, const void*) override
    {
        started = true;
        while (!go)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);
        tookLock = m_subscriber.takeLockWithin(2s);
        done = true;
        return 0;
    }
    std::atomic<bool> started{false}, go{false}, tookLock{false}, done{false};

private:
    CProbeSubscriber& m_subscriber;
};

bool waitFor(const std::atomic<bool>& flag)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!flag && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return flag;
}

} // namespace

TEST(ViewSubscriber, DisconnectCancelsItsRetryWithoutHoldingItsLock)
{
    CTimerQueueAdapter& timers = *timerQueueAdapterInstance();
    ASSERT_EQ(timers.activate(), 0);
    LSmartPointer<CProbeSubscriber> subscriber(new CProbeSubscriber(std::make_shared<COwnerGate<COwner>>(nullptr)));
    subscriber->scheduleRetry(); // pending: its cancel waits for the call below

    CLockTaker taker(*subscriber);
    ASSERT_NE(timers.schedule(&taker, nullptr, ACE_OS::gettimeofday()), -1);
    ASSERT_TRUE(waitFor(taker.started));
    taker.go = true;
    subscriber->disconnect();
    ASSERT_TRUE(waitFor(taker.done));
    EXPECT_TRUE(taker.tookLock);

    timers.deactivate();
    timers.wait();
}
