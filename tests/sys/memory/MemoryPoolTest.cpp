/*
 * Runs the size-class allocator on a heap that counts and limits what it gives out. A request goes
 * to the pool of its class, which carves chunks out of blocks taken from the heap; freed chunks
 * can wait in a thread's cache, and pack() hands wholly free blocks back. Most tests build a
 * manager of their own, with the heap declared first so that it outlives the manager and can check
 * in its destructor that everything was returned. The test of the exit hooks uses the process's
 * manager instead.
 */
#include "sys/error/WyvException.h"
#include "sys/memory/MemoryAllocationManager.h"

#include <ace/Object_Manager.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace wyv;

namespace {

// A heap with a byte budget that tracks what it has handed out.
class CBudgetHeap final : public IHeap {
public:
    explicit CBudgetHeap(size_t budget = SIZE_MAX) : m_left(budget) {}
    // Runs after the manager declared behind it is gone, so blocks that a test did not pack must
    // have been returned by the manager's destruction.
    ~CBudgetHeap() override { EXPECT_TRUE(m_live.empty()); }

    // Returns null when the request exceeds what is left, which is how the tests make the heap run
    // dry; a request for exactly the rest still succeeds.
    void* allocateBytes(size_t bytes) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (bytes > m_left)
            return nullptr;
        m_left -= bytes;
        void* p = ::operator new(bytes);
        m_live[p] = bytes;
        return p;
    }
    void freeBytes(void* memory) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_live.find(memory);
        // An unknown or twice freed pointer fails here, and the macro returns before the budget is
        // credited or the memory deleted.
        ASSERT_NE(it, m_live.end());
        m_left += it->second;
        m_live.erase(it);
        ::operator delete(memory);
    }
    // Takes no lock, as setBudget() does not either, so call them only while no other thread uses
    // the heap.
    size_t liveAllocations() const { return m_live.size(); }
    // Sets what is left, not a total: memory freed later is added on top, so a budget of 0 grows
    // again when a block comes back.
    void setBudget(size_t bytes) { m_left = bytes; }

private:
    std::mutex m_lock;
    size_t m_left;
    std::map<void*, size_t> m_live;
};

using Counts = std::vector<uint32_t>;

} // namespace

TEST(MemoryPool, RequestsGoToTheSmallestClassThatHoldsThem)
{
    CBudgetHeap heap;
    CMemoryAllocationManager manager(heap);
    // Pairs of request and expected class, placed at the edges: 70 still fits the 70 class, while
    // 71 moves up to 170.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 70},        {70, 70},       {71, 170},
                                                   {170, 170},     {171, 320},     {8021, 32020},
                                                   {64015, 64015}, {64016, 80000}, {79899, 80000}};
    for (auto [size, expected] : cases) {
        EXPECT_EQ(manager.findPool(size)->classSize(), expected) << size;
        void* p = manager.allocate(size);
        EXPECT_EQ(manager.findOwner(p), manager.findPool(size)) << size;
        manager.deallocate(p);
    }
    // From 79,900 bytes on, the heap serves the request directly.
    void* large = manager.allocate(79900);
    // No pool owns memory that came straight from the heap, so the lookup by address gives null.
    EXPECT_EQ(manager.findOwner(large), nullptr);
    EXPECT_EQ(heap.liveAllocations(), 7u); // a block in each of the 6 classes used, and the large one
    manager.deallocate(large);
    manager.deallocate(nullptr);
    EXPECT_THROW(manager.allocate(0), CWyvLogicError);
}

