#include "sys/memory/SizeClassPool.h"

#include <boost/pool/pool.hpp>
#include <boost/pool/simple_segregated_storage.hpp>

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <new>

namespace wyv {

namespace {

// Past MAPPED_BYTES a request is a mapping of its own, which goes back to the
// system as it is freed. From the C++ heap, the allocator's own threshold for
// mapping rose with each such block freed, the next came from its arenas,
// and a few chunks of other sizes there kept their pages after a crowd left.
class CNewDeleteHeap final : public IHeap {
public:
    static constexpr std::size_t MAPPED_BYTES = std::size_t{128} << 10;
    // In front of each request: its size, the alignment kept.
    static constexpr std::size_t PREFIX = alignof(std::max_align_t);

    void* allocateBytes(std::size_t bytes) override
    {
        const std::size_t total = bytes + PREFIX;
        char* raw = nullptr;
        if (total >= MAPPED_BYTES) {
            void* mapped = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            raw = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
        } else {
            raw = boost::default_user_allocator_new_delete::malloc(total);
        }
        if (!raw)
            return nullptr;
        *reinterpret_cast<std::size_t*>(raw) = total;
        return raw + PREFIX;
    }
    void freeBytes(void* memory) override
    {
        if (!memory)
            return;
        char* raw = static_cast<char*>(memory) - PREFIX;
        const std::size_t total = *reinterpret_cast<const std::size_t*>(raw);
        if (total >= MAPPED_BYTES)
            ::munmap(raw, total);
        else
            boost::default_user_allocator_new_delete::free(raw);
    }
};

constexpr std::size_t CHUNK_ALIGN = alignof(std::max_align_t);

constexpr std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

} // namespace

IHeap::~IHeap() = default;
IChunkCache::~IChunkCache() = default;

IHeap& defaultHeap()
{
    // Never destroyed: the process-wide manager is torn down by ACE's object
    // manager after ordinary statics are gone.
    static IHeap* heap = new CNewDeleteHeap;
    return *heap;
}

// The block's bookkeeping sits at the start of the memory taken from the heap;
// the chunks follow it.
struct CSizeClassPool::Block {
    Block(char* c, std::size_t b, uint32_t n) : chunks(c), bytes(b), chunkCount(n) {}

    char* chunks;
    std::size_t bytes;
    uint32_t chunkCount;
    uint32_t used = 0;
    boost::simple_segregated_storage<std::size_t> freeChunks;
    Block* prev = nullptr;
    Block* next = nullptr;
    bool available = false;

    bool contains(const void* p) const
    {
        auto* c = static_cast<const char*>(p);
        return c >= chunks && c < chunks + bytes;
    }
};

CSizeClassPool::CSizeClassPool(uint32_t classSize, IHeap& heap, uint32_t classIndex, const IChunkCache* cache)
    : m_classSize(classSize),
      m_stride(static_cast<uint32_t>(
          roundUp(sizeof(CChunkHeader) + std::max<std::size_t>(classSize, sizeof(void*)), CHUNK_ALIGN))),
      m_classIndex(classIndex), m_heap(heap), m_cache(cache)
{
}

CSizeClassPool::~CSizeClassPool()
{
    for (Block* b : m_byAddress) {
        b->~Block();
        m_heap.freeBytes(b);
    }
}

uint32_t CSizeClassPool::inUse() const
{
    const uint32_t out = m_out.load(std::memory_order_relaxed);
    const uint32_t cached = m_cache ? m_cache->cachedChunks(*this) : 0;
    return out > cached ? out - cached : 0;
}

CSizeClassPool::Block* CSizeClassPool::findBlock(const void* chunk) const
{
    if (m_byAddress.empty())
        return nullptr;
    auto* c = static_cast<const char*>(chunk);
    auto it = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), c,
                               [](const char* p, const Block* b) { return p < b->chunks; });
    if (it == m_byAddress.begin())
        return nullptr;
    Block* b = *(it - 1);
    return b->contains(c) ? b : nullptr;
}

