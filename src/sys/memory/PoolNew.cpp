/*
 * Both functions go to the one manager instance, so memory from poolNew must return through
 * poolDelete.
 */
#include "sys/memory/PoolNew.h"

#include "sys/memory/MemoryAllocationManager.h"

namespace wyv {

void* poolNew(size_t size) { return CMemoryAllocationManager::instance()->allocate(static_cast<uint32_t>(size)); }

void poolDelete(void* memory) { CMemoryAllocationManager::instance()->deallocate(memory); }

} // namespace wyv