TEST(MemoryPool, BlocksDoubleUpToTheCap)
{
    CBudgetHeap heap;
    CMemoryAllocationManager manager(heap);
    std::vector<void*> small;
    small.reserve(32 + 64 + 1);
    // 32 + 64 chunks fill the first two blocks exactly, and one more forces the third, of 128.
    for (int i = 0; i < 32 + 64 + 1; ++i)
        small.push_back(manager.allocate(60));
    EXPECT_EQ(manager.findPool(60)->blockChunkCounts(), (Counts{32, 64, 128}));
    EXPECT_EQ(manager.findPool(60)->inUse(), 97u);

    // 1,048,576 / 64015 = 16 chunks at most per block after the first,
    // which has the start size.
    std::vector<void*> large;
    large.reserve(3 * 16 + 1);
    for (int i = 0; i < 3 * 16 + 1; ++i)
        large.push_back(manager.allocate(64000));
    // The block of 32 is the first one and the two of 16 are capped, so the list is not in order
    // of creation. 32 + 16 = 48, so the 49th chunk needs the third block.
    EXPECT_EQ(manager.findPool(64000)->blockChunkCounts(), (Counts{16, 16, 32}));

    for (void* p : small)
        manager.deallocate(p);
    for (void* p : large)
        manager.deallocate(p);
    manager.pack();
    EXPECT_EQ(heap.liveAllocations(), 0u);
    // The cap also became the class's start size; an uncapped class starts at 32 again.
    EXPECT_EQ(manager.findPool(64000)->nextSize(), 16u);
    EXPECT_EQ(manager.findPool(60)->nextSize(), 32u);
}

TEST(MemoryPool, PackGivesBackWhollyFreeBlocksAfterUnorderedFrees)
{
    CBudgetHeap heap;
    CMemoryAllocationManager manager(heap);
    std::vector<void*> chunks;
    chunks.reserve(96);
    for (int i = 0; i < 96; ++i) // a block of 32 and one of 64
        chunks.push_back(manager.allocate(300));
    CSizeClassPool* pool = manager.findPool(300);
    ASSERT_EQ(pool->blockChunkCounts(), (Counts{32, 64}));

    // Free every chunk but one of the 64-chunk block, in shuffled order.
    std::vector<void*> firstBlock(chunks.begin(), chunks.begin() + 32);
    // Relies on chunks being handed out block by block: the first 32 fill the first block, so the
    // rest lie in the second.
    std::vector<void*> secondBlock(chunks.begin() + 32, chunks.end());
    std::vector<void*> freed(firstBlock);
    freed.insert(freed.end(), secondBlock.begin() + 1, secondBlock.end());
    // A fixed seed keeps the order the same from run to run, so a failure can be repeated.
    std::shuffle(freed.begin(), freed.end(), std::mt19937(7));
    for (void* p : freed)
        manager.deallocate(p);
    EXPECT_EQ(pool->inUse(), 1u);
    EXPECT_EQ(pool->nextSize(), 128u);

    manager.pack();
    EXPECT_EQ(pool->blockChunkCounts(), (Counts{64}));
    // Packing resets the growth from 128 to the start size, even though the 64-chunk block stays,
    // pinned by its one used chunk.
    EXPECT_EQ(pool->nextSize(), 32u);
    EXPECT_EQ(heap.liveAllocations(), 1u);
    EXPECT_TRUE(pool->owns(secondBlock[0]));

    manager.deallocate(secondBlock[0]);
    manager.pack();
    EXPECT_TRUE(pool->blockChunkCounts().empty());
    EXPECT_EQ(heap.liveAllocations(), 0u);

    // The next block starts again at 32 chunks.
    void* again = manager.allocate(300);
    EXPECT_EQ(pool->blockChunkCounts(), (Counts{32}));
    manager.deallocate(again);
    manager.pack();
}

