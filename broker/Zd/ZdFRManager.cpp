#include "broker/Zd/ZdFRManager.h"

#include "broker/Zd/ZdProcessingData.h"

namespace zd {

namespace {
TProcessingData* CheckedStore(TProcessingData* store) {
  if (store == nullptr) Raise("Processing data not assigned");
  return store;
}
}  // namespace

const char* FRKindName(TFRKind kind) {
  static const char* const kNames[frkCount] = {
      "frkAny",      "frkOrder",           "frkPosition",    "frkTicket",         "frkRaq",
      "frkInstrument", "frkUser",          "frkFMPosition",  "frkAggregateOrder", "frkOffsetInstrument",
      "frkOffsetOrder", "frkOffsetPosition", "frkCurrency",  "frkCounterParty",   "frkDefaultConversionRate",
      "frkNA",       "frkCompositePositionTicket", "frkGroup", "frkOH"};
  return kind < frkCount ? kNames[kind] : "?";
}

TFRManager::TFRManager(TProcessingData* store, std::int32_t defaultRefreshDelay, std::int32_t pageSize)
    : TRecordStorage("TFRManager", pageSize), FStore(CheckedStore(store)), FDefaultRefreshDelay(defaultRefreshDelay) {}

TBaseFR* TFRManager::FindFR(std::int32_t handle, TFRKind kind) const {
  const TFRManagerRecord* r = Find(handle);
  if (r == nullptr || r->View == nullptr) return nullptr;
  if (kind != frkAny && r->Kind != kind) return nullptr;
  return r->View;
}

void TFRManager::SetDataRefreshDelay(std::int32_t delay) {
  if (delay > 1) FDefaultRefreshDelay = delay;
  ForEach([this](TFRManagerRecord* r) {
    if (r->View != nullptr) r->View->SetRefreshDelay(FDefaultRefreshDelay);
  });
}

void TFRManager::ClearAllViews() {
  bool switchedOff = !FStore->NotificationsSuspended();
  if (switchedOff) FStore->SuspendNotifications();
  ForEach([](TFRManagerRecord* r) {
    if (r->View != nullptr) r->View->ClearAll();
  });
  if (switchedOff) FStore->ResumeNotifications();
}

void TFRManager::FinalizeRecord(std::uint8_t* record) {
  auto* r = reinterpret_cast<TFRManagerRecord*>(record);
  delete r->View;
  r->View = nullptr;
  r->Handle = -1;
  r->Kind = 0;
}

std::string TFRManager::DumpInfo() const {
  std::string views;
  std::int32_t counts[frkCount] = {};
  ForEach([&](TFRManagerRecord* r) {
    if (r->View == nullptr) return;
    views = Fmt("%s\r\n%s", views.c_str(), r->View->DumpInfo().c_str());
    if (r->Kind < frkCount) ++counts[r->Kind];
  });
  std::string statistics;
  for (int k = 0; k < frkCount; ++k) {
    if (counts[k] != 0) {
      statistics = Fmt("%s\r\nFR of type %s count: %d", statistics.c_str(), FRKindName(static_cast<TFRKind>(k)),
                       counts[k]);
    }
  }
  return Fmt("**********************    FR MANAGER DUMP INFO   ***************************\r\n"
             "            **********            SELF           ***************************\r\n%s\r\n"
             "            **********         STATISTICS        ***************************\r\n%s\r\n"
             "            **********      FILTER REFERENCES    ***************************\r\n%s\r\n"
             "**********************  FR MANAGER DUMP INFO END ***************************\r\n",
             TRecordStorage::DumpInfo().c_str(), statistics.c_str(), views.c_str());
}

}  // namespace zd
