/*
 * Gives each view a window of its own through which the store's change messages arrive, gathers
 * those changes into batches and tells a target window the resulting row count. A message
 * registered by Subscribe or AddMessageId is queued and arms a timer; when the timer fires,
 * ApplyQueuedChanges runs. Two row holders build on this: one keeps reference entries, the other
 * keeps keys beside record addresses. Both test that a row's record is still held before they read
 * it, because rows can outlive their records.
 */
#include "broker/Zd/views/ViewFrame.h"

#include <algorithm>
#include <cstring>

#include "broker/Zd/common/Errors.h"
#include "broker/Zd/common/Log.h"

namespace zd {

// Called from the constructor's initializer list, so a null store is caught before the view's
// window is created.
TProcessingData* CheckedStore(TProcessingData* store)
{
    if (store == nullptr)
        Raise("Processing data not assigned");
    return store;
}

namespace {

const TNotifyParams& CheckedNotify(const TNotifyParams* notify)
{
    if (notify == nullptr)
        Raise("Notify params not assigned");
    return *notify;
}

// Sorts with rows of dropped records kept together at the end, unread.
template <class FLive>
TRowCompare LiveFirst(TRowCompare compare, bool byEntry, FLive live)
{
    return [compare = std::move(compare), byEntry, live](const void* a, const void* b) {
        const auto* x = static_cast<const TReferenceEntry*>(a);
        const auto* y = static_cast<const TReferenceEntry*>(b);
        bool lx = live(*x), ly = live(*y);
        // A live row sorts before a dropped one, and two dropped rows compare equal, so the order
        // stays consistent without touching either Record.
        if (!lx || !ly)
            return lx == ly ? 0 : (lx ? -1 : 1);
        return byEntry ? compare(a, b) : compare(x->Record, y->Record);
    };
}

} // namespace

// ------------------------------------------------------------------ TBaseFR

TBaseFR::TBaseFR(const char* className, TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                 const TNotifyParams* notify, std::int32_t pageSize)
    : FStore(CheckedStore(store)), FPageSize(pageSize >= 1 ? pageSize : 100), FClassName(className), FHandle(handle),
      FRefreshDelay(refreshDelay >= 1 ? refreshDelay : 1000)
{
    // The fields are copied, so the caller's notify block is not needed after construction.
    const TNotifyParams& params = CheckedNotify(notify);
    FTargetWindow = params.TargetWindow;
    FSecondMessage = params.SecondMessage;
    FNotifyMessage = params.NotifyMessage;
    // The callback captures this, so the view must stay at one address for as long as its window
    // exists.
    FWindow = winmsg::CreateWindow([this](winmsg::HWND hwnd, winmsg::UINT message, winmsg::WPARAM wParam,
                                          winmsg::LPARAM lParam) { return WndProc(hwnd, message, wParam, lParam); });
}

TBaseFR::~TBaseFR()
{
    // The timer and the list attachments both refer to FWindow, so they are released before the
    // window is destroyed.
    StopTimer();
    for (TNotifyList list : FLists)
        FStore->DetachWindow(list, FWindow);
    ClearMessageIds();
    winmsg::DestroyWindow(FWindow);
}

void TBaseFR::Subscribe(TNotifyList list)
{
    if (std::find(FLists.begin(), FLists.end(), list) == FLists.end())
        FLists.push_back(list);
    FStore->AttachWindow(list, FWindow);
    AddMessageId(NotifyMessage(list));
}

void TBaseFR::AddMessageId(std::uint32_t message)
{
    if (!AcceptsMessage(message))
        FMessages.push_back(message);
}

void TBaseFR::RemoveMessageId(std::uint32_t message) { std::erase(FMessages, message); }

bool TBaseFR::AcceptsMessage(std::uint32_t message) const
{
    return std::find(FMessages.begin(), FMessages.end(), message) != FMessages.end();
}

void TBaseFR::StartTimer()
{
    // A running timer is left alone, so the first change sets the deadline. With a delay of 1000
    // ms, changes at 0, 300 and 900 ms share one batch at about 1000 ms.
    if (FTimerId != 0)
        return;
    // A delay set below 1 through the exports would otherwise never expire.
    std::int32_t delay = FRefreshDelay >= 1 ? FRefreshDelay : 1000;
    FTimerId = winmsg::SetTimer(FWindow, kRefreshTimerId, static_cast<winmsg::UINT>(delay));
}

void TBaseFR::StopTimer()
{
    if (FTimerId == 0)
        return;
    winmsg::KillTimer(FWindow, FTimerId);
    FTimerId = 0;
}

winmsg::LRESULT TBaseFR::WndProc(winmsg::HWND hwnd, winmsg::UINT message, winmsg::WPARAM wParam, winmsg::LPARAM lParam)
{
    if (message == winmsg::WM_TIMER) {
        if (wParam != kRefreshTimerId)
            return winmsg::DefWindowProc(hwnd, message, wParam, lParam);
        // Windows timers repeat, so this one is stopped by hand. Clearing its id before the
        // changes are applied lets a change arriving meanwhile arm a new timer.
        StopTimer();
        ApplyQueuedChanges();
        return 1;
    }
    if (AcceptsMessage(message)) {
        QueueChange(message, wParam, lParam);
        StartTimer();
        return 1;
    }
    return winmsg::DefWindowProc(hwnd, message, wParam, lParam);
}

void TBaseFR::NotifyEnd(std::int32_t rowCount)
{
    if (FChangeDepth > 0)
        return;
    // Going through uint32 keeps a negative handle from being sign-extended where WPARAM is 64
    // bits wide: -1 arrives as 0xFFFFFFFF.
    auto wParam = static_cast<winmsg::WPARAM>(static_cast<std::uint32_t>(FHandle));
    auto lParam = static_cast<winmsg::LPARAM>(rowCount);
    // If posting fails, the same message is tried through SendMessageCallback without a callback;
    // only a second failure is logged.
    if (winmsg::PostMessage(FTargetWindow, FNotifyMessage, wParam, lParam))
        return;
    if (winmsg::SendMessageCallback(FTargetWindow, FNotifyMessage, wParam, lParam, nullptr, 0))
        return;
    LogMessage(Fmt("NotifyError! TCustomFR(%s).DoNotify failed: %s", FClassName, "Invalid window handle."));
}

// -------------------------------------------------------------- TCustomPMFR

const void* TCustomPMFR::GetRow(std::int32_t index) const
{
    // Null can mean a bad index or a row not shown at present, so callers must not take it as the
    // end of the rows.
    if (!FRows.IsValidIndex(index))
        return nullptr;
    const TReferenceEntry& row = FRows.Entry(index);
    return RowIsShown(row) ? row.Record : nullptr;
}

void TCustomPMFR::SortRows(bool checkLive)
{
    TRowCompare compare = Comparator(FSortCode, FSortDirection);
    // Without a comparator for the sort code, the rows keep their present order.
    if (!compare)
        return;
    // Most orders sort on keys read once per row; the rest with the comparator.
    if (!ComparesEntries()) {
        std::function<bool(const TReferenceEntry&)> live;
        if (checkLive)
            live = [this](const TReferenceEntry& e) { return RowIsHeld(e); };
        // A false result means no key sort was done, and the comparator sorts below take over.
        // That is why compare is not moved from here.
        if (FRows.SortInPlace([&](TReferenceEntry* rows, std::int32_t count) {
                return SortEntriesByKey(compare, rows, count, live);
            })) {
            return;
        }
    }
    if (!checkLive) {
        FRows.Sort(compare, ComparesEntries());
        return;
    }
    // The final true asks for whole entries, which LiveFirst needs for its live test; it unpacks
    // the records itself.
    FRows.Sort(
        LiveFirst(std::move(compare), ComparesEntries(), [this](const TReferenceEntry& e) { return RowIsHeld(e); }),
        true);
}

void TCustomPMFR::QueueChange(winmsg::UINT message, winmsg::WPARAM wParam, winmsg::LPARAM lParam)
{
    FQueue.push_back(TQueuedChange{message, static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam), 0});
}

