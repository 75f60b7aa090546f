/*
 * Turns a kind byte into a concrete view object, stores that object in a record under a small
 * integer handle, and routes later calls to it by that handle. Create takes a handle, builds the
 * view and only then adds the record; Delete goes the other way, dropping the record before the
 * handle becomes free. The forwarding calls look the view up through FindFR and quietly do nothing
 * when the handle or kind does not match. The set of freed handles and the next-handle counter are
 * shared by Create and Delete, and together they keep two live views from having the same handle.
 */
#include "broker/Zd/views/ViewManager.h"

#include <limits>
#include <memory>

#include "broker/Zd/views/OffsetViews.h"
#include "broker/Zd/views/ReferenceViews.h"
#include "broker/Zd/views/TradingViews.h"
#include "broker/Zd/processing/ProcessingData.h"

namespace zd {

namespace {

// Picks the class for the kind and returns the finished view, still owned by the caller. The
// priceNotices argument reaches the instrument view alone; the other kinds ignore it.
std::unique_ptr<TBaseFR> MakeView(TFRKind kind, TProcessingData* store, std::int32_t handle, std::int32_t delay,
                                  const TNotifyParams* notify, const void* rules, std::uint8_t priceNotices)
{
    switch (kind) {
        case frkOrder: return std::make_unique<TOrderFR>(store, handle, delay, notify, rules);
        case frkPosition: return std::make_unique<TPositionFR>(store, handle, delay, notify, rules);
        case frkTicket: return std::make_unique<TTicketFR>(store, handle, delay, notify, rules);
        case frkRaq: return std::make_unique<TRaqFR>(store, handle, delay, notify, rules);
        case frkInstrument: return std::make_unique<TInstrumentFR>(store, handle, delay, notify, rules, priceNotices);
        case frkUser: return std::make_unique<TUserFR>(store, handle, delay, notify, rules);
        case frkFMPosition: return std::make_unique<TFMPositionFR>(store, handle, delay, notify, rules);
        case frkAggregateOrder: return std::make_unique<TAggregateOrderFR>(store, handle, delay, notify, rules);
        case frkOffsetInstrument: return std::make_unique<TOffsetInstrumentFR>(store, handle, delay, notify, rules);
        case frkOffsetOrder: return std::make_unique<TOffsetOrderFR>(store, handle, delay, notify, rules);
        case frkOffsetPosition: return std::make_unique<TOffsetPositionFR>(store, handle, delay, notify, rules);
        case frkCurrency: return std::make_unique<TCurrencyFR>(kCurrencyFRKind, store, handle, delay, notify, rules);
        case frkCounterParty:
            return std::make_unique<TCounterPartyFR>(kCounterPartyFRKind, store, handle, delay, notify, rules);
        case frkDefaultConversionRate:
            return std::make_unique<TDefaultConversionRateFR>(store, handle, delay, notify, rules);
        case frkNA: return std::make_unique<TNAFR>(kNAFRKind, store, handle, delay, notify, rules);
        case frkCompositePositionTicket:
            return std::make_unique<TCompositePositionTicketFR>(store, handle, delay, notify, rules);
        case frkGroup: return std::make_unique<TGroupFR>(kGroupFRKind, store, handle, delay, notify, rules);
        case frkOH: return std::make_unique<TOHFR>(store, handle, delay, notify, rules);
        case frkAny:
        case frkCount: break;
    }
    // Reached for frkAny, frkCount and any byte beyond them, since a kind may come from a raw
    // number. Kind 0, for example, raises "Unknown result view kind 0".
    Raise(Fmt("Unknown result view kind %d", static_cast<int>(kind)));
}

} // namespace

// The kind is the index into the table, so the names must stay in the enum's order: 1 gives
// "frkOrder", 18 gives "frkOH", and 19 or more gives "?". A kind added to the enum without a name
// here would leave a null entry.
const char* FRKindName(TFRKind kind)
{
    static const char* const kNames[frkCount] = {"frkAny",
                                                 "frkOrder",
                                                 "frkPosition",
                                                 "frkTicket",
                                                 "frkRaq",
                                                 "frkInstrument",
                                                 "frkUser",
                                                 "frkFMPosition",
                                                 "frkAggregateOrder",
                                                 "frkOffsetInstrument",
                                                 "frkOffsetOrder",
                                                 "frkOffsetPosition",
                                                 "frkCurrency",
                                                 "frkCounterParty",
                                                 "frkDefaultConversionRate",
                                                 "frkNA",
                                                 "frkCompositePositionTicket",
                                                 "frkGroup",
                                                 "frkOH"};
    return kind < frkCount ? kNames[kind] : "?";
}

TFRManager::TFRManager(TProcessingData* store, std::int32_t defaultRefreshDelay, std::int32_t pageSize)
    : TRecordStorage("TFRManager", pageSize), FStore(CheckedStore(store)), FDefaultRefreshDelay(defaultRefreshDelay)
{
}

std::int32_t TFRManager::AllocateHandle()
{
    // The set is ordered, so its first element is the lowest freed handle. With 1, 2 and 3 given
    // out and then 2 and 1 deleted, the next views get 1, 2 and then 4.
    if (!FFreeHandles.empty()) {
        std::int32_t handle = *FFreeHandles.begin();
        FFreeHandles.erase(FFreeHandles.begin());
        return handle;
    }
    // Stopping at the largest value keeps the increment below from overflowing; that value itself
    // is never handed out.
    if (FNextHandle == std::numeric_limits<std::int32_t>::max())
        Raise("No result view handle is free");
    return FNextHandle++;
}

std::int32_t TFRManager::Create(TFRKind kind, const TNotifyParams* notify, const void* rules, std::uint8_t priceNotices)
{
    if (notify == nullptr)
        return -1;
    // Both refusals come before a handle is taken, so they have nothing to give back.
    if (kind == frkOH && FStore->PageSizes()[psOrderHistory] == 0)
        return -1;
    const std::int32_t handle = AllocateHandle();
    std::unique_ptr<TBaseFR> view;
    try {
        view = MakeView(kind, FStore, handle, FDefaultRefreshDelay, notify, rules, priceNotices);
    } catch (...) {
        // No record exists yet, so the handle is the one thing to return before the exception goes
        // on to the caller.
        FFreeHandles.insert(handle);
        throw;
    }
    TFRManagerRecord record{handle, kind, view.get()};
    // Until the record is stored, the unique_ptr still owns the view; ownership passes to the
    // record only after this test.
    if (AddRecord(&record).Address == nullptr) {
        FFreeHandles.insert(handle);
        AssertionFailure("Assertion failure", "ZdFilterReferences");
    }
    (void)view.release(); // the record owns it now
    return handle;
}

TBaseFR* TFRManager::FindFR(std::int32_t handle, TFRKind kind) const
{
    const TFRManagerRecord* r = Find(handle);
    if (r == nullptr || r->View == nullptr)
        return nullptr;
    // frkAny as the wanted kind skips the comparison, so the handle alone decides.
    if (kind != frkAny && r->Kind != kind)
        return nullptr;
    return r->View;
}

std::int32_t TFRManager::SetRules(std::int32_t handle, TFRKind kind, const void* rules)
{
    TBaseFR* view = FindFR(handle, kind);
    if (view == nullptr)
        return 0;
    view->SetRules(rules);
    return 1;
}

void TFRManager::Sort(std::int32_t handle, TFRKind kind, std::uint8_t code, std::uint8_t direction)
{
    // The shared Sort of the views would store a code of 0 and so forget the current order.
    // Returning here means a view sorted by code 3 keeps re-sorting by 3 on each rebuild.
    if (code == 0)
        return;
    if (TBaseFR* view = FindFR(handle, kind))
        view->Sort(code, direction);
}

void TFRManager::GetSummaryInfo(std::int32_t handle, TFRKind kind, void* record)
{
    if (record == nullptr)
        return;
    if (TBaseFR* view = FindFR(handle, kind))
        view->GetSummaryInfo(record);
}

void TFRManager::Delete(std::int32_t handle)
{
    // Without this test, deleting an unknown or already deleted handle would put it among the free
    // ones, and a number the counter has not reached yet could later be given to two views.
    if (FindRecord(handle) == nullptr)
        return;
    TRecordStorage::Delete(handle);
    FFreeHandles.insert(handle);
}

void TFRManager::SetDataRefreshDelay(std::int32_t delay)
{
    if (delay > 1)
        FDefaultRefreshDelay = delay;
    // Runs even when the delay was refused: with a default of 500, a call with 0 sets every view
    // back to 500. A timer already running keeps its old interval.
    ForEach([this](TFRManagerRecord* r) {
        if (r->View != nullptr)
            r->View->SetRefreshDelay(FDefaultRefreshDelay);
    });
}

void TFRManager::ClearAllViews()
{
    // Notifications are resumed only if they were switched off here, so a suspension the caller
    // began earlier stays in force afterwards.
    bool switchedOff = !FStore->NotificationsSuspended();
    if (switchedOff)
        FStore->SuspendNotifications();
    ForEach([](TFRManagerRecord* r) {
        if (r->View != nullptr)
            r->View->ClearAll();
    });
    if (switchedOff)
        FStore->ResumeNotifications();
}

void TFRManager::FinalizeRecord(std::uint8_t* record)
{
    auto* r = reinterpret_cast<TFRManagerRecord*>(record);
    TBaseFR* view = r->View;
    // The record is reset before the view is destroyed, so a lookup made while the destructor runs
    // meets a null View, which FindFR and the loops here skip.
    r->View = nullptr;
    r->Handle = -1;
    r->Kind = 0;
    delete view;
}

std::string TFRManager::DumpInfo() const
{
    std::string views;
    std::int32_t counts[frkCount] = {};
    ForEach([&](TFRManagerRecord* r) {
        if (r->View == nullptr)
            return;
        views = Fmt("%s\r\n%s", views.c_str(), r->View->DumpInfo().c_str());
        // Kind is a plain byte in the record, so it is checked before it indexes the array.
        if (r->Kind < frkCount)
            ++counts[r->Kind];
    });
    std::string statistics;
    for (int k = 0; k < frkCount; ++k) {
        if (counts[k] != 0) {
            statistics = Fmt("%s\r\nFR of type %s count: %d", statistics.c_str(), FRKindName(static_cast<TFRKind>(k)),
                             counts[k]);
        }
    }
    return Fmt(
        "**********************    FR MANAGER DUMP INFO   ***************************\r\n"
        "            **********            SELF           ***************************\r\n%s\r\n"
        "            **********         STATISTICS        ***************************\r\n%s\r\n"
        "            **********      FILTER REFERENCES    ***************************\r\n%s\r\n"
        "**********************  FR MANAGER DUMP INFO END ***************************\r\n",
        TRecordStorage::DumpInfo().c_str(), statistics.c_str(), views.c_str());
}

} // namespace zd
