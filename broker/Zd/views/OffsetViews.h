// The result views over the dealer's offset data: offset orders, offset
// positions (the one byte-keyed view) and the offset-instrument groups that
// the grouping computes. All three filter with a counterparty filter; its
// group set is not applied.
#pragma once

#include <cstdint>
#include <memory>

#include "broker/Zd/containers/TypedReferencesAndFilters.h"
#include "broker/Zd/views/ViewFrame.h"
#include "broker/Zd/views/ViewRecords.h"
#include "broker/Zd/views/OffsetGrouping.h"

namespace zd {

// Each set whose flag is on must hold the record's value.
bool PassesCounterpartyFilter(const TCPFilter& filter, std::int32_t instrumentId, std::int32_t counterpartyId,
                              std::int32_t accountId);

class TOffsetOrderFR : public TCustomPMFR {
public:
    TOffsetOrderFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
                   const void* rules);
    void SetRules(const void* rules) override;
    // A row limit keeps the newest orders at a rebuild; orders added one by
    // one are added until the next rebuild trims the rows again.
    void RebuildRows() override;
    bool Matches(const ZdEOffsetOrderRecord* order) const;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(skOffsetOrder, code, direction);
    }
    bool RowIsHeld(const TReferenceEntry& row) const override { return HeldIn(FStore->OffsetOrders(), row); }
    bool ApplyChange(const TQueuedChange& change) override;

private:
    std::int32_t FId = -1;
    TCPFilter FFilter;
    double FEarliestTime = -1.0;
    std::int32_t FRowLimit = -1;
};

class TOffsetPositionFR : public TCustomSMFR {
public:
    TOffsetPositionFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                      const TNotifyParams* notify, const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    bool Matches(const ZdEOffsetPositionRecord* position) const;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(skOffsetPosition, code, direction);
    }
    bool RecordIsLive(const void* record) const override { return FStore->OffsetPositions().Holds(record); }
    bool ApplyChange(const TQueuedKeyChange& change) override;

private:
    TCPFilter FFilter;
};

// Rows are the grouping's group records; the view's own row list stays empty.
class TOffsetInstrumentFR : public TCustomPMFR {
public:
    TOffsetInstrumentFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                        const TNotifyParams* notify, const void* rules);
    ~TOffsetInstrumentFR() override;
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    void Sort(std::uint8_t code, std::uint8_t direction) override;
    const void* GetRow(std::int32_t index) const override { return FGrouping->GroupAt(index); }
    std::int32_t GetRowCount() const override { return FGrouping->GroupCount(); }
    void ClearAll() override;
    const TOIProcessor& Grouping() const { return *FGrouping; }

protected:
    bool ApplyChange(const TQueuedChange&) override { return false; }
    void ApplyQueuedChanges() override;

private:
    void OnGroupsChanged();

    TCPFilter FFilter;
    TOIParams FParams;
    std::unique_ptr<TOIProcessor> FGrouping;
    std::int32_t FLotSizeProfileId = 0;
    bool FChanged = false;
    bool FLive = true;
};

} // namespace zd