bool CSizeClassPool::grow()
{
    const std::size_t header = roundUp(sizeof(Block), CHUNK_ALIGN);
    const std::size_t bytes = static_cast<std::size_t>(m_nextSize) * m_stride;
    void* memory = nullptr;
    try {
        memory = m_heap.allocateBytes(header + bytes);
    } catch (const std::bad_alloc&) {
        memory = nullptr;
    }
    if (!memory)
        return false;
    auto* b = new (memory) Block(static_cast<char*>(memory) + header, bytes, m_nextSize);
    // Each header is written once here; the free list links the chunks
    // behind the headers, so taking and giving back never touch them.
    for (uint32_t i = 0; i < m_nextSize; ++i)
        *reinterpret_cast<CChunkHeader*>(b->chunks + std::size_t{i} * m_stride) = CChunkHeader{b, m_classIndex, 0};
    // (boost writes only the first word of each chunk: the last one ends
    // inside the block even though the range runs 16 bytes on.)
    b->freeChunks.add_block(b->chunks + sizeof(CChunkHeader), bytes, m_stride);
    auto pos = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), b,
                                [](const Block* x, const Block* y) { return x->chunks < y->chunks; });
    m_byAddress.insert(pos, b);
    linkAvailable(b);
    m_nextSize *= 2;
    applyBlockCap();
    return true;
}

void* CSizeClassPool::take(Block* b)
{
    void* chunk = b->freeChunks.malloc();
    if (++b->used == b->chunkCount)
        unlinkAvailable(b);
    return chunk;
}

void* CSizeClassPool::allocate()
{
    void* chunk = nullptr;
    return allocateBatch(&chunk, 1) == 1 ? chunk : nullptr;
}

uint32_t CSizeClassPool::allocateBatch(void** out, uint32_t n)
{
    uint32_t taken = 0;
    while (taken < n) {
        if (!m_available && (taken > 0 || !grow()))
            break;
        out[taken++] = take(m_available);
    }
    // Under the owner's lock.
    m_out.store(m_out.load(std::memory_order_relaxed) + taken, std::memory_order_relaxed);
    return taken;
}

bool CSizeClassPool::releaseIfOwned(void* chunk)
{
    if (!findBlock(chunk))
        return false;
    release(chunk);
    return true;
}

void CSizeClassPool::release(void* chunk)
{
    auto* b = static_cast<Block*>(CChunkHeader::of(chunk)->block);
    b->freeChunks.free(chunk);
    if (b->used-- == b->chunkCount)
        linkAvailable(b);
    m_out.store(m_out.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

void CSizeClassPool::pack()
{
    auto keep = m_byAddress.begin();
    for (Block* b : m_byAddress) {
        if (b->used == 0) {
            unlinkAvailable(b);
            b->~Block();
            m_heap.freeBytes(b);
        } else {
            *keep++ = b;
        }
    }
    m_byAddress.erase(keep, m_byAddress.end());
    m_nextSize = m_startSize;
}

std::vector<uint32_t> CSizeClassPool::blockChunkCounts() const
{
    std::vector<uint32_t> counts;
    counts.reserve(m_byAddress.size());
    for (const Block* b : m_byAddress)
        counts.push_back(b->chunkCount);
    std::sort(counts.begin(), counts.end());
    return counts;
}

void CSizeClassPool::linkAvailable(Block* b)
{
    b->prev = nullptr;
    b->next = m_available;
    if (m_available)
        m_available->prev = b;
    m_available = b;
    b->available = true;
}

void CSizeClassPool::unlinkAvailable(Block* b)
{
    if (!b->available)
        return;
    if (b->prev)
        b->prev->next = b->next;
    else
        m_available = b->next;
    if (b->next)
        b->next->prev = b->prev;
    b->prev = b->next = nullptr;
    b->available = false;
}

} // namespace wyv
