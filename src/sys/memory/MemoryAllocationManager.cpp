#include "sys/memory/MemoryAllocationManager.h"

#include "sys/error/Assert.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/TraceStream.h"

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace wyv {

namespace {

constexpr uint32_t TRACE_AREA = 0x200;
constexpr const char* SOURCE = "MemoryPool\\MemoryAllocationManager";
// About this many bytes per class sit in one thread's cache at most.
constexpr uint32_t CACHE_BYTES = 65536;
constexpr uint32_t CACHE_MIN = 4;
// A link's sender lets go of two 64-frame chains at once: with room for them
// in the cache of small classes, their chunks serve its next frames instead
// of a drain and a refill under the lock.
constexpr uint32_t CACHE_MAX = 256;
// Chunks of a class that threads let go of and no thread has taken yet, kept
// as pointers for the next refill: a producer's frees feed a consumer's
// allocations without the chunks going back to their blocks (whose free lists
// run through the chunks, a cache miss a chunk when taken out again). Four
// threads' caches of the class: what they pin stays bounded in bytes.
constexpr uint32_t TRANSFER_CACHES = 4;

#define POOL_TRACE(level) WYV_TRACE(TRACE_AREA, level)

// The class of the lowest size of each 16-byte step; the classes lie more
// than 16 bytes apart, so a size is served by that class or the next.
struct CClassTable {
    static constexpr uint32_t STEPS = (CMemoryAllocationManager::HEAP_THRESHOLD + 15) / 16;
    uint8_t first[STEPS];
    constexpr CClassTable() : first{}
    {
        uint32_t cls = 0;
        for (uint32_t i = 0; i < STEPS; ++i) {
            while (CMemoryAllocationManager::CLASS_SIZES[cls] < i * 16 + 1)
                ++cls;
            first[i] = static_cast<uint8_t>(cls);
        }
    }
};
constexpr CClassTable CLASS_TABLE;

std::mutex& registryLock()
{
    // Never destroyed: threads end after ordinary statics are gone.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::atomic<uint64_t> g_nextManagerId{1};

} // namespace

// One thread's free chunks of one manager. The lists are touched only by the
// thread; the counts are read by statistics on any thread; owner and the
// links change under the registry lock. A list is an array of pointers, so
// neither a push nor a pop touches a chunk's memory.
struct CThreadCache {
    struct List {
        std::atomic<uint32_t> count{0};
        void* slots[CACHE_MAX + 1]{};
    };
    CMemoryAllocationManager* owner = nullptr;
    uint64_t ownerId = 0;
    uint64_t epoch = 0;
    CThreadCache* prev = nullptr;
    CThreadCache* next = nullptr;
    std::array<List, CMemoryAllocationManager::CLASS_COUNT> lists;

    void push(uint32_t cls, void* chunk)
    {
        List& l = lists[cls];
        const uint32_t n = l.count.load(std::memory_order_relaxed);
        l.slots[n] = chunk;
        l.count.store(n + 1, std::memory_order_relaxed);
    }
    void* pop(uint32_t cls)
    {
        List& l = lists[cls];
        const uint32_t n = l.count.load(std::memory_order_relaxed);
        if (n == 0)
            return nullptr;
        l.count.store(n - 1, std::memory_order_relaxed);
        // The next one out was most likely let go of on another core: its
        // line is asked for now, to be written by the next allocation.
        if (n >= 2)
            __builtin_prefetch(l.slots[n - 2], 1);
        return l.slots[n - 1];
    }
};

namespace {

// The trivially destructible part of a thread's state: the cache last used,
// and whether the thread's caches are already gone (the thread is ending).
struct CThreadState {
    CThreadCache* cache;
    uint64_t managerId;
    bool ended;
};
thread_local CThreadState t_state{nullptr, 0, false};

} // namespace

// Every cache of the thread; gives them back when the thread ends.
struct CThreadCacheSet {
    std::vector<CThreadCache*> caches;

    ~CThreadCacheSet()
    {
        t_state = {nullptr, 0, true};
        std::lock_guard<std::mutex> guard(registryLock());
        for (CThreadCache* c : caches) {
            if (CMemoryAllocationManager* owner = c->owner) {
                owner->flush(*c);
                unlink(*c);
            }
            delete c;
        }
    }
    // Under the registry lock.
    static void unlink(CThreadCache& c)
    {
        if (c.prev)
            c.prev->next = c.next;
        else
            c.owner->m_caches = c.next;
        if (c.next)
            c.next->prev = c.prev;
        c.owner = nullptr;
    }
};

namespace {
thread_local CThreadCacheSet t_caches;
}

CMemoryAllocationManager* CMemoryAllocationManager::instance()
{
    // Never destroyed: the I/O thread runs until the process ends and frees
    // its blocks into it after the exit hooks have run.
    static CMemoryAllocationManager* const manager = new CMemoryAllocationManager();
    return manager;
}

CMemoryAllocationManager::CMemoryAllocationManager(IHeap& heap)
    : m_heap(heap), m_id(g_nextManagerId.fetch_add(1, std::memory_order_relaxed))
{
    POOL_TRACE(LOG_DEBUG) << "MemoryAllocationManager start" << CTraceStream::endLine;
    for (uint32_t i = 0; i < CLASS_COUNT; ++i) {
        m_classes[i] = std::make_unique<CSizeClassPool>(CLASS_SIZES[i], m_heap, i, static_cast<IChunkCache*>(this));
        m_cacheCap[i] = std::clamp(CACHE_BYTES / CLASS_SIZES[i], CACHE_MIN, CACHE_MAX);
        m_transferCap[i] = TRANSFER_CACHES * m_cacheCap[i];
        m_transfer[i].reserve(m_transferCap[i]);
    }
}

CMemoryAllocationManager::~CMemoryAllocationManager()
{
    {
        std::lock_guard<std::mutex> guard(registryLock());
        for (CThreadCache* c = m_caches; c; c = c->next)
            c->owner = nullptr; // the thread deletes it; its chunks go with the blocks
        m_caches = nullptr;
    }
    for (auto& pool : m_classes)
        pool.reset();
}

uint32_t CMemoryAllocationManager::classIndex(uint32_t size)
{
    uint32_t cls = CLASS_TABLE.first[(size - 1) >> 4];
    return CLASS_SIZES[cls] < size ? cls + 1 : cls;
}

void* CMemoryAllocationManager::allocateAfterPack(uint32_t size)
{
    POOL_TRACE(LOG_ERROR) << "Memory alloc failed for " << size << " ,retry. " << CTraceStream::endLine;
    pack();
    if (void* memory = tryAllocate(size))
        return memory;
    systemShutdown(-1, "8Out of memory in pool\n\r");
    // Another shutdown is already ending the process.
    throw std::bad_alloc();
}

CThreadCache* CMemoryAllocationManager::threadCache()
{
    CThreadCache* c = t_state.cache;
    if (!c || t_state.managerId != m_id) {
        if (t_state.ended)
            return nullptr;
        c = attachThreadCache();
    }
    if (c->epoch != m_packEpoch.load(std::memory_order_relaxed)) {
        // A pack ran since this thread last came: let it see these chunks next time.
        flush(*c);
        c->epoch = m_packEpoch.load(std::memory_order_relaxed);
    }
    return c;
}

CThreadCache* CMemoryAllocationManager::attachThreadCache()
{
    CThreadCacheSet& set = t_caches;
    std::lock_guard<std::mutex> guard(registryLock());
    CThreadCache* found = nullptr;
    auto keep = set.caches.begin();
    for (CThreadCache* c : set.caches) {
        if (!c->owner) {
            delete c; // its manager is gone
            continue;
        }
        if (c->ownerId == m_id)
            found = c;
        *keep++ = c;
    }
    set.caches.erase(keep, set.caches.end());
    if (!found) {
        found = new CThreadCache;
        found->owner = this;
        found->ownerId = m_id;
        found->epoch = m_packEpoch.load(std::memory_order_relaxed);
        found->next = m_caches;
        if (m_caches)
            m_caches->prev = found;
        m_caches = found;
        set.caches.push_back(found);
    }
    t_state.cache = found;
    t_state.managerId = m_id;
    return found;
}

void* CMemoryAllocationManager::tryAllocate(uint32_t size)
{
    if (size == 0)
        wyvPrecondition(false, SOURCE, __LINE__);
    if (size >= HEAP_THRESHOLD)
        return allocateFromHeap(size);
    const uint32_t cls = classIndex(size);
    CThreadCache* cache = threadCache();
    if (!cache)
        return allocateShared(cls);
    if (void* chunk = cache->pop(cls))
        return chunk;
    if (void* chunk = refill(*cache, cls))
        return chunk;
    allocFailed(cls, size);
    return nullptr;
}

void* CMemoryAllocationManager::allocateFromHeap(uint32_t size)
{
    POOL_TRACE(LOG_INFO) << "Memory Pool: allocate from heap, size:" << size << CTraceStream::endLine;
    void* memory = nullptr;
    try {
        memory = m_heap.allocateBytes(sizeof(CChunkHeader) + size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!memory)
        return nullptr;
    auto* header = static_cast<CChunkHeader*>(memory);
    *header = CChunkHeader{nullptr, CChunkHeader::HEAP_CLASS, 0};
    return header + 1;
}

void* CMemoryAllocationManager::allocateShared(uint32_t cls)
{
    void* chunk = nullptr;
    {
        CriticalSectionGuard guard(m_lock);
        chunk = m_classes[cls]->allocate();
    }
    if (!chunk)
        allocFailed(cls, CLASS_SIZES[cls]);
    return chunk;
}

void CMemoryAllocationManager::allocFailed(uint32_t cls, uint32_t size)
{
    const CSizeClassPool& pool = *m_classes[cls];
    POOL_TRACE(LOG_ERROR) << "Memory alloc failed for " << size << " ,retry. "
                          << " Block size = " << pool.classSize() << " Number of blocks = " << pool.inUse()
                          << CTraceStream::endLine;
}

void* CMemoryAllocationManager::refill(CThreadCache& cache, uint32_t cls)
{
    void* chunks[CACHE_MAX];
    const uint32_t want = std::max(1u, m_cacheCap[cls] / 2);
    uint32_t got = 0;
    {
        CriticalSectionGuard guard(m_lock);
        std::vector<void*>& spare = m_transfer[cls];
        got = std::min(want, static_cast<uint32_t>(spare.size()));
        std::copy(spare.end() - got, spare.end(), chunks);
        spare.resize(spare.size() - got);
        m_transferCount[cls].store(static_cast<uint32_t>(spare.size()), std::memory_order_relaxed);
        if (got < want)
            got += m_classes[cls]->allocateBatch(chunks + got, want - got);
    }
    if (got == 0)
        return nullptr;
    for (uint32_t i = 1; i < got; ++i)
        cache.push(cls, chunks[i]);
    return chunks[0];
}

void CMemoryAllocationManager::drain(CThreadCache& cache, uint32_t cls, uint32_t keep, bool toBlocks)
{
    CriticalSectionGuard guard(m_lock);
    CSizeClassPool& pool = *m_classes[cls];
    std::vector<void*>& spare = m_transfer[cls];
    while (cache.lists[cls].count.load(std::memory_order_relaxed) > keep) {
        void* chunk = cache.pop(cls);
        if (!toBlocks && spare.size() < m_transferCap[cls])
            spare.push_back(chunk);
        else
            pool.release(chunk);
    }
    m_transferCount[cls].store(static_cast<uint32_t>(spare.size()), std::memory_order_relaxed);
}

void CMemoryAllocationManager::flush(CThreadCache& cache)
{
    for (uint32_t cls = 0; cls < CLASS_COUNT; ++cls) {
        if (cache.lists[cls].count.load(std::memory_order_relaxed) != 0)
            drain(cache, cls, 0, true);
    }
}

void CMemoryAllocationManager::flushThreadCache()
{
    if (t_state.ended)
        return;
    if (CThreadCache* c = threadCache())
        flush(*c);
}

uint32_t CMemoryAllocationManager::handedOverChunks(const CSizeClassPool& pool) const
{
    return m_transferCount[pool.classIndex()].load(std::memory_order_relaxed);
}

uint32_t CMemoryAllocationManager::cachedChunks(const CSizeClassPool& pool) const
{
    std::lock_guard<std::mutex> guard(registryLock());
    uint32_t cached = m_transferCount[pool.classIndex()].load(std::memory_order_relaxed);
    for (const CThreadCache* c = m_caches; c; c = c->next)
        cached += c->lists[pool.classIndex()].count.load(std::memory_order_relaxed);
    return cached;
}

CSizeClassPool* CMemoryAllocationManager::findPool(uint32_t size)
{
    if (size == 0)
        wyvPrecondition(false, SOURCE, __LINE__);
    if (size > CLASS_SIZES.back())
        throwLogicError(std::string("Postcondition violated on line: ") + std::to_string(__LINE__) +
                        " file: " + SOURCE);
    CSizeClassPool* pool = m_classes[size < HEAP_THRESHOLD ? classIndex(size) : CLASS_COUNT - 1].get();
    CriticalSectionGuard guard(m_lock);
    pool->applyBlockCap();
    return pool;
}

CSizeClassPool* CMemoryAllocationManager::findOwner(const void* memory)
{
    const CChunkHeader* header = CChunkHeader::of(memory);
    return header->block ? m_classes[header->classIndex].get() : nullptr;
}

void CMemoryAllocationManager::releaseShared(uint32_t cls, void* chunk)
{
    CriticalSectionGuard guard(m_lock);
    m_classes[cls]->release(chunk);
}

void CMemoryAllocationManager::deallocate(void* memory)
{
    if (!memory)
        return;
    CChunkHeader* header = CChunkHeader::of(memory);
    if (!header->block) {
        m_heap.freeBytes(header);
        POOL_TRACE(LOG_INFO) << "Memory Pool: deallocating a non-pool block" << CTraceStream::endLine;
        return;
    }
    const uint32_t cls = header->classIndex;
    CThreadCache* cache = threadCache();
    if (!cache) {
        releaseShared(cls, memory);
        return;
    }
    cache->push(cls, memory);
    if (cache->lists[cls].count.load(std::memory_order_relaxed) > m_cacheCap[cls])
        drain(*cache, cls, m_cacheCap[cls] / 2, false);
}

void CMemoryAllocationManager::giveBack()
{
    pack();
    ::malloc_trim(0);
}

void CMemoryAllocationManager::pack()
{
    // A routine report of each run: for a person who looks into the pool.
    POOL_TRACE(LOG_DEBUG) << "Memory Allocation Manager: Packing..." << CTraceStream::endLine;
    flushThreadCache();
    m_packEpoch.fetch_add(1, std::memory_order_relaxed);
    if (!t_state.ended && t_state.cache && t_state.managerId == m_id)
        t_state.cache->epoch = m_packEpoch.load(std::memory_order_relaxed);
    for (uint32_t cls = 0; cls < CLASS_COUNT; ++cls) {
        CSizeClassPool& pool = *m_classes[cls];
        POOL_TRACE(LOG_DEBUG) << " Block size = " << pool.classSize() << " Number of blocks = " << pool.inUse()
                              << CTraceStream::endLine;
        CriticalSectionGuard guard(m_lock);
        // The chunks handed over between threads go back to their blocks first.
        for (void* chunk : m_transfer[cls])
            pool.release(chunk);
        m_transfer[cls].clear();
        m_transferCount[cls].store(0, std::memory_order_relaxed);
        pool.pack();
        pool.applyBlockCap();
    }
}

} // namespace wyv
