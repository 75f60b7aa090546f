// The host queue on its own: events posted from other threads run on the
// host's thread in order when it pumps; one the host's thread posts runs at
// once behind them; close drops what waits; a host outside a single-threaded
// apartment runs every event where it is posted.
#include "app/WyvComApi/link/HostQueue.h"

#include "platform/com/Apartment.h"
#include "sys/connection/ReadPass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace wyv::comapi {
namespace {

using namespace std::chrono;

struct CSeen {
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    std::function<void()> record(const std::string& name)
    {
        return [this, name] {
            events.push_back(name);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

void pumpFor(milliseconds wait)
{
    const auto end = steady_clock::now() + wait;
    while (steady_clock::now() < end)
        winmsg::PumpMessages(milliseconds(1));
}

// Runs the body on a thread of its own in the given apartment (each test's
// apartment is its own, whatever the others did).
template <class Body>
void inApartment(com::DWORD model, Body body)
{
    std::thread([&] {
        com::CoInitializeEx(nullptr, model);
        body();
        com::CoUninitialize();
    }).join();
}

TEST(HostQueue, LibraryEventsWaitForThePumpAndAHostCallsEventRunsBehindThem)
{
    inApartment(com::COINIT_APARTMENTTHREADED, [] {
        CSeen seen;
        auto queue = CHostQueue::create();
        ASSERT_FALSE(queue->direct());
        std::thread([&] {
            for (const char* name : {"a", "b", "c"})
                queue->post(seen.record(name));
        }).join();
        EXPECT_TRUE(seen.events.empty()); // nothing runs before the host's thread takes it
        queue->post(seen.record("host"));
        EXPECT_EQ(seen.events, (std::vector<std::string>{"a", "b", "c", "host"}));
        std::thread([&] { queue->post(seen.record("d")); }).join();
        pumpFor(milliseconds(50));
        EXPECT_EQ(seen.events, (std::vector<std::string>{"a", "b", "c", "host", "d"}));
        for (std::thread::id t : seen.threads)
            EXPECT_EQ(t, std::this_thread::get_id());
    });
}

// Events a reading thread posts within one pass over a read's frames wake
// the host's thread once, as the pass ends: none reaches it before, none is
// lost, and they run in the order posted.
TEST(HostQueue, EventsOfAReadPassWakeTheHostAsThePassEnds)
{
    inApartment(com::COINIT_APARTMENTTHREADED, [] {
        CSeen seen;
        auto queue = CHostQueue::create();
        std::promise<void> posted, checked;
        std::thread reader([&] {
            CReadPass pass;
            for (const char* name : {"a", "b"})
                queue->post(seen.record(name));
            posted.set_value();
            checked.get_future().wait();
        });
        posted.get_future().wait();
        winmsg::MSG msg;
        EXPECT_FALSE(winmsg::PeekMessage(msg, false)) << "woken inside the pass";
        checked.set_value();
        reader.join();
        EXPECT_GE(winmsg::PumpMessages(), 1);
        EXPECT_EQ(seen.events, (std::vector<std::string>{"a", "b"}));
        // Outside a pass each batch wakes at once, as before.
        std::thread([&] { queue->post(seen.record("c")); }).join();
        EXPECT_GE(winmsg::PumpMessages(), 1);
        EXPECT_EQ(seen.events, (std::vector<std::string>{"a", "b", "c"}));
    });
}

TEST(HostQueue, NothingQueuedRunsAfterClose)
{
    inApartment(com::COINIT_APARTMENTTHREADED, [] {
        CSeen seen;
        auto queue = CHostQueue::create();
        // An event that closes the queue: the one queued behind it never runs.
        std::thread([&] {
            queue->post([&] {
                seen.record("closing")();
                queue->close();
            });
            queue->post(seen.record("late"));
        }).join();
        pumpFor(milliseconds(50));
        EXPECT_EQ(seen.events, std::vector<std::string>{"closing"});
        // Closed from another thread with events waiting; posts after it are dropped.
        auto other = CHostQueue::create();
        std::thread([&] {
            other->post(seen.record("waiting"));
            other->close();
            other->post(seen.record("after"));
        }).join();
        other->post(seen.record("host after"));
        pumpFor(milliseconds(50));
        EXPECT_EQ(seen.events, std::vector<std::string>{"closing"});
    });
}

TEST(HostQueue, AMultithreadedHostsEventsRunWhereTheyArePosted)
{
    inApartment(com::COINIT_MULTITHREADED, [] {
        CSeen seen;
        auto queue = CHostQueue::create();
        EXPECT_TRUE(queue->direct());
        std::thread::id poster;
        std::thread([&] {
            poster = std::this_thread::get_id();
            queue->post(seen.record("a"));
        }).join();
        ASSERT_EQ(seen.events, std::vector<std::string>{"a"});
        EXPECT_EQ(seen.threads[0], poster);
        // While it lives, the link's reader leaves events to the bus.
        EXPECT_EQ(CHostQueue::directCount(), 1);
        queue.reset();
        EXPECT_EQ(CHostQueue::directCount(), 0);
    });
    inApartment(com::COINIT_APARTMENTTHREADED, [] {
        auto queue = CHostQueue::create();
        EXPECT_EQ(CHostQueue::directCount(), 0);
    });
}

} // namespace
} // namespace wyv::comapi
