#include "sys/trace/TraceQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace wyv;

namespace {

// What a run of submissions lets through, notes included, in order.
std::vector<std::string> passed(CTraceQueue& q, const std::vector<std::string>& entries)
{
    RecursiveLockGuard g(q.mutex());
    std::vector<std::string> out;
    for (const std::string& e : entries) {
        std::string note;
        if (!q.acceptEntry(e, note))
            continue;
        if (!note.empty())
            out.push_back(note);
        out.push_back(e);
    }
    return out;
}

std::vector<std::string> repeated(const std::string& e, int n) { return std::vector<std::string>(n, e); }

std::vector<std::string> drainAll(CTraceQueue& q)
{
    std::vector<std::string> out;
    std::string e;
    while (q.popFront(e) == CTraceQueue::Pop::Entry)
        out.push_back(e);
    return out;
}

} // namespace

TEST(TraceQueue, RepeatRule)
{
    const std::string line = "1[7] INFO: same\r\n";
    const std::string other = "1[7] INFO: other\r\n";
    {
        CTraceQueue q;
        auto in = repeated(line, 150);
        in.push_back(other);
        EXPECT_EQ(passed(q, in), (std::vector<std::string>{line, "1*** Last log repeated 99 times ***\r\n", line,
                                                           "1*** Last log repeated 49 times ***\r\n", other}));
    }
    {
        CTraceQueue q; // one repeat is written as itself
        EXPECT_EQ(passed(q, {line, line, other}), (std::vector<std::string>{line, line, other}));
    }
    {
        CTraceQueue q; // the note carries the repeated entry's level
        EXPECT_EQ(passed(q, {"7a", "7a", "7a", "1b"}),
                  (std::vector<std::string>{"7a", "7*** Last log repeated 2 times ***\r\n", "1b"}));
    }
    {
        CTraceQueue q; // another thread's id makes it another entry
        EXPECT_EQ(passed(q, {"1[1] x\r\n", "1[2] x\r\n", "1[1] x\r\n"}).size(), 3u);
    }
}

TEST(TraceQueue, HighMarkStopsQueuingUntilBelowLowMark)
{
    CTraceQueue q(10, 6);
    RecursiveLockGuard g(q.mutex());
    for (int i = 0; i < 10; ++i)
        q.enqueue("1e" + std::to_string(i));
    q.enqueue("1dropped-by-mark"); // 10 queued: replaced by the notice
    q.enqueue("1dropped-while-stopped");
    EXPECT_TRUE(q.stopped());
    EXPECT_EQ(q.size(), 11u);
    std::string e;
    for (int i = 0; i < 5; ++i) // down to 6: still at the low mark
        ASSERT_EQ(q.popFront(e), CTraceQueue::Pop::Entry);
    q.enqueue("1still-dropped");
    ASSERT_EQ(q.popFront(e), CTraceQueue::Pop::Entry); // 5 left
    q.enqueue("1resumed");
    EXPECT_FALSE(q.stopped());
    auto rest = drainAll(q);
    EXPECT_EQ(rest, (std::vector<std::string>{"1e6", "1e7", "1e8", "1e9",
                                              "5*** Logging stopped due to message qu size :10 ***\r\n",
                                              "5 ** 3 lines lost **\r\n", "1resumed"}));
}

// Errors pass the marks, each after the count of what was lost before it;
// past the hard cap they are dropped and counted too.
TEST(TraceQueue, ErrorsPassTheMarksUpToTheHardCap)
{
    CTraceQueue q(4, 2, 9);
    RecursiveLockGuard g(q.mutex());
    const struct {
        const char* entry;
        size_t queuedAfter; // the notice takes a place too
    } steps[] = {
        {"1a", 1},       {"1b", 2},           {"1c", 3},
        {"1d", 4},       {"7at the mark", 6},                       // notice, then the error itself
        {"1dropped", 6}, {"5dropped", 6},     {"8alert", 8},        // count line, then the alert
        {"7four", 9},    {"1dropped", 9},     {"7past the cap", 9}, // at the cap of 9: dropped, counted
    };
    for (const auto& s : steps) {
        q.enqueue(s.entry);
        EXPECT_EQ(q.size(), s.queuedAfter) << s.entry;
    }
    EXPECT_EQ(q.lost(), 2u);
    q.enqueueLast("3All traces finished...\r\n");
    EXPECT_EQ(drainAll(q), (std::vector<std::string>{"1a", "1b", "1c", "1d",
                                                     "5*** Logging stopped due to message qu size :4 ***\r\n",
                                                     "7at the mark", "5 ** 2 lines lost **\r\n", "8alert", "7four",
                                                     "5 ** 2 lines lost **\r\n", "3All traces finished...\r\n"}));
    EXPECT_EQ(q.lost(), 0u);
}

TEST(TraceQueue, PopNeverWaitsForTheLock)
{
    CTraceQueue q;
    std::string e;
    EXPECT_EQ(q.popFront(e), CTraceQueue::Pop::Empty);
    {
        RecursiveLockGuard g(q.mutex());
        q.enqueue("1a");
        EXPECT_EQ(q.popFront(e), CTraceQueue::Pop::Entry); // the holder itself may take
        q.enqueue("1b");
    }
    std::thread([&] {
        RecursiveLockGuard g(q.mutex());
        std::thread([&] {
            std::string x;
            EXPECT_EQ(q.popFront(x), CTraceQueue::Pop::Busy);
        }).join();
    }).join();
    EXPECT_EQ(q.popFront(e), CTraceQueue::Pop::Entry);
    EXPECT_EQ(e, "1b");
}
