#include "platform/threadtimer/ThreadTimer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace wyv::platform;
using namespace std::chrono_literals;

TEST(ThreadTimerTest, TicksOnTheOwnerThreadWhileEnabled)
{
    std::thread([] {
        const auto owner = std::this_thread::get_id();
        int ticks = 0;
        bool otherThread = false;
        CThreadTimer timer(
            [&] {
                ++ticks;
                otherThread |= std::this_thread::get_id() != owner;
            },
            10);
        winmsg::PumpMessages(60ms);
        EXPECT_EQ(ticks, 0); // starts disabled

        timer.setEnabled(true);
        winmsg::PumpMessages(200ms);
        EXPECT_GE(ticks, 5);
        EXPECT_LE(ticks, 21);
        EXPECT_FALSE(otherThread);

        timer.setEnabled(false);
        int stopped = ticks;
        winmsg::PumpMessages(60ms);
        EXPECT_EQ(ticks, stopped);

        // A longer interval, and a busy thread's due ticks merged into one.
        timer.setInterval(1000);
        timer.setEnabled(true);
        timer.setInterval(5);
        std::this_thread::sleep_for(60ms);
        int before = ticks;
        winmsg::PumpMessages(0ms);
        EXPECT_EQ(ticks, before + 1);
    }).join();
}

TEST(ThreadTimerTest, CallbackMayDisableItsTimerAndTimersAreIndependent)
{
    std::thread([] {
        int a = 0, b = 0;
        CThreadTimer* self = nullptr;
        CThreadTimer first(
            [&] {
                if (++a == 3)
                    self->setEnabled(false);
            },
            5);
        self = &first;
        CThreadTimer second([&] { ++b; }, 5);
        first.setEnabled(true);
        second.setEnabled(true);
        winmsg::PumpMessages(150ms);
        EXPECT_EQ(a, 3);
        EXPECT_GT(b, 3);
        EXPECT_FALSE(first.enabled());
    }).join();
}
