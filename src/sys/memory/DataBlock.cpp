/*
 * Carries a message's data block from construction to teardown. References come back through
 * release_i, and when it reports the last one, releaseReference runs the destructor and returns
 * the memory to the block's allocator. The destructor first shows an owned buffer to the
 * process-wide hook, and clone_nocopy makes a block with a fresh, unfilled buffer and a count of
 * 1.
 */
#include "sys/memory/DataBlock.h"

#include "sys/error/Assert.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/memory/SliceArena.h"

#include <atomic>
#include <cerrno>
#include <new>

namespace wyv {

namespace {
constexpr const char* POINTER_SOURCE = "sys/message/MessagePtr";
std::atomic<WYV_Data_Block::ReleaseHook> g_releaseHook{nullptr};
} // namespace

void WYV_Data_Block::setReleaseHook(ReleaseHook hook) { g_releaseHook.store(hook, std::memory_order_release); }

WYV_Data_Block::WYV_Data_Block(size_t size, ACE_Message_Block::ACE_Message_Type, const char* buffer,
                               ACE_Allocator* bufferAllocator, ACE_Lock*, ACE_Message_Block::Message_Flags flags,
                               ACE_Allocator* blockAllocator)
    : ACE_Data_Block(size, ACE_Message_Block::MB_DATA, buffer, bufferAllocator, nullptr, flags, blockAllocator)
{
}

WYV_Data_Block::~WYV_Data_Block()
{
    // A buffer right behind the block goes with the block's memory.
    const bool ownBuffer = !ACE_BIT_ENABLED(flags_, ACE_Message_Block::DONT_DELETE) ||
                           base_ == reinterpret_cast<const char*>(this) + sizeof(WYV_Data_Block);
    // The base destructor frees the buffer only after this body, so the hook still finds its bytes
    // intact. A caller's buffer under DONT_DELETE is skipped.
    if (ReleaseHook hook = g_releaseHook.load(std::memory_order_acquire); hook && base_ && ownBuffer)
        hook(base_);
}

ACE_Data_Block* WYV_Data_Block::clone_nocopy(ACE_Message_Block::Message_Flags mask, size_t max_size) const
{
    const size_t newSize = max_size == 0 ? max_size_ : max_size;
    // A copy of a slice is a block of its own, from the message allocator.
    ACE_Allocator* blockAllocator = CSliceArena::isSlice(this) ? CMsgAllocator::instance() : data_block_allocator_;
    void* memory = blockAllocator->malloc(sizeof(WYV_Data_Block));
    if (!memory) {
        errno = ENOMEM;
        return nullptr;
    }
    auto* block =
        new (memory) WYV_Data_Block(newSize, type_, nullptr, allocator_strategy_, nullptr, flags_, blockAllocator);
    // The base leaves the size at 0 when it gets no buffer.
    if (block->size() < newSize) {
        block->~WYV_Data_Block();
        blockAllocator->free(memory);
        errno = ENOMEM;
        return nullptr;
    }
    // The flags came from this block, which may keep its buffer inline under DONT_DELETE; left
    // set, the clone would never free its separate buffer.
    block->clr_flags(mask | ACE_Message_Block::DONT_DELETE);
    return block;
}

void WYV_Data_Block::dropCreationReference()
{
    // ACE's public release() would destroy the block at 0; a new block must
    // survive until its first holder takes it.
    count().fetch_sub(1, std::memory_order_relaxed);
}

ACE_Data_Block* WYV_Data_Block::release_i()
{
    const int before = count().fetch_sub(1, std::memory_order_acq_rel);
    // A surplus release finds 0 and makes it -1, so the count is put back before the assertion
    // reports it.
    if (before < 1) {
        count().fetch_add(1, std::memory_order_relaxed);
        wyvAssert(false, "incorrect ptr refcount", POINTER_SOURCE, 242);
    }
    return before == 1 ? nullptr : this;
}

bool WYV_Data_Block::releaseReference()
{
    if (release_i())
        return true;
    // Read before the destructor runs, as the pointer lives inside the block.
    ACE_Allocator* allocator = data_block_allocator_;
    this->~WYV_Data_Block();
    allocator->free(this);
    return true;
}

} // namespace wyv
