#pragma once
// One size class of the memory pools: chunks of one size carved out of blocks
// taken from the heap. Each block keeps its own free list and count of chunks
// in use, so that a block whose chunks have all come back, in whatever order,
// can be given back to the heap by pack().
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

// Told of every block a pool takes from or gives back to the heap, so that
// the owner of an address can be found with one search over all classes.
class IBlockIndex {
public:
    virtual ~IBlockIndex();
    virtual void blockAdded(CSizeClassPool& pool, void* block, const char* begin, const char* end) = 0;
    virtual void blockRemoved(const char* begin) = 0;
};

class CSizeClassPool {
public:
    static constexpr uint32_t START_CHUNKS = 32;
    // No block of a class holds more than this many bytes' worth of chunks.
    static constexpr uint32_t BLOCK_CAP_BYTES = 33554432;

    CSizeClassPool(uint32_t classSize, IHeap& heap, IBlockIndex* index = nullptr);
    ~CSizeClassPool(); // frees every block, chunks in use or not
    CSizeClassPool(const CSizeClassPool&) = delete;
    CSizeClassPool& operator=(const CSizeClassPool&) = delete;

    // One chunk of at least classSize bytes, or null when a new block was
    // needed and the heap had none.
    void* allocate();
    // Gives the chunk back when it lies in one of this pool's blocks.
    bool releaseIfOwned(void* chunk);
    // Gives back a chunk of the block that the index reported.
    void release(void* block, void* chunk);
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
    uint32_t inUse() const { return m_inUse.load(std::memory_order_relaxed); }
    uint32_t nextSize() const { return m_nextSize; }
    uint32_t startSize() const { return m_startSize; }
    // Chunks per block, smallest first (blocks only grow until the cap).
    std::vector<uint32_t> blockChunkCounts() const;

private:
    struct Block;
    Block* findBlock(const void* chunk) const;
    bool grow();
    void linkAvailable(Block* b);
    void unlinkAvailable(Block* b);

    const uint32_t m_classSize;
    const uint32_t m_stride; // class size rounded up to keep chunks aligned
    IHeap& m_heap;
    IBlockIndex* m_index;
    uint32_t m_nextSize = START_CHUNKS;
    uint32_t m_startSize = START_CHUNKS;
    std::atomic<uint32_t> m_inUse{0}; // changed under the owner's lock, read without it by statistics
    std::vector<Block*> m_byAddress; // sorted by chunk area start
    Block* m_available = nullptr;    // blocks with at least one free chunk
};

} // namespace wyv
