/*
 * Checks a priority queue built on the ACE message queue by putting in blocks that carry a number
 * and comparing the order in which they come out. A block is followed as a pair of priority and
 * id, so an expected order is a plain list of such pairs. A block the queue accepts belongs to it
 * until it is taken; a refused one, or one taken out, has to be released by the test. The first
 * cases use one thread and no throttle; later ones add waiting readers, the throttle, linked runs,
 * whole batches and several writers at once. Batches have a rule of their own: the reader reports
 * each taken block as started, and until then the queue still counts it.
 */
#include "sys/error/WyvException.h"
#include "sys/queue/PriorityQueue.h"
#include "tests/support/TraceCapture.h"

#include <ace/Message_Block.h>
#include <ace/OS_NS_sys_time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <optional>
#include <random>
#include <set>
#include <thread>

using namespace wyv;

namespace {

// Serves as both the high and the low water mark. It lies far above the 80000 bytes of the largest
// test (20000 blocks of 4 bytes), so no insertion waits for room.
constexpr size_t kMarks = 102400000;

// A block of `bytes` bytes that carries its id in its first four.
ACE_Message_Block* block(unsigned long priority, int id, size_t bytes = sizeof(int))
{
    // The copy below writes sizeof(int) bytes whatever the size asked for, so `bytes` must not be
    // smaller than that.
    auto* b = new ACE_Message_Block(bytes);
    std::memcpy(b->wr_ptr(), &id, sizeof id);
    // Copying the id does not move the write pointer. Moving it by the full size makes the block's
    // length equal to `bytes`.
    b->wr_ptr(bytes);
    b->msg_priority(priority);
    return b;
}

// Reads from the read pointer, so it gives the id as long as nobody has advanced that pointer. The
// copy avoids relying on the buffer's alignment for an int.
int idOf(const ACE_Message_Block* b)
{
    int id;
    std::memcpy(&id, b->rd_ptr(), sizeof id);
    return id;
}

// What a test can tell of a block once it has been released. The defaulted comparison lets whole
// vectors of expected and actual blocks be compared in one check.
struct Taken {
    unsigned long priority;
    int id;
    bool operator==(const Taken&) const = default;
};

// Takes what the queue holds from the head, without waiting.
std::vector<Taken> drain(CPriorityQueue& q)
{
    std::vector<Taken> out;
    // ACE takes deadlines as absolute times, so the current time means "do not wait": an empty
    // queue gives -1 at once instead of blocking the test.
    ACE_Time_Value now = ACE_OS::gettimeofday();
    ACE_Message_Block* b = nullptr;
    while (q.message_count() > 0 && q.dequeue_head(b, &now) != -1) {
        out.push_back({b->msg_priority(), idOf(b)});
        b->release();
    }
    return out;
}

// The last argument is the throttle limit, and 0 switches the throttle off. The priorities 15, 20
// and 5 then have no special meaning, so the ordering tests may use them freely.
CPriorityQueue* unthrottled() { return new CPriorityQueue(kMarks, kMarks, 15, 20, 5, 0); }

} // namespace

