/*
 * Checks that a process singleton is built once even when several threads ask for it at the same
 * moment, and that singletons are destroyed at exit in the reverse order of their creation. The
 * services report through a counter and through lines on standard error, which the tests then
 * examine.
 */
#include "sys/component/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_constructed{0};

class CSlowService {
    WYV_PROCESS_SINGLETON(CSlowService, ACE_Recursive_Thread_Mutex)
private:
    CSlowService()
    {
        ++g_constructed;
        // Widen the window in which a second thread could create another one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

class CFirstService {
    WYV_PROCESS_SINGLETON(CFirstService, ACE_Thread_Mutex)
private:
    CFirstService() = default;
    // The text goes to standard error because that is the stream the exit test matches.
    ~CFirstService() { std::fputs("first destroyed\n", stderr); }
};

class CSecondService {
    WYV_PROCESS_SINGLETON(CSecondService, ACE_Recursive_Thread_Mutex)
private:
    CSecondService() = default;
    ~CSecondService() { std::fputs("second destroyed\n", stderr); }
};

} // namespace

TEST(ProcessSingleton, ConcurrentFirstUseMakesOneObject)
{
    std::vector<CSlowService*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock. The slots are read after
    // all threads have been joined.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CSlowService::instance(); });
    for (auto& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (CSlowService* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(g_constructed.load(), 1);
}

TEST(ProcessSingletonDeathTest, ExitDestroysInReverseOrderOfCreation)
{
    // In this style the test runs in a newly started process, which keeps the threads and
    // singletons of the other tests out of it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Created first and second, destroyed second and first. The child must also end with code 0.
    EXPECT_EXIT(
        {
            CFirstService::instance();
            CSecondService::instance();
            std::exit(0); // NOLINT(concurrency-mt-unsafe): the exit handlers are what this checks
        },
        ::testing::ExitedWithCode(0), "second destroyed\nfirst destroyed\n");
}