void TCustomPMFR::ApplyEach()
{
    std::vector<TQueuedChange> queue;
    // Swapping empties FQueue first, so changes queued during the loop wait for the next batch and
    // cannot disturb the iteration.
    queue.swap(FQueue);
    bool changed = false;
    for (const TQueuedChange& c : queue) {
        if (ApplyChange(c))
            changed = true;
    }
    // One notification covers the whole batch, and none is sent if no ApplyChange reported a
    // change.
    if (changed)
        NotifyEnd(GetRowCount());
}

// -------------------------------------------------------------- TCustomSMFR

const void* TCustomSMFR::GetRow(std::int32_t index) const
{
    void* record = FRows.RecordAt(index);
    // The key is compared only once the address is known to be a stored record.
    if (record == nullptr || !RecordIsLive(record))
        return nullptr;
    // An address may have been reused for a record with another key. The stored key must therefore
    // equal the record's leading KeySize bytes.
    return std::memcmp(FRows.EntryAt(index), record, FRows.KeySize()) == 0 ? record : nullptr;
}

void TCustomSMFR::SortRows(bool checkLive)
{
    TRowCompare compare = Comparator(FSortCode, FSortDirection);
    if (!compare)
        return;
    if (!checkLive) {
        FRows.Sort(compare);
        return;
    }
    FRows.Sort([this, compare = std::move(compare)](const void* a, const void* b) {
        bool la = RecordIsLive(a), lb = RecordIsLive(b);
        if (!la || !lb)
            return la == lb ? 0 : (la ? -1 : 1);
        return compare(a, b);
    });
}

void TCustomSMFR::QueueChange(winmsg::UINT, winmsg::WPARAM wParam, winmsg::LPARAM)
{
    // Here wParam is the address of a change block, which must be readable while the message is
    // handled. Its bytes are copied at once, so the queue keeps no pointer to it.
    const auto* source = reinterpret_cast<const std::uint8_t*>(wParam);
    if (source == nullptr)
        return;
    TQueuedKeyChange change{};
    std::memcpy(&change, source, sizeof change);
    FQueue.push_back(change);
}

void TCustomSMFR::ApplyEach()
{
    std::vector<TQueuedKeyChange> queue;
    queue.swap(FQueue);
    {
        // The inner block ends the TChange before NotifyEnd is called, as NotifyEnd sends nothing
        // while FChangeDepth is above zero.
        TChange change(*this);
        for (const TQueuedKeyChange& c : queue)
            ApplyChange(c);
    }
    NotifyEnd(GetRowCount());
}

} // namespace zd
