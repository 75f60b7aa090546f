// The link's spinning lock on its own: exclusion under contention, its
// spinning and its sleeping waiters alike (the links exercise it in the
// other tests of this folder).
#include "sys/connection/LinkLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace wyv;

namespace {

// Threads that take it for short holds and, now and then, for a long one
// (their waiters then sleep rather than spin) lose none of the increments.
TEST(SpinningMutexTest, ContendingThreadsLoseNoIncrement)
{
    constexpr int THREADS = 4, ROUNDS = 20000;
    CSpinningMutex lock;
    long counter = 0;
    std::vector<std::thread> threads;
    threads.reserve(THREADS);
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                SpinningLockGuard guard(lock);
                const long seen = counter;
                if (i % 2000 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                counter = seen + 1;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, long{THREADS} * ROUNDS);
}

// Whether a try takes the lock, let go at once. Outside the lock analysis:
// a try on a lock this thread holds is what the test asks the lock about.
bool tryAndRelease(CSpinningMutex& lock) WYV_NO_THREAD_SAFETY_ANALYSIS
{
    if (!lock.try_lock())
        return false;
    lock.unlock();
    return true;
}

// A waiter behind a hold gets the lock only once the hold ends, and gets it
// then; try_lock fails meanwhile.
TEST(SpinningMutexTest, AWaiterGetsItOnceTheHoldEnds)
{
    CSpinningMutex lock;
    std::atomic<bool> waiting{false}, got{false};
    lock.lock();
    std::thread waiter([&] {
        waiting = true;
        SpinningLockGuard guard(lock);
        got = true;
    });
    while (!waiting)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past its spin, asleep
    EXPECT_FALSE(got);
    EXPECT_FALSE(tryAndRelease(lock));
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(tryAndRelease(lock));
}

} // namespace
