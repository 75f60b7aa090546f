// Allocation and release with the system's size mix (message buffers of the
// usual capacities, their data blocks and message blocks) through the memory
// pools, against glibc malloc, on 1 and 8 threads.
#include "sys/memory/DataBlock.h"
#include "sys/memory/MemoryAllocationManager.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <random>
#include <vector>

using namespace wyv;

namespace {

// 64 requests in the proportions a running gateway sees them.
std::vector<uint32_t> sizeMix()
{
    const std::pair<uint32_t, int> weights[] = {
        {50 + 18, 14},  {100 + 18, 10},  {300 + 18, 8},   {3000 + 18, 3},
        {32000 + 18, 1}, {63000 + 18, 1}, {sizeof(WYV_Data_Block), 19}, {sizeof(ACE_Message_Block), 8},
    };
    std::vector<uint32_t> mix;
    for (auto [size, count] : weights)
        mix.insert(mix.end(), count, static_cast<uint32_t>(size));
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

template <typename Alloc, typename Free>
void run(benchmark::State& state, Alloc alloc, Free release)
{
    const std::vector<uint32_t> mix = sizeMix();
    const std::vector<size_t> order = freeOrder(mix.size());
    std::vector<void*> held(mix.size());
    for (auto _ : state) {
        for (size_t i = 0; i < mix.size(); ++i) {
            held[i] = alloc(mix[i]);
            static_cast<char*>(held[i])[0] = 1;
        }
        for (size_t i : order)
            release(held[i]);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mix.size()));
}

void BM_Pool_AllocFree(benchmark::State& state)
{
    CMemoryAllocationManager& pools = *CMemoryAllocationManager::instance();
    run(state, [&](uint32_t n) { return pools.allocate(n); }, [&](void* p) { pools.deallocate(p); });
}

void BM_Malloc_AllocFree(benchmark::State& state)
{
    run(state, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_Pool_AllocFree)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc_AllocFree)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
