// The paged record store: fixed-size records copied byte for byte into
// zero-filled pages, found by slot index, by address or, through a hash, by
// key. Record addresses stay valid until the slot is freed or the pages are
// cleared; free slots are reused lowest first.
//
// Ostrapi's paged hash store (broker/Ostrapi/PagedHashStore.h) shares the
// pages, the used-slot map, the page limit, the slot checks and their texts,
// but is another store: it keeps a value and a flag for every slot, which this
// one does not; its keyed removal frees the lowest slot whose record starts
// with the key, where this one frees the record the key was filed with (with a
// key held twice they free different records); and it has none of what the
// data layer's tables are built on here: change reports muted between
// BeginUpdate and EndUpdate, update in place, byte keys, spare pages, the
// address map and the reference lists' node stores. Ostrapi links none of the
// data layer, so each keeps its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "broker/Zd/containers/HashTables.h"

namespace zd {

// A stored record: its slot and its address.
struct TSlotRecord {
    std::int32_t Slot = -1;
    std::uint8_t* Address = nullptr;
};

class TPageManager {
public:
    TPageManager(std::int32_t recordSize, std::int32_t recordsPerPage);
    virtual ~TPageManager();
    TPageManager(const TPageManager&) = delete;
    TPageManager& operator=(const TPageManager&) = delete;

    // Copies RecordSize bytes into the lowest free slot, adding a page when full.
    virtual TSlotRecord AddRecord(const void* record);
    // AddRecord without the copy: the caller writes all RecordSize bytes.
    TSlotRecord TakeSlot();
    // Raise EPageManagerError for a slot outside the pages or a free slot.
    std::uint8_t* GetRecord(std::int32_t slot) const;
    virtual void DeleteRecord(std::int32_t slot);
    // -1 for null or an address outside every page.
    std::int32_t IndexOfRecord(const void* address) const;
    bool IsUsed(std::int32_t slot) const;
    // The record of a used slot, null otherwise (no checks raise).
    std::uint8_t* RecordAt(std::int32_t slot) const;
    std::int32_t Capacity() const { return FPageCount * FRecordsPerPage; }
    std::int32_t Count() const { return FCount; }
    std::int32_t RecordSize() const { return FRecordSize; }
    std::int32_t RecordsPerPage() const { return FRecordsPerPage; }
    std::int32_t PageCount() const { return FPageCount; }
    // Calls visitor(slot, record) for every used slot in ascending order.
    void ForEach(const std::function<void(std::int32_t, std::uint8_t*)>& visitor) const;
    void MarkAllFree();
    // Removes every page, last first.
    virtual void Clear();
    virtual std::string DumpInfo() const;
    virtual const char* ClassName() const { return "TPageManager"; }

protected:
    void AddPage();
    // The zero-filled memory of a new page.
    std::uint8_t* NewPageMemory();
    void RemoveLastPage();
    void CheckSlot(std::int32_t slot) const;

private:
    std::int32_t LowestFree() const;
    void SetUsed(std::int32_t slot, bool used);

