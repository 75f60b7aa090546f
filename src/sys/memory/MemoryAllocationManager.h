#pragma once
// The process-wide allocation manager behind message buffers, data blocks and
// pooled objects: ten size classes, each a pool that grows by whole blocks and
// gives memory back to the heap only when packed. Requests of HEAP_THRESHOLD
// bytes and more go to the heap directly.
//
// Any thread may allocate and release at any time, a chunk may be released
// on another thread than the one that took it. Each thread keeps a small
// cache of free chunks per class in front of the classes, refilled from and
// returned to them in batches under one lock. A batch a thread lets go of is
// kept for other threads' refills first (up to a bound per class), as
// pointers, so that chunks one thread frees and another takes, as a link's
// frames between the I/O and broker threads, never pass through their blocks. allocate() never returns null:
// when a request fails even after a pack, the process ends through
// systemShutdown.
//
// Cached chunks and pack(): pack() first returns the calling thread's cached
// chunks and the handed-over ones, then gives back every wholly free block. Every other thread returns
// its cached chunks at its next allocate or deallocate on this manager after
// the pack, and all of them when it ends; a block whose last chunks sat in
// such a cache goes back at a later pack.

#include "sys/memory/CriticalSection.h"
#include "sys/memory/SizeClassPool.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace wyv {

struct CThreadCache;

class CMemoryAllocationManager : private IChunkCache {
public:
    static constexpr uint32_t HEAP_THRESHOLD = 79900;
    static constexpr std::array<uint32_t, 10> CLASS_SIZES{70, 170, 320, 1020, 3020, 5020, 8020, 32020, 64015, 80000};
    static constexpr uint32_t CLASS_COUNT = CLASS_SIZES.size();

    static CMemoryAllocationManager* instance();

    // A private manager over the given heap (the process uses instance()).
    explicit CMemoryAllocationManager(IHeap& heap = defaultHeap());
    // Frees every block, in use or not. No other thread may be using the
    // manager; threads' caches of it are dropped.
    virtual ~CMemoryAllocationManager();
    CMemoryAllocationManager(const CMemoryAllocationManager&) = delete;
    CMemoryAllocationManager& operator=(const CMemoryAllocationManager&) = delete;

    // At least size bytes (size > 0, else CWyvLogicError); retries once after
    // a pack, then ends the process with "8Out of memory in pool".
    void* allocate(uint32_t size)
    {
        if (void* memory = tryAllocate(size))
            return memory;
        return allocateAfterPack(size);
    }
    // One attempt; null when the memory cannot be had.
    void* tryAllocate(uint32_t size);
    // Memory from allocate/tryAllocate of this manager; null is ignored.
    void deallocate(void* memory);
    // Gives every wholly free block of every class back to the heap (see
    // above for the chunks cached by other threads).
    void pack();
    // A pack, then the heap's free pages go back to the system (malloc_trim).
    void giveBack();
    // Returns the calling thread's cached chunks to the classes.
    void flushThreadCache();
    // Chunks of the pool's class let go of and kept for other threads'
    // refills (out of their blocks: they keep them from going back).
    uint32_t handedOverChunks(const CSizeClassPool& pool) const;

    // The class whose chunks hold size bytes (1 to the largest class size),
    // with its block cap applied.
    CSizeClassPool* findPool(uint32_t size);
    // The class that served the memory, or null (heap memory).
    CSizeClassPool* findOwner(const void* memory);

    // The index of the class serving size (1 to HEAP_THRESHOLD - 1), in O(1).
    static uint32_t classIndex(uint32_t size);

private:
    friend struct CThreadCache;
    friend struct CThreadCacheSet;

    void* allocateAfterPack(uint32_t size);
    void* allocateFromHeap(uint32_t size);
    void* allocateShared(uint32_t cls);
    void releaseShared(uint32_t cls, void* chunk);
    void allocFailed(uint32_t cls, uint32_t size);
    CThreadCache* threadCache();
    CThreadCache* attachThreadCache();
    void* refill(CThreadCache& cache, uint32_t cls);
    // Down to keep chunks: to the chunks handed over between threads while
    // they have room, or (toBlocks) to the classes' blocks.
    void drain(CThreadCache& cache, uint32_t cls, uint32_t keep, bool toBlocks);
    void flush(CThreadCache& cache);
    uint32_t cachedChunks(const CSizeClassPool& pool) const override;

    CCriticalSection m_lock; // the classes
    IHeap& m_heap;
    const uint64_t m_id; // never reused, so a thread's cache of a dead manager is never taken for a new one's
    std::atomic<uint64_t> m_packEpoch{0};
    CThreadCache* m_caches = nullptr; // every thread's cache of this manager, under the registry lock
    std::array<std::unique_ptr<CSizeClassPool>, CLASS_COUNT> m_classes; // ascending class size
    std::array<uint32_t, CLASS_COUNT> m_cacheCap{};                     // chunks a thread keeps per class
    // Chunks a thread's drain handed over for other threads' refills, under
    // m_lock (their counts read by statistics without it).
    std::array<std::vector<void*>, CLASS_COUNT> m_transfer;
    std::array<std::atomic<uint32_t>, CLASS_COUNT> m_transferCount{};
    std::array<uint32_t, CLASS_COUNT> m_transferCap{}; // chunks kept there per class
};

} // namespace wyv
