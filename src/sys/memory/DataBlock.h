#pragma once
// WYV_Data_Block: the counted block that owns a message buffer. Every holder
// (message pointer, queue entry, connection) takes one reference and gives it
// back; the last one destroys the block, which returns the buffer and the
// block object to the pools through its allocators.
//
// The count is atomic and no block has a lock (locking_strategy() is null),
// so several threads may hold and release references to one block at once.
// Take and read references through this class (duplicate, reference_count,
// releaseReference); ACE's release paths reach the count through release_i.

#include <ace/Message_Block.h>

#include <atomic>

namespace wyv {

class CWyvMessage;

class WYV_Data_Block : public ACE_Data_Block {
public:
    // The message type and lock arguments are ignored: a block always carries
    // data and has no lock. A null buffer is taken from the buffer allocator.
    // The base starts the count at 1.
    WYV_Data_Block(size_t size, ACE_Message_Block::ACE_Message_Type ignoredType, const char* buffer,
                   ACE_Allocator* bufferAllocator, ACE_Lock* ignoredLock, ACE_Message_Block::Message_Flags flags,
                   ACE_Allocator* blockAllocator);
    ~WYV_Data_Block() override;

    // A block of the same allocators and flags with a new buffer of max_size
    // bytes (this block's size when 0); null with
    // ENOMEM when no buffer could be had.
    ACE_Data_Block* clone_nocopy(ACE_Message_Block::Message_Flags mask = 0, size_t max_size = 0) const override;

    // Brings the count from 1 to 0 without destroying the block: a new block
    // is handed out with no holder, and its first holder's duplicate makes 1.
    void dropCreationReference();

    // Takes one reference (hides ACE's, which would count without atomicity).
    WYV_Data_Block* duplicate()
    {
        count().fetch_add(1, std::memory_order_relaxed);
        return this;
    }
    int reference_count() const { return const_cast<WYV_Data_Block*>(this)->count().load(std::memory_order_acquire); }

    // Gives back one reference and destroys the block when it was the last.
    // Fails the "incorrect ptr refcount" assertion when the count is already
    // 0. Always true (kept for callers that once had to retry).
    bool releaseReference();

    CWyvMessage* message() const { return reinterpret_cast<CWyvMessage*>(base()); }

    // A word the message broker keeps with the message while it routes it
    // (its address's number, bus/broker/AddressNumbers.h); 0 until noted.
    // Any thread; a copy starts with none.
    uint64_t routeNote() const { return m_routeNote.load(std::memory_order_relaxed); }
    void setRouteNote(uint64_t note) const { m_routeNote.store(note, std::memory_order_relaxed); }

    // Called with the buffer of every block that frees its buffer, just
    // before it does, on the releasing thread: lets process-local values that
    // a message carries (handles) go with the buffer, whichever pointer let
    // it go. One hook per process; it must not throw.
    using ReleaseHook = void (*)(const void* buffer) noexcept;
    static void setReleaseHook(ReleaseHook hook);

protected:
    // ACE's release paths: one reference back; null when it was the last.
    ACE_Data_Block* release_i() override;

private:
    mutable std::atomic<uint64_t> m_routeNote{0};
    std::atomic_ref<int> count() { return std::atomic_ref<int>(reference_count_); }
};

} // namespace wyv
