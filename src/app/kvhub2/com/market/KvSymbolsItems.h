// The engine's symbol lists and market-movers lists as the COM layer reaches
// them (apart from the COM conversion tables, which name the engine's
// enumerations alike).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/items/core/DataItem.h"
#include "app/kvhub2/model/ListDataMessages.h"

namespace ulmar {
class TDataItem_Symbols;
class TMarketMoversSymbolListDataItem;
class TUlmarConnection;
} // namespace ulmar

namespace kvcom::symitem {

using TListDelegate = ulmar::TDelegate<ulmar::TDataItem_Symbols*, int, int, int>;
using TRecDelegate = ulmar::TDelegate<ulmar::TDataItem_Symbols*, int>;
using TMoversRecDelegate = ulmar::TDelegate<int, int>;
// The movers' list change, passed on with its change type as a number.
struct TMoversListTarget {
    void* Relay = nullptr;
    void (*Code)(void* relay, int type, int idx, int count) = nullptr;
};

// Null (and nothing held) when the engine gave another class.
ulmar::TDataItem_Symbols* SubscribeList(ulmar::TUlmarConnection& engine, const std::vector<std::uint8_t>& sources,
                                        bool queryOnly);
ulmar::TMarketMoversSymbolListDataItem* SubscribeMovers(ulmar::TUlmarConnection& engine, std::uint8_t segment,
                                                        std::uint8_t sortType, bool queryOnly);
ulmar::TInterfacedDataItem* AsItem(ulmar::TDataItem_Symbols* item);
ulmar::TInterfacedDataItem* AsItem(ulmar::TMarketMoversSymbolListDataItem* item);
void HookList(ulmar::TDataItem_Symbols* item, const TListDelegate& list, const TRecDelegate& after, bool on);
// The target must stay where it is while hooked.
void HookMovers(ulmar::TMarketMoversSymbolListDataItem* item, TMoversListTarget* list, const TMoversRecDelegate& before,
                const TMoversRecDelegate& after, bool on);
std::uint8_t ServiceId(const ulmar::TDataItem_Symbols* item);
std::uint8_t ServiceId(const ulmar::TMarketMoversSymbolListDataItem* item);
int Count(const ulmar::TDataItem_Symbols* item);
int Count(const ulmar::TMarketMoversSymbolListDataItem* item);
std::string MoverSymbol(const ulmar::TMarketMoversSymbolListDataItem* item, int idx);

// One symbol of a list (the index checked by the caller).
struct TSymbol {
    std::string Symbol, Name, SecurityIssueName, IssuerSymbol, UnderlyingSymbol;
    std::uint8_t SecurityType = 0, UnderlyingId = 0, CallOrPut = 0, ExerciseType = 0, RootId = 0;
    int GicsCode = 0;
    double ExpiryDate = 0, ContractMultiplier = 0, WarrantsPerShare = 0;
    std::int64_t ExercisePrice = 0; // × 10000
    std::vector<std::uint8_t> LeafSources;
    int TmcLegCount = 0;
};
TSymbol Symbol(const ulmar::TDataItem_Symbols* item, int idx);
// A copy of a symbol's TMC legs (none when it is no combination).
ulmar::TTmcLegs TmcLegs(const ulmar::TDataItem_Symbols* item, int idx);
// The list's has-test of a field (the engine's element field number).
bool Has(const ulmar::TDataItem_Symbols* item, int idx, int field);

} // namespace kvcom::symitem
