// The frame every result view shares: a hidden window that receives the
// store's change notices, a one-shot refresh timer that applies them in one
// batch, and the notification posted to the host's window after each change
// of the rows. Two row-keeping variants follow: TCustomPMFR for records keyed
// by a 32-bit id, TCustomSMFR for records keyed by a byte string.
//
// A view belongs to the thread that created it: its window, timer, queue and
// rows are touched only there, and that thread must dispatch messages, or no
// change is ever applied. Nothing here takes a lock.
//
// Notifications: message (the host's number) to the host's window, wParam the
// view's 32-bit handle, lParam the row count. Changes nest: only the end of
// the outermost one posts (a rebuild that re-sorts posts once).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "broker/Zd/containers/TypedReferencesAndFilters.h"
#include "broker/Zd/processing/ProcessingData.h"
#include "broker/Zd/containers/ReferenceArrays.h"
#include "broker/Zd/views/Comparators.h"
#include "broker/Zd/common/Records.h"
#include "platform/winmsg/WinMsg.h"

namespace zd {

// The store a view or the view manager works on: raises "Processing data not
// assigned" for none.
TProcessingData* CheckedStore(TProcessingData* store);

class TBaseFR {
public:
    static constexpr winmsg::UINT_PTR kRefreshTimerId = 0x3B661711;

    // Raises "Processing data not assigned" / "Notify params not assigned".
    // A refresh delay below 1 gives 1000 ms, a page size below 1 gives 100.
    TBaseFR(const char* className, TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
            const TNotifyParams* notify, std::int32_t pageSize);
    virtual ~TBaseFR();
    TBaseFR(const TBaseFR&) = delete;
    TBaseFR& operator=(const TBaseFR&) = delete;

    std::int32_t Handle() const { return FHandle; }
    winmsg::HWND Window() const { return FWindow; }
    const char* ClassName() const { return FClassName; }
    std::int32_t RefreshDelay() const { return FRefreshDelay; }
    // Taken as given; read the next time the timer is set.
    void SetRefreshDelay(std::int32_t delay) { FRefreshDelay = delay; }
    bool TimerRunning() const { return FTimerId != 0; }

    // The kind's rules record (its layout is the kind's; nil: no rules), then
    // a rebuild that notifies.
    virtual void SetRules(const void* rules) = 0;
    virtual void Sort(std::uint8_t code, std::uint8_t direction) = 0;
    // Fills the kind's summary record; kinds without one leave it untouched.
    virtual void GetSummaryInfo(void* /*record*/) {}
    // The row's record (or what the kind hands out instead); nil outside the rows.
    virtual const void* GetRow(std::int32_t index) const = 0;
    virtual std::int32_t GetRowCount() const = 0;
    virtual void RebuildRows() = 0;
    // Drops the queued changes and every row, and notifies 0 rows.
    virtual void ClearAll() = 0;
    virtual std::string DumpInfo() const = 0;

protected:
    // A change of the rows: while one is open, NotifyEnd posts nothing.
    class TChange {
    public:
        explicit TChange(TBaseFR& view) : FView(view) { ++FView.FChangeDepth; }
        ~TChange() { --FView.FChangeDepth; }
        TChange(const TChange&) = delete;
        TChange& operator=(const TChange&) = delete;

    private:
        TBaseFR& FView;
    };
    // Posts the notification unless a change is open.
    void NotifyEnd(std::int32_t rowCount);

    // Attaches the view's window to the store's list and accepts its message.
    void Subscribe(TNotifyList list);
    void AddMessageId(std::uint32_t message);
    void RemoveMessageId(std::uint32_t message);
    bool AcceptsMessage(std::uint32_t message) const;
    void ClearMessageIds() { FMessages.clear(); }

    // Copies one notice of the store into the queue (the store sends, so this
    // runs inside the store's operation).
    virtual void QueueChange(winmsg::UINT message, winmsg::WPARAM wParam, winmsg::LPARAM lParam) = 0;
    // The timer's work: applies and empties the queue.
    virtual void ApplyQueuedChanges() = 0;

    void StartTimer();
    void StopTimer();

