// The frames a thread reads share its arena: one pooled allocation for many
// data blocks, each with its own bytes, released from any thread.
#include "sys/memory/DataBlock.h"
#include "sys/memory/MemoryAllocationManager.h"
#include "sys/memory/SliceArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace wyv;

namespace {

uint32_t arenasInUse() { return CMemoryAllocationManager::instance()->findPool(CSliceArena::ARENA_BYTES)->inUse(); }

std::string textOf(WYV_Data_Block* block) { return std::string(block->base(), block->size()); }

} // namespace

TEST(SliceArena, SlicesShareOneArenaAndKeepTheirOwnBytes)
{
    CSliceArena::close();
    const uint32_t before = arenasInUse();
    const uint64_t made = CSliceArena::arenasMade();
    std::vector<WYV_Data_Block*> blocks;
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) {
        texts.push_back("quote " + std::to_string(i) + std::string(60, static_cast<char>('a' + i)));
        WYV_Data_Block* block = CSliceArena::slice(texts.back().data(), texts.back().size());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->reference_count(), 0);
        block->duplicate();
        EXPECT_TRUE(CSliceArena::isSlice(block));
        blocks.push_back(block);
    }
    EXPECT_EQ(CSliceArena::arenasMade(), made + 1);
    EXPECT_EQ(arenasInUse(), before + 1);

    // Written in place, grown past its slot, or copied: no other slice's
    // bytes change, and a copy is a block of its own.
    std::memset(blocks[3]->base(), 'W', 5);
    texts[3].replace(0, 5, "WWWWW");
    ASSERT_EQ(blocks[4]->size(CSliceArena::MAX_SLICE * 2), 0);
    blocks[4]->base()[CSliceArena::MAX_SLICE * 2 - 1] = 'G';
    auto* copy = static_cast<WYV_Data_Block*>(blocks[5]->clone());
    ASSERT_NE(copy, nullptr);
    copy->duplicate();
    EXPECT_FALSE(CSliceArena::isSlice(copy));
    std::memset(copy->base(), 'C', copy->size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(textOf(blocks[i]).substr(0, texts[i].size()), texts[i]);
    }
    copy->releaseReference();

    // Released on another thread, in any order: the arena goes back to the
    // pools with the last of them once its thread has let it go.
    std::thread releaser([&] {
        for (size_t i = blocks.size(); i-- > 1;)
            blocks[i]->releaseReference();
    });
    releaser.join();
    EXPECT_EQ(arenasInUse(), before + 1);
    CSliceArena::close();
    EXPECT_EQ(arenasInUse(), before + 1);
    blocks[0]->releaseReference();
    EXPECT_EQ(arenasInUse(), before);
}

TEST(SliceArena, LongFramesAndFullArenas)
{
    CSliceArena::close();
    const std::string longFrame(CSliceArena::MAX_SLICE + 1, 'L');
    EXPECT_EQ(CSliceArena::slice(longFrame.data(), longFrame.size()), nullptr);
    EXPECT_FALSE(CSliceArena::isSlice(nullptr));

    // Slices of the longest kind until a second arena starts: the first is
    // given back once its slices are, while the second stays open.
    const uint32_t before = arenasInUse();
    const uint64_t made = CSliceArena::arenasMade();
    const std::string frame(CSliceArena::MAX_SLICE, 'F');
    std::vector<WYV_Data_Block*> blocks;
    while (CSliceArena::arenasMade() < made + 2) {
        blocks.push_back(CSliceArena::slice(frame.data(), frame.size()));
        ASSERT_NE(blocks.back(), nullptr);
        blocks.back()->duplicate();
    }
    EXPECT_EQ(arenasInUse(), before + 2);
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        blocks[i]->releaseReference();
    EXPECT_EQ(arenasInUse(), before + 1);
    blocks.back()->releaseReference();
    CSliceArena::close();
    EXPECT_EQ(arenasInUse(), before);
}

TEST(SliceArena, ThreadsReleaseSlicesWhileTheReaderCarvesMore)
{
    const uint32_t before = arenasInUse();
    constexpr int SLICES = 20000;
    std::vector<WYV_Data_Block*> handed(SLICES);
    std::atomic<int> ready{0};
    std::thread reader([&] {
        for (int i = 0; i < SLICES; ++i) {
            const std::string text = "q" + std::to_string(i);
            handed[i] = CSliceArena::slice(text.data(), text.size());
            handed[i]->duplicate();
            ready.store(i + 1, std::memory_order_release);
        }
        // Thread exit lets go of its open arena.
    });
    std::vector<std::thread> releasers;
    releasers.reserve(2);
    for (int r = 0; r < 2; ++r)
        releasers.emplace_back([&, r] {
            for (int i = r; i < SLICES; i += 2) {
                while (ready.load(std::memory_order_acquire) <= i)
                    std::this_thread::yield();
                EXPECT_EQ(textOf(handed[i]), "q" + std::to_string(i));
                handed[i]->releaseReference();
            }
        });
    reader.join();
    for (auto& t : releasers)
        t.join();
    EXPECT_EQ(arenasInUse(), before);
}
