/*
 * Follows data blocks from the allocator through duplicate() and release, and checks that their
 * memory goes back to the process-wide pools. A new data block starts with no reference, so a
 * caller takes one with duplicate() before it releases the block or hands it to a message block,
 * which then owns that reference. The pools are shared, so the tests take inUse() counts first and
 * compare against them later instead of expecting absolute numbers.
 */
#include "sys/error/WyvException.h"
#include "sys/memory/DataBlock.h"
#include "sys/memory/MemoryAllocationManager.h"
#include "sys/memory/MsgAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace wyv;

namespace {

CMemoryAllocationManager& pools() { return *CMemoryAllocationManager::instance(); }
// Counts chunks for the whole size class, not for the exact size: an 88-byte block header reads
// the same counter as any other request from 71 to 170 bytes.
uint32_t inUse(size_t size) { return pools().findPool(static_cast<uint32_t>(size))->inUse(); }

constexpr size_t BUFFER = 500;

// The release hook is a plain function pointer and can carry no state, so the buffers it sees are
// collected here. Their addresses are only compared, never read through.
std::vector<const void*> g_released;
void recordRelease(const void* buffer) noexcept { g_released.push_back(buffer); }

} // namespace

TEST(DataBlock, BlocksAreSizedByTheirObjectsAndComeFromThePools)
{
    static_assert(sizeof(void*) != 8 || sizeof(WYV_Data_Block) == 88, "x86-64 layout");
    const uint32_t buffers = inUse(BUFFER), blocks = inUse(sizeof(WYV_Data_Block));
    const uint32_t messageBlocks = inUse(sizeof(ACE_Message_Block));

    WYV_Data_Block* block = CMsgAllocator::instance()->newDataBlock(BUFFER);
    EXPECT_EQ(block->reference_count(), 0);
    EXPECT_EQ(block->size(), BUFFER);
    EXPECT_EQ(block->msg_type(), ACE_Message_Block::MB_DATA);
    EXPECT_GE(pools().findOwner(block)->classSize(), sizeof(WYV_Data_Block));
    EXPECT_GE(pools().findOwner(block->base())->classSize(), BUFFER);
    EXPECT_EQ(inUse(BUFFER), buffers + 1);

    // A message block takes over the reference its caller holds.
    block->duplicate();
    ACE_Message_Block* queued = CMsgAllocator::instance()->newMessageBlock(block);
    // duplicate() raised the count from 0 to 1 and the message block took over that one reference,
    // so it is still 1. The release below therefore frees the message block, the data block and
    // the buffer together.
    EXPECT_EQ(block->reference_count(), 1);
    EXPECT_EQ(queued->base(), block->base());
    EXPECT_GE(pools().findOwner(queued)->classSize(), sizeof(ACE_Message_Block));
    queued->release();
    EXPECT_EQ(inUse(BUFFER), buffers);
    EXPECT_EQ(inUse(sizeof(WYV_Data_Block)), blocks);
    EXPECT_EQ(inUse(sizeof(ACE_Message_Block)), messageBlocks);

    ACE_Message_Block* read = CMsgAllocator::instance()->newMessageBlock(BUFFER);
    // Made from a size, a message block brings its own data block with the reference already
    // counted, so no duplicate() comes first.
    EXPECT_EQ(read->data_block()->reference_count(), 1);
    EXPECT_EQ(read->size(), BUFFER);
    read->release();
    EXPECT_EQ(inUse(BUFFER), buffers);
    EXPECT_EQ(inUse(sizeof(WYV_Data_Block)), blocks);
}

