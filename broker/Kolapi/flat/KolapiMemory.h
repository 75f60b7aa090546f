// The one allocator of flat records, shared with the host and Ostrapi:
// zero-filled calloc blocks given back with free, optionally noted in a
// block registry that lists, when it is destroyed, every block never given
// back. Any thread may allocate and free.
#pragma once

#include <cstdint>
#include <cstddef>

namespace kolapi {

// A zero-filled block (a block of size 0 is still a distinct pointer);
// raises std::bad_alloc when memory is exhausted.
void* KolapiAlloc(std::size_t size);
// Nil is ignored.
void KolapiFree(void* block);

// Starts or ends the registry. Destroying it logs one line per block still
// noted: "Address=XXXXXXXXXXXXXXXX; Index=n; Size=n; Time=..."; the blocks stay
// valid and are later freed without a note.
void KolapiStartBlockRegistry();
void KolapiStopBlockRegistry();
// Blocks taken with KolapiAlloc and not yet given back with KolapiFree, and
// their usable bytes (what an error report shows of the library's memory).
struct TKolapiHeldMemory {
    std::int64_t Blocks;
    std::int64_t Bytes;
};
TKolapiHeldMemory KolapiHeldMemory();
// Blocks noted now (0 without a registry).
int KolapiNotedBlocks();

} // namespace kolapi
