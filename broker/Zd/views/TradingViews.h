// The result views over trading data: orders, positions, tickets, positions
// and tickets together, aggregate orders, requests for quote and
// fund-manager positions. Each takes its rules record (ViewRecords.h) at
// creation and through SetRules, and rebuilds its rows from the store.
#pragma once

#include <cstdint>

#include "broker/Zd/containers/TypedReferencesAndFilters.h"
#include "broker/Zd/views/ViewFrame.h"
#include "broker/Zd/views/ViewRecords.h"
#include "broker/Zd/common/SharedProcs.h"

namespace zd {

// The position and ticket tests, shared with the composite view.
struct TPositionRule {
    std::int32_t PositionId = -1;
    bool IncludeCash = false;
    bool IncludeOthers = false;
    bool AccountKindTest = true; // positions of notional-trader accounts fail
};
struct TTicketRule {
    std::int32_t TicketId = -1;
    bool IncludeSwap = false;
    bool IncludeOthers = false;
    std::int32_t OrderId = -1;
};

// The summaries keep their last result for the summary interval; a rebuild
// makes the next request recompute (for the kinds that say so).
class TSummaryCache {
public:
    // Whether to recompute now.
    bool Due(const TProcessingData& store, std::uint32_t now) const;
    void Stored(std::uint32_t now)
    {
        FTime = now;
        FStale = false;
    }
    void Invalidate() { FStale = true; }
    // The summary of `rows` kept in `cache`, recomputed when due.
    template <class TSummary, class TRecord, class FRows>
    void Refresh(const TProcessingData& store, TSummary& cache, FRows rows)
    {
        const std::uint32_t now = winmsg::GetTickCount();
        if (!Due(store, now))
            return;
        TSummary s{};
        rows([&](const TRecord& r) { AddToSummary(s, r); });
        cache = s;
        Stored(now);
    }

private:
    std::uint32_t FTime = 0;
    bool FStale = true;
};

class TOrderFR : public TCustomPMFR {
public:
    TOrderFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
             const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    void GetSummaryInfo(void* record) override;
    bool Matches(const ZdEOrderRecord* order) const;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(skOrder, code, direction);
    }
    bool RowIsHeld(const TReferenceEntry& row) const override { return HeldIn(FStore->Orders(), row); }
    // An order is handed out only while it still passes the rules.
    bool RowIsShown(const TReferenceEntry& row) const override;
    bool ApplyChange(const TQueuedChange& change) override;

private:
    std::int32_t FOrderId = -1;
    TFilter FFilter;
    bool FIncludeBuy = false;
    bool FIncludeOthers = false;
    TIncludePair FTypes[12] = {};
    std::int32_t FUserId = -1;
    std::int32_t FInstrumentId = -1;
    TSummaryCache FSummaryCache;
    TOrderFRSummary FSummary = {};
};

// Positions and tickets share one view shape: a rules record read into a
// rule, candidates from a source, a pass test per record and a summary. The
// kind (TPositionKind, TTicketKind) says what differs; the per-kind members
// (rule reading, source, test, change handling) live with the views' code.
template <class Kind>
class TRuleFR : public TCustomPMFR {
public:
    using TRecord = typename Kind::TRecord;

    TRuleFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
            const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    void GetSummaryInfo(void* record) override;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(Kind::SortKind, code, direction);
    }
    bool RowIsHeld(const TReferenceEntry& row) const override;
    bool ApplyChange(const TQueuedChange& change) override;

private:
    bool Passes(const TRecord* record) const;

    typename Kind::TRule FRule;
    std::int32_t FUserId = -1;
    TFilter FFilter;
    TSummaryCache FSummaryCache;
    typename Kind::TSummary FSummary = {};
};

struct TPositionKind {
    using TRecord = ZdEPositionRecord;
    using TRule = TPositionRule;
    using TRules = TPositionFRRules;
    using TSummary = ZdPositionsSummary;
    static constexpr TSortKind SortKind = skPosition;
};
struct TTicketKind {
    using TRecord = ZdETicketRecord;
    using TRule = TTicketRule;
    using TRules = TTicketFRRules;
    using TSummary = ZdTicketsSummary;
    static constexpr TSortKind SortKind = skTicket;
};
using TPositionFR = TRuleFR<TPositionKind>;
using TTicketFR = TRuleFR<TTicketKind>;

// Rows of positions (second key 1) and tickets (second key 0) in one list;
// GetRow hands out the row entry {id, kind, record} itself.
class TCompositePositionTicketFR : public TCustomPMFR {
public:
    TCompositePositionTicketFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                               const TNotifyParams* notify, const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    const void* GetRow(std::int32_t index) const override;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return CompositeComparator(code, direction);
    }
    bool ComparesEntries() const override { return true; }
    bool RowIsHeld(const TReferenceEntry& row) const override;
    bool ApplyChange(const TQueuedChange& change) override;

private:
    TPositionRule FPositionRule;
    TTicketRule FTicketRule;
    std::int32_t FUserId = -1;
    TFilter FFilter;
};

class TAggregateOrderFR : public TCustomPMFR {
public:
    TAggregateOrderFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                      const TNotifyParams* notify, const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    bool Matches(const ZdEAggregateOrderRecord* order) const;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(skAggregateOrder, code, direction);
    }
    bool RowIsHeld(const TReferenceEntry& row) const override { return HeldIn(FStore->AggregateOrders(), row); }
    bool ApplyChange(const TQueuedChange& change) override;

private:
    std::int32_t FId = -1;
    bool FIncludeWorking = false;
    bool FIncludeOthers = false;
    std::int32_t FUserId = -1;
    TFilter FFilter;
};

class TRaqFR : public TCustomPMFR {
public:
    TRaqFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
           const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    bool Matches(const ZdERaqRecord* raq) const;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(skRaq, code, direction);
    }
    bool RowIsHeld(const TReferenceEntry& row) const override { return HeldIn(FStore->Raqs(), row); }
    bool ApplyChange(const TQueuedChange& change) override;

private:
    std::int32_t FId = -1;
    TFilter FFilter;
};

class TFMPositionFR : public TCustomPMFR {
public:
    TFMPositionFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
                  const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    void GetSummaryInfo(void* record) override;
    bool Matches(const ZdEFMPositionRecord* position) const;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(skFMPosition, code, direction);
    }
    bool RowIsHeld(const TReferenceEntry& row) const override { return HeldIn(FStore->FMPositions(), row); }
    bool ApplyChange(const TQueuedChange& change) override;

private:
    std::int32_t FId = -1;
    TFilter FFilter; // taken from the rules, never applied
    bool FIncludeNonCash = false;
    bool FIncludeCash = false;
};

} // namespace zd