TEST(DataBlock, LastReleaseDestroysTheBlock)
{
    const uint32_t buffers = inUse(BUFFER), blocks = inUse(sizeof(WYV_Data_Block));
    void* buffer = msgAllocatorAllocate(BUFFER);
    // The block adopts the buffer passed in and frees it with itself: the count taken before the
    // buffer was allocated is reached again at the end.
    WYV_Data_Block* block = CMsgAllocator::instance()->newDataBlock(BUFFER, buffer);
    EXPECT_EQ(block->base(), buffer);
    block->duplicate();
    block->duplicate();
    // The result is true whether or not references remain: here the count goes from 2 to 1, and
    // below from 1 to 0.
    EXPECT_TRUE(block->releaseReference());
    EXPECT_EQ(block->reference_count(), 1);
    EXPECT_TRUE(block->releaseReference());
    EXPECT_EQ(inUse(BUFFER), buffers);
    EXPECT_EQ(inUse(sizeof(WYV_Data_Block)), blocks);

    WYV_Data_Block* unheld = CMsgAllocator::instance()->newDataBlock(BUFFER);
    // Releasing at count 0 throws and leaves the block intact, so it can still be given a
    // reference and released properly.
    EXPECT_THROW(unheld->releaseReference(), CWyvLogicError);
    unheld->duplicate();
    EXPECT_TRUE(unheld->releaseReference());
}

TEST(DataBlock, CopiesKeepFlagsAndNoBlockHasALock)
{
    WYV_Data_Block* a = CMsgAllocator::instance()->newDataBlock(BUFFER);
    a->duplicate();
    EXPECT_EQ(a->locking_strategy(), nullptr);

    a->set_flags(ACE_Message_Block::DONT_DELETE | 0x2000);
    // The first argument masks out 0x2000 and the second sets the size. DONT_DELETE is not carried
    // over either, since the copy must free its own buffer.
    auto* copy = static_cast<WYV_Data_Block*>(a->clone_nocopy(0x2000, 64));
    ASSERT_NE(copy, nullptr);
    // With this flag still set, the last release would leave the buffer alone and it would never
    // go back to its pool.
    a->clr_flags(ACE_Message_Block::DONT_DELETE);
    EXPECT_EQ(copy->locking_strategy(), nullptr);
    EXPECT_NE(copy->base(), a->base());
    EXPECT_EQ(copy->size(), 64u);
    EXPECT_EQ(copy->flags() & (ACE_Message_Block::DONT_DELETE | 0x2000), 0u);
    EXPECT_EQ(copy->reference_count(), 1);
    ACE_Data_Block* sameSize = a->clone_nocopy();
    EXPECT_EQ(sameSize->size(), BUFFER);
    sameSize->release();
    copy->release();
    a->release();
}