// In the first case the ids are the positions in the input: the two blocks of 25 are ids 1 and 5
// and leave first, in that order, then 20 (id 3), the two of 15 (ids 0 and 2) and 5 (id 4). The
// case with 4294967295 shows that large priorities are compared as unsigned numbers; taken as a
// negative one it would come out last.
TEST(PriorityQueue, HighestPriorityFirstAndOldestFirstAmongEquals)
{
    struct Case {
        std::vector<unsigned long> in;
        std::vector<Taken> out;
    } const cases[] = {
        {{15, 25, 15, 20, 5, 25}, {{25, 1}, {25, 5}, {20, 3}, {15, 0}, {15, 2}, {5, 4}}},
        {{1, 2, 3}, {{3, 2}, {2, 1}, {1, 0}}},
        {{3, 2, 1}, {{3, 0}, {2, 1}, {1, 2}}},
        {{7, 7, 7}, {{7, 0}, {7, 1}, {7, 2}}},
        {{0, 4294967295ul, 0}, {{4294967295ul, 1}, {0, 0}, {0, 2}}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CPriorityQueue> q(unthrottled());
        for (size_t i = 0; i < c.in.size(); ++i)
            EXPECT_EQ(q->enqueue_tail(block(c.in[i], static_cast<int>(i))), static_cast<int>(i + 1));
        // The index names priorities, not blocks: {7, 7, 7} queues three blocks but must give the
        // single entry 7.
        std::set<unsigned long> distinct(c.in.begin(), c.in.end());
        auto indexed = q->indexedPriorities();
        EXPECT_EQ(std::set<unsigned long>(indexed.begin(), indexed.end()), distinct);
        EXPECT_EQ(drain(*q), c.out);
        EXPECT_TRUE(q->indexedPriorities().empty());
        EXPECT_EQ(q->message_bytes(), 0u);
    }
}

// Every operation of the base queue that changes the list, mixed at random
// and checked against a plain list that follows the same placement rule.
// Under the address sanitizer a stale index entry shows as a use after free.
TEST(PriorityQueue, IndexFollowsEveryChangeOfTheList)
{
    // The fixed seed gives the same sequence of operations in each run, so a failure reported for
    // some step can be reproduced.
    std::mt19937 random(20240611);
    std::unique_ptr<CPriorityQueue> q(unthrottled());
    std::list<Taken> model;
    // Behind the last block of its priority, else behind the last block of the
    // next higher priority queued, else at the head.
    auto insertAfterLastOf = [&](Taken t) {
        // Scans to the end instead of stopping after the first group, because enqueue_head may put
        // a block of any priority at the front. In the order 5, 25, 5 a new 5 belongs behind the
        // last block, not behind the first.
        auto lastOf = [&](unsigned long priority) {
            auto at = model.end();
            for (auto i = model.begin(); i != model.end(); ++i)
                if (i->priority == priority)
                    at = i;
            return at;
        };
        auto at = lastOf(t.priority);
        if (at == model.end()) {
            // Looks for the smallest priority above the new one. With 25 and 15 queued, a new 10
            // finds 15 and goes behind its last block; a new 30 finds nothing and goes to the
            // head.
            std::optional<unsigned long> higher;
            for (const Taken& m : model)
                if (m.priority > t.priority && (!higher || m.priority < *higher))
                    higher = m.priority;
            if (!higher) {
                model.push_front(t);
                return;
            }
            at = lastOf(*higher);
        }
        // A list inserts before the given position, hence the step to the next one. `at` is a real
        // element here, since the case without any neighbour has already returned.
        model.insert(std::next(at), t);
    };

    ACE_Time_Value now = ACE_OS::gettimeofday();
    int id = 0;
    for (int step = 0; step < 4000; ++step) {
        // Of 100 draws, 53 insert, 43 remove a single block and 4 empty the queue. Insertions
        // outweigh removals, so the list grows between the emptying steps and the index is tried
        // on long lists as well as short ones.
        int op = static_cast<int>(random() % 100);
        ACE_Message_Block* b = nullptr;
        if (op < 45) {
            // Gives one of the six priorities 0, 5, 10, 15, 20 and 25. So few values make equal
            // priorities frequent, and a priority often loses its last block and comes back later.
            Taken t{random() % 6 * 5, id++};
            // The result is the number of blocks after the insertion. The model does not have the
            // new block yet, hence the + 1.
            ASSERT_EQ(q->enqueue_tail(block(t.priority, t.id)), static_cast<int>(model.size() + 1));
            insertAfterLastOf(t);
        } else if (op < 50) {
            Taken t{random() % 6 * 5, id++};
            ASSERT_NE(q->enqueue_prio(block(t.priority, t.id)), -1);
            insertAfterLastOf(t);
        } else if (op < 53) {
            // Goes to the front whatever its priority, so from here on the list need not be
            // sorted. The index must still find the last block of each priority.
            Taken t{random() % 6 * 5, id++};
            ASSERT_NE(q->enqueue_head(block(t.priority, t.id)), -1);
            model.push_front(t);
        } else if (op < 80) {
            // A removal from an empty queue would just time out. Skipping the checks at the end of
            // the loop as well is fine, since nothing has changed.
            if (model.empty())
                continue;
            ASSERT_NE(q->dequeue_head(b, &now), -1);
            EXPECT_EQ((Taken{b->msg_priority(), idOf(b)}), model.front());
            model.pop_front();
            b->release();
        } else if (op < 88) {
            if (model.empty())
                continue;
            ASSERT_NE(q->dequeue_tail(b, &now), -1);
            EXPECT_EQ((Taken{b->msg_priority(), idOf(b)}), model.back());
            model.pop_back();
            b->release();
        } else if (op < 96) {
            if (model.empty())
                continue;
            // The base takes the earliest block of the lowest priority.
            ASSERT_NE(q->dequeue_prio(b, &now), -1);
            unsigned long lowest = std::min_element(model.begin(), model.end(), [](auto& x, auto& y) {
                                       return x.priority < y.priority;
                                   })->priority;
            // The first match is the one wanted: with 5 (id 1), 0 (id 2), 0 (id 3) queued, id 2
            // must come out, not the block at the tail.
            auto it = std::find_if(model.begin(), model.end(), [&](auto& m) { return m.priority == lowest; });
            EXPECT_EQ((Taken{b->msg_priority(), idOf(b)}), *it);
            model.erase(it);
            b->release();
        } else if (op < 98) {
            EXPECT_EQ(q->flush(), static_cast<int>(model.size()));
            model.clear();
        } else {
            // Deactivated and reopened, as a stopping and restarting task does.
            q->close();
            model.clear();
            // The id is used up although the block never gets in; ids need to be unique, not
            // without gaps.
            ACE_Message_Block* refused = block(5, id++);
            EXPECT_EQ(q->enqueue_tail(refused), -1);
            EXPECT_EQ(errno, ESHUTDOWN);
            // The queue did not take the block, so it is still the test's to release. errno is
            // checked before this call, which might change it.
            refused->release();
            // Without this the insertions of all later steps would be refused.
            q->activate();
        }
        ASSERT_EQ(q->message_count(), model.size()) << "step " << step;
        std::set<unsigned long> present;
        for (const Taken& m : model)
            present.insert(m.priority);
        // Compared as a vector, so the index must list its priorities in ascending order and
        // without repeats, just as the set does.
        auto indexed = q->indexedPriorities();
        ASSERT_EQ(std::vector<unsigned long>(present.begin(), present.end()), indexed) << "step " << step;
    }
    std::vector<Taken> rest(model.begin(), model.end());
    EXPECT_EQ(drain(*q), rest);
}

// Covers the three reasons for a refusal: no block at all, a block that is linked to another, and
// a deactivated queue.
TEST(PriorityQueue, RefusedBlocksStayWithTheCaller)
{
    std::unique_ptr<CPriorityQueue> q(unthrottled());
    EXPECT_EQ(q->enqueue_tail(nullptr), -1);

    ACE_Message_Block* first = block(5, 1);
    ACE_Message_Block* second = block(5, 2);
    // A block with a successor is a list, and the single insertions do not take lists; enqueueRun
    // is there for those. After three refusals the queue must still be empty.
    first->next(second);
    EXPECT_EQ(q->enqueue_tail(first), -1);
    EXPECT_EQ(q->enqueue_prio(first), -1);
    EXPECT_EQ(q->enqueue_head(first), -1);
    EXPECT_EQ(q->message_count(), 0u);
    first->next(nullptr);

    // A continuation belongs to its message and counts in the totals.
    first->cont(second);
    EXPECT_EQ(q->enqueue_tail(first), 1);
    EXPECT_EQ(q->message_bytes(), 2 * sizeof(int));

    // From here insertions and removals both fail, even though a block is still queued. Its
    // priority stays in the index, which is needed once the queue is active again.
    q->deactivate();
    ACE_Message_Block* late = block(5, 3);
    EXPECT_EQ(q->enqueue_tail(late), -1);
    EXPECT_EQ(errno, ESHUTDOWN);
    late->release();
    EXPECT_EQ(q->message_count(), 1u); // deactivating keeps what is queued
    // No deadline is passed below, so the call would hang if a deactivated queue still let readers
    // wait.
    ACE_Message_Block* none = nullptr;
    EXPECT_EQ(q->dequeue_head(none), -1);
    EXPECT_EQ(errno, ESHUTDOWN);
    EXPECT_EQ(q->indexedPriorities(), (std::vector<unsigned long>{5}));

    // Reactivated, the kept message is still in order with new ones.
    q->activate();
    EXPECT_EQ(q->enqueue_tail(block(9, 4)), 2);
    EXPECT_EQ(q->enqueue_tail(block(5, 5)), 3);
    // Block 1 was queued before the deactivation and still precedes block 5 of the same priority;
    // the new 9 passes both.
    EXPECT_EQ(drain(*q), (std::vector<Taken>{{9, 4}, {5, 1}, {5, 5}}));
    EXPECT_TRUE(q->indexedPriorities().empty());
}

TEST(PriorityQueue, RemovalWaitsForMessageTimeoutOrDeactivation)
{
    std::unique_ptr<CPriorityQueue> q(unthrottled());
    ACE_Message_Block* b = nullptr;
    auto start = std::chrono::steady_clock::now();
    // An absolute deadline 30 ms ahead. The check further down asks for just 25 ms, because the
    // deadline and the measurement use different clocks.
    ACE_Time_Value soon = ACE_OS::gettimeofday() + ACE_Time_Value(0, 30000);
    EXPECT_EQ(q->dequeue_head(b, &soon), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

    // A waiting reader does not keep inserters out, and takes what they put.
    std::atomic<int> got{-2};
    // `got` starts at -2, which is neither a block id nor the -1 of a failed call, so a reader
    // that stored nothing would be noticed.
    std::thread reader([&] {
        ACE_Message_Block* m = nullptr;
        if (q->dequeue_head(m) != -1) {
            got = idOf(m);
            m->release();
        }
    });
    // Gives the reader time to block on the empty queue. The checks do not depend on it: a reader
    // that starts late finds the block already there and gets the same id.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(q->enqueue_tail(block(5, 42)), 1);
    reader.join();
    EXPECT_EQ(got.load(), 42);

    std::thread waiting([&] {
        ACE_Message_Block* m = nullptr;
        got = q->dequeue_head(m);
    });
    // Here too a late start does no harm, since a removal that begins after the deactivation
    // returns -1 as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q->deactivate();
    waiting.join();
    EXPECT_EQ(got.load(), -1);
}

// With a limit of 2, blocks of priority 15 are counted, and a third one is held outside the queue.
// Inserting a block of 20 or 5 lowers the count; taking a counted block out does not.
TEST(PriorityQueue, ThrottleHoldsCountedBlocksUntilReleased)
{
    std::unique_ptr<CPriorityQueue> q(new CPriorityQueue(kMarks, kMarks, 15, 20, 5, 2));
    // One insertion and what must be seen right after it: the returned number of queued blocks,
    // the count of outstanding blocks and the number held. For the block of 20 the count goes from
    // 2 to 1, the held block enters and brings it back to 2, and the queue grows from 2 to 4.
    struct Step {
        unsigned long priority;
        int returned;
        uint32_t outstanding;
        size_t held;
    } const steps[] = {
        {15, 1, 1, 0}, {15, 2, 2, 0}, {15, 2, 2, 1}, // held: the count is returned without inserting
        {20, 4, 2, 0},                               // lowers the count, lets the held block in, goes in itself
        {5, 5, 1, 0},                                // nothing held: only lowers the count
        {7, 6, 1, 0},                                // other priorities pass uncounted
        {5, 7, 0, 0},  {5, 8, 0, 0},                 // never below 0
    };
    int id = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(id);
        EXPECT_EQ(q->enqueue_tail(block(s.priority, id++)), s.returned);
        EXPECT_EQ(q->outstandingCount(), s.outstanding);
        EXPECT_EQ(q->heldCount(), s.held);
    }
    // The ids are the step numbers. Block 2 was held for a while but still comes behind 0 and 1,
    // and ahead of lower priorities.
    EXPECT_EQ(drain(*q), (std::vector<Taken>{{20, 3}, {15, 0}, {15, 1}, {15, 2}, {7, 5}, {5, 4}, {5, 6}, {5, 7}}));
}

// A run goes in as its blocks would have one by one, throttle included,
// under one lock and with one wake-up at most: the twin queue takes the same
// blocks through enqueue_tail.
TEST(PriorityQueue, ARunGoesInAsItsBlocksWouldOneByOne)
{
    struct Case {
        const char* what;
        std::vector<unsigned long> before, run;
        // One when the run fills an empty queue, where a reader may be waiting; none when
        // something was queued before, since a reader then had no reason to wait.
        uint64_t wakeUps; // of the run
    };
    // In the last case the two earlier blocks of 15 already reach the limit, so the run's first 15
    // is held until its 20 arrives. Holding and letting in thus both happen in the middle of a
    // run.
    const Case cases[] = {
        {"into an empty queue", {}, {25, 25, 20, 25, 30}, 1},
        {"behind what is queued", {25, 30, 5}, {25, 25, 5, 25}, 0},
        {"through the throttle", {15, 15}, {15, 25, 20, 15, 5, 15}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CPriorityQueue> runs(new CPriorityQueue(kMarks, kMarks, 15, 20, 5, 2)),
            singles(new CPriorityQueue(kMarks, kMarks, 15, 20, 5, 2));
        int id = 0;
        for (unsigned long p : c.before) {
            // Both queues get a block of their own with the same id, as a block can belong to one
            // queue only. The id is therefore advanced in the second call alone.
            runs->enqueue_tail(block(p, id));
            singles->enqueue_tail(block(p, id++));
        }
        ACE_Message_Block* head = nullptr;
        ACE_Message_Block* last = nullptr;
        int single = -1;
        for (unsigned long p : c.run) {
            ACE_Message_Block* b = block(p, id);
            if (last)
                last->next(b);
            else
                head = b;
            last = b;
            // Ends up as the result of the last single insertion, which enqueueRun must return for
            // the whole run.
            single = singles->enqueue_tail(block(p, id++));
        }
        // The earlier insertions may have caused wake-ups too, so the difference is what counts
        // for the run.
        const uint64_t wakeUps = runs->wakeUps();
        EXPECT_EQ(runs->enqueueRun(head), single);
        EXPECT_EQ(runs->wakeUps() - wakeUps, c.wakeUps);
        EXPECT_EQ(runs->outstandingCount(), singles->outstandingCount());
        EXPECT_EQ(runs->heldCount(), singles->heldCount());
        EXPECT_EQ(drain(*runs), drain(*singles));
    }

    // Refused, the run stays the caller's, linked as it was.
    std::unique_ptr<CPriorityQueue> q(unthrottled());
    EXPECT_EQ(q->enqueueRun(nullptr), -1);
    q->deactivate();
    ACE_Message_Block* first = block(25, 1);
    first->next(block(25, 2));
    EXPECT_EQ(q->enqueueRun(first), -1);
    EXPECT_EQ(errno, ESHUTDOWN);
    EXPECT_EQ(q->message_count(), 0u);
    ASSERT_NE(first->next(), nullptr);
    // Releasing a block follows its continuations but not its successor, so each block of the run
    // is released by itself, the second one while the first still points to it.
    first->next()->release();
    first->next(nullptr);
    first->release();
}

// With a limit of 1, the second block of 15 is held while the first and the block of 3 are queued,
// so both ways of emptying meet blocks in both places.
TEST(PriorityQueue, FlushAndCloseReleaseHeldBlocksAndReopenTheThrottle)
{
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "close" : "flush");
        std::unique_ptr<CPriorityQueue> q(new CPriorityQueue(kMarks, kMarks, 15, 20, 5, 1));
        EXPECT_EQ(q->enqueue_tail(block(15, 1)), 1);
        EXPECT_EQ(q->enqueue_tail(block(15, 2)), 1); // held
        EXPECT_EQ(q->enqueue_tail(block(3, 3)), 2);
        // Counts the two queued blocks and the held one.
        EXPECT_EQ(closing ? q->close() : q->flush(), 3);
        EXPECT_EQ(q->heldCount(), 0u);
        EXPECT_TRUE(q->indexedPriorities().empty());
        // The flushed counted block will never be answered: it no longer counts.
        EXPECT_EQ(q->outstandingCount(), 0u);
        if (closing) {
            // Closing also deactivates the queue, flushing does not, so it has to be activated
            // again in the closing case alone.
            EXPECT_EQ(q->deactivated(), 1);
            q->activate();
        }
        // Had the count stayed at 1, this block would be held and the call would return 0.
        EXPECT_EQ(q->enqueue_tail(block(15, 4)), 1);
        EXPECT_EQ(q->enqueue_tail(block(25, 5)), 2);
        EXPECT_EQ(drain(*q), (std::vector<Taken>{{25, 5}, {15, 4}}));
    }
    // What is queued or held when the queue goes away goes with it (the leak
    // checker of the sanitizer build sees anything left behind).
    std::unique_ptr<CPriorityQueue> q(new CPriorityQueue(kMarks, kMarks, 15, 20, 5, 1));
    // The first block is queued, the second held and the third queued, so the destructor finds
    // blocks in both places.
    q->enqueue_tail(block(15, 1));
    q->enqueue_tail(block(15, 2));
    q->enqueue_tail(block(9, 3));
}