    TProcessingData* FStore;
    std::int32_t FPageSize;

private:
    winmsg::LRESULT WndProc(winmsg::HWND hwnd, winmsg::UINT message, winmsg::WPARAM wParam, winmsg::LPARAM lParam);

    const char* FClassName;
    std::int32_t FHandle;
    winmsg::HWND FWindow = 0;
    std::int32_t FRefreshDelay;
    winmsg::UINT_PTR FTimerId = 0;
    winmsg::HWND FTargetWindow;
    std::uint32_t FSecondMessage;
    std::uint32_t FNotifyMessage;
    std::vector<std::uint32_t> FMessages;
    std::vector<TNotifyList> FLists;
    int FChangeDepth = 0;
};

// One queued notice of an id-keyed view: message, record id, change kind
// (its low byte is read), and a word that is not read.
struct TQueuedChange {
    std::uint32_t Message;
    std::int32_t Id;
    std::int32_t Kind;
    std::int32_t Unused;
    std::uint8_t ChangeKind() const { return static_cast<std::uint8_t>(Kind); }
};

// How a batch is applied: any reload rebuilds; only in-place changes just
// notify (the rows point at the store's records, so the values are current);
// anything else goes change by change.
enum class TBatchKind { Rebuild, Touch, Apply };
template <class TChangeRecord>
TBatchKind ClassifyBatch(const std::vector<TChangeRecord>& queue)
{
    bool allChanged = true;
    for (const TChangeRecord& c : queue) {
        if (c.ChangeKind() == ckReloaded)
            return TBatchKind::Rebuild;
        if (c.ChangeKind() != ckChanged)
            allChanged = false;
    }
    return allChanged ? TBatchKind::Touch : TBatchKind::Apply;
}

// Filter-block tests shared by the kinds: a set takes part only while its
// flag is on; the group set must share a group with the given user.
inline bool PassesInstrumentSet(const TFilter& filter, std::int32_t instrumentId)
{
    return !filter.UseInstruments || filter.HasInstrument(instrumentId);
}
inline bool PassesGroupSet(const TFilter& filter, const TProcessingData& store, std::int32_t userId)
{
    return !filter.UseGroups || store.UserInGroups(userId, filter.Groups());
}

// Walks a reference list, handing each node's record to `visit`.
template <class TRecord, class F>
void ForEachListed(const TIntRMNode* head, F visit)
{
    for (; head != nullptr; head = head->Next) {
        if (head->Record != nullptr)
            visit(static_cast<TRecord*>(head->Record));
    }
}

// Copies a rules record the host handed in; false for nil.
template <class TRules>
bool ReadRules(const void* rules, TRules& out)
{
    if (rules == nullptr)
        return false;
    std::memcpy(&out, rules, sizeof out);
    return true;
}

// ReadRules for the kinds with an instrument and group filter: the filter is
// set from the rules' filter block, or emptied for nil rules.
inline void ResetFilter(TFilter& filter, const TFilterBlock* block)
{
    filter.Assign(nullptr);
    FilterFromRules(block, &filter);
}
template <class TRules>
bool ReadFilteredRules(const void* rules, TRules& out, TFilter& filter)
{
    bool read = ReadRules(rules, out);
    ResetFilter(filter, read ? &out.Filter : nullptr);
    return read;
}

// One queued notice of a byte-keyed view: the 12 key bytes of the store's
// change record, then its change kind in the low byte of the fourth word.
struct TQueuedKeyChange {
    std::uint8_t Key[12];
    std::int32_t Kind;
    std::uint8_t ChangeKind() const { return static_cast<std::uint8_t>(Kind); }
};
static_assert(sizeof(TQueuedKeyChange) == 16);

// What both row-keeping variants share: the row list, the change queue, the
// sort code and direction, and the frame of rebuilding, sorting, clearing
// and applying a batch.
template <class TRows, class TChangeRecord>
class TRowListFR : public TBaseFR {
public:
    template <typename... RowArgs>
    TRowListFR(const char* className, TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
               const TNotifyParams* notify, std::int32_t pageSize, RowArgs... rowArgs)
        : TBaseFR(className, store, handle, refreshDelay, notify, pageSize), FRows(FPageSize, rowArgs...)
    {
    }
    ~TRowListFR() override
    {
        FQueue.clear();
        FRows.Clear();
        NotifyEnd(0);
    }

