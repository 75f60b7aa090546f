#include "platform/winmsg/WinMsg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace winmsg;
using namespace std::chrono_literals;

namespace {

struct TSeen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::thread::id thread;
    bool operator==(const TSeen&) const = default;
};

// A window on the calling thread that records what reaches its procedure.
struct TRecorder {
    std::vector<TSeen> seen;
    HWND hwnd = CreateWindow([this](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back({m, w, l, std::this_thread::get_id()});
        return static_cast<LRESULT>(w) * 2;
    });
    ~TRecorder() { DestroyWindow(hwnd); }
};

// Runs a message loop on its own thread until told to stop.
struct TPumpThread {
    std::promise<HWND> made;
    std::atomic<bool> stop{false};
    std::atomic<int> handled{0};
    std::thread thread;
    HWND hwnd = 0;
    explicit TPumpThread(const WindowProc& proc, bool pump = true)
    {
        auto ready = made.get_future();
        thread = std::thread([this, proc, pump] {
            made.set_value(CreateWindow(proc));
            while (!stop) {
                if (pump)
                    handled += PumpMessages(5ms);
                else
                    std::this_thread::sleep_for(1ms);
            }
            handled += PumpMessages();
        });
        hwnd = ready.get();
    }
    ~TPumpThread()
    {
        stop = true;
        thread.join();
    }
};

} // namespace

TEST(WinMsg, PostedMessagesKeepTheirOrderAcrossThreads)
{
    TRecorder rec;
    std::thread other([&] {
        for (WPARAM i = 0; i < 50; ++i)
            ASSERT_TRUE(PostMessage(rec.hwnd, WM_USER, i, 0));
    });
    other.join();
    for (WPARAM i = 50; i < 100; ++i)
        ASSERT_TRUE(PostMessage(rec.hwnd, WM_USER, i, 1));
    EXPECT_EQ(PumpMessages(), 100);
    ASSERT_EQ(rec.seen.size(), 100u);
    for (WPARAM i = 0; i < 100; ++i)
        EXPECT_EQ(rec.seen[i].wParam, i);
}

TEST(WinMsg, SendFromAnotherThreadBlocksUntilTheOwnerDispatches)
{
    TRecorder rec;
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        EXPECT_EQ(SendMessage(rec.hwnd, WM_USER + 1, 21, 7), 42);
        returned = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(returned) << "a send must wait for the owner thread";
    EXPECT_TRUE(rec.seen.empty());
    while (!returned)
        PumpMessages(5ms);
    sender.join();
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0], (TSeen{WM_USER + 1, 21, 7, std::this_thread::get_id()}));
}

TEST(WinMsg, SendOnTheOwnerThreadCallsDirectly)
{
    TRecorder rec;
    EXPECT_EQ(SendMessage(rec.hwnd, WM_USER, 5, 0), 10);
    EXPECT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(SendMessage(rec.hwnd + 1, WM_USER, 5, 0), 0) << "unknown window";
}

TEST(WinMsg, ASenderHandlesSendsToItsOwnWindowsWhileWaiting)
{
    TRecorder mine;
    // The other thread's procedure sends back to us before it answers.
    TPumpThread other(
        [&](HWND, UINT, WPARAM w, LPARAM) -> LRESULT { return SendMessage(mine.hwnd, WM_USER + 2, w + 1, 0) + 1; });
    EXPECT_EQ(SendMessage(other.hwnd, WM_USER, 10, 0), 23);
    ASSERT_EQ(mine.seen.size(), 1u);
    EXPECT_EQ(mine.seen[0].wParam, 11u);
    EXPECT_EQ(mine.seen[0].thread, std::this_thread::get_id());
}

