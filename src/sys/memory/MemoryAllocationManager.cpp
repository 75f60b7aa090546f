#include "sys/memory/MemoryAllocationManager.h"

#include "sys/error/Assert.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/TraceStream.h"

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace wyv {

namespace {

constexpr uint32_t TRACE_AREA = 0x200;
constexpr const char* SOURCE = "MemoryPool\\MemoryAllocationManager";

CTraceStream& trace(int32_t level) { return traceStream().setArea(TRACE_AREA).setLevel(level); }

} // namespace

CMemoryAllocationManager* CMemoryAllocationManager::instance()
{
    static CMemoryAllocationManager* manager =
        ACE_Singleton<CMemoryAllocationManager, ACE_Recursive_Thread_Mutex>::instance();
    return manager;
}

CMemoryAllocationManager::CMemoryAllocationManager(IHeap& heap) : m_heap(heap)
{
    trace(LOG_DEBUG) << "MemoryAllocationManager start" << CTraceStream::endLine;
    for (size_t i = 0; i < CLASS_SIZES.size(); ++i)
        m_classes[i] = std::make_unique<CSizeClassPool>(CLASS_SIZES[i], m_heap, static_cast<IBlockIndex*>(this));
}

CMemoryAllocationManager::~CMemoryAllocationManager()
{
    for (auto& pool : m_classes)
        pool.reset();
}

void* CMemoryAllocationManager::allocateAfterPack(uint32_t size)
{
    trace(LOG_ERROR) << "Memory alloc failed for " << size << " ,retry. " << CTraceStream::endLine;
    pack();
    if (void* memory = tryAllocate(size))
        return memory;
    systemShutdown(-1, "8Out of memory in pool\n\r");
    // Another shutdown is already ending the process.
    throw std::bad_alloc();
}

CSizeClassPool* CMemoryAllocationManager::classFor(uint32_t size)
{
    if (size == 0)
        wyvPrecondition(false, SOURCE, __LINE__);
    for (size_t i = 0; i < CLASS_SIZES.size(); ++i) {
        if (CLASS_SIZES[i] >= size) {
            m_classes[i]->applyBlockCap();
            return m_classes[i].get();
        }
    }
    throwLogicError(std::string("Postcondition violated on line: ") + std::to_string(__LINE__) + " file: " + SOURCE);
}

void* CMemoryAllocationManager::tryAllocate(uint32_t size)
{
    if (size == 0)
        wyvPrecondition(false, SOURCE, __LINE__);
    std::lock_guard<CCriticalSection> guard(m_lock);
    if (size >= HEAP_THRESHOLD) {
        trace(LOG_INFO) << "Memory Pool: allocate from heap, size:" << size << CTraceStream::endLine;
        try {
            return m_heap.allocateBytes(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    CSizeClassPool* pool = classFor(size);
    void* memory = pool->allocate();
    if (!memory) {
        trace(LOG_ERROR) << "Memory alloc failed for " << size << " ,retry. "
                         << " Block size = " << pool->classSize() << " Number of blocks = " << pool->inUse()
                         << CTraceStream::endLine;
    }
    return memory;
}

CSizeClassPool* CMemoryAllocationManager::findPool(uint32_t size)
{
    std::lock_guard<CCriticalSection> guard(m_lock);
    return classFor(size);
}

const CMemoryAllocationManager::CBlockRef* CMemoryAllocationManager::ownerOf(const void* memory) const
{
    auto* p = static_cast<const char*>(memory);
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), p,
                               [](const char* q, const CBlockRef& b) { return q < b.begin; });
    if (it == m_blocks.begin())
        return nullptr;
    --it;
    return p < it->end ? &*it : nullptr;
}

CSizeClassPool* CMemoryAllocationManager::findOwner(const void* memory)
{
    std::lock_guard<CCriticalSection> guard(m_lock);
    const CBlockRef* owner = ownerOf(memory);
    return owner ? owner->pool : nullptr;
}

void CMemoryAllocationManager::deallocate(void* memory)
{
    if (!memory)
        return;
    std::lock_guard<CCriticalSection> guard(m_lock);
    if (const CBlockRef* owner = ownerOf(memory)) {
        owner->pool->release(owner->block, memory);
        return;
    }
    m_heap.freeBytes(memory);
    trace(LOG_INFO) << "Memory Pool: deallocating a non-pool block" << CTraceStream::endLine;
}

void CMemoryAllocationManager::pack()
{
    trace(LOG_WARN) << "Memory Allocation Manager: Packing..." << CTraceStream::endLine;
    std::lock_guard<CCriticalSection> guard(m_lock);
    for (auto& pool : m_classes) {
        trace(LOG_WARN) << " Block size = " << pool->classSize() << " Number of blocks = " << pool->inUse()
                        << CTraceStream::endLine;
        pool->pack();
        pool->applyBlockCap();
    }
}

void CMemoryAllocationManager::blockAdded(CSizeClassPool& pool, void* block, const char* begin, const char* end)
{
    const CBlockRef ref{begin, end, &pool, block};
    m_blocks.insert(std::upper_bound(m_blocks.begin(), m_blocks.end(), ref,
                                     [](const CBlockRef& a, const CBlockRef& b) { return a.begin < b.begin; }),
                    ref);
}

void CMemoryAllocationManager::blockRemoved(const char* begin)
{
    auto it = std::lower_bound(m_blocks.begin(), m_blocks.end(), begin,
                               [](const CBlockRef& b, const char* q) { return b.begin < q; });
    if (it != m_blocks.end() && it->begin == begin)
        m_blocks.erase(it);
}

} // namespace wyv