TEST(DataBlock, InlineBlockHoldsItsCopyInItsOwnChunk)
{
    const size_t chunk = sizeof(WYV_Data_Block) + BUFFER;
    const uint32_t chunks = inUse(chunk), blocks = inUse(sizeof(WYV_Data_Block));
    std::vector<char> bytes(BUFFER);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    WYV_Data_Block::setReleaseHook(&recordRelease);
    g_released.clear();

    WYV_Data_Block* block = CMsgAllocator::instance()->newInlineDataBlock(bytes.data(), BUFFER);
    bytes[0] ^= 1; // a copy, not a view
    EXPECT_EQ(block->reference_count(), 0);
    EXPECT_EQ(block->size(), BUFFER);
    // Header and bytes share one chunk of 88 + 500 = 588 bytes on x86-64, with the buffer right
    // behind the header.
    EXPECT_EQ(block->base(), reinterpret_cast<char*>(block) + sizeof(WYV_Data_Block));
    // Flipping the bit again gives the value that was copied: bytes[0] was 0 and is now 1, and 1 ^
    // 1 is 0.
    EXPECT_EQ(block->base()[0], static_cast<char>(bytes[0] ^ 1));
    EXPECT_EQ(std::memcmp(block->base() + 1, bytes.data() + 1, BUFFER - 1), 0);
    EXPECT_EQ(inUse(chunk), chunks + 1);
    EXPECT_EQ(inUse(sizeof(WYV_Data_Block)), blocks);
    block->duplicate();

    // A clone owns a buffer of its own.
    auto* copy = static_cast<WYV_Data_Block*>(block->clone());
    copy->base()[1] = 'x';
    EXPECT_EQ(block->base()[1], bytes[1]);
    const char* copyBuffer = copy->base();
    copy->release();

    // The last release gives back the one chunk, and the hook sees the buffer.
    const char* buffer = block->base();
    ACE_Message_Block* queued = CMsgAllocator::instance()->newMessageBlock(block->duplicate());
    // The count was 2, one for the test and one for the message block, so the chunk stays in use
    // until the queued block goes.
    EXPECT_TRUE(block->releaseReference());
    EXPECT_EQ(inUse(chunk), chunks + 1);
    queued->release();
    EXPECT_EQ(inUse(chunk), chunks);
    EXPECT_EQ(inUse(sizeof(WYV_Data_Block)), blocks);

    // Grown past its copy, a block takes a buffer it then frees itself.
    WYV_Data_Block* grown = CMsgAllocator::instance()->newInlineDataBlock(bytes.data(), 64);
    grown->duplicate();
    // size() returns 0 on success. 1000 bytes do not fit behind the header, so the first 64 move
    // to a separate buffer.
    ASSERT_EQ(grown->size(2 * BUFFER), 0);
    EXPECT_EQ(std::memcmp(grown->base(), bytes.data(), 64), 0);
    const char* grownBuffer = grown->base();
    EXPECT_TRUE(grown->releaseReference());
    EXPECT_EQ(inUse(chunk), chunks);
    EXPECT_EQ(inUse(sizeof(WYV_Data_Block)), blocks);

    WYV_Data_Block::setReleaseHook(nullptr);
    // Buffers appear in the order of their last release. Growing added no entry, so the inline
    // space it left behind is not reported.
    EXPECT_EQ(g_released, (std::vector<const void*>{copyBuffer, buffer, grownBuffer}));
}

TEST(DataBlock, ThreadsCountOneBlockExactly)
{
    const uint32_t buffers = inUse(BUFFER), blocks = inUse(sizeof(WYV_Data_Block));
    WYV_Data_Block* block = CMsgAllocator::instance()->newDataBlock(BUFFER);
    // This reference keeps the count above 0 while the threads run, so none of their releases can
    // destroy the block under the others.
    block->duplicate();
    // Each thread takes and gives back references, some through ACE's
    // message blocks, while the others do the same.
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([block] {
            for (int i = 0; i < 20000; ++i) {
                block->duplicate();
                // The message block consumes the reference just taken, so both branches give back
                // exactly one and the count ends at 1.
                if (i % 4 == 0)
                    CMsgAllocator::instance()->newMessageBlock(block)->release();
                else
                    EXPECT_TRUE(block->releaseReference());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(block->reference_count(), 1);
    EXPECT_TRUE(block->releaseReference());
    EXPECT_EQ(inUse(BUFFER), buffers);
    EXPECT_EQ(inUse(sizeof(WYV_Data_Block)), blocks);
}

TEST(DataBlock, AllocatorLeavesNamedMemoryUnsupported)
{
    CMsgAllocator& allocator = *CMsgAllocator::instance();
    void* pointer = nullptr;
    EXPECT_EQ(allocator.calloc(10), nullptr);
    // Both arguments are size_t to pick the overload for element count and size; a plain int would
    // also convert to the char fill value of the other one.
    EXPECT_EQ(allocator.calloc(size_t{2}, size_t{5}), nullptr);
    EXPECT_EQ(allocator.remove(), 0);
    EXPECT_EQ(allocator.sync(), 0);
    EXPECT_EQ(allocator.sync(&pointer, 1), 0);
    const int unsupported[] = {allocator.bind("n", &pointer), allocator.trybind("n", pointer),
                               allocator.find("n", pointer),  allocator.find("n"),
                               allocator.unbind("n"),         allocator.unbind("n", pointer),
                               allocator.protect(),           allocator.protect(&pointer, 1)};
    for (int result : unsupported)
        EXPECT_EQ(result, -1);
}
