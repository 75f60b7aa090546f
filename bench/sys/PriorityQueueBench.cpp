// The broker's priority queue against ACE's own priority insertion
// (enqueue_prio, which walks the list from the tail) and against a plain
// mutex-guarded queue with one deque per priority. Each iteration puts one
// message in and takes the head out of a queue kept at a fixed depth, so the
// cost of the depth shows. Arguments: distinct priorities, depth.
// Hand-off: one message bounced between two threads through two queues, each
// reader asleep on an empty queue when the message comes (the broker's case
// between its socket reader and its task), against the same bounce through a
// plain mutex-and-condition queue that signals after letting its lock go.
#include "sys/queue/PriorityQueue.h"

#include <ace/Message_Block.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace wyv;

namespace {

constexpr size_t kMarks = 102400000;

// ACE's queue inserting by enqueue_prio, or ours through the tasks' enqueue_tail.
template <bool kOurs>
class CAceFamilyQueue {
public:
    int put(ACE_Message_Block* b) { return kOurs ? m_queue->enqueue_tail(b) : m_queue->enqueue_prio(b); }
    ACE_Message_Block* take()
    {
        ACE_Message_Block* b = nullptr;
        m_queue->dequeue_head(b);
        return b;
    }

private:
    std::unique_ptr<ACE_Message_Queue<ACE_MT_SYNCH>> m_queue{
        kOurs ? new CPriorityQueue(kMarks, kMarks, 15, 20, 5, 0) : new ACE_Message_Queue<ACE_MT_SYNCH>(kMarks, kMarks)};
};
using COurQueue = CAceFamilyQueue<true>;
using CAcePrioQueue = CAceFamilyQueue<false>;

// A mutex, a condition and one FIFO per priority, highest first.
class CMutexDequeQueue {
public:
    int put(ACE_Message_Block* b)
    {
        std::lock_guard<std::mutex> g(m_lock);
        unsigned long p = b->msg_priority();
        auto it = m_lanes.begin();
        while (it != m_lanes.end() && it->priority > p)
            ++it;
        if (it == m_lanes.end() || it->priority != p)
            it = m_lanes.insert(it, Lane{p, {}});
        it->blocks.push_back(b);
        ++m_count;
        m_ready.notify_one();
        return static_cast<int>(m_count);
    }
    ACE_Message_Block* take()
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_ready.wait(g, [this] { return m_count > 0; });
        for (Lane& lane : m_lanes) {
            if (!lane.blocks.empty()) {
                ACE_Message_Block* b = lane.blocks.front();
                lane.blocks.pop_front();
                --m_count;
                return b;
            }
        }
        return nullptr;
    }
    ~CMutexDequeQueue()
    {
        for (Lane& lane : m_lanes)
            for (ACE_Message_Block* b : lane.blocks)
                b->release();
    }

private:
    struct Lane {
        unsigned long priority;
        std::deque<ACE_Message_Block*> blocks;
    };
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::vector<Lane> m_lanes;
    size_t m_count = 0;
};

template <class Queue>
void putAndTake(benchmark::State& state)
{
    const int priorities = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    std::mt19937 random(7);
    std::vector<unsigned long> sequence(4096);
    for (unsigned long& p : sequence)
        p = 5ul * (random() % priorities);

    auto queue = std::make_unique<Queue>();
    for (int i = 0; i < depth; ++i) {
        auto* b = new ACE_Message_Block(64);
        b->msg_priority(sequence[i % sequence.size()]);
        queue->put(b);
    }
    auto* spare = new ACE_Message_Block(64);
    size_t i = 0;
    for (auto _ : state) {
        spare->msg_priority(sequence[i++ & (sequence.size() - 1)]);
        queue->put(spare);
        spare = queue->take();
    }
    spare->release();
    state.SetItemsProcessed(state.iterations());
}

// What a reader of the queue does in the hand-off: wait for a message and take it.
ACE_Message_Block* takeOne(CPriorityQueue& queue)
{
    ACE_Message_Block* list = nullptr;
    if (queue.takeAll(list) < 0)
        return nullptr;
    queue.started();
    return list;
}

class CPlainHandOff {
public:
    void put(ACE_Message_Block* b)
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_blocks.push_back(b);
        }
        m_ready.notify_one();
    }
    ACE_Message_Block* take()
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_ready.wait(g, [this] { return !m_blocks.empty(); });
        ACE_Message_Block* b = m_blocks.front();
        m_blocks.pop_front();
        return b;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<ACE_Message_Block*> m_blocks;
};

template <class Put, class Take>
void bounce(benchmark::State& state, Put put, Take take)
{
    std::thread echo([&] {
        while (ACE_Message_Block* b = take(1)) {
            const bool last = b->msg_priority() == 0;
            put(0, b);
            if (last)
                return;
        }
    });
    auto* b = new ACE_Message_Block(64);
    b->msg_priority(5);
    for (auto _ : state) {
        put(1, b);
        b = take(0);
    }
    b->msg_priority(0);
    put(1, b);
    take(0)->release();
    echo.join();
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_HandOffPriorityQueue(benchmark::State& state)
{
    CPriorityQueue queues[2] = {{kMarks, kMarks, 15, 20, 5, 0}, {kMarks, kMarks, 15, 20, 5, 0}};
    bounce(
        state, [&](int i, ACE_Message_Block* b) { queues[i].enqueue_tail(b); },
        [&](int i) { return takeOne(queues[i]); });
}

void BM_HandOffPlainQueue(benchmark::State& state)
{
    CPlainHandOff queues[2];
    bounce(
        state, [&](int i, ACE_Message_Block* b) { queues[i].put(b); }, [&](int i) { return queues[i].take(); });
}

void arguments(benchmark::internal::Benchmark* b)
{
    for (int depth : {100, 10000})
        for (int priorities = 1; priorities <= 6; ++priorities)
            b->Args({priorities, depth});
}

BENCHMARK(putAndTake<COurQueue>)->Name("PriorityQueue")->Apply(arguments);
BENCHMARK(putAndTake<CAcePrioQueue>)->Name("AceEnqueuePrio")->Apply(arguments);
BENCHMARK(putAndTake<CMutexDequeQueue>)->Name("MutexDeque")->Apply(arguments);
BENCHMARK(BM_HandOffPriorityQueue)->UseRealTime();
BENCHMARK(BM_HandOffPlainQueue)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