    std::int32_t GetRowCount() const override { return FRows.Count(); }
    void ClearAll() override
    {
        {
            TChange change(*this);
            FQueue.clear();
            FRows.Clear();
        }
        NotifyEnd(0);
    }
    std::string DumpInfo() const override
    {
        return ReferenceStatistics(ClassName(), FRows.Unique, FRows.EntrySize(), FRows.Capacity(), FRows.Count());
    }
    // Stores code and direction; a code other than 0 re-sorts (when the kind
    // has that code) and notifies.
    void Sort(std::uint8_t code, std::uint8_t direction) override
    {
        FSortCode = code;
        FSortDirection = direction;
        if (code == 0 || !Sorts())
            return;
        {
            TChange change(*this);
            SortRows(true);
        }
        NotifyEnd(GetRowCount());
    }
    std::uint8_t SortCode() const { return FSortCode; }
    std::uint8_t SortDirection() const { return FSortDirection; }

protected:
    // The comparator of (code, direction), empty when the kind has no such code.
    virtual TRowCompare Comparator(std::uint8_t /*code*/, std::uint8_t /*direction*/) const { return {}; }
    // False for kinds that keep a sort code without sorting or notifying.
    virtual bool Sorts() const { return true; }
    // False for kinds whose batches of in-place changes are applied one by one.
    virtual bool NotifiesUntouchedBatches() const { return true; }
    // With checkLive, rows of records the store dropped are never read.
    virtual void SortRows(bool checkLive) = 0;
    // Every queued change in order, then the variant's notification.
    virtual void ApplyEach() = 0;

    // The batch classification, then rebuild, notify or ApplyEach.
    void ApplyQueuedChanges() override
    {
        if (FQueue.empty())
            return;
        switch (ClassifyBatch(FQueue)) {
            case TBatchKind::Rebuild:
                FQueue.clear();
                RebuildRows();
                return;
            case TBatchKind::Touch:
                if (NotifiesUntouchedBatches()) {
                    FQueue.clear();
                    NotifyEnd(GetRowCount());
                    return;
                }
                break;
            case TBatchKind::Apply: break;
        }
        ApplyEach();
    }

    // The common rebuild: rows emptied and refilled by `fill` without the
    // duplicate search, re-sorted by the stored code, one notification.
    template <class F>
    void Rebuild(F fill, bool resort = true)
    {
        {
            TChange change(*this);
            FRows.Unique = false;
            struct TUnique {
                TRows& Rows;
                ~TUnique() { Rows.Unique = true; }
            } unique{FRows};
            FRows.Clear();
            fill();
            if (resort && FSortCode != 0)
                SortRows(false);
        }
        NotifyEnd(GetRowCount());
    }

    TRows FRows;
    std::vector<TChangeRecord> FQueue;
    std::uint8_t FSortCode = 0;
    std::uint8_t FSortDirection = 0;
};

class TCustomPMFR : public TRowListFR<TFilterReference, TQueuedChange> {
public:
    TCustomPMFR(const char* className, TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                const TNotifyParams* notify, std::int32_t pageSize)
        : TRowListFR(className, store, handle, refreshDelay, notify, pageSize)
    {
    }

    const void* GetRow(std::int32_t index) const override;

protected:
    // Whether the comparator takes row entries instead of records.
    virtual bool ComparesEntries() const { return false; }
    // Whether the row's record is still the stored record of its id, found
    // without reading through the row's address: rows of records the store
    // dropped are never read, sort last and read as nil until the refresh.
    virtual bool RowIsHeld(const TReferenceEntry& /*row*/) const { return true; }
    // Whether GetRow hands the row out; kinds may test more than RowIsHeld.
    virtual bool RowIsShown(const TReferenceEntry& row) const { return RowIsHeld(row); }
    // Applies one change; true when the rows changed.
    virtual bool ApplyChange(const TQueuedChange& /*change*/) { return true; }

    void QueueChange(winmsg::UINT message, winmsg::WPARAM wParam, winmsg::LPARAM lParam) override;
    // Notifies when a change altered the rows.
    void ApplyEach() override;
    void SortRows(bool checkLive) override;

