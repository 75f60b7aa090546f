/*
 * Stores fixed-size records in pages that never move, so a record's address stays good as the
 * value held in a hash table. A slot number runs across the pages, and one bit per slot in FInUse
 * tells whether it is taken. Adding takes the lowest free slot, fills it, files its address under
 * the key at the record's start, then notifies. Deleting by key goes the other way: the hash entry
 * goes first, then the listener is told while the record is still in place, and the slot is freed
 * last.
 */
#include "broker/Zd/containers/PagedStore.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "broker/Zd/common/Errors.h"

namespace zd {

// ---------------------------------------------------------------- TPageManager

TPageManager::TPageManager(std::int32_t recordSize, std::int32_t recordsPerPage)
    : FRecordSize(recordSize), FRecordsPerPage(recordsPerPage)
{
    if (recordSize < 1 || recordsPerPage < 1)
        Raise<EPageManagerError>("Incorrect record size or count");
}

TPageManager::~TPageManager() = default;

// Sets the bit only, without a range check: slot 130 is bit 2 of word 2. Callers keep FCount and
// FFreeHint in step.
void TPageManager::SetUsed(std::int32_t slot, bool used)
{
    std::uint64_t bit = std::uint64_t{1} << (slot % 64);
    if (used) {
        FInUse[slot / 64] |= bit;
    } else {
        FInUse[slot / 64] &= ~bit;
    }
}

// Out-of-range slots answer false, so the -1 of IndexOfRecord can be passed straight in.
bool TPageManager::IsUsed(std::int32_t slot) const
{
    if (slot < 0 || slot >= Capacity())
        return false;
    return (FInUse[slot / 64] >> (slot % 64)) & 1;
}

// Finds the lowest free slot, or Capacity() when all are taken. FFreeHint must never lie above a
// free slot, as nothing below it is looked at. Bits past the capacity stay zero: with 100 slots
// all used, word 1 has its first zero at bit 36, which gives 64 + 36 = 100.
std::int32_t TPageManager::LowestFree() const
{
    const std::int32_t capacity = Capacity();
    std::int32_t slot = FFreeHint;
    while (slot < capacity) {
        std::size_t w = static_cast<std::size_t>(slot) / 64;
        // Slots below the hint count as used.
        std::uint64_t word = FInUse[w] | ((std::uint64_t{1} << (slot % 64)) - 1);
        if (word != ~std::uint64_t{0}) {
            slot = static_cast<std::int32_t>(w * 64) + __builtin_ctzll(~word);
            break;
        }
        slot = static_cast<std::int32_t>((w + 1) * 64);
    }
    if (slot > capacity)
        slot = capacity;
    FFreeHint = slot;
    return slot;
}

// Cuts pages from zeroed blocks that grow with the store: a new block holds as many pages as exist
// already, so successive blocks have 1, 1, 2, 4 pages and so on. The 4 MB cap limits 4000-byte
// pages to 1048 a block; a page larger than the cap gets a block of its own.
std::uint8_t* TPageManager::NewPageMemory()
{
    const std::size_t pageBytes = static_cast<std::size_t>(FRecordSize) * static_cast<std::size_t>(FRecordsPerPage);
    if (FBlockLeft < pageBytes) {
        constexpr std::size_t kBlockCap = std::size_t{4} << 20;
        std::size_t pages = std::max<std::size_t>(FPageData.size(), 1);
        pages = std::min(pages, std::max<std::size_t>(kBlockCap / pageBytes, 1));
        auto* block = static_cast<std::uint8_t*>(std::calloc(pages, pageBytes));
        if (block == nullptr)
            Raise<EDataPageError>("Cant alloc memory for page");
        FBlocks.emplace_back(block);
        FBlockNext = block;
        FBlockLeft = pages * pageBytes;
    }
    std::uint8_t* page = FBlockNext;
    FBlockNext += pageBytes;
    FBlockLeft -= pageBytes;
    return page;
}

void TPageManager::AddPage()
{
    if (FPageCount + 1 >= 0x8000000)
        Raise<EPageManagerError>(Fmt("Page index is too large %d", FPageCount + 1));
    // Pages given up by RemoveLastPage stay in FPageData and are taken again here, with their old
    // bytes. Memory is needed only when none is left over.
    if (static_cast<std::size_t>(FPageCount) == FPageData.size()) {
        std::uint8_t* data = NewPageMemory();
        FPageByAddress.emplace(data, FPageCount);
        FPageData.push_back(data);
    }
    ++FPageCount;
    FInUse.resize((static_cast<std::size_t>(Capacity()) + 63) / 64, 0);
}

// Drops the last page from the count, with any records still in it, but keeps its memory and its
// address entry.
void TPageManager::RemoveLastPage()
{
    if (FPageCount == 0)
        Raise<EPageManagerError>("There is no page to remove");
    for (std::int32_t slot = (FPageCount - 1) * FRecordsPerPage; slot < Capacity(); ++slot) {
        if (IsUsed(slot)) {
            SetUsed(slot, false);
            --FCount;
        }
    }
    // With this value the range test in TakeSlot fails for every slot, so the next one taken
    // reloads the page start.
    FAddPageFirst = -FRecordsPerPage; // the kept page may be gone
    --FPageCount;
    FInUse.resize((static_cast<std::size_t>(Capacity()) + 63) / 64);
    if (Capacity() % 64 != 0 && !FInUse.empty()) {
        // With a capacity of 100 the last word keeps its low 36 bits; a bit left set beyond them
        // would make a later page start with a used slot.
        FInUse.back() &= (std::uint64_t{1} << (Capacity() % 64)) - 1;
    }
    if (FFreeHint > Capacity())
        FFreeHint = Capacity();
}

TSlotRecord TPageManager::AddRecord(const void* record)
{
    TSlotRecord taken = TakeSlot();
    std::memcpy(taken.Address, record, static_cast<std::size_t>(FRecordSize));
    return taken;
}

// Marks a slot as used and hands out its memory unfilled: it may still hold the bytes of an
// earlier record, so the caller must write the whole record.
TSlotRecord TPageManager::TakeSlot()
{
    // The slot after the last one taken is mostly the lowest free one.
    std::int32_t slot = FFreeHint;
    if (slot >= Capacity() || ((FInUse[static_cast<std::size_t>(slot) / 64] >> (slot % 64)) & 1) != 0)
        slot = LowestFree();
    if (slot == Capacity()) {
        AddPage();
        // The hint stands at the old capacity by now, so this finds the first slot of the new
        // page.
        slot = LowestFree();
    }
    SetUsed(slot, true);
    ++FCount;
    FFreeHint = slot + 1;
    // Records mostly go one after another into one page: its start is kept
    // so that the next address takes no division.
    if (slot < FAddPageFirst || slot >= FAddPageFirst + FRecordsPerPage) {
        // With 1000 records a page, slot 2345 gives 2000 as the first slot and page 2.
        FAddPageFirst = slot - slot % FRecordsPerPage;
        FAddPageData = FPageData[slot / FRecordsPerPage];
    }
    return TSlotRecord{slot, FAddPageData + static_cast<std::ptrdiff_t>(slot - FAddPageFirst) * FRecordSize};
}

// Division truncates toward zero, so with 1000 records a page slot -1 passes as page 0 and is
// caught by its position, -1.
void TPageManager::CheckSlot(std::int32_t slot) const
{
    std::int32_t page = slot / FRecordsPerPage;
    std::int32_t position = slot % FRecordsPerPage;
    if (FPageCount < 1 || page < 0 || page >= FPageCount) {
        Raise<EPageManagerError>(Fmt("Page index out of bounds %d", page));
    }
    if (position < 0 || position >= FRecordsPerPage) {
        Raise<EPageManagerError>(Fmt("Record index out of bounds %d", position));
    }
    if (!IsUsed(slot))
        Raise<EPageManagerError>(Fmt("Record is empty %d", slot));
}

std::uint8_t* TPageManager::GetRecord(std::int32_t slot) const
{
    CheckSlot(slot);
    return FPageData[slot / FRecordsPerPage] + static_cast<std::ptrdiff_t>(slot % FRecordsPerPage) * FRecordSize;
}

// Answers nullptr for a free or out-of-range slot, where GetRecord raises.
std::uint8_t* TPageManager::RecordAt(std::int32_t slot) const
{
    if (!IsUsed(slot))
        return nullptr;
    return FPageData[slot / FRecordsPerPage] + static_cast<std::ptrdiff_t>(slot % FRecordsPerPage) * FRecordSize;
}

void TPageManager::DeleteRecord(std::int32_t slot)
{
    CheckSlot(slot);
    SetUsed(slot, false);
    --FCount;
    // Keeps the hint at or below the lowest free slot, so this slot is reused before higher ones.
    if (slot < FFreeHint)
        FFreeHint = slot;
}

// Maps an address anywhere inside a record to its slot: with 8-byte records, 1000 a page, 20 bytes
// into page 2 gives 2002. The slot may be free, so callers test IsUsed.
std::int32_t TPageManager::IndexOfRecord(const void* address) const
{
    if (address == nullptr)
        return -1;
    const auto* a = static_cast<const std::uint8_t*>(address);
    // The page, if any, is the one before the first that starts above the address; an address
    // equal to a page's start thus finds that page.
    auto after = FPageByAddress.upper_bound(a);
    if (after == FPageByAddress.begin())
        return -1;
    const auto& [data, index] = *std::prev(after);
    // A kept page keeps its entry but is outside the store.
    if (index >= FPageCount || a >= data + static_cast<std::ptrdiff_t>(FRecordSize) * FRecordsPerPage)
        return -1;
    return index * FRecordsPerPage + static_cast<std::int32_t>((a - data) / FRecordSize);
}

void TPageManager::ForEach(const std::function<void(std::int32_t, std::uint8_t*)>& visitor) const
{
    // Capacity and use are read afresh at each step: a visitor may delete the current record, and
    // records it adds in higher slots are visited too.
    for (std::int32_t slot = 0; slot < Capacity(); ++slot) {
        if (IsUsed(slot))
            visitor(slot, RecordAt(slot));
    }
}

void TPageManager::MarkAllFree()
{
    std::fill(FInUse.begin(), FInUse.end(), 0);
    FCount = 0;
    FFreeHint = 0;
}

// Page memory is kept for reuse, but all slots become invalid until pages are added again.
void TPageManager::Clear()
{
    while (FPageCount > 0)
        RemoveLastPage();
    FInUse.clear();
    FCount = 0;
    FFreeHint = 0;
}

std::string TPageManager::DumpInfo() const
{
    return Fmt(
        "    %s DumpInfo:\r\n       PageCount: %d\r\n       DataRecordSize:  %d\r\n       RecordsPerPage: %d\r\n"
        "       AllocCount: %d\r\n       Count: %d\r\n       MemoryAllocated: %d\r\n       MemoryUsage: %d",
        ClassName(), FPageCount, FRecordSize, FRecordsPerPage, Capacity(), FCount, Capacity() * FRecordSize,
        FCount * FRecordSize);
}

// ------------------------------------------------------------ keyed managers

void TKeyedPageManager::BeginUpdate() { ++FUpdateCount; }

void TKeyedPageManager::EndUpdate()
{
    // A call without a matching BeginUpdate leaves the count at zero.
    if (FUpdateCount > 0)
        --FUpdateCount;
}

void TKeyedPageManager::Notify(std::int32_t slot, std::uint8_t* record, std::uint8_t kind)
{
    if (Reporting() && FOnChange)
        FOnChange(slot, record, kind);
}

std::string TKeyedPageManager::DumpInfo() const
{
    return "  PM DumpInfo:\r\n" + TPageManager::DumpInfo() + "\r\n  HT DumpInfo:\r\n" + HashDumpInfo();
}

// The page size also sets the bucket count, rounded up to hundreds: 1001 gives 1100. It stays
// fixed as pages are added.
THashPageManager::THashPageManager(std::int32_t recordSize, std::int32_t recordsPerPage)
    : TKeyedPageManager(recordSize, recordsPerPage), FHash(recordsPerPage, TDuplicates::Accept)
{
}

TSlotRecord THashPageManager::Add(const void* record)
{
    TSlotRecord stored = AddRecord(record);
    std::uint32_t key;
    std::memcpy(&key, record, 4);
    FHash.Insert(key, reinterpret_cast<std::uintptr_t>(stored.Address));
    Notify(stored.Slot, stored.Address, rcAdded);
    return stored;
}

// Files a record that was written straight into memory from TakeSlot. The key must be in its first
// four bytes before this call.
TSlotRecord THashPageManager::AddTaken(TSlotRecord taken)
{
    std::uint32_t key;
    std::memcpy(&key, taken.Address, 4);
    FHash.Insert(key, reinterpret_cast<std::uintptr_t>(taken.Address));
    Notify(taken.Slot, taken.Address, rcAdded);
    return taken;
}

// The record must begin with `key` itself: an update overwrites the key bytes too, while the hash
// entry stays under the old key.
TSlotRecord THashPageManager::AddOrUpdate(std::uint32_t key, const void* record)
{
    auto* address = reinterpret_cast<std::uint8_t*>(FHash.Find(key));
    if (address == nullptr)
        return Add(record);
    std::int32_t slot = IndexOfRecord(address);
    if (!IsUsed(slot))
        AssertionFailure("Trying to update deleted record", "ZdDataClasses");
    std::memcpy(address, record, static_cast<std::size_t>(RecordSize()));
    Notify(slot, address, rcUpdated);
    return TSlotRecord{slot, address};
}

void TKeyedPageManager::DeleteUnkeyed(std::uint8_t* address)
{
    if (address == nullptr)
        return;
    std::int32_t slot = IndexOfRecord(address);
    // Told before the slot is freed, so the listener still sees a used record.
    Notify(slot, address, rcDeleted);
    DeleteRecord(slot);
}

void THashPageManager::Delete(std::uint32_t key) { DeleteUnkeyed(reinterpret_cast<std::uint8_t*>(FHash.Delete(key))); }

// Unlike Clear, this keeps the page count, so the old capacity is at hand for refilling. Neither
// reports the records it drops.
void THashPageManager::Reset()
{
    FHash.Clear();
    MarkAllFree();
}

void THashPageManager::Clear()
{
    FHash.Clear();
    TPageManager::Clear();
}

TBytesHashPageManager::TBytesHashPageManager(std::int32_t recordSize, std::uint8_t keySize, std::int32_t recordsPerPage)
    : TKeyedPageManager(recordSize, recordsPerPage), FKeySize(keySize)
{
    // Checked before the table is made, so a zero key size raises this error and not the table's
    // own.
    if (keySize < 1)
        Raise<EDataPageError>("TBytesHashPageManager.Create: AKeySize < 1");
    FHash = std::make_unique<TBytesHash>(recordsPerPage, TDuplicates::Accept, keySize);
}

TSlotRecord TBytesHashPageManager::Add(const void* record)
{
    TSlotRecord stored = AddRecord(record);
    // Hashes the first FKeySize bytes of the stored copy. If the key is already filed, the table
    // goes on answering with the earlier record.
    FHash->Insert(stored.Address, reinterpret_cast<std::uintptr_t>(stored.Address));
    Notify(stored.Slot, stored.Address, rcAdded);
    return stored;
}

std::uint8_t* TBytesHashPageManager::FindRecord(const void* key) const
{
    if (key == nullptr)
        return nullptr;
    return reinterpret_cast<std::uint8_t*>(FHash->Find(key));
}

void TBytesHashPageManager::Delete(const void* key)
{
    // The table's Delete raises for a null key; here a null key does nothing.
    if (key != nullptr)
        DeleteUnkeyed(reinterpret_cast<std::uint8_t*>(FHash->Delete(key)));
}

void TBytesHashPageManager::Clear()
{
    FHash->Clear();
    TPageManager::Clear();
}

void TCustomPageManager::DeleteByAddress(const void* node)
{
    std::int32_t slot = IndexOfRecord(node);
    // Foreign addresses and freed slots are passed over, where DeleteRecord would raise.
    if (slot >= 0 && IsUsed(slot))
        DeleteRecord(slot);
}

} // namespace zd
