#pragma once
// One size class of the memory pools: chunks of one size carved out of blocks
// taken from the heap. Each block keeps its own free list and count of chunks
// in use, so that a block whose chunks have all come back, in whatever order,
// can be given back to the heap by pack().
//
// Every chunk is preceded by a small header naming its block and class, so a
// chunk's owner is found in O(1) from the chunk alone.
//
// Not thread-safe: the allocation manager calls every operation under its lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wyv {

// Where pool blocks and large requests come from. The default is the C++ heap;
// tests hand in one that runs dry.
class IHeap {
public:
    virtual ~IHeap();
    virtual void* allocateBytes(std::size_t bytes) = 0; // null when the heap has none
    virtual void freeBytes(void* memory) = 0;
};
IHeap& defaultHeap();

class CSizeClassPool;

// Answers how many of a class's chunks are parked in threads' caches: they
// are out of the class but not in a caller's hands.
class IChunkCache {
public:
    virtual ~IChunkCache();
    virtual uint32_t cachedChunks(const CSizeClassPool& pool) const = 0;
};

// The 16 bytes in front of every chunk the manager hands out. A pool chunk
// names its block and class; a request served by the heap has no block.
struct CChunkHeader {
    static constexpr uint32_t HEAP_CLASS = 0xFFFFFFFF;
    void* block;
    uint32_t classIndex;
    uint32_t reserved;

    static CChunkHeader* of(const void* chunk)
    {
        return reinterpret_cast<CChunkHeader*>(const_cast<char*>(static_cast<const char*>(chunk)) -
                                               sizeof(CChunkHeader));
    }
};
static_assert(sizeof(CChunkHeader) == 16, "keeps chunks aligned to max_align_t");

class CSizeClassPool {
public:
    static constexpr uint32_t START_CHUNKS = 32;
    // No block of a class holds more than this many bytes' worth of chunks.
    // Small, so that a few chunks still in use pin little: after a burst
    // (a client's long output queue let go) blocks of 32 MB each stayed
    // with the process for the odd chunk in each.
    static constexpr uint32_t BLOCK_CAP_BYTES = 1048576;

    CSizeClassPool(uint32_t classSize, IHeap& heap, uint32_t classIndex = 0, const IChunkCache* cache = nullptr);
    ~CSizeClassPool(); // frees every block, chunks in use or not
    CSizeClassPool(const CSizeClassPool&) = delete;
    CSizeClassPool& operator=(const CSizeClassPool&) = delete;

    // One chunk of at least classSize bytes, or null when a new block was
    // needed and the heap had none.
    void* allocate();
    // Up to n chunks into out; takes a new block only when none is free.
    // Returns how many were taken (0 when the heap had none).
    uint32_t allocateBatch(void** out, uint32_t n);
    // Gives back a chunk of this pool (found through its header).
    void release(void* chunk);
    // Gives the chunk back when it lies in one of this pool's blocks.
    bool releaseIfOwned(void* chunk);
    bool owns(const void* chunk) const { return findBlock(chunk) != nullptr; }
    // Gives every wholly free block back to the heap; next size = start size.
    void pack();
    // Limits the next block to BLOCK_CAP_BYTES / classSize chunks.
    void applyBlockCap()
    {
        const uint32_t cap = BLOCK_CAP_BYTES / m_classSize;
        if (m_nextSize > cap) {
            m_nextSize = cap;
            m_startSize = cap;
        }
    }

    uint32_t classSize() const { return m_classSize; }
    uint32_t classIndex() const { return m_classIndex; }
    // Chunks held by callers: out of the class and not parked in a cache.
    uint32_t inUse() const;
    uint32_t nextSize() const { return m_nextSize; }
    uint32_t startSize() const { return m_startSize; }
    // Chunks per block, smallest first (blocks only grow until the cap).
    std::vector<uint32_t> blockChunkCounts() const;

private:
    struct Block;
    Block* findBlock(const void* chunk) const;
    bool grow();
    void* take(Block* b);
    void linkAvailable(Block* b);
    void unlinkAvailable(Block* b);

    const uint32_t m_classSize;
    const uint32_t m_stride; // header and class size, rounded up to keep chunks aligned
    const uint32_t m_classIndex;
    IHeap& m_heap;
    const IChunkCache* m_cache;
    uint32_t m_nextSize = START_CHUNKS;
    uint32_t m_startSize = START_CHUNKS;
    std::atomic<uint32_t> m_out{0};  // changed under the owner's lock, read without it by statistics
    std::vector<Block*> m_byAddress; // sorted by chunk area start
    Block* m_available = nullptr;    // blocks with at least one free chunk
};

} // namespace wyv
