#pragma once
// The allocator of every message buffer and of every data and message block
// that carries one: ACE's allocator interface over the size-class pools.
// Buffers, data blocks and message blocks all come from the pools. The
// named-memory operations of the interface are not supported.

#include <ace/Malloc_Base.h>

#include <cstddef>

class ACE_Data_Block;
class ACE_Message_Block;

namespace wyv {

class WYV_Data_Block;

class CMsgAllocator : public ACE_Allocator {
public:
    // Created on first use and never destroyed.
    static CMsgAllocator* instance();

    void* malloc(size_type nbytes) override;                           // never null (the pools end the process instead)
    void* calloc(size_type nbytes, char initialValue = '\0') override; // null
    void* calloc(size_type nElem, size_type elemSize, char initialValue = '\0') override; // null
    void free(void* ptr) override;
    int remove() override;                                                  // 0
    int bind(const char* name, void* pointer, int duplicates = 0) override; // -1
    int trybind(const char* name, void*& pointer) override;                 // -1
    int find(const char* name, void*& pointer) override;                    // -1
    int find(const char* name) override;                                    // -1
    int unbind(const char* name) override;                                  // -1
    int unbind(const char* name, void*& pointer) override;                  // -1
    int sync(ssize_t len = -1, int flags = MS_SYNC) override;               // 0
    int sync(void* addr, size_type len, int flags = MS_SYNC) override;      // 0
    int protect(ssize_t len = -1, int prot = PROT_RDWR) override;           // -1
    int protect(void* addr, size_type len, int prot = PROT_RDWR) override;  // -1
    void dump() const override;

    // A data block over a buffer from malloc(); it owns the buffer from then
    // on. The block is returned with a count of 0: the first holder's
    // duplicate makes it 1.
    WYV_Data_Block* newDataBlock(size_t size, void* buffer);
    // The same over a new buffer of size bytes.
    WYV_Data_Block* newDataBlock(size_t size);
    // A data block with a copy of size bytes right behind it, in one buffer
    // from malloc(): one allocation and one release per message instead of
    // two. Returned with a count of 0, as above.
    WYV_Data_Block* newInlineDataBlock(const void* bytes, size_t size);
    // A new data block of size bytes and a message block over it (count 1).
    ACE_Message_Block* newMessageBlock(size_t size);
    // A message block over a data block on which the caller already holds the
    // reference that the message block takes over (the count is unchanged).
    ACE_Message_Block* newMessageBlock(ACE_Data_Block* block);
};

// Raw message buffers from the message allocator.
void* msgAllocatorAllocate(size_t bytes);
void msgAllocatorFree(void* buffer);

} // namespace wyv
