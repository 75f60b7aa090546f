/*
 * Puts ACE's allocator interface in front of the process-wide pool manager and builds data and
 * message blocks on top of it. Blocks get this allocator for both their own memory and their
 * buffers, so their release leads back through free to the pool. New data blocks leave with a
 * count of 0, whereas a message block built from a size already holds its one reference.
 */
#include "sys/memory/MsgAllocator.h"

#include "sys/memory/DataBlock.h"
#include "sys/memory/MemoryAllocationManager.h"

#include <cstring>
#include <limits>
#include <new>

namespace wyv {

CMsgAllocator* CMsgAllocator::instance()
{
    // Never destroyed, since blocks keep a pointer to it and may be freed late in the process's
    // end.
    static CMsgAllocator* allocator = new CMsgAllocator;
    return allocator;
}

void* CMsgAllocator::malloc(size_type nbytes) { return msgAllocatorAllocate(nbytes); }

void* CMsgAllocator::calloc(size_type, char) { return nullptr; }
void* CMsgAllocator::calloc(size_type, size_type, char) { return nullptr; }
void CMsgAllocator::free(void* ptr) { msgAllocatorFree(ptr); }
// Nothing is bound by name or backed by a file here: lookups and protection fail with -1, while
// remove and sync succeed without doing anything.
int CMsgAllocator::remove() { return 0; }
int CMsgAllocator::bind(const char*, void*, int) { return -1; }
int CMsgAllocator::trybind(const char*, void*&) { return -1; }
int CMsgAllocator::find(const char*, void*&) { return -1; }
int CMsgAllocator::find(const char*) { return -1; }
int CMsgAllocator::unbind(const char*) { return -1; }
int CMsgAllocator::unbind(const char*, void*&) { return -1; }
int CMsgAllocator::sync(ssize_t, int) { return 0; }
int CMsgAllocator::sync(void*, size_type, int) { return 0; }
int CMsgAllocator::protect(ssize_t, int) { return -1; }
int CMsgAllocator::protect(void*, size_type, int) { return -1; }
void CMsgAllocator::dump() const {}

// The buffer must come from this allocator, because the block frees it there.
WYV_Data_Block* CMsgAllocator::newDataBlock(size_t size, void* buffer)
{
    // Sized by the object itself: a data block is 80 bytes on x86-64.
    void* memory = malloc(sizeof(WYV_Data_Block));
    auto* block = new (memory)
        WYV_Data_Block(size, ACE_Message_Block::MB_DATA, static_cast<const char*>(buffer), this, nullptr, 0, this);
    block->dropCreationReference();
    return block;
}

WYV_Data_Block* CMsgAllocator::newDataBlock(size_t size) { return newDataBlock(size, malloc(size)); }

WYV_Data_Block* CMsgAllocator::newInlineDataBlock(const void* bytes, size_t size)
{
    // One chunk serves both: with an 80-byte block, 90 bytes of message just fit the 170-byte
    // class, and 91 take the 320-byte one.
    void* memory = malloc(sizeof(WYV_Data_Block) + size);
    char* buffer = static_cast<char*>(memory) + sizeof(WYV_Data_Block);
    std::memcpy(buffer, bytes, size);
    // The buffer goes with the block's own memory (DONT_DELETE); a block
    // that grows takes a buffer of its own, which it then frees itself.
    auto* block = new (memory)
        WYV_Data_Block(size, ACE_Message_Block::MB_DATA, buffer, this, nullptr, ACE_Message_Block::DONT_DELETE, this);
    block->dropCreationReference();
    return block;
}

ACE_Message_Block* CMsgAllocator::newMessageBlock(size_t size)
{
    WYV_Data_Block* block = newDataBlock(size);
    // Raises the count from 0 to 1; the message block takes over that reference without counting
    // again, and on failure the release below destroys the block.
    block->duplicate();
    ACE_Message_Block* messageBlock = newMessageBlock(static_cast<ACE_Data_Block*>(block));
    if (!messageBlock)
        block->release();
    return messageBlock;
}

ACE_Message_Block* CMsgAllocator::newMessageBlock(ACE_Data_Block* block)
{
    void* memory = malloc(sizeof(ACE_Message_Block));
    if (!memory)
        return nullptr;
    return new (memory) ACE_Message_Block(block, 0, this);
}

// The same as CMsgAllocator::malloc and free, without the virtual calls.
void* msgAllocatorAllocate(size_t bytes)
{
    // The pool takes 32-bit sizes: without this check a request of 4294967297 bytes would be cut
    // to 1.
    if (bytes > std::numeric_limits<uint32_t>::max())
        return nullptr;
    return CMemoryAllocationManager::instance()->allocate(static_cast<uint32_t>(bytes));
}

void msgAllocatorFree(void* buffer) { CMemoryAllocationManager::instance()->deallocate(buffer); }

} // namespace wyv