// Idle, read without the lock, follows every change: what is queued, held
// back by the throttle or taken and not yet started, and the queue's state.
TEST(PriorityQueue, IdleFollowsEveryChangeOfTheQueue)
{
    std::unique_ptr<CPriorityQueue> q(new CPriorityQueue(kMarks, kMarks, 15, 20, 5, 1));
    EXPECT_TRUE(q->isIdle()) << "new";
    ASSERT_EQ(q->enqueue_tail(block(15, 1)), 1);
    EXPECT_FALSE(q->isIdle()) << "queued";
    ACE_Message_Block* list = nullptr;
    ACE_Time_Value now = ACE_OS::gettimeofday();
    // The queue is now empty but the work is not done: it stays busy until the reader calls
    // started() for the block.
    ASSERT_EQ(q->takeAll(list, &now), 1);
    EXPECT_FALSE(q->isIdle()) << "taken, not started";
    q->started();
    list->release();
    EXPECT_TRUE(q->isIdle()) << "started";
    // Returns 0 because the block is held and nothing is queued. An empty queue with a held block
    // must not pass for idle.
    ASSERT_EQ(q->enqueue_tail(block(15, 2)), 0); // the first is still outstanding
    ASSERT_EQ(q->heldCount(), 1u);
    EXPECT_FALSE(q->isIdle()) << "held back";
    ASSERT_EQ(q->enqueue_tail(block(20, 3)), 2); // lets the held one in
    // Blocks taken one at a time need no started(): the queue is idle as soon as the last one is
    // out.
    EXPECT_EQ(drain(*q).size(), 2u);
    EXPECT_TRUE(q->isIdle()) << "drained";
    q->deactivate();
    // An empty queue is idle only while it is active.
    EXPECT_FALSE(q->isIdle()) << "deactivated";
    q->activate();
    EXPECT_TRUE(q->isIdle()) << "activated";
    q->enqueue_tail(block(9, 4));
    q->flush();
    EXPECT_TRUE(q->isIdle()) << "flushed";
    q->enqueue_tail(block(9, 5));
    q->close();
    EXPECT_FALSE(q->isIdle()) << "closed";
    // Opening makes a closed queue active again, so no separate activate() is needed.
    q->open(kMarks, kMarks);
    EXPECT_TRUE(q->isIdle()) << "opened again";
}

