// TFRManager: the owner of every result view. It keeps one record
// {handle, kind, view} per view, the default refresh delay given to new
// views, empties every view when the store is cleared and dumps them.
//
// The view kinds themselves are not built yet: no view is ever created, so
// every lookup answers "no view" and the create operations answer -1.
#pragma once

#include <cstdint>
#include <string>

#include "broker/Zd/ZdStorageBase.h"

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

// The interface every view kind will implement.
class TBaseFR {
 public:
  virtual ~TBaseFR() = default;
  virtual std::int32_t Handle() const = 0;
  virtual std::int32_t RefreshDelay() const = 0;
  virtual void SetRefreshDelay(std::int32_t delay) = 0;
  virtual const void* GetRow(std::int32_t index) const = 0;
  virtual std::int32_t GetRowCount() const = 0;
  virtual void ClearAll() = 0;
  virtual std::string DumpInfo() const = 0;
};

#pragma pack(push, 1)
struct TFRManagerRecord {
  std::int32_t Handle;  // -1 after release
  std::uint8_t Kind;    // 0 after release
  TBaseFR* View;        // owned
};
#pragma pack(pop)

class TFRManager : public TRecordStorage<TFRManagerRecord> {
 public:
  // Raises "Processing data not assigned" without a store.
  TFRManager(TProcessingData* store, std::int32_t defaultRefreshDelay, std::int32_t pageSize);
  ~TFRManager() override { DestroyContents(); }

  // The view of the handle, of `kind` unless kind is frkAny; null for none.
  TBaseFR* FindFR(std::int32_t handle, TFRKind kind) const;
  std::int32_t DefaultRefreshDelay() const { return FDefaultRefreshDelay; }
  // A delay above 1 becomes the default; then every view gets the default.
  void SetDataRefreshDelay(std::int32_t delay);
  // Empties every view with the store's notifications held off.
  void ClearAllViews();
  std::string DumpInfo() const override;

 protected:
  void FinalizeRecord(std::uint8_t* record) override;

 private:
  TProcessingData* FStore;
  std::int32_t FDefaultRefreshDelay;
};

}  // namespace zd