TEST(MemoryPool, FailedAttemptIsRetriedAfterPacking)
{
    CBudgetHeap heap;
    CMemoryAllocationManager manager(heap);
    // A free block of the 3020 class holds memory that a pack gives back.
    manager.deallocate(manager.allocate(3000));
    heap.setBudget(0);
    // tryAllocate() makes one attempt and does not pack, so it gives null both for a pooled size
    // and for one served by the heap.
    EXPECT_EQ(manager.tryAllocate(100), nullptr);
    EXPECT_EQ(manager.tryAllocate(80000), nullptr);
    // allocate() packs after the failed attempt and tries again. The freed 3020 block held 32
    // chunks, at least 32 * 3020 = 96,640 bytes, which covers a block of 32 * 170 = 5,440 for this
    // request.
    void* p = manager.allocate(100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(manager.findPool(3000)->blockChunkCounts().empty());
    manager.deallocate(p);
    manager.pack();
}

TEST(MemoryPoolDeathTest, ExhaustedPoolsEndTheProcess)
{
    // This style runs the test binary afresh for the child process, so threads of earlier tests
    // cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no budget and nothing to pack, the retry fails too, and allocate() exits with 255
    // instead of returning null. Heap and manager are built inside the statement because it runs
    // in the child.
    EXPECT_EXIT(
        {
            CBudgetHeap heap(0);
            CMemoryAllocationManager manager(heap);
            manager.allocate(100);
        },
        ::testing::ExitedWithCode(255), "");
}

// Threads that run until the process ends free their blocks after the exit
// hooks have run: the process's manager outlives them.
TEST(MemoryPoolDeathTest, TheProcessManagerOutlivesTheExitHooks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // fini() runs ACE's exit hooks early, while a block is still out. Exit code 0 needs the freed
    // chunk to be handed out again, which shows that the manager still works, and _Exit skips any
    // further teardown.
    EXPECT_EXIT(
        {
            CMemoryAllocationManager* manager = CMemoryAllocationManager::instance();
            void* block = manager->allocate(100);
            ACE_Object_Manager::instance()->fini();
            manager->deallocate(block);
            void* again = manager->allocate(100);
            manager->deallocate(again);
            std::_Exit(again == block ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MemoryPool, ThreadsShareTheManager)
{
    CBudgetHeap heap;
    CMemoryAllocationManager manager(heap);
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&manager, t] {
            std::mt19937 random(t);
            std::vector<void*> held;
            for (int i = 0; i < 5000; ++i) {
                // Allocates about two times in three until 64 chunks are held, then has to free
                // one first, so the held set keeps growing and shrinking.
                if (held.size() < 64 && random() % 3 != 0) {
                    const uint32_t size = 1 + random() % 9000;
                    auto* p = static_cast<uint8_t*>(manager.allocate(size));
                    // Writes both ends of the request, so a chunk that is too short or shared with
                    // another thread is touched where it matters.
                    p[0] = p[size - 1] = uint8_t(t);
                    held.push_back(p);
                } else if (!held.empty()) {
                    manager.deallocate(held.back());
                    held.pop_back();
                }
            }
            for (void* p : held)
                manager.deallocate(p);
        });
    }
    for (auto& t : threads)
        t.join();
    // The threads have ended, so nothing may still count as used, whichever thread's cache a chunk
    // passed through.
    for (uint32_t size : CMemoryAllocationManager::CLASS_SIZES)
        EXPECT_EQ(manager.findPool(size)->inUse(), 0u) << size;
    manager.pack();
    EXPECT_EQ(heap.liveAllocations(), 0u);
}

TEST(MemoryPool, EverySizeFindsTheSmallestClassThatHoldsIt)
{
    const auto& sizes = CMemoryAllocationManager::CLASS_SIZES;
    for (uint32_t size = 1; size < CMemoryAllocationManager::HEAP_THRESHOLD; ++size) {
        // lower_bound finds the first class not smaller than the size, an independent answer to
        // hold classIndex() against.
        const uint32_t expected =
            static_cast<uint32_t>(std::lower_bound(sizes.begin(), sizes.end(), size) - sizes.begin());
        // ASSERT stops at the first wrong size instead of reporting thousands of them.
        ASSERT_EQ(CMemoryAllocationManager::classIndex(size), expected) << size;
    }
}

TEST(MemoryPool, ChunksTakenOnOneThreadAndFreedOnAnotherComeBack)
{
    CBudgetHeap heap;
    CMemoryAllocationManager manager(heap);
    // The broker's pattern: a producer allocates, a consumer frees, both
    // stay alive while the other works.
    std::mutex lock;
    std::vector<void*> handed;
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        for (;;) {
            // Read after the swap, the flag could turn true just after the producer had pushed its
            // last chunks, and the consumer would leave without freeing them.
            const bool finished = done.load(); // before the swap: nothing comes after it
            std::vector<void*> batch;
            {
                std::lock_guard<std::mutex> guard(lock);
                batch.swap(handed);
            }
            for (void* p : batch)
                manager.deallocate(p);
            if (finished && batch.empty())
                break;
        }
    });
    std::thread producer([&] {
        // The sizes cover four classes: 68 goes to 70, then 80, 118 and 104 to 170, 318 to 320 and
        // 3018 to 3020.
        const uint32_t sizes[] = {68, 80, 118, 318, 3018, 104};
        for (int i = 0; i < 60000; ++i) {
            auto* p = static_cast<uint8_t*>(manager.allocate(sizes[i % 6]));
            p[0] = 1;
            std::lock_guard<std::mutex> guard(lock);
            handed.push_back(p);
        }
        done.store(true);
    });
    producer.join();
    consumer.join();
    for (uint32_t size : CMemoryAllocationManager::CLASS_SIZES)
        EXPECT_EQ(manager.findPool(size)->inUse(), 0u) << size;
    manager.pack();
    EXPECT_EQ(heap.liveAllocations(), 0u);
}