TEST(PriorityQueue, ThrottleSettingsAreCheckedAndFixedOnceSet)
{
    // The counted priority must differ from both priorities that lower the count. The message
    // tells which of the two checks failed, and a null text means that construction must succeed.
    struct Case {
        uint32_t counted, first, second, limit;
        const char* error;
    } const cases[] = {
        {15, 15, 5, 2, "Precondition violated on line: 26 file: PriorityQueue/PriorityQueue"},
        {15, 20, 15, 2, "Precondition violated on line: 27 file: PriorityQueue/PriorityQueue"},
        {15, 15, 15, 0, nullptr}, // no throttling, nothing to check
    };
    for (const Case& c : cases) {
        try {
            CPriorityQueue q(kMarks, kMarks, c.counted, c.first, c.second, c.limit);
            // Reached when the constructor did not throw, so a case that expects an error fails
            // here.
            EXPECT_EQ(c.error, nullptr);
        } catch (const CWyvLogicError& e) {
            ASSERT_NE(c.error, nullptr);
            EXPECT_EQ(e.text(), c.error);
        }
    }

    test::CTraceCapture capture("queue-throttle");
    CPriorityQueue set(kMarks, kMarks, 15, 20, 5, 2);
    // A limit other than 0 is final: the call changes nothing and leaves a line in the trace.
    // Starting from 0, as with the second queue, it is accepted silently, hence exactly one line
    // in the log.
    set.setThrottleLimit(3);
    EXPECT_EQ(set.throttleLimit(), 2u);
    CPriorityQueue unset(kMarks, kMarks, 15, 20, 5, 0);
    unset.setThrottleLimit(3);
    EXPECT_EQ(unset.throttleLimit(), 3u);
    std::string log = capture.settle();
    EXPECT_EQ(test::countOf(log, ": Throttle limit cannot be set, while throttling is in effect!\r\n"), 1u) << log;
}

