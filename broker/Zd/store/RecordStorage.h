// The base of every record storage: a keyed paged store whose records are
// finalized (their heap blocks and lists given back) before they are deleted
// and when the storage is cleared.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "broker/Zd/containers/PagedStore.h"
#include "broker/Zd/common/Errors.h"

namespace zd {

// Integer keys: the record's first four bytes. Bytes keys: its first KeySize bytes.
template <class TManager>
class TStorageCore {
public:
    virtual ~TStorageCore() = default;
    TStorageCore(const TStorageCore&) = delete;
    TStorageCore& operator=(const TStorageCore&) = delete;

    std::int32_t Capacity() const { return FPageManager.Capacity(); }
    bool IsUsed(std::int32_t slot) const { return FPageManager.IsUsed(slot); }
    std::int32_t Count() const { return FPageManager.Count(); }
    void BeginUpdate() { FPageManager.BeginUpdate(); }
    void EndUpdate() { FPageManager.EndUpdate(); }
    const TRecordChangeHandler& GetOnChange() const { return FPageManager.OnChange(); }
    void SetOnChange(TRecordChangeHandler handler) { FPageManager.SetOnChange(std::move(handler)); }
    TManager& PageManager() { return FPageManager; }
    // Whether `record` is the address of a record the storage holds now; never
    // reads through it, so it is safe on addresses of records long deleted.
    bool Holds(const void* record) const
    {
        std::int32_t slot = FPageManager.IndexOfRecord(record);
        return slot >= 0 && FPageManager.RecordAt(slot) == record;
    }

    // Finalizes every record (muted) when the storage owns contents, then
    // removes every page. Storages with lists clear them whole afterwards.
    virtual void Clear()
    {
        if (FOwnsContents) {
            BeginUpdate();
            FPageManager.ForEach([this](std::int32_t, std::uint8_t* record) { FinalizeRecord(record); });
            EndUpdate();
        }
        FPageManager.Clear();
    }

    virtual std::string DumpInfo() const
    {
        std::string out = std::string(FClassName) + " DumpInfo:\r\n" + FPageManager.DumpInfo();
        DumpSections(out);
        return out;
    }
    const char* ClassName() const { return FClassName; }

protected:
    template <typename... Args>
    TStorageCore(const char* className, Args... managerArgs) : FPageManager(managerArgs...), FClassName(className)
    {
    }

    virtual void FinalizeRecord(std::uint8_t* /*record*/) {}
    // Appends "\r\n<label><text>" for each list or table the storage holds.
    virtual void DumpSections(std::string& /*out*/) const {}
    static void Section(std::string& out, const char* label, const std::string& text)
    {
        out += "\r\n";
        out += label;
        out += text;
    }
    // To be called by the most derived destructor: the records are finalized
    // there, while the class that knows them still exists.
    void DestroyContents()
    {
        if (FOwnsContents && FClearOnDestroy)
            Clear();
    }

    TManager FPageManager;
    bool FOwnsContents = true;
    bool FClearOnDestroy = true;
    const char* FClassName;
};

class TCustomAggregateStorage : public TStorageCore<THashPageManager> {
public:
    TSlotRecord AddRecord(const void* record) { return FPageManager.Add(record); }
    std::uint8_t* FindRecord(std::int32_t id) const { return FPageManager.FindRecord(static_cast<std::uint32_t>(id)); }
    bool Contains(std::int32_t id) const { return FPageManager.Contains(static_cast<std::uint32_t>(id)); }
    // Finalizes the record (when owning contents), then deletes it, reported.
    virtual void Delete(std::int32_t id)
    {
        std::uint8_t* record = FindRecord(id);
        if (record == nullptr)
            return;
        if (FOwnsContents)
            FinalizeRecord(record);
        FPageManager.Delete(static_cast<std::uint32_t>(id));
    }
    // Frees the slot only: not finalized, not reported, the key stays filed.
    void DeleteAt(std::int32_t slot)
    {
        if (IsUsed(slot))
            FPageManager.DeleteRecord(slot);
    }

protected:
    TCustomAggregateStorage(const char* className, std::int32_t recordSize, std::int32_t recordsPerPage)
        : TStorageCore(className, recordSize, recordsPerPage)
    {
    }
};

class TBytesCustomAggregateStorage : public TStorageCore<TBytesHashPageManager> {
public:
    TSlotRecord AddRecord(const void* record) { return FPageManager.Add(record); }
    std::uint8_t* FindRecord(const void* key) const { return FPageManager.FindRecord(key); }
    virtual void Delete(const void* key)
    {
        std::uint8_t* record = FindRecord(key);
        if (record == nullptr)
            return;
        if (FOwnsContents)
            FinalizeRecord(record);
        FPageManager.Delete(key);
    }

protected:
    TBytesCustomAggregateStorage(const char* className, std::int32_t recordSize, std::uint8_t keySize,
                                 std::int32_t recordsPerPage)
        : TStorageCore(className, recordSize, keySize, recordsPerPage)
    {
    }
};

// Typed access over either base.
template <class R, class TBase = TCustomAggregateStorage>
class TRecordStorage : public TBase {
public:
    // Stores a copy; a storage that hands back no address is an internal fault.
    R* Add(const R& record)
    {
        auto* stored = reinterpret_cast<R*>(this->AddRecord(&record).Address);
        if (stored == nullptr)
            AssertionFailure("Assertion failure", "ZdAggrStorages");
        return stored;
    }
    template <class K>
    R* Find(K key) const
    {
        return reinterpret_cast<R*>(this->FindRecord(key));
    }
    R* RecordAt(std::int32_t slot) const { return reinterpret_cast<R*>(this->FPageManager.RecordAt(slot)); }
    // Visits every record in slot order.
    template <class F>
    void ForEach(F visit) const
    {
        for (std::int32_t slot = 0; slot < this->Capacity(); ++slot) {
            if (R* r = RecordAt(slot))
                visit(r);
        }
    }
    // The first record in slot order for which `match` holds.
    template <class F>
    R* FindFirst(F match) const
    {
        for (std::int32_t slot = 0; slot < this->Capacity(); ++slot) {
            R* r = RecordAt(slot);
            if (r != nullptr && match(r))
                return r;
        }
        return nullptr;
    }

protected:
    template <typename... Args>
    explicit TRecordStorage(const char* className, Args... args) : TBase(className, sizeof(R), args...)
    {
    }
};

} // namespace zd
