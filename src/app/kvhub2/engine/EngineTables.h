// The engine's start-up checks: the constant tables that are looked up by
// an enumeration's ordinal must list their rows in that order, and the
// security field sets are built once. Run when the library loads.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "app/kvhub2/items/news/NewsDataItems.h"
#include "app/kvhub2/engine/EngineStartUp.h"
#include "app/kvhub2/model/DataMessages.h"

namespace ulmar {

// Walks rows from 0 and fails at the first whose ordinal differs from its index.
template <class Row, class Ordinal>
bool RowsInOrdinalOrder(std::span<const Row> rows, Ordinal ordinal)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<std::size_t>(ordinal(rows[i])) != i)
            return false;
    return true;
}

// The symbol lists' name fields: id, name, description.
struct TSymbolNameFieldInfoRec {
    std::uint8_t Id;
    const char* Name;
    const char* Description;
};
std::span<const TSymbolNameFieldInfoRec> SymbolNameFieldInfos();
// "SymbolNameFieldInfos out of order" when rows are not in id order.
void CheckSymbolNameFieldInfos(std::span<const TSymbolNameFieldInfoRec> rows);

// "TNewsItemsDataItem WendrixSecurityAddresses out of order" when rows are not in news source order.
void CheckNewsSourceInfos(std::span<const TNewsSourceInfo> rows);

struct TSecurityFieldSets {
    TSecurityFieldIdSet All;     // every security field
    TSecurityFieldIdSet Cleared; // the fields a clear resets: all but those describing the instrument
};
const TSecurityFieldSets& SecurityFieldSets();

} // namespace ulmar