    // Row updates: null records are never added.
    bool AddRow(void* record, std::int32_t key2 = 0) { return FRows.Add(record, key2); }
    bool RemoveRow(std::int32_t id, std::int32_t key2 = 0) { return FRows.Delete(id, key2); }
    // A record that passes gets (or keeps) its row and answers true; one that
    // does not loses its row and answers whether it had one.
    bool AddOrRemove(void* record, std::int32_t id, bool passes, std::int32_t key2 = 0)
    {
        if (passes && record != nullptr) {
            AddRow(record, key2);
            return true;
        }
        return RemoveRow(id, key2);
    }
    // Visits the records of the held rows in row order.
    template <class TRecord, class F>
    void ForEachHeldRow(F visit) const
    {
        for (std::int32_t i = 0; i < FRows.Count(); ++i) {
            if (RowIsHeld(FRows.Entry(i)))
                visit(*static_cast<const TRecord*>(FRows.Entry(i).Record));
        }
    }
    // Rows of the record of `id` (found by `find`), or of every record of
    // `storage` when id is -1, each one that passes `matches`.
    template <class TRecord, class FFind, class TStorage, class FMatches>
    void AddMatching(std::int32_t id, FFind find, const TStorage& storage, FMatches matches)
    {
        auto add = [&](TRecord* record) {
            if (matches(record))
                AddRow(record);
        };
        if (id != -1)
            add(find(id));
        else
            storage.ForEach(add);
    }
    // The usual RowIsHeld: the storage holds the address and its record has
    // the row's id.
    template <class TStorage>
    static bool HeldIn(const TStorage& storage, const TReferenceEntry& row)
    {
        if (!storage.Holds(row.Record))
            return false;
        std::int32_t id;
        std::memcpy(&id, row.Record, sizeof id);
        return id == row.Id;
    }
    // The standard handling of the one-shape kinds: 0 adds a passing record,
    // 1 adds or removes by the test, 2 removes; other kinds change nothing.
    template <class TRecord, class FFind, class FPasses>
    bool ApplyStandard(const TQueuedChange& change, FFind find, FPasses passes)
    {
        switch (change.ChangeKind()) {
            case ckAdded: {
                TRecord* r = find(change.Id);
                return r != nullptr && passes(r) && AddRow(r);
            }
            case ckChanged: {
                TRecord* r = find(change.Id);
                return AddOrRemove(r, change.Id, r != nullptr && passes(r));
            }
            case ckDeleted: return RemoveRow(change.Id);
            default: return false;
        }
    }
    // The order kinds: an order activated or working is a changed one, and a
    // changed order the store no longer finds keeps its row.
    template <class TRecord, class FFind, class FPasses>
    bool ApplyOrderChange(const TQueuedChange& change, FFind find, FPasses passes)
    {
        switch (change.ChangeKind()) {
            case ckAdded: {
                TRecord* order = find(change.Id);
                return passes(order) && AddRow(order);
            }
            case ckChanged:
            case ckOrderActivated:
            case ckOrderWorking: {
                TRecord* order = find(change.Id);
                if (order == nullptr)
                    return false;
                return AddOrRemove(order, change.Id, passes(order));
            }
            case ckDeleted: return RemoveRow(change.Id);
            default: return false;
        }
    }
};

class TCustomSMFR : public TRowListFR<TBytesFilterReference, TQueuedKeyChange> {
public:
    // A key size below 1 raises "TBytesCustomReference.Create: AKeySize < 1".
    TCustomSMFR(const char* className, TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                const TNotifyParams* notify, std::uint8_t keySize, std::int32_t pageSize)
        : TRowListFR(className, store, handle, refreshDelay, notify, pageSize, keySize)
    {
    }

    const void* GetRow(std::int32_t index) const override;

protected:
    // The row's record address, tested without dereferencing it.
    virtual bool RecordIsLive(const void* /*record*/) const { return true; }
    virtual bool ApplyChange(const TQueuedKeyChange& /*change*/) { return true; }

    // Copies the 16-byte change record whose address wParam carries.
    void QueueChange(winmsg::UINT message, winmsg::WPARAM wParam, winmsg::LPARAM lParam) override;
    // Notifies whatever the changes did.
    void ApplyEach() override;
    void SortRows(bool checkLive) override;
};

} // namespace zd
