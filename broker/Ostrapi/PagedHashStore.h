// The paged hash store under the quote-subscription tables: fixed-size
// records copied into pages that never move once allocated (so other tables
// may keep their addresses), a bit map of used slots with the lowest free
// slot reused first, and a sorted-bucket hash from each record's key (its
// first 32-bit word) to its address.
//
// Every error is an exception (EHashError, EDataPageError,
// EPageManagerError) thrown before anything changed. Not thread-safe: the
// owner serialises calls.
//
// The data layer's paged record store (broker/Zd/containers/PagedStore.h)
// shares the pages, the used-slot map, the page limit, the slot checks and
// their texts, and a hash of the same buckets, but is another store: this one
// keeps a value and a flag for every slot; Remove frees the lowest slot whose
// record starts with the key, where the data layer's frees the record the key
// was filed with (with a key held twice they free different records); and the
// data layer's reports every change to a handler, updates in place, keys by
// bytes too, keeps spare pages and stores the nodes of its reference lists.
// Ostrapi links none of the data layer, so each keeps its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrapi {

class EHashError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EDataPageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EPageManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TMapItem {
    std::uint32_t Key;
    void* Value;
};

// One bucket: items sorted by key (unsigned), an equal key after those
// already present.
class TMap {
public:
    void Add(std::uint32_t key, void* value);
    // Binary search; the first equal item met, or -1.
    std::ptrdiff_t IndexOf(std::uint32_t key) const;
    void* ValueAt(std::ptrdiff_t i) const { return FItems[static_cast<std::size_t>(i)].Value; }
    std::uint32_t KeyAt(std::ptrdiff_t i) const { return FItems[static_cast<std::size_t>(i)].Key; }
    void RemoveAt(std::ptrdiff_t i) { FItems.erase(FItems.begin() + i); }
    std::size_t Count() const { return FItems.size(); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TMapItem> FItems;
};

class THashTable {
public:
    // Buckets from a size hint: ((h - 1) div 100) * 100 + 100, division
    // truncating toward zero (0 and 1 give 100).
    static std::int32_t BucketCountFor(std::int32_t sizeHint);

    THashTable(std::int32_t sizeHint, std::int32_t duplicateMode);
    virtual ~THashTable() = default;

    std::int32_t BucketCount() const { return FBucketCount; }
    // The bucket of a key: frac(k * 0.6180339887) * buckets, rounded down.
    std::int32_t BucketOf(std::uint32_t key) const;
    void Clear();

protected:
    std::int32_t FBucketCount;
    std::vector<std::unique_ptr<TMap>> FBuckets; // bucket count + 1, created on demand
    std::int32_t FDuplicateMode;
};

class THash : public THashTable {
public:
    using THashTable::THashTable;
    void Add(std::uint32_t key, void* value);
    void* Find(std::uint32_t key) const;
    // The removed item's value, or null when absent.
    void* Remove(std::uint32_t key);
    // Removes the item of this key that holds this value; false when none.
    bool RemoveValue(std::uint32_t key, const void* value);
    std::size_t Count() const;

private:
    // The key's bucket (null when it was never made) and the key's index in
    // it, -1 when absent.
    std::ptrdiff_t Locate(std::uint32_t key, TMap*& bucket) const;
};

class TDataPage {
public:
    // Zero-filled recordSize * recordsPerPage bytes from the process heap.
    TDataPage(std::int32_t index, std::int32_t recordSize, std::int32_t recordsPerPage);
    ~TDataPage();
    TDataPage(const TDataPage&) = delete;
    TDataPage& operator=(const TDataPage&) = delete;

    std::uint8_t* Memory() const { return FMemory; }
    std::int32_t Index() const { return FIndex; }
    std::size_t ByteSize() const { return FByteSize; }

private:
    std::int32_t FIndex;
    std::uint8_t* FMemory = nullptr;
    std::size_t FByteSize;
};

class TPageManager {
public:
    static constexpr std::int32_t kMaxPages = 0x7FFFFFF;

    TPageManager(std::int32_t recordSize, std::int32_t recordsPerPage);
    virtual ~TPageManager();
    TPageManager(const TPageManager&) = delete;
    TPageManager& operator=(const TPageManager&) = delete;

    // Copies recordSize bytes of source into the lowest free slot (a page is
    // added when none is free); answers the slot and its address.
    virtual std::int32_t Add(const void* source, std::intptr_t value, void*& address);
    virtual void Clear();
    // Frees a used slot; its bytes stay until the slot is reused.
    virtual void Delete(std::int32_t slot);

    void* GetRecord(std::int32_t slot) const;
    bool IsUsed(std::int32_t slot) const;
    std::intptr_t Value(std::int32_t slot) const { return FValues.at(static_cast<std::size_t>(slot)); }
    void AddPage();
    void RemoveLastPage();
    std::int32_t Capacity() const { return PageCount() * FRecordsPerPage; }
    std::int32_t PageCount() const { return static_cast<std::int32_t>(FPages.size()); }
    std::int32_t UsedCount() const { return FUsedCount; }
    std::int32_t RecordSize() const { return FRecordSize; }
    std::int32_t RecordsPerPage() const { return FRecordsPerPage; }
    // Linear search of the used slots for a record whose first u32 is key.
    std::int32_t IndexOfKey(std::uint32_t key) const;
    // The used slots in slot order, as their addresses; stops when fn
    // answers false.
    template <class F>
    void ForEachUsed(F fn) const
    {
        // Page by page: the timers' passes walk every slot.
        std::int32_t slot = 0;
        for (const auto& page : FPages) {
            std::uint8_t* at = page->Memory();
            for (std::int32_t r = 0; r < FRecordsPerPage; ++r, ++slot, at += FRecordSize)
                if (FUsed[static_cast<std::size_t>(slot)] && !fn(slot, at))
                    return;
        }
    }

private:
    void CheckSlot(std::int32_t slot) const;
    std::uint8_t* AddressOf(std::int32_t slot) const;
    std::int32_t LowestFree() const;

    std::vector<std::unique_ptr<TDataPage>> FPages;
    std::vector<bool> FUsed, FFlags;
    std::vector<std::intptr_t> FValues;
    std::int32_t FRecordSize, FRecordsPerPage;
    std::int32_t FUsedCount = 0;
    // No free slot lies below this one: keeps adds from rescanning full pages.
    std::int32_t FFreeHint = 0;
};

class THashPageManager : public TPageManager {
public:
    THashPageManager(std::int32_t recordSize, std::int32_t recordsPerPage);

    // Add, then index the copy under the record's first u32.
    std::int32_t AddRecord(const void* source, std::intptr_t value, void*& address);
    void* Find(std::uint32_t key) const { return FHash.Find(key); }
    // Drops one index entry of the key and frees the lowest slot holding it;
    // nothing for an absent key.
    void Remove(std::uint32_t key);
    void Clear() override;
    const THash& Hash() const { return FHash; }

private:
    THash FHash;
};

} // namespace ostrapi
