#include "sys/memory/MemoryAllocationManager.h"

#include "sys/error/Assert.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/TraceStream.h"

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>

#include <new>

namespace wyv {

namespace {

constexpr uint32_t TRACE_AREA = 0x200;
constexpr const char* SOURCE = "MemoryPool\\MemoryAllocationManager";

CTraceStream& trace(int32_t level) { return traceStream().setArea(TRACE_AREA).setLevel(level); }

} // namespace

CMemoryAllocationManager* CMemoryAllocationManager::instance()
{
    return ACE_Singleton<CMemoryAllocationManager, ACE_Recursive_Thread_Mutex>::instance();
}

CMemoryAllocationManager::CMemoryAllocationManager(IHeap& heap) : m_heap(heap)
{
    trace(LOG_DEBUG) << "MemoryAllocationManager start" << CTraceStream::endLine;
    m_classes.reserve(CLASS_SIZES.size());
    for (uint32_t size : CLASS_SIZES)
        m_classes.push_back(std::make_unique<CSizeClassPool>(size, m_heap));
}

CMemoryAllocationManager::~CMemoryAllocationManager() = default;

void* CMemoryAllocationManager::allocate(uint32_t size)
{
    if (void* memory = tryAllocate(size))
        return memory;
    trace(LOG_ERROR) << "Memory alloc failed for " << size << " ,retry. " << CTraceStream::endLine;
    pack();
    if (void* memory = tryAllocate(size))
        return memory;
    systemShutdown(-1, "8Out of memory in pool\n\r");
    // Another shutdown is already ending the process.
    throw std::bad_alloc();
}

void* CMemoryAllocationManager::tryAllocate(uint32_t size)
{
    wyvPrecondition(size != 0, SOURCE, __LINE__);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (size >= HEAP_THRESHOLD) {
        trace(LOG_INFO) << "Memory Pool: allocate from heap, size:" << size << CTraceStream::endLine;
        try {
            return m_heap.allocateBytes(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    CSizeClassPool* pool = findPool(size);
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
    wyvPrecondition(size != 0, SOURCE, __LINE__);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& pool : m_classes) {
        if (pool->classSize() >= size) {
            pool->applyBlockCap();
            return pool.get();
        }
    }
    throwLogicError(std::string("Postcondition violated on line: ") + std::to_string(__LINE__) + " file: " + SOURCE);
}

CSizeClassPool* CMemoryAllocationManager::findOwner(const void* memory)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& pool : m_classes) {
        if (pool->owns(memory))
            return pool.get();
    }
    return nullptr;
}

void CMemoryAllocationManager::deallocate(void* memory)
{
    if (!memory)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& pool : m_classes) {
        if (pool->releaseIfOwned(memory))
            return;
    }
    m_heap.freeBytes(memory);
    trace(LOG_INFO) << "Memory Pool: deallocating a non-pool block" << CTraceStream::endLine;
}

void CMemoryAllocationManager::pack()
{
    trace(LOG_WARN) << "Memory Allocation Manager: Packing..." << CTraceStream::endLine;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& pool : m_classes) {
        trace(LOG_WARN) << " Block size = " << pool->classSize() << " Number of blocks = " << pool->inUse()
                        << CTraceStream::endLine;
        pool->pack();
        pool->applyBlockCap();
    }
}

} // namespace wyv
