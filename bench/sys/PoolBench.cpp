// Allocation and release with the system's size mix (message buffers of the
// usual capacities, their data blocks and message blocks) through the memory
// pools, against glibc malloc, on 1 and 8 threads; and the broker's pattern,
// where one thread allocates (a queue entry, its data block, a buffer) and
// another frees, handed over through a single-producer ring, against malloc
// under the same hand-over.
#include "sys/memory/DataBlock.h"
#include "sys/memory/MemoryAllocationManager.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <random>
#include <vector>

using namespace wyv;

namespace {

// 64 requests in the proportions a running gateway sees them.
std::vector<uint32_t> sizeMix()
{
    // The counts add up to 64: 14 + 10 + 8 + 3 + 1 + 1 + 19 + 8.
    const std::pair<uint32_t, int> weights[] = {
        {50 + 18, 14},
        {100 + 18, 10},
        {300 + 18, 8},
        {3000 + 18, 3},
        {32000 + 18, 1},
        {63000 + 18, 1},
        {sizeof(WYV_Data_Block), 19},
        {sizeof(ACE_Message_Block), 8},
    };
    std::vector<uint32_t> mix;
    for (auto [size, count] : weights)
        mix.insert(mix.end(), count, static_cast<uint32_t>(size));
    // The fixed seed gives every run and every thread the same order, so the pools and malloc face
    // the same requests.
    std::shuffle(mix.begin(), mix.end(), std::mt19937(11));
    return mix;
}

// Frees in an order unrelated to the allocation order.
std::vector<size_t> freeOrder(size_t n)
{
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    return order;
}

// Each round allocates the whole mix before it frees any of it, so up to 64 blocks per thread are
// held at once. The mix and the order are prepared outside the loop.
template <typename Alloc, typename Free>
void run(benchmark::State& state, Alloc alloc, Free release)
{
    const std::vector<uint32_t> mix = sizeMix();
    const std::vector<size_t> order = freeOrder(mix.size());
    std::vector<void*> held(mix.size());
    for (auto _ : state) {
        for (size_t i = 0; i < mix.size(); ++i) {
            held[i] = alloc(mix[i]);
            // Touches the block, so the memory is really used.
            static_cast<char*>(held[i])[0] = 1;
        }
        for (size_t i : order)
            release(held[i]);
    }
    // One item is an allocation together with its release.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mix.size()));
}

void BM_Pool_AllocFree(benchmark::State& state)
{
    CMemoryAllocationManager& pools = *CMemoryAllocationManager::instance();
    run(
        state, [&](uint32_t n) { return pools.allocate(n); }, [&](void* p) { pools.deallocate(p); });
}

void BM_Malloc_AllocFree(benchmark::State& state)
{
    run(
        state, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_Pool_AllocFree)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc_AllocFree)->Threads(1)->Threads(8)->UseRealTime();

// One producer, one consumer; the ring never holds more than its size.
class CRing {
public:
    bool push(void* p)
    {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        // The counters only grow and are reduced by SIZE just for the slot, so their difference is
        // the fill: tail 4100 and head 4 mean 4096 entries, a full ring.
        if (tail - m_head.load(std::memory_order_acquire) == SIZE)
            return false;
        m_slots[tail % SIZE] = p;
        // Published after the slot is written, so a consumer that sees the new tail also sees the
        // pointer.
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Null means empty, so a null pointer must never be pushed.
    void* pop()
    {
        const size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire))
            return nullptr;
        void* p = m_slots[head % SIZE];
        // Moved on only after the slot has been read; from then on the producer may overwrite it.
        m_head.store(head + 1, std::memory_order_release);
        return p;
    }

private:
    // A power of two, so the slot order stays right even if the counters wrap.
    static constexpr size_t SIZE = 4096;
    std::array<void*, SIZE> m_slots{};
    // Each counter has its own 64-byte stretch, so the two threads do not keep taking one cache
    // line from each other.
    alignas(64) std::atomic<size_t> m_head{0};
    alignas(64) std::atomic<size_t> m_tail{0};
};

// This thread allocates and pushes while the consumer releases, so every block is freed on another
// thread than the one that made it. Starting and joining the consumer is part of each round.
template <typename Alloc, typename Free>
void runAcrossThreads(benchmark::State& state, Alloc alloc, Free release)
{
    const uint32_t sizes[] = {sizeof(ACE_Message_Block), sizeof(WYV_Data_Block), 100 + 18};
    // 60000 blocks, 20000 of each size.
    constexpr size_t PER_ITERATION = 3 * 20000;
    for (auto _ : state) {
        CRing ring;
        std::atomic<bool> done{false};
        std::thread consumer([&] {
            for (;;) {
                if (void* p = ring.pop()) {
                    release(p);
                } else if (done.load(std::memory_order_acquire)) {
                    // Blocks may have been pushed between the failed pop and the load of done.
                    // done is set after the last push, so this second drain finds them all.
                    while (void* rest = ring.pop())
                        release(rest);
                    return;
                }
            }
        });
        for (size_t i = 0; i < PER_ITERATION; ++i) {
            void* p = alloc(sizes[i % 3]);
            static_cast<char*>(p)[0] = 1;
            // A full ring makes the producer wait, so at most 4096 blocks sit in it.
            while (!ring.push(p))
                std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
        // The consumer uses ring and done by reference, so it must end before they go out of
        // scope.
        consumer.join();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(PER_ITERATION));
}

void BM_Pool_AcrossThreads(benchmark::State& state)
{
    CMemoryAllocationManager& pools = *CMemoryAllocationManager::instance();
    runAcrossThreads(
        state, [&](uint32_t n) { return pools.allocate(n); }, [&](void* p) { pools.deallocate(p); });
}

void BM_Malloc_AcrossThreads(benchmark::State& state)
{
    runAcrossThreads(
        state, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

// Real time, because the releases run on a second thread that the benchmark thread's CPU time does
// not include.
BENCHMARK(BM_Pool_AcrossThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malloc_AcrossThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
