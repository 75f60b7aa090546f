// TFRManager: the owner of every result view. The result-view exports reach
// the views only through it: it creates a view of a kind and hands back its
// handle, finds it again by handle (and kind), forwards rules, sorting,
// summaries, row reads and refresh delays, and destroys it. It also keeps the
// default refresh delay of new views, empties every view when the store is
// cleared and dumps them.
//
// Handles are 32-bit values from 1 up, never 0 or -1. A destroyed view's
// handle is free again and the lowest free handle goes to the next view, so
// a handle names one view only between its create and its destroy.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "broker/Zd/views/ViewFrame.h"
#include "broker/Zd/store/RecordStorage.h"

namespace zd {

class TProcessingData;

// The kind byte of a view.
enum TFRKind : std::uint8_t {
    frkAny,
    frkOrder,
    frkPosition,
    frkTicket,
    frkRaq,
    frkInstrument,
    frkUser,
    frkFMPosition,
    frkAggregateOrder,
    frkOffsetInstrument,
    frkOffsetOrder,
    frkOffsetPosition,
    frkCurrency,
    frkCounterParty,
    frkDefaultConversionRate,
    frkNA,
    frkCompositePositionTicket,
    frkGroup,
    frkOH,
    frkCount
};
const char* FRKindName(TFRKind kind);

#pragma pack(push, 1)
struct TFRManagerRecord {
    std::int32_t Handle; // -1 after release
    std::uint8_t Kind;   // 0 after release
    TBaseFR* View;       // owned
};
#pragma pack(pop)

class TFRManager : public TRecordStorage<TFRManagerRecord> {
public:
    // Raises "Processing data not assigned" without a store.
    TFRManager(TProcessingData* store, std::int32_t defaultRefreshDelay, std::int32_t pageSize);
    ~TFRManager() override { DestroyContents(); }

    // A new view of the kind with the manager's default refresh delay; it
    // fills its rows and posts its first notification before this returns.
    // Answers its handle, or -1 for nil notify params and for an order-history
    // view while no order-history page size is set. Failures while the view is
    // built are raised and leave nothing behind.
    std::int32_t Create(TFRKind kind, const TNotifyParams* notify, const void* rules, std::uint8_t priceNotices = 0);
    // 1 when a view of the kind has the handle (it takes the rules and
    // rebuilds), else 0.
    std::int32_t SetRules(std::int32_t handle, TFRKind kind, const void* rules);
    // Code 0 does nothing at all.
    void Sort(std::int32_t handle, TFRKind kind, std::uint8_t code, std::uint8_t direction);
    // Fills the caller's record when the handle names a view of the kind.
    void GetSummaryInfo(std::int32_t handle, TFRKind kind, void* record);
    // The view of the handle, of `kind` unless kind is frkAny; null for none.
    TBaseFR* FindFR(std::int32_t handle, TFRKind kind) const;
    // Destroys the view (it posts a last notification with 0 rows).
    void Delete(std::int32_t handle) override;

    std::int32_t DefaultRefreshDelay() const { return FDefaultRefreshDelay; }
    // A delay above 1 becomes the default; then every view gets the default.
    void SetDataRefreshDelay(std::int32_t delay);
    // Empties every view with the store's notifications held off.
    void ClearAllViews();
    std::string DumpInfo() const override;

protected:
    void FinalizeRecord(std::uint8_t* record) override;

private:
    std::int32_t AllocateHandle();

    TProcessingData* FStore;
    std::int32_t FDefaultRefreshDelay;
    std::set<std::int32_t> FFreeHandles;
    std::int32_t FNextHandle = 1;
};

} // namespace zd