// Writers that each put blocks over three priorities, numbered t * each + i.
std::vector<std::thread> startWriters(CPriorityQueue& q, int threads, int each)
{
    // The threads refer to the queue they are given, so the caller must join them before the queue
    // goes away. With 2000 blocks each, thread 2 numbers its block 5 as 2 * 2000 + 5 = 4005 and
    // gives it priority 5 % 3 = 2.
    std::vector<std::thread> writers;
    writers.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&q, t, each] {
            for (int i = 0; i < each; ++i)
                q.enqueue_tail(block(static_cast<unsigned long>(i % 3), t * each + i));
        });
    return writers;
}

TEST(PriorityQueue, ManyInsertersOneReader)
{
    std::unique_ptr<CPriorityQueue> q(unthrottled());
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> writers = startWriters(*q, kThreads, kEach);
    // Within one priority each writer's blocks come out in the order it put them.
    std::vector<int> lastSeen(size_t{kThreads} * 3, -1);
    int taken = 0;
    bool ordered = true;
    while (taken < kThreads * kEach) {
        ACE_Message_Block* b = nullptr;
        // Waits without a deadline. This cannot hang at the end, because the loop asks for exactly
        // as many blocks as the writers put.
        ASSERT_NE(q->dequeue_head(b), -1);
        int id = idOf(b);
        // One slot for each pair of writer and priority. Id 4005 with priority 2 gives 4005 / 2000
        // * 3 + 2 = 8, out of slots 0 to 11.
        int slot = id / kEach * 3 + static_cast<int>(b->msg_priority());
        ordered = ordered && id > lastSeen[slot];
        lastSeen[slot] = id;
        b->release();
        ++taken;
    }
    for (std::thread& w : writers)
        w.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(q->indexedPriorities().empty());
}

