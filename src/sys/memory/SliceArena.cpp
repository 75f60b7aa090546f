#include "sys/memory/SliceArena.h"

#include "sys/memory/DataBlock.h"
#include "sys/memory/MsgAllocator.h"

#include <ace/Malloc_Allocator.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace wyv {

namespace {

// Each slot: 8 bytes of padding, the arena's address right in front of the
// object, the object (a slice's block and its frame, or a queue entry).
// Slots start 16-aligned, as pool chunks do.
struct CArena {
    // Biased by OPEN while its thread may still carve slices: the releases
    // of the slices handed out so far can never bring it to 0 before close.
    std::atomic<int64_t> count;
    uint32_t used;
    uint32_t handed;
};
static_assert(sizeof(CArena) == 16, "keeps slots aligned");

constexpr int64_t OPEN = int64_t{1} << 40;
constexpr size_t SLOT_HEAD = 16;

unsigned char* arenaBytes(CArena* arena) { return reinterpret_cast<unsigned char*>(arena); }

void arenaRelease(CArena* arena, int64_t n)
{
    if (arena->count.fetch_sub(n, std::memory_order_acq_rel) == n) {
        arena->~CArena();
        msgAllocatorFree(arena);
    }
}

// The block allocator of every slice and entry: it makes nothing (a copy of
// a slice takes its block from the message allocator, see clone_nocopy; an
// entry is never copied), and a free gives the slot back to its arena.
class CSliceAllocator final : public ACE_New_Allocator {
public:
    void* malloc(size_t) override { return nullptr; }
    void free(void* block) override
    {
        std::uintptr_t arena = 0;
        std::memcpy(&arena, static_cast<unsigned char*>(block) - sizeof(arena), sizeof(arena));
        arenaRelease(reinterpret_cast<CArena*>(arena), 1);
    }
};

CSliceAllocator& sliceAllocator()
{
    static CSliceAllocator* const allocator = new CSliceAllocator; // for releases at any time, exit included
    return *allocator;
}

std::atomic<uint64_t> g_made{0};

// One thread's open arena of one kind: slices, or queue entries, which live
// only until their task takes them out and so may share a larger one.
struct TArenaState {
    const size_t bytes;
    CArena* arena = nullptr;
    explicit TArenaState(size_t b) : bytes(b) {}
    ~TArenaState() { close(); }
    TArenaState(const TArenaState&) = delete;
    TArenaState& operator=(const TArenaState&) = delete;

    void close()
    {
        if (CArena* open = std::exchange(arena, nullptr))
            arenaRelease(open, OPEN - open->handed); // what is left of the bias once each slot holds one
    }
    // Room for one object of `size` bytes, the arena's address in front of
    // it; null when the pools have none.
    void* carve(size_t size)
    {
        const size_t need = (SLOT_HEAD + size + 15) & ~size_t{15};
        if (arena && arena->used + need > bytes)
            close();
        if (!arena) {
            void* memory = msgAllocatorAllocate(bytes);
            if (!memory)
                return nullptr;
            arena = new (memory) CArena{{OPEN}, sizeof(CArena), 0};
            g_made.fetch_add(1, std::memory_order_relaxed);
        }
        unsigned char* slot = arenaBytes(arena) + arena->used;
        arena->used += static_cast<uint32_t>(need);
        ++arena->handed;
        const auto address = reinterpret_cast<std::uintptr_t>(arena);
        std::memcpy(slot + SLOT_HEAD - sizeof(address), &address, sizeof(address));
        return slot + SLOT_HEAD;
    }
};

thread_local TArenaState t_slices(CSliceArena::ARENA_BYTES);
thread_local TArenaState t_entries(CSliceArena::ENTRY_ARENA_BYTES);

} // namespace

WYV_Data_Block* CSliceArena::slice(const void* bytes, size_t size)
{
    if (size > MAX_SLICE)
        return nullptr;
    void* memory = t_slices.carve(sizeof(WYV_Data_Block) + size);
    if (!memory)
        return nullptr;
    char* buffer = static_cast<char*>(memory) + sizeof(WYV_Data_Block);
    std::memcpy(buffer, bytes, size);
    // The buffer goes with the slot (DONT_DELETE) and the slot with the
    // arena; a slice that grows takes a buffer of its own from the message
    // allocator, which it then frees itself.
    auto* block = new (memory) WYV_Data_Block(size, ACE_Message_Block::MB_DATA, buffer, CMsgAllocator::instance(),
                                              nullptr, ACE_Message_Block::DONT_DELETE, &sliceAllocator());
    block->dropCreationReference();
    return block;
}

ACE_Message_Block* CSliceArena::entry(ACE_Data_Block* block)
{
    void* memory = t_entries.carve(sizeof(ACE_Message_Block));
    return memory ? new (memory) ACE_Message_Block(block, 0, &sliceAllocator()) : nullptr;
}

void CSliceArena::close()
{
    t_slices.close();
    t_entries.close();
}

bool CSliceArena::isSlice(const WYV_Data_Block* block)
{
    return block && block->data_block_allocator() == &sliceAllocator();
}

uint64_t CSliceArena::arenasMade() { return g_made.load(std::memory_order_relaxed); }

} // namespace wyv
