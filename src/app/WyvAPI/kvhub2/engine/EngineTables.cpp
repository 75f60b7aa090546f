#include "app/WyvAPI/kvhub2/engine/EngineTables.h"

namespace ulmar {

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
    SecurityFieldSets();
    CheckNewsSourceInfos(NewsSourceInfos());
}

} // namespace ulmar
