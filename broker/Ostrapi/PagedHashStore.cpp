#include "broker/Ostrapi/PagedHashStore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ostrapi {

void TMap::Add(std::uint32_t key, void* value)
{
    auto at = std::upper_bound(FItems.begin(), FItems.end(), key,
                               [](std::uint32_t k, const TMapItem& item) { return k < item.Key; });
    FItems.insert(at, TMapItem{key, value});
}

std::ptrdiff_t TMap::IndexOf(std::uint32_t key) const
{
    std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(FItems.size()) - 1;
    while (lo <= hi) {
        const std::ptrdiff_t mid = lo + (hi - lo) / 2;
        const std::uint32_t k = FItems[static_cast<std::size_t>(mid)].Key;
        if (k == key)
            return mid;
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

std::int32_t THashTable::BucketCountFor(std::int32_t sizeHint) { return ((sizeHint - 1) / 100) * 100 + 100; }

THashTable::THashTable(std::int32_t sizeHint, std::int32_t duplicateMode)
    : FBucketCount(BucketCountFor(sizeHint)), FDuplicateMode(duplicateMode)
{
    if (FBucketCount <= 0)
        throw EHashError("Incorrect hash size");
    FBuckets.resize(static_cast<std::size_t>(FBucketCount) + 1);
}

namespace {

// The floor of 0 <= x < 2^62 in extended precision, without the switch of the
// rounding mode that floorl and a truncating conversion make: adding and
// taking away 2^63 rounds x to the nearest integer (one unit is the last
// place there), and one less is the floor when that went up.
long double FloorOfNonNegative(long double x)
{
    constexpr long double kShift = 9223372036854775808.0L;
    const long double nearest = (x + kShift) - kShift;
    return nearest > x ? nearest - 1 : nearest;
}

} // namespace

std::int32_t THashTable::BucketOf(std::uint32_t key) const
{
    // The lookup path's cost is this one line: no rounding-mode switches.
    const long double product = static_cast<long double>(key) * 0.6180339887L;
    const long double fraction = product - FloorOfNonNegative(product);
    // An exact integer: converting it in the current rounding mode is exact.
    return static_cast<std::int32_t>(std::lrint(FloorOfNonNegative(fraction * FBucketCount)));
}

void THashTable::Clear()
{
    for (auto& bucket : FBuckets)
        if (bucket)
            bucket->Clear();
}

void THash::Add(std::uint32_t key, void* value)
{
    auto& bucket = FBuckets[static_cast<std::size_t>(BucketOf(key))];
    if (!bucket)
        bucket = std::make_unique<TMap>();
    if (FDuplicateMode == 0 && bucket->IndexOf(key) >= 0)
        throw EHashError("Duplicate key " + std::to_string(key));
    bucket->Add(key, value);
}

std::ptrdiff_t THash::Locate(std::uint32_t key, TMap*& bucket) const
{
    bucket = FBuckets[static_cast<std::size_t>(BucketOf(key))].get();
    return bucket ? bucket->IndexOf(key) : -1;
}

void* THash::Find(std::uint32_t key) const
{
    TMap* bucket = nullptr;
    const std::ptrdiff_t i = Locate(key, bucket);
    return i < 0 ? nullptr : bucket->ValueAt(i);
}

void* THash::Remove(std::uint32_t key)
{
    TMap* bucket = nullptr;
    const std::ptrdiff_t i = Locate(key, bucket);
    if (i < 0)
        return nullptr;
    void* value = bucket->ValueAt(i);
    bucket->RemoveAt(i);
    return value;
}

bool THash::RemoveValue(std::uint32_t key, const void* value)
{
    TMap* bucket = nullptr;
    const std::ptrdiff_t found = Locate(key, bucket);
    if (found < 0)
        return false;
    // Equal keys sit together around the item found.
    std::ptrdiff_t first = found;
    while (first > 0 && bucket->KeyAt(first - 1) == key)
        --first;
    for (std::ptrdiff_t i = first; i < static_cast<std::ptrdiff_t>(bucket->Count()) && bucket->KeyAt(i) == key; ++i)
        if (bucket->ValueAt(i) == value) {
            bucket->RemoveAt(i);
            return true;
        }
    return false;
}

std::size_t THash::Count() const
{
    std::size_t n = 0;
    for (const auto& bucket : FBuckets)
        if (bucket)
            n += bucket->Count();
    return n;
}

TDataPage::TDataPage(std::int32_t index, std::int32_t recordSize, std::int32_t recordsPerPage) : FIndex(index)
{
    if (recordSize <= 0 || recordsPerPage <= 0)
        throw EDataPageError("Incorrect page size");
    FByteSize = static_cast<std::size_t>(recordSize) * static_cast<std::size_t>(recordsPerPage);
    FMemory = static_cast<std::uint8_t*>(std::calloc(FByteSize, 1));
    if (FMemory == nullptr)
        throw EDataPageError("Cant alloc memory for page");
}

TDataPage::~TDataPage() { std::free(FMemory); }

TPageManager::TPageManager(std::int32_t recordSize, std::int32_t recordsPerPage)
    : FRecordSize(recordSize), FRecordsPerPage(recordsPerPage)
{
    if (recordSize <= 0 || recordsPerPage <= 0)
        throw EPageManagerError("Incorrect record size or count");
}

TPageManager::~TPageManager() = default;

std::int32_t TPageManager::LowestFree() const
{
    const auto n = static_cast<std::int32_t>(FUsed.size());
    for (std::int32_t s = FFreeHint; s < n; ++s)
        if (!FUsed[static_cast<std::size_t>(s)])
            return s;
    return n;
}

std::int32_t TPageManager::Add(const void* source, std::intptr_t value, void*& address)
{
    std::int32_t slot = LowestFree();
    if (slot == static_cast<std::int32_t>(FUsed.size())) {
        AddPage();
        slot = LowestFree();
    }
    const auto s = static_cast<std::size_t>(slot);
    FUsed[s] = true;
    FFlags[s] = value != 0;
    FValues[s] = value;
    ++FUsedCount;
    FFreeHint = slot + 1;
    std::uint8_t* at = AddressOf(slot);
    std::memcpy(at, source, static_cast<std::size_t>(FRecordSize));
    address = at;
    return slot;
}

void TPageManager::AddPage()
{
    if (PageCount() + 1 > kMaxPages)
        throw EPageManagerError("Page index is too large " + std::to_string(PageCount() + 1));
    auto page = std::make_unique<TDataPage>(PageCount(), FRecordSize, FRecordsPerPage);
    const std::size_t slots = static_cast<std::size_t>(PageCount() + 1) * static_cast<std::size_t>(FRecordsPerPage);
    FPages.reserve(FPages.size() + 1);
    FUsed.resize(slots, false);
    FFlags.resize(slots, false);
    FValues.resize(slots, 0);
    FPages.push_back(std::move(page));
}

void TPageManager::RemoveLastPage()
{
    if (FPages.empty())
        throw EPageManagerError("There is no page to remove");
    const std::size_t slots = static_cast<std::size_t>(PageCount() - 1) * static_cast<std::size_t>(FRecordsPerPage);
    for (std::size_t s = slots; s < FUsed.size(); ++s)
        if (FUsed[s])
            --FUsedCount;
    FPages.pop_back();
    FUsed.resize(slots);
    FFlags.resize(slots);
    FValues.resize(slots);
    FFreeHint = std::min<std::int32_t>(FFreeHint, static_cast<std::int32_t>(slots));
}

void TPageManager::Clear()
{
    while (!FPages.empty())
        RemoveLastPage();
    FFreeHint = 0;
}

void TPageManager::CheckSlot(std::int32_t slot) const
{
    const std::int32_t p = slot / FRecordsPerPage;
    const std::int32_t r = slot % FRecordsPerPage;
    if (p < 0 || p >= PageCount())
        throw EPageManagerError("Page index out of bounds " + std::to_string(p));
    if (r < 0 || r > FRecordsPerPage - 1)
        throw EPageManagerError("Record index out of bounds " + std::to_string(r));
    if (!FUsed[static_cast<std::size_t>(slot)])
        throw EPageManagerError("Record is empty " + std::to_string(slot));
}

std::uint8_t* TPageManager::AddressOf(std::int32_t slot) const
{
    return FPages[static_cast<std::size_t>(slot / FRecordsPerPage)]->Memory() +
           static_cast<std::size_t>(slot % FRecordsPerPage) * static_cast<std::size_t>(FRecordSize);
}

void* TPageManager::GetRecord(std::int32_t slot) const
{
    CheckSlot(slot);
    return AddressOf(slot);
}

bool TPageManager::IsUsed(std::int32_t slot) const
{
    return slot >= 0 && slot < static_cast<std::int32_t>(FUsed.size()) && FUsed[static_cast<std::size_t>(slot)];
}

void TPageManager::Delete(std::int32_t slot)
{
    CheckSlot(slot);
    FUsed[static_cast<std::size_t>(slot)] = false;
    --FUsedCount;
    FFreeHint = std::min(FFreeHint, slot);
}

std::int32_t TPageManager::IndexOfKey(std::uint32_t key) const
{
    std::int32_t found = -1;
    ForEachUsed([&](std::int32_t slot, const std::uint8_t* at) {
        std::uint32_t k;
        std::memcpy(&k, at, sizeof k);
        if (k != key)
            return true;
        found = slot;
        return false;
    });
    return found;
}

THashPageManager::THashPageManager(std::int32_t recordSize, std::int32_t recordsPerPage)
    : TPageManager(recordSize, recordsPerPage), FHash(recordsPerPage, 1)
{
}

std::int32_t THashPageManager::AddRecord(const void* source, std::intptr_t value, void*& address)
{
    const std::int32_t slot = Add(source, value, address);
    if (address != nullptr) {
        std::uint32_t key;
        std::memcpy(&key, source, sizeof key);
        try {
            FHash.Add(key, address);
        } catch (...) {
            Delete(slot);
            throw;
        }
    }
    return slot;
}

void THashPageManager::Remove(std::uint32_t key)
{
    if (FHash.Find(key) == nullptr)
        return;
    const std::int32_t slot = IndexOfKey(key);
    if (slot < 0) {
        FHash.Remove(key);
        return;
    }
    // The entry that names the freed slot goes, so no entry is left pointing
    // at a free slot when a key is held twice.
    if (!FHash.RemoveValue(key, GetRecord(slot)))
        FHash.Remove(key);
    Delete(slot);
}

void THashPageManager::Clear()
{
    FHash.Clear();
    TPageManager::Clear();
}

} // namespace ostrapi
