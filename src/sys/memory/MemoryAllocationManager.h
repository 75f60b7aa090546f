#pragma once
// The process-wide allocation manager behind message buffers, data blocks and
// pooled objects: ten size classes, each a pool that grows by whole blocks and
// gives memory back to the heap only when packed. Requests of HEAP_THRESHOLD
// bytes and more go to the heap directly.
//
// Every operation on the classes holds one recursive lock, so any thread may
// allocate and release at any time. allocate() never returns null: when a
// request fails even after a pack, the process ends through systemShutdown.

#include "sys/memory/CriticalSection.h"
#include "sys/memory/SizeClassPool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace wyv {

class CMemoryAllocationManager : private IBlockIndex {
public:
    static constexpr uint32_t HEAP_THRESHOLD = 79900;
    static constexpr std::array<uint32_t, 10> CLASS_SIZES{70, 170, 320, 1020, 3020, 5020, 8020, 32020, 64015, 80000};

    static CMemoryAllocationManager* instance();

    // A private manager over the given heap (the process uses instance()).
    explicit CMemoryAllocationManager(IHeap& heap = defaultHeap());
    virtual ~CMemoryAllocationManager(); // frees every block, in use or not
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
    // Memory from allocate/tryAllocate; null is ignored.
    void deallocate(void* memory);
    // Gives every wholly free block of every class back to the heap.
    void pack();

    // The class serving size (1 to HEAP_THRESHOLD - 1), with its block cap applied.
    CSizeClassPool* findPool(uint32_t size);
    // The class whose blocks hold the address, or null (heap memory).
    CSizeClassPool* findOwner(const void* memory);

private:
    struct CBlockRef {
        const char* begin;
        const char* end;
        CSizeClassPool* pool;
        void* block;
    };

    void* allocateAfterPack(uint32_t size);
    CSizeClassPool* classFor(uint32_t size);
    const CBlockRef* ownerOf(const void* memory) const;
    void blockAdded(CSizeClassPool& pool, void* block, const char* begin, const char* end) override;
    void blockRemoved(const char* begin) override;

    CCriticalSection m_lock;
    IHeap& m_heap;
    std::vector<CBlockRef> m_blocks; // every pool block, by address
    std::array<std::unique_ptr<CSizeClassPool>, CLASS_SIZES.size()> m_classes; // ascending class size
};

} // namespace wyv