TEST(WinMsg, ExpiredTimersCoalesceIntoOneMessage)
{
    TRecorder rec;
    ASSERT_EQ(SetTimer(rec.hwnd, 7, 2), 7u);
    std::this_thread::sleep_for(40ms); // many periods pass without pumping
    PumpMessages();
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].message, WM_TIMER);
    EXPECT_EQ(rec.seen[0].wParam, 7u);
    EXPECT_TRUE(KillTimer(rec.hwnd, 7));
    EXPECT_FALSE(KillTimer(rec.hwnd, 7));
    std::this_thread::sleep_for(10ms);
    PumpMessages();
    EXPECT_EQ(rec.seen.size(), 1u) << "a killed timer leaves nothing behind";
}

TEST(WinMsg, PostedMessagesComeBeforeDueTimersAndQuitEndsTheLoop)
{
    TRecorder rec;
    SetTimer(rec.hwnd, 1, 1);
    std::this_thread::sleep_for(5ms);
    PostMessage(rec.hwnd, WM_USER, 1, 0);
    PostMessage(rec.hwnd, WM_USER, 2, 0);
    MSG msg;
    std::vector<UINT> order;
    for (int i = 0; i < 3 && GetMessage(msg); ++i) {
        order.push_back(msg.message);
        DispatchMessage(msg);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER, WM_TIMER}));
    KillTimer(rec.hwnd, 1);
    PostMessage(rec.hwnd, WM_USER, 3, 0);
    PostQuitMessage(4);
    ASSERT_TRUE(GetMessage(msg)) << "messages posted before the quit come first";
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(GetMessage(msg));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 4u);
}

TEST(WinMsg, AFilteredPeekLooksPastOtherMessagesWhichKeepTheirPlaces)
{
    TRecorder rec;
    SetTimer(rec.hwnd, 1, 1);
    std::this_thread::sleep_for(5ms);
    PostMessage(rec.hwnd, WM_USER, 1, 0);
    PostMessage(rec.hwnd, WM_USER + 1, 2, 0);
    PostMessage(rec.hwnd, WM_USER + 1, 3, 0);
    PostQuitMessage(0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(msg, WM_USER + 1, WM_USER + 1, false));
    EXPECT_EQ(msg.wParam, 2u) << "a peek that keeps the message";
    ASSERT_TRUE(PeekMessage(msg, WM_USER + 1, WM_USER + 2));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessage(msg, WM_TIMER, WM_TIMER, false)) << "a due timer behind posted messages and the quit";
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_FALSE(PeekMessage(msg, WM_USER + 2, WM_USER + 9));
    KillTimer(rec.hwnd, 1);
    std::vector<WPARAM> rest;
    while (PeekMessage(msg))
        rest.push_back(msg.message == WM_QUIT ? 99 : msg.wParam);
    EXPECT_EQ(rest, (std::vector<WPARAM>{1, 3, 99})) << "the others keep their order";
}

namespace {
std::vector<std::pair<std::uintptr_t, LRESULT>> gCallbacks;
std::thread::id gCallbackThread;
void OnSent(HWND, UINT, std::uintptr_t data, LRESULT result)
{
    gCallbacks.emplace_back(data, result);
    gCallbackThread = std::this_thread::get_id();
}
} // namespace

TEST(WinMsg, SendMessageCallbackReturnsAtOnceAndCallsBackOnTheSender)
{
    gCallbacks.clear();
    TPumpThread other([](HWND, UINT, WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w) + 100; });
    ASSERT_TRUE(SendMessageCallback(other.hwnd, WM_USER, 1, 0, OnSent, 55));
    ASSERT_TRUE(SendMessageCallback(other.hwnd, WM_USER, 2, 0, nullptr, 0));
    EXPECT_TRUE(gCallbacks.empty()) << "the callback waits for this thread to pump";
    for (int i = 0; i < 200 && gCallbacks.empty(); ++i)
        PumpMessages(5ms);
    ASSERT_EQ(gCallbacks.size(), 1u);
    EXPECT_EQ(gCallbacks[0], (std::pair<std::uintptr_t, LRESULT>{55, 101}));
    EXPECT_EQ(gCallbackThread, std::this_thread::get_id());

    TRecorder rec; // same thread: procedure and callback run at once
    ASSERT_TRUE(SendMessageCallback(rec.hwnd, WM_USER, 4, 0, OnSent, 9));
    EXPECT_EQ(gCallbacks.back(), (std::pair<std::uintptr_t, LRESULT>{9, 8}));
    EXPECT_FALSE(SendMessageCallback(rec.hwnd + 1, WM_USER, 4, 0, OnSent, 9));
}

