// Shared pieces of the store's implementation files.
#pragma once

#include <cstdint>
#include <string>

#include "broker/Zd/common/Errors.h"
#include "broker/Zd/processing/ProcessingData.h"
#include "broker/Zd/common/SharedProcs.h"

namespace zd {

constexpr const char* kStoreUnit = "ZdProcessingProcs";
constexpr std::uint32_t kWindowColour = 0xFF000005;
constexpr std::uint32_t kTraderColour = 0x00CAF0A6;

// Built on the stack for one price update of one instrument.
struct TProcessingData::TRecalcParams {
    ZdEInstrumentRecord* PIR = nullptr;
    TIntegerIdsStorage* UsersToRefresh = nullptr;
    double FPLSum = 0;
    double MarginSum = 0;
    std::int64_t AmountSum = 0;
    double ValueSum = 0;
    std::int64_t PointsBase = 0;
    std::int64_t PointsSum = 0;
    std::int64_t AverageBase = 0;
    bool TotalsWanted = false;
};

// The id as decimal text, "<n/a>" when there is none.
inline std::string IdText(bool known, std::int64_t id) { return known ? std::to_string(id) : "<n/a>"; }

// "Can not recalculate <what>. <IdName> = %s, InstrumentId = %s. Reason: %s"
void LogCannotRecalculate(const char* what, const char* idName, bool hasRecord, std::int64_t recordId,
                          bool hasInstrumentId, std::int64_t instrumentId, const char* recordReason, bool recordMissing,
                          bool instrumentMissing);

// Runs a fill's body with the storage's change handler removed and its
// reports muted, then restores both (also when the body raises).
template <class TStorage, class F>
void WithoutChangeEvents(TStorage& storage, F body)
{
    struct TRestore {
        TStorage& Storage;
        TRecordChangeHandler Handler;
        ~TRestore()
        {
            Storage.EndUpdate();
            Storage.SetOnChange(std::move(Handler));
        }
    } restore{storage, storage.GetOnChange()};
    storage.SetOnChange(nullptr);
    storage.BeginUpdate();
    body();
}

// Low 32 bits of a 64-bit version, as compared.
inline std::int32_t Low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint64_t>(v)); }

} // namespace zd
