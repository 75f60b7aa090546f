// TOIProcessor: the offset-instrument grouping. It gathers the store's
// instruments into groups (by name group or by underlying group) and works
// out, per instrument and per group, what the clients bought and sold (from
// positions or tickets), what the dealer offset with counterparties (from
// offset positions), the resulting exposure, its value at the market, its
// size in lots and the profit and loss of both sides at the mid price.
//
// The grouping owns every record it hands out (TOIRecord, views/ViewRecords.h); an
// address stays valid until the next rebuild or clear. Incremental updates
// add instruments and groups that newly pass and update values and rows in
// place, but never remove one. Errors are raised to the caller; a failed
// operation fires no change callback.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "broker/Zd/containers/TypedReferencesAndFilters.h"
#include "broker/Zd/containers/PagedStore.h"
#include "broker/Zd/views/ViewRecords.h"
#include "broker/Zd/containers/ReferenceLists.h"
#include "broker/Zd/containers/ReferenceArrays.h"

namespace zd {

class TProcessingData;
class TOIProcessor;

struct TOIParams {
    const TCPFilter* Filter = nullptr; // copied when the parameters are set
    std::uint8_t GroupingType = 0;     // 0 name groups, 1 underlying groups
    std::uint8_t ShowAllGroups = 0;    // 0: only groups with a client or offset net
    std::function<void(TOIProcessor&)> OnChange;
    std::uint8_t IncludeType1 = 0;
    std::uint8_t IncludeTypes23 = 0;
    std::uint8_t UseAmountLimit = 0;
    double AmountLimit = 0;               // |ExposureValue| of a row must exceed it
    std::uint8_t IncludePositions = 0;    // client positions, instruments of type 1
    std::uint8_t IncludeType2Tickets = 0; // client tickets, type 2
    std::uint8_t IncludeType3Tickets = 0; // client tickets, type 3
};

class TOIProcessor {
public:
    TOIProcessor(TProcessingData* store, const TOIParams* params);
    ~TOIProcessor();
    TOIProcessor(const TOIProcessor&) = delete;
    TOIProcessor& operator=(const TOIProcessor&) = delete;

    // Takes effect at the next rebuild.
    void SetParams(const TOIParams* params);
    void SetParamsAndRebuild(const TOIParams* params);
    // Regroups every instrument of the store and recomputes everything.
    void Rebuild();
    // Recomputes these instruments and their groups.
    void RecomputeInstruments(const std::vector<std::int32_t>& ids);
    // Refreshes only the price-dependent values of these instruments.
    void RefreshInstruments(const std::vector<std::int32_t>& ids);
    // Throws every record away.
    void Clear();

    std::int32_t GroupCount() const { return FRows.Count(); }
    // The row's group record; nil outside 0 .. GroupCount() - 1.
    const TOIRecord* GroupAt(std::int32_t index) const { return static_cast<const TOIRecord*>(FRows.RecordAt(index)); }
    // Code 1 .. 9 sorts the rows and every row's members (direction 0 by the
    // first comparator, else its negation); 0 sorts nothing. Fires the callback.
    void Sort(std::uint8_t code, std::uint8_t direction);

    const TOIRecord* FindInstrument(std::int32_t id) const { return Record(FInstruments, id); }
    const TOIRecord* FindGroup(std::int32_t id) const { return Record(FGroups, id); }

private:
    static TOIRecord* Record(const THashPageManager& table, std::int32_t id)
    {
        return reinterpret_cast<TOIRecord*>(table.FindRecord(static_cast<std::uint32_t>(id)));
    }
    bool InstrumentPasses(std::int32_t id) const;
    TOIRecord* AddIns(std::int32_t id);
    TOIRecord* GroupOf(const ZdEInsGroupRecord* group);
    double LotSizeOf(const ZdEInstrumentRecord* instrument) const;
    double ContractSizeOf(const TOIRecord* record) const;
    double CurrencyFactor(const TOIRecord* record) const;
    bool ClientCounts(std::int32_t userId, std::int32_t accountId) const;
    void RecomputeInstrument(std::int32_t id, bool regroup);
    void RecomputeGroup(std::int32_t groupId);
    void RecomputeAll();
    void FillRows();
    bool GroupMatches(const TOIRecord* group) const;
    void UpdateGroupRow(std::int32_t instrumentId);
    void RefreshInstrument(std::int32_t id);
    void SetQuoteValues(const ZdEInstrumentRecord* instrument, TOIRecord* record) const;
    void SetExposureValue(TOIRecord* record) const;
    // The divisor of ExposureLots: a group's own lot size, an instrument's
    // group's (1.0 without a group).
    double LotDivisor(const TOIRecord* record) const;
    void Changed();

    TProcessingData* FStore;
    TCPFilter FFilter;
    std::uint8_t FGroupingType = 0;
    std::uint8_t FShowAllGroups = 0;
    std::function<void(TOIProcessor&)> FOnChange;
    std::uint8_t FIncludeType1 = 0;
    std::uint8_t FIncludeTypes23 = 0;
    std::uint8_t FLongNames = 0;
    std::uint8_t FUseAmountLimit = 0;
    double FAmountLimit = 0;
    std::uint8_t FIncludePositions = 0;
    std::uint8_t FIncludeType2Tickets = 0;
    std::uint8_t FIncludeType3Tickets = 0;
    THashPageManager FGroups;
    std::int32_t FNextGroupId = 1;
    THashPageManager FGroupMap;
    TIntRM FMemberLists;
    THashPageManager FInstruments;
    TFilterReference FRows;
    std::uint8_t FSortCode = 0;
    std::uint8_t FSortDirection = 0;
};

} // namespace zd
