/*
 * Supplies small constant tables and field sets, and checks at start-up that rows looked up by
 * ordinal sit at their own index. The checks take their rows as an argument and throw at the first
 * mismatch, which also ends RunEngineStartUpChecks.
 */
#include "app/kvhub2/engine/EngineTables.h"

#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/engine/PriceHistoryAccessor.h"

namespace ulmar {

std::span<const TSymbolNameFieldInfoRec> SymbolNameFieldInfos()
{
    // Static, so the returned span stays valid after the call.
    static const TSymbolNameFieldInfoRec rows[] = {{0, "Symbol", "Symbol"}, {1, "Name", "Name"}};
    return rows;
}

void CheckSymbolNameFieldInfos(std::span<const TSymbolNameFieldInfoRec> rows)
{
    // Ids 0, 1 pass; 1, 0 fail at index 0. An empty table passes.
    if (!RowsInOrdinalOrder(rows, [](const TSymbolNameFieldInfoRec& r) { return r.Id; }))
        throw EUlmarConnectionException("SymbolNameFieldInfos out of order");
}

void CheckNewsSourceInfos(std::span<const TNewsSourceInfo> rows)
{
    if (!RowsInOrdinalOrder(rows, [](const TNewsSourceInfo& r) { return r.Id; }))
        throw EUlmarConnectionException("TNewsItemsDataItem WendrixSecurityAddresses out of order");
}

const TSecurityFieldSets& SecurityFieldSets()
{
    static const TSecurityFieldSets sets = [] {
        TSecurityFieldSets s;
        for (int id = 0; id < SecurityFieldIdCount; ++id)
            s.All.Include(id);
        // Starts from the full set, so a new field id is cleared unless it is excluded here.
        s.Cleared = s.All;
        for (int id : {siSymbol, siSecurityDescription, siExpiryDate, siExercisePrice, siContractMultiplier,
                       siUnderlyingSymbol, siExerciseType, siSecurityType, siCallOrPut})
            s.Cleared.Exclude(id);
        return s;
    }();
    return sets;
}

void RunEngineStartUpChecks()
{
    // In the units' start-up order; the scheduled messages are ordered by the data manager's own map.
    CheckSymbolNameFieldInfos(SymbolNameFieldInfos());
    // Called only to build the sets now; the result is not needed.
    SecurityFieldSets();
    CheckNewsSourceInfos(NewsSourceInfos());
    TOrderRequest::CheckTables();
    CheckHistoryIntervalUnitInfos(HistoryIntervalUnitInfos());
}

} // namespace ulmar
