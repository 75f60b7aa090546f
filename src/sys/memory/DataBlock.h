#pragma once
// WYV_Data_Block: the counted block that owns a message buffer. Every holder
// (message pointer, queue entry, connection) takes one reference and gives it
// back; the last one destroys the block, which returns the buffer and the
// block object to the pools through its allocators.
//
// Each block has a lock of its own, made by the constructor whatever the
// caller passes, and its count changes only under that lock, so several
// threads may hold and release references to one block at once.

#include "sys/memory/CriticalSection.h"

#include <ace/Lock.h>
#include <ace/Message_Block.h>

namespace wyv {

class CWyvMessage;

class WYV_Data_Block : public ACE_Data_Block {
public:
    // ACE's lock interface over a critical section of its own: every acquire
    // form enters it, release leaves it, and the try forms fail with -1 and
    // EBUSY while another thread holds it.
    class Lock : public ACE_Lock {
    public:
        int remove() override { return 0; }
        int acquire() override;
        int tryacquire() override;
        int release() override;
        int acquire_read() override { return acquire(); }
        int acquire_write() override { return acquire(); }
        int tryacquire_read() override { return tryacquire(); }
        int tryacquire_write() override { return tryacquire(); }
        int tryacquire_write_upgrade() override { return 0; } // already held for writing

    private:
        CCriticalSection m_section;
    };

    // The message type and lock arguments are ignored: a block always carries
    // data and always makes its own lock. A null buffer is taken from the
    // buffer allocator. The base starts the count at 1.
    WYV_Data_Block(size_t size, ACE_Message_Block::ACE_Message_Type ignoredType, const char* buffer,
                   ACE_Allocator* bufferAllocator, ACE_Lock* ignoredLock,
                   ACE_Message_Block::Message_Flags flags, ACE_Allocator* blockAllocator);
    ~WYV_Data_Block() override;

    // A block of the same allocators and flags with a new buffer of max_size
    // bytes (this block's size when 0) and a lock of its own; null with
    // ENOMEM when no buffer could be had.
    ACE_Data_Block* clone_nocopy(ACE_Message_Block::Message_Flags mask = 0, size_t max_size = 0) const override;

    // Brings the count from 1 to 0 without destroying the block: a new block
    // is handed out with no holder, and its first holder's duplicate makes 1.
    void dropCreationReference();

    // Gives back one reference under the lock and destroys the block when it
    // was the last. Fails the "incorrect ptr refcount" assertion when the
    // count is already 0. False when the lock could not be taken (nothing
    // changed).
    bool releaseReference();

    CWyvMessage* message() const { return reinterpret_cast<CWyvMessage*>(base()); }

    // Called with the buffer of every block that frees its buffer, just
    // before it does, on the releasing thread: lets process-local values that
    // a message carries (handles) go with the buffer, whichever pointer let
    // it go. One hook per process; it must not throw.
    using ReleaseHook = void (*)(const void* buffer) noexcept;
    static void setReleaseHook(ReleaseHook hook);
};

} // namespace wyv