namespace {

// Walks a taken list, releasing each block as the reader starts it.
std::vector<Taken> consume(CPriorityQueue& q, ACE_Message_Block* list)
{
    std::vector<Taken> out;
    while (ACE_Message_Block* b = list) {
        // The successor must be read before the block is unlinked and released.
        list = b->next();
        b->next(nullptr);
        // Once for each block: it takes the block off the pending count, which must be back at 0
        // when the list is used up.
        q.started();
        out.push_back({b->msg_priority(), idOf(b)});
        b->release();
    }
    return out;
}

} // namespace

TEST(PriorityQueue, ABatchComesOutInTheOrderOfSingleTakesAndCountsUntilStarted)
{
    // The batch taken first, then what arrives while the reader holds it;
    // the merge must give what one-at-a-time removal would.
    struct Case {
        // In the first case the reader holds 25 (id 2) and 15 (id 1) when 30, 15 and 25 arrive.
        // After the merge 30 leads, and within 25 and 15 the block from the batch stays ahead of
        // the later one.
        std::vector<Taken> batch, later, expected;
    };
    const Case cases[] = {
        {{{15, 1}, {25, 2}}, {{30, 3}, {15, 4}, {25, 5}}, {{30, 3}, {25, 2}, {25, 5}, {15, 1}, {15, 4}}},
        {{{5, 1}}, {{5, 2}, {5, 3}}, {{5, 1}, {5, 2}, {5, 3}}},
        {{{35, 1}, {20, 2}}, {{10, 3}}, {{35, 1}, {20, 2}, {10, 3}}},
        {{{10, 1}}, {}, {{10, 1}}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CPriorityQueue> q(unthrottled());
        for (const Taken& t : c.batch)
            q->enqueue_tail(block(t.priority, t.id));
        ACE_Message_Block* list = nullptr;
        ACE_Time_Value now = ACE_OS::gettimeofday();
        ASSERT_EQ(q->takeAll(list, &now), static_cast<int>(c.batch.size()));
        EXPECT_EQ(q->message_count(), 0u);
        EXPECT_EQ(q->pendingCount(), c.batch.size()); // still counted by the limits
        for (const Taken& t : c.later)
            q->enqueue_tail(block(t.priority, t.id));
        EXPECT_EQ(q->pendingCount(), c.batch.size() + c.later.size());
        const unsigned long top =
            c.later.empty() ? 0 : std::max_element(c.later.begin(), c.later.end(), [](auto& a, auto& b) {
                                      return a.priority < b.priority;
                                  })->priority;
        // Strictly higher: in the second case a 5 is queued while the list starts with a 5, and
        // the answer must be no, since the older block goes first anyway.
        EXPECT_EQ(q->higherQueued(list->msg_priority()), top > list->msg_priority());
        // Called in each case, even with nothing higher or nothing at all queued; the list must
        // then simply go on with what is left.
        list = q->mergeQueued(list);
        EXPECT_EQ(consume(*q, list), c.expected);
        EXPECT_EQ(q->pendingCount(), 0u);
        EXPECT_TRUE(q->indexedPriorities().empty());
        // The queue goes on as usual after a merge.
        q->enqueue_tail(block(7, 99));
        EXPECT_EQ(drain(*q), (std::vector<Taken>{{7, 99}}));
    }
}

TEST(PriorityQueue, TakingAllWaitsLikeASingleTake)
{
    std::unique_ptr<CPriorityQueue> q(unthrottled());
    ACE_Message_Block* list = nullptr;
    ACE_Time_Value soon = ACE_OS::gettimeofday() + ACE_Time_Value(0, 20000);
    EXPECT_EQ(q->takeAll(list, &soon), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(list, nullptr);

    // A waiting reader is woken by the insertion that fills the empty queue.
    std::atomic<int> got{-2};
    std::thread reader([&] {
        ACE_Message_Block* taken = nullptr;
        got = q->takeAll(taken);
        consume(*q, taken);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(q->enqueue_tail(block(5, 42)), 1);
    reader.join();
    EXPECT_GE(got.load(), 1);

    std::thread waiting([&] {
        ACE_Message_Block* taken = nullptr;
        got = q->takeAll(taken);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q->deactivate();
    waiting.join();
    EXPECT_EQ(got.load(), -1);
    // The deadline has long passed, yet the reason given is the shutdown and not the timeout.
    EXPECT_EQ(q->takeAll(list, &soon), -1);
    EXPECT_EQ(errno, ESHUTDOWN);
}

TEST(PriorityQueue, ManyInsertersOneBatchReader)
{
    std::unique_ptr<CPriorityQueue> q(unthrottled());
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::thread> writers = startWriters(*q, kThreads, kEach);
    std::vector<int> lastSeen(size_t{kThreads} * 3, -1);
    int taken = 0;
    bool ordered = true;
    while (taken < kThreads * kEach) {
        ACE_Message_Block* list = nullptr;
        ASSERT_GE(q->takeAll(list), 1);
        while (list) {
            // Asked before each block is started, so a more urgent arrival overtakes the rest of
            // the batch. Equal or lower ones can wait for the next takeAll without breaking the
            // order.
            if (q->higherQueued(list->msg_priority()))
                list = q->mergeQueued(list);
            ACE_Message_Block* b = list;
            list = b->next();
            b->next(nullptr);
            q->started();
            const int id = idOf(b);
            const int slot = id / kEach * 3 + static_cast<int>(b->msg_priority());
            ordered = ordered && id > lastSeen[slot];
            lastSeen[slot] = id;
            b->release();
            ++taken;
        }
    }
    for (std::thread& w : writers)
        w.join();
    EXPECT_TRUE(ordered);
    // Each block was reported as started exactly once, whether it came with a batch or through a
    // merge.
    EXPECT_EQ(q->pendingCount(), 0u);
}