TEST(WinMsg, SendsToAWindowWhoseThreadEndsReturnZero)
{
    HWND hwnd = 0;
    std::atomic<bool> sending{false};
    std::promise<HWND> made;
    std::thread owner([&] {
        made.set_value(CreateWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; }));
        while (!sending)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms); // ends without pumping
    });
    hwnd = made.get_future().get();
    sending = true;
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
    owner.join();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(SetTimer(hwnd, 1, 10), 0u);
}

TEST(WinMsg, DestroyingAWindowDropsItsQueuedMessagesAndTimers)
{
    TRecorder keep;
    HWND gone = CreateWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    PostMessage(gone, WM_USER, 1, 0);
    PostMessage(keep.hwnd, WM_USER, 2, 0);
    SetTimer(gone, 3, 1);
    EXPECT_TRUE(DestroyWindow(gone));
    EXPECT_FALSE(DestroyWindow(gone));
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(PumpMessages(), 1);
    ASSERT_EQ(keep.seen.size(), 1u);
    EXPECT_EQ(keep.seen[0].wParam, 2u);
}

// A thread asleep in GetMessage (no timeout to fall back on) wakes for every
// kind of work another thread hands it: posts that come one at a time, so
// that it falls asleep between them, and in bursts; a timer another thread
// starts while it sleeps; an asynchronous send.
TEST(WinMsg, AThreadAsleepInItsLoopWakesForWorkFromOtherThreads)
{
    std::promise<HWND> made;
    std::vector<WPARAM> posted;
    std::atomic<int> timers{0}, sends{0};
    std::promise<void> finished;
    std::thread owner([&] {
        made.set_value(CreateWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
            if (m == WM_USER)
                posted.push_back(w);
            else if (m == WM_TIMER)
                ++timers;
            else if (m == WM_USER + 1)
                ++sends;
            else if (m == WM_USER + 2)
                PostQuitMessage(0);
            return 0;
        }));
        MSG msg;
        while (GetMessage(msg))
            DispatchMessage(msg);
        finished.set_value();
    });
    const HWND hwnd = made.get_future().get();
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i)
            std::this_thread::sleep_for(1ms);
        return done();
    };
    for (WPARAM i = 0; i < 20; ++i) {
        ASSERT_TRUE(PostMessage(hwnd, WM_USER, i, 0));
        std::this_thread::sleep_for(2ms);
    }
    for (WPARAM i = 20; i < 220; ++i)
        ASSERT_TRUE(PostMessage(hwnd, WM_USER, i, 0));
    ASSERT_TRUE(SetTimer(hwnd, 9, 5));
    EXPECT_TRUE(waitFor([&] { return timers.load() > 0; })) << "a timer started from another thread must fire";
    KillTimer(hwnd, 9);
    ASSERT_TRUE(SendMessageCallback(hwnd, WM_USER + 1, 0, 0, nullptr, 0));
    EXPECT_TRUE(waitFor([&] { return sends.load() == 1; })) << "an asynchronous send must be handled";
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 2, 0, 0));
    auto done = finished.get_future();
    const bool ended = done.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the owner must wake for the post that ends its loop";
    if (!ended)
        std::abort(); // a lost wake-up: the owner would never end
    owner.join();
    ASSERT_EQ(posted.size(), 220u);
    for (WPARAM i = 0; i < 220; ++i)
        EXPECT_EQ(posted[i], i);
}