// Chunks let go of and kept for other threads' refills pin their blocks:
// for a large class only a few are kept, however many were freed.
TEST(MemoryPool, FreedLargeChunksKeptForOtherThreadsStayFewAndGoBackAtAPack)
{
    CBudgetHeap heap;
    CMemoryAllocationManager manager(heap);
    std::vector<void*> chunks(300);
    for (void*& chunk : chunks)
        chunk = manager.allocate(64000);
    for (void* chunk : chunks)
        manager.deallocate(chunk);
    // Four threads' caches of the class: four chunks each.
    CSizeClassPool& pool = *manager.findPool(64000);
    // Some chunks must be kept, or the upper limit below would hold trivially.
    EXPECT_GT(manager.handedOverChunks(pool), 0u);
    EXPECT_LE(manager.handedOverChunks(pool), 16u);
    EXPECT_EQ(manager.handedOverChunks(*manager.findPool(300)), 0u);
    manager.flushThreadCache();
    manager.pack();
    // Kept chunks go back to their blocks as well, which leaves all blocks wholly free for the
    // heap.
    EXPECT_EQ(manager.handedOverChunks(pool), 0u);
    EXPECT_EQ(heap.liveAllocations(), 0u);
}

TEST(MemoryPool, ChunksCachedByALiveThreadReturnAtItsNextCallAfterAPack)
{
    CBudgetHeap heap;
    CMemoryAllocationManager manager(heap);
    std::mutex lock;
    std::condition_variable wake;
    int step = 0;
    auto waitFor = [&](int s) {
        std::unique_lock<std::mutex> guard(lock);
        // Waits for at least this step, so a step announced before the wait began is not missed.
        wake.wait(guard, [&] { return step >= s; });
    };
    auto go = [&](int s) {
        std::lock_guard<std::mutex> guard(lock);
        step = s;
        wake.notify_all();
    };
    std::thread worker([&] {
        manager.deallocate(manager.allocate(300)); // parked in this thread's cache
        go(1);
        waitFor(2);
        // Asks for another class on purpose: any call makes the thread give up its old cache, and
        // the 300 pool gets no new chunk.
        manager.deallocate(manager.allocate(8000)); // its first call after the pack
        go(3);
        // Keeps the thread alive through the second pack, so the chunk's return cannot be put down
        // to the thread ending.
        waitFor(4);
    });
    waitFor(1);
    // A parked chunk counts as free, yet it still pins its block, as the pack below shows.
    EXPECT_EQ(manager.findPool(300)->inUse(), 0u);
    manager.pack();
    EXPECT_EQ(manager.findPool(300)->blockChunkCounts(), (Counts{32})); // still cached by the worker
    go(2);
    waitFor(3);
    manager.pack();
    EXPECT_TRUE(manager.findPool(300)->blockChunkCounts().empty());
    go(4);
    worker.join();
    manager.pack(); // the worker's 8020 chunk came back when it ended
    EXPECT_EQ(heap.liveAllocations(), 0u);
}