    std::int32_t FPageCount = 0;
    // The memory of every page by its index. Pages at FPageCount and above
    // were removed and are kept for the next AddPage, so that refilling an
    // emptied store does not allocate and fault its memory in again; never
    // more than the store once held. A removed page comes back at the index
    // it left.
    std::vector<std::uint8_t*> FPageData;
    // Page memory start -> page index, for address to slot. Kept pages keep
    // their entries.
    std::map<const std::uint8_t*, std::int32_t> FPageByAddress;
    // Zero-filled blocks the pages are cut from one after another, so that a
    // store's records lie in one run of memory in slot order (and the
    // hardware's prefetch follows a fill); each block as large as the pages
    // cut so far, within a cap. A page is never given back before its
    // manager goes, so neither is a block.
    struct TFreeBlock {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };
    std::vector<std::unique_ptr<std::uint8_t, TFreeBlock>> FBlocks;
    std::uint8_t* FBlockNext = nullptr;
    std::size_t FBlockLeft = 0;
    std::vector<std::uint64_t> FInUse;
    std::int32_t FRecordSize;
    std::int32_t FRecordsPerPage;
    std::int32_t FCount = 0;
    // No slot below this one is free.
    mutable std::int32_t FFreeHint = 0;
    // The first slot and the memory of the page the last record went into.
    std::int32_t FAddPageFirst = -FRecordsPerPage;
    std::uint8_t* FAddPageData = nullptr;
};

// Change kinds reported by the keyed managers.
enum TRecordChange : std::uint8_t { rcAdded = 0, rcUpdated = 1, rcDeleted = 2 };
using TRecordChangeHandler = std::function<void(std::int32_t slot, std::uint8_t* record, std::uint8_t kind)>;

// Change reporting shared by the keyed managers: on, except between
// BeginUpdate and the matching EndUpdate; muted changes are not reported later.
class TKeyedPageManager : public TPageManager {
public:
    using TPageManager::TPageManager;
    void BeginUpdate();
    void EndUpdate();
    bool Reporting() const { return FUpdateCount == 0; }
    const TRecordChangeHandler& OnChange() const { return FOnChange; }
    void SetOnChange(TRecordChangeHandler handler) { FOnChange = std::move(handler); }
    virtual void Notify(std::int32_t slot, std::uint8_t* record, std::uint8_t kind);
    std::string DumpInfo() const override;

protected:
    virtual std::string HashDumpInfo() const = 0;
    // A record its key no longer finds (taken out of the key index, null for
    // none): its deletion is reported, then its slot freed.
    void DeleteUnkeyed(std::uint8_t* address);

private:
    std::int32_t FUpdateCount = 0;
    TRecordChangeHandler FOnChange;
};

// Keyed by the first four bytes of the record (unsigned).
class THashPageManager : public TKeyedPageManager {
public:
    THashPageManager(std::int32_t recordSize, std::int32_t recordsPerPage);
    // Stores the record and files its key; a key already filed gets a second record.
    TSlotRecord Add(const void* record);
    // Overwrites the record of a filed key in place, else adds it.
    TSlotRecord AddOrUpdate(std::uint32_t key, const void* record);
    // Add for a record its caller wrote whole into a slot from TakeSlot:
    // files its key and reports it, without building it elsewhere first.
    TSlotRecord AddTaken(TSlotRecord taken);
    std::uint8_t* FindRecord(std::uint32_t key) const { return reinterpret_cast<std::uint8_t*>(FHash.Find(key)); }
    bool Contains(std::uint32_t key) const { return FHash.Exists(key); }
    // Reports the deletion while the record is still readable; absent keys are ignored.
    void Delete(std::uint32_t key);
    void Reset();
    void Clear() override;
    const char* ClassName() const override { return "THashPageManager"; }

protected:
    std::string HashDumpInfo() const override { return FHash.DumpInfo(); }

private:
    THash FHash;
};

// Keyed by the first KeySize bytes of the record.
class TBytesHashPageManager : public TKeyedPageManager {
public:
    TBytesHashPageManager(std::int32_t recordSize, std::uint8_t keySize, std::int32_t recordsPerPage);
    TSlotRecord Add(const void* record);
    std::uint8_t* FindRecord(const void* key) const;
    void Delete(const void* key);
    void Clear() override;
    std::uint8_t KeySize() const { return FKeySize; }
    const char* ClassName() const override { return "TBytesHashPageManager"; }

protected:
    std::string HashDumpInfo() const override { return FHash ? FHash->DumpInfo() : "<n/a>"; }

private:
    std::uint8_t FKeySize;
    std::unique_ptr<TBytesHash> FHash;
};

// The node store of the reference lists.
class TCustomPageManager : public TPageManager {
public:
    using TPageManager::TPageManager;
    virtual TSlotRecord AddNode(const void* node) { return AddRecord(node); }
    // A slot for a node the caller writes whole (AddNode without the copy).
    TSlotRecord TakeNode() { return TakeSlot(); }
    // Null or an address outside the pages does nothing.
    void DeleteByAddress(const void* node);
    const char* ClassName() const override { return "TCustomPageManager"; }
};

} // namespace zd
