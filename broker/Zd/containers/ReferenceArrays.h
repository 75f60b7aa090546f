// Reference lists: ordered arrays of small entries that name records of a
// storage by key and address. The store keeps lists of its positions,
// tickets, profiles and offset accounts in this form; result views keep their
// rows in one. Entries never own their records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/Zd/common/Records.h"

namespace zd {

#pragma pack(push, 1)
struct TReferenceEntry {
    std::int32_t Id;   // the record's first four bytes
    std::int32_t Key2; // a second key given by the caller
    void* Record;
};
#pragma pack(pop)
static_assert(sizeof(TReferenceEntry) == 16);

class TCustomReference {
public:
    // Room for GrowthStep entries (1000 when below 1); grows by that step.
    explicit TCustomReference(std::int32_t growthStep);
    virtual ~TCustomReference() = default;

    // True when the list changed: a new entry, or an entry of the same keys
    // repointed to this record (with Unique on). Null records change nothing.
    bool Add(void* record, std::int32_t key2);
    // The first entry with both keys; long lists are searched through an
    // index that sorting and deleting rebuild on the next search.
    bool Find(std::int32_t id, std::int32_t key2, std::int32_t& position) const;
    // Removes the first entry with these keys, and with Unique off every one.
    bool Delete(std::int32_t id, std::int32_t key2);
    // compare gets the two records' addresses, or with byEntry the entries'.
    void Sort(const std::function<int(const void*, const void*)>& compare, bool byEntry = false);
    // Hands the entries to `sort`, which may reorder them in place and answers
    // whether it did.
    template <class FSort>
    bool SortInPlace(FSort sort)
    {
        if (!sort(FEntries.data(), FCount))
            return false;
        FIndexValid = false;
        return true;
    }
    void Clear()
    {
        FCount = 0;
        FIndex.clear();
        FIndexValid = false;
    }
    bool IsValidIndex(std::int32_t i) const { return i >= 0 && i < FCount; }

    std::int32_t Count() const { return FCount; }
    std::int32_t Capacity() const { return FCapacity; }
    static constexpr std::int32_t EntrySize() { return sizeof(TReferenceEntry); }
    const TReferenceEntry& Entry(std::int32_t i) const { return FEntries[i]; }
    void* RecordAt(std::int32_t i) const { return IsValidIndex(i) ? FEntries[i].Record : nullptr; }

    bool Unique = true;

private:
    void Grow();
    static std::uint64_t IndexKey(std::int32_t id, std::int32_t key2)
    {
        return (std::uint64_t{static_cast<std::uint32_t>(id)} << 32) | static_cast<std::uint32_t>(key2);
    }

    std::vector<TReferenceEntry> FEntries;
    std::int32_t FCount = 0;
    std::int32_t FCapacity = 0;
    std::int32_t FGrowthStep;
    // Keys -> lowest position, valid while FIndexValid.
    mutable std::unordered_map<std::uint64_t, std::int32_t> FIndex;
    mutable bool FIndexValid = false;
};

class TBytesCustomReference {
public:
    TBytesCustomReference(std::int32_t growthStep, std::uint8_t keySize);
    virtual ~TBytesCustomReference() = default;

    // The key is the record's first KeySize bytes.
    bool Add(void* record);
    bool FindKey(const void* key, std::int32_t& position) const;
    bool Delete(const void* key);
    void Sort(const std::function<int(const void*, const void*)>& compare);
    void* RecordAt(std::int32_t i) const;
    // The entry's address (key bytes then record address); null outside the capacity.
    std::uint8_t* EntryAt(std::int32_t i);
    const std::uint8_t* EntryAt(std::int32_t i) const { return const_cast<TBytesCustomReference*>(this)->EntryAt(i); }
    // Raises ERangeError "Reference index out of bounds: %d".
    void Exchange(std::int32_t i, std::int32_t j);
    void Clear() { FCount = 0; }
    bool IsValidIndex(std::int32_t i) const { return i >= 0 && i < FCount; }

    std::int32_t Count() const { return FCount; }
    std::int32_t Capacity() const { return FCapacity; }
    std::int32_t EntrySize() const { return FEntrySize; }
    std::uint8_t KeySize() const { return FKeySize; }

    bool Unique = true;

private:
    void Grow();
    void* EntryRecord(std::int32_t i) const;

    std::vector<std::uint8_t> FEntries;
    std::int32_t FCount = 0;
    std::int32_t FCapacity = 0;
    std::int32_t FGrowthStep;
    std::uint8_t FKeySize;
    std::int32_t FEntrySize;
};

// The row lists of the result views.
class TFilterReference : public TCustomReference {
public:
    using TCustomReference::TCustomReference;
};
class TBytesFilterReference : public TBytesCustomReference {
public:
    using TBytesCustomReference::TBytesCustomReference;
};

// "Unique", entry size, allocated and used lengths and memory, as the views dump them.
std::string ReferenceStatistics(const char* className, bool unique, std::int32_t entrySize, std::int32_t capacity,
                                std::int32_t count);

} // namespace zd
