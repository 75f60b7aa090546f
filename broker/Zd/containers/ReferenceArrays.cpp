/*
 * Keeps growable arrays of entries that pair a copied key with a record's address: one form for
 * two-integer keys, one for byte keys of a chosen length. The vectors are sized to the capacity,
 * and the count marks how much is in use. Entries stay in the order they were added until a sort,
 * and a delete closes its gap. Integer keys in long lists go through a hash index built on demand;
 * byte keys are found by scanning. Keys are copied on adding, so a later change to a record's own
 * key bytes does not refile it.
 */
#include "broker/Zd/containers/ReferenceArrays.h"

#include <cstring>

#include "broker/Zd/common/Errors.h"
#include "broker/Zd/containers/ReferenceLists.h"

namespace zd {

TCustomReference::TCustomReference(std::int32_t growthStep) : FGrowthStep(growthStep < 1 ? 1000 : growthStep)
{
    FCapacity = FGrowthStep;
    FEntries.assign(static_cast<std::size_t>(FCapacity), TReferenceEntry{});
}

// Growth is linear: a step of 0 becomes 1000, so the list goes from 1000 entries to 2000, then
// 3000. Resizing can move the array, so entry references taken before do not survive it.
void TCustomReference::Grow()
{
    FCapacity += FGrowthStep;
    FEntries.resize(static_cast<std::size_t>(FCapacity), TReferenceEntry{});
}

namespace {
// Below this many entries a scan is cheaper than the index.
constexpr std::int32_t kIndexedFrom = 32;
} // namespace

bool TCustomReference::Find(std::int32_t id, std::int32_t key2, std::int32_t& position) const
{
    position = -1;
    if (FCount < kIndexedFrom) {
        for (std::int32_t i = 0; i < FCount; ++i) {
            if (FEntries[i].Id == id && FEntries[i].Key2 == key2) {
                position = i;
                return true;
            }
        }
        return false;
    }
    if (!FIndexValid) {
        FIndex.clear();
        // try_emplace keeps the first position of a repeated key, as the scan above does: with the
        // same keys at 3 and 9, both answer 3.
        for (std::int32_t i = 0; i < FCount; ++i)
            FIndex.try_emplace(IndexKey(FEntries[i].Id, FEntries[i].Key2), i);
        FIndexValid = true;
    }
    auto it = FIndex.find(IndexKey(id, key2));
    if (it == FIndex.end())
        return false;
    position = it->second;
    return true;
}

bool TCustomReference::Add(void* record, std::int32_t key2)
{
    if (record == nullptr)
        return false;
    std::int32_t id;
    std::memcpy(&id, record, 4);
    std::int32_t at;
    if (Unique && Find(id, key2, at)) {
        if (FEntries[at].Record == record)
            return false;
        // The keys are equal and the position stays, so the index remains right.
        FEntries[at].Record = record;
        return true;
    }
    if (FCount == FCapacity)
        Grow();
    // Filed before the count goes up, so FCount is the position the new entry gets.
    if (FIndexValid)
        FIndex.try_emplace(IndexKey(id, key2), FCount);
    FEntries[FCount++] = TReferenceEntry{id, key2, record};
    return true;
}

bool TCustomReference::Delete(std::int32_t id, std::int32_t key2)
{
    std::int32_t at;
    if (!Find(id, key2, at))
        return false;
    // Kept entries slide down over removed ones, in order. Deleting A from A B A C leaves B C with
    // Unique off, but B A C with it on.
    std::int32_t out = at;
    bool first = true;
    for (std::int32_t i = at; i < FCount; ++i) {
        bool same = FEntries[i].Id == id && FEntries[i].Key2 == key2;
        if (same && (first || !Unique)) {
            first = false;
            continue;
        }
        FEntries[out++] = FEntries[i];
    }
    FCount = out;
    // Entries behind the gap have new positions, so the whole index is dropped.
    FIndexValid = false;
    return true;
}

void TCustomReference::Sort(const std::function<int(const void*, const void*)>& compare, bool byEntry)
{
    // Swaps change positions without touching the index. Equal entries may also change their
    // order.
    FIndexValid = false;
    QuickSortPositions(
        FCount,
        [&](std::int32_t a, std::int32_t b) {
            return byEntry ? compare(&FEntries[a], &FEntries[b]) : compare(FEntries[a].Record, FEntries[b].Record);
        },
        [&](std::int32_t a, std::int32_t b) { std::swap(FEntries[a], FEntries[b]); });
}

// ------------------------------------------------------ TBytesCustomReference

TBytesCustomReference::TBytesCustomReference(std::int32_t growthStep, std::uint8_t keySize)
    : FGrowthStep(growthStep < 1 ? 1000 : growthStep), FKeySize(keySize), FEntrySize(keySize + 8)
{
    if (keySize < 1)
        Raise("TBytesCustomReference.Create: AKeySize < 1");
    FCapacity = FGrowthStep;
    FEntries.assign(static_cast<std::size_t>(FCapacity) * FEntrySize, 0);
}

void TBytesCustomReference::Grow()
{
    FCapacity += FGrowthStep;
    FEntries.resize(static_cast<std::size_t>(FCapacity) * FEntrySize, 0);
}

// Bounded by the capacity, not the count, because Add fetches the entry just past the used ones to
// fill it. The address is stale after Grow.
std::uint8_t* TBytesCustomReference::EntryAt(std::int32_t i)
{
    if (i < 0 || i >= FCapacity)
        return nullptr;
    return FEntries.data() + static_cast<std::size_t>(i) * FEntrySize;
}

// Does not check i; callers pass a used position. The address is copied out bytewise because it
// may be unaligned: with 3-byte keys, entries are 11 bytes and the first address starts at offset
// 3.
void* TBytesCustomReference::EntryRecord(std::int32_t i) const
{
    void* record;
    std::memcpy(&record, FEntries.data() + static_cast<std::size_t>(i) * FEntrySize + FKeySize, sizeof record);
    return record;
}

void* TBytesCustomReference::RecordAt(std::int32_t i) const { return IsValidIndex(i) ? EntryRecord(i) : nullptr; }

bool TBytesCustomReference::FindKey(const void* key, std::int32_t& position) const
{
    for (std::int32_t i = 0; i < FCount; ++i) {
        if (std::memcmp(FEntries.data() + static_cast<std::size_t>(i) * FEntrySize, key, FKeySize) == 0) {
            position = i;
            return true;
        }
    }
    position = -1;
    return false;
}

bool TBytesCustomReference::Add(void* record)
{
    if (record == nullptr)
        return false;
    std::int32_t at;
    // The record serves as its own key, since its first KeySize bytes are compared.
    if (Unique && FindKey(record, at)) {
        if (EntryRecord(at) == record)
            return false;
        std::memcpy(EntryAt(at) + FKeySize, &record, sizeof record);
        return true;
    }
    if (FCount == FCapacity)
        Grow();
    std::uint8_t* entry = EntryAt(FCount++);
    std::memcpy(entry, record, FKeySize);
    std::memcpy(entry + FKeySize, &record, sizeof record);
    return true;
}

bool TBytesCustomReference::Delete(const void* key)
{
    if (key == nullptr)
        return false;
    std::int32_t at;
    if (!FindKey(key, at))
        return false;
    // The key may point into this list's own entries, which the loop overwrites, so it is copied
    // first.
    std::vector<std::uint8_t> wanted(static_cast<const std::uint8_t*>(key),
                                     static_cast<const std::uint8_t*>(key) + FKeySize);
    std::int32_t out = at;
    bool first = true;
    for (std::int32_t i = at; i < FCount; ++i) {
        std::uint8_t* entry = EntryAt(i);
        bool same = std::memcmp(entry, wanted.data(), FKeySize) == 0;
        if (same && (first || !Unique)) {
            first = false;
            continue;
        }
        if (out != i)
            std::memcpy(EntryAt(out), entry, static_cast<std::size_t>(FEntrySize));
        ++out;
    }
    // EntryAt still reaches the vacated entries, so old keys and addresses are wiped.
    for (std::int32_t i = out; i < FCount; ++i)
        std::memset(EntryAt(i), 0, static_cast<std::size_t>(FEntrySize));
    FCount = out;
    return true;
}

void TBytesCustomReference::Exchange(std::int32_t i, std::int32_t j)
{
    // Both positions are checked before any byte moves, so a raise leaves the list unchanged.
    if (!IsValidIndex(i))
        Raise<ERangeError>(Fmt("Reference index out of bounds: %d", i));
    if (!IsValidIndex(j))
        Raise<ERangeError>(Fmt("Reference index out of bounds: %d", j));
    std::vector<std::uint8_t> temp(EntryAt(i), EntryAt(i) + FEntrySize);
    std::memcpy(EntryAt(i), EntryAt(j), static_cast<std::size_t>(FEntrySize));
    std::memcpy(EntryAt(j), temp.data(), static_cast<std::size_t>(FEntrySize));
}

// compare gets the records' addresses, not the entries', so every listed record must still be
// readable.
void TBytesCustomReference::Sort(const std::function<int(const void*, const void*)>& compare)
{
    QuickSortPositions(
        FCount, [&](std::int32_t a, std::int32_t b) { return compare(EntryRecord(a), EntryRecord(b)); },
        [&](std::int32_t a, std::int32_t b) { Exchange(a, b); });
}

// Memory figures are entry size times length: 16-byte entries with capacity 1000 and 3 used give
// 16000 and 48.
std::string ReferenceStatistics(const char* className, bool unique, std::int32_t entrySize, std::int32_t capacity,
                                std::int32_t count)
{
    return Fmt(
        "    %s DumpInfo:\r\n        Unique                 : %s\r\n        Reference record size  : %d\r\n"
        "        Reference allocated lnt: %d\r\n        Reference used lnt     : %d\r\n"
        "        MemoryAllocated        : %d\r\n        MemoryUsage            : %d",
        className, unique ? "True" : "False", entrySize, capacity, count, entrySize * capacity, entrySize * count);
}

} // namespace zd
