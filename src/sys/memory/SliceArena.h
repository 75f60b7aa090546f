#pragma once
// CSliceArena: the data blocks of the frames one thread reads, and the queue
// entries it makes for them, carved out of one pooled allocation for many
// instead of one each. Each slice is a whole data block
// with its own copy of its frame right behind it, so a holder that writes
// into its message (or grows it) touches no other slice's bytes, as with a
// block of its own. Its last release gives its room back to the arena with
// one atomic decrement; the arena returns to the pools when the last of its
// slices has gone and its thread has closed it. A live slice pins at most
// one arena (ARENA_BYTES), whatever thread holds it.
//
// The calling thread's arena is its own: slice() and close() are called by
// the thread that reads (the I/O thread), any thread may release slices.

#include <cstddef>
#include <cstdint>

class ACE_Data_Block;
class ACE_Message_Block;

namespace wyv {

class WYV_Data_Block;

class CSliceArena {
public:
    // A pool chunk of the 3020-byte class: about 15 quotes of 100 bytes.
    static constexpr size_t ARENA_BYTES = 3000;
    // Longer frames get a block of their own: they would pin more room than
    // they take, and leave little for the next ones.
    static constexpr size_t MAX_SLICE = 1000;

    // A data block over a copy of `size` bytes in the calling thread's arena
    // (a new one when the current has no room), returned with a count of 0
    // as CMsgAllocator::newInlineDataBlock's; null when size > MAX_SLICE.
    static WYV_Data_Block* slice(const void* bytes, size_t size);
    // Entries live until their task takes them out: a larger arena, about
    // 80 of them.
    static constexpr size_t ENTRY_ARENA_BYTES = 8000;
    // A queue entry over `block`, taking over a reference the caller holds,
    // from the calling thread's arena of entries; null when the pools have
    // none. It must never be copied (duplicate would make nothing).
    static ACE_Message_Block* entry(ACE_Data_Block* block);
    // Lets go of the calling thread's arenas: their room goes back to the
    // pools once their slots have, and the next slot starts a new one.
    static void close();
    // Whether the block is a slice of an arena.
    static bool isSlice(const WYV_Data_Block* block);
    // Arenas made so far, by every thread.
    static uint64_t arenasMade();
};

} // namespace wyv
