#include "sys/queue/PriorityQueue.h"
#include "sys/task/WyvTask.h"
#include "tests/support/TraceCapture.h"

#include <ace/Message_Block.h>
#include <ace/Thread_Manager.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

using namespace wyv;

namespace {

#define WYV_DELIBERATE_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))
volatile int g_zero = 0;
WYV_DELIBERATE_FAULT int divideByZero() { return 10 / g_zero; }

std::mutex g_eventsLock;
std::vector<std::string> g_events;
void record(std::string e)
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    g_events.push_back(std::move(e));
}
std::string threadName() { return std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())); }

class CBodyTask : public CWyvTask {
public:
    explicit CBodyTask(std::function<int32_t(CBodyTask&)> body) : m_body(std::move(body)) {}
    int32_t svcBody() override
    {
        record("body on " + threadName());
        return m_body(*this);
    }

private:
    std::function<int32_t(CBodyTask&)> m_body;
};

// Starts the task's one thread through ACE and waits for its exit code.
int32_t runToEnd(CWyvTask& task)
{
    ACE_thread_t id{};
    EXPECT_EQ(task.activate(THR_NEW_LWP | THR_JOINABLE, 1, 0, ACE_DEFAULT_THREAD_PRIORITY, -1, nullptr, nullptr,
                            nullptr, nullptr, &id),
              0);
    ACE_THR_FUNC_RETURN status = 0;
    EXPECT_EQ(ACE_Thread_Manager::instance()->join(id, &status), 0);
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(status));
}

class WyvTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        setTaskThreadHooks([] { record("start on " + threadName()); }, [] { record("end on " + threadName()); });
    }
    void TearDown() override { setTaskThreadHooks(nullptr, nullptr); }
};

} // namespace

TEST_F(WyvTaskTest, TheBodysResultIsTheThreadsExitCodeBetweenTheHooks)
{
    CBodyTask task([](CBodyTask&) { return 42; });
    EXPECT_EQ(runToEnd(task), 42);
    ASSERT_EQ(g_events.size(), 3u);
    std::string on = g_events[0].substr(g_events[0].find(" on "));
    EXPECT_EQ(g_events, (std::vector<std::string>{"start" + on, "body" + on, "end" + on}));
    EXPECT_NE(on, " on " + threadName());
}

TEST_F(WyvTaskTest, WhatTheBodyLetsOutIsLoggedAndEndsOnlyTheTask)
{
    test::CTraceCapture capture("task-escape", LOG_INFO, 0xdffff7ffu & ~0x4000u);
    struct Case {
        std::function<int32_t(CBodyTask&)> body;
        const char* line;
    } const cases[] = {
        {[](CBodyTask&) -> int32_t { throw std::runtime_error("lost"); },
         "EXCEPT: STL Exception lost in task thread\r\n"},
        {[](CBodyTask&) { return divideByZero(); }, "int_divide_by_zero at 0x"},
    };
    for (const Case& c : cases) {
        g_events.clear();
        CBodyTask task(c.body);
        EXPECT_EQ(runToEnd(task), -1);
        EXPECT_EQ(g_events.size(), 3u); // the end hook still runs
        EXPECT_TRUE(capture.contains(c.line)) << c.line;
    }
}

TEST_F(WyvTaskTest, AReplacementQueueDecidesTheOrderAndStaysTheOwners)
{
    CPriorityQueue queue(102400000, 102400000, 15, 20, 5, 0);
    std::vector<unsigned long> taken;
    CBodyTask task([&](CBodyTask& self) {
        ACE_Message_Block* b = nullptr;
        while (self.getq(b) != -1) {
            bool last = b->msg_type() == ACE_Message_Block::MB_HANGUP;
            taken.push_back(b->msg_priority());
            b->release();
            if (last)
                return 0;
        }
        return 1;
    });
    task.msg_queue(&queue); // the task's own queue is deleted here
    for (unsigned long p : {5ul, 25ul, 15ul, 25ul}) {
        auto* b = new ACE_Message_Block(8);
        b->msg_priority(p);
        EXPECT_NE(task.putq(b), -1);
    }
    auto* hangup = new ACE_Message_Block(0, ACE_Message_Block::MB_HANGUP);
    hangup->msg_priority(0);
    task.putq(hangup);
    EXPECT_EQ(runToEnd(task), 0);
    EXPECT_EQ(taken, (std::vector<unsigned long>{25, 25, 15, 5, 0}));
}
