// The symbol sources (SymbolSourceId 0 to 32) with their roots, leaf sets
// and serving gateway services, the gateway services' feed services, and the
// symbol list definition.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "app/kvhub2/model/DataDefinitions.h"

namespace ulmar {

// A set of SymbolSourceIds over 0..39.
using TSymbolSourceIds = std::bitset<40>;

// "" past the table.
std::string SymbolSourceIdToName(int id);
// The root source (1 ASX, 13 Foreign, 14 Forex, 15 NSX, ...); 0 for 0 and past the table.
std::uint8_t GetRootedSymbolSourceId(int id);
// The leaf sources of a composite source, or the id itself for a leaf.
TSymbolSourceIds GetLeafSymbolSourceIds(int id);
bool IsCompositeSymbolSource(int id);
// The gateway service that serves a source (0: none).
std::uint8_t SymbolSourceWendrixServiceId(int id);
// 1 (first) to 10: the order of leaves inside a composite list.
int SymbolSourceCompositeRank(int id);

// The feed service of a gateway service id (0: none; 1 the session feed, 2 the raw feed, 3 and up the others).
int ExtServiceIdToFeedSvcId(int serviceId);
// The market code of a gateway service ("ASX", "CLI", "FOR", "NSX"; "" when it has none).
std::string ExtServiceIdToMarketCode(int serviceId);
// The code name of a gateway service ("Unknown", "Internal", "WendrixRawConnection", ...).
std::string ExtServiceIdToCodeName(int serviceId);

// A symbol list: the sources it covers; a leaf definition names exactly one leaf source.
class TDataDefinition_Symbols : public TDataDefinition {
public:
    TDataDefinition_Symbols() : TDataDefinition(dcSymbols, true) {}
    explicit TDataDefinition_Symbols(std::uint8_t source) : TDataDefinition(dcSymbols, true)
    {
        SetSymbolSourceId(source);
    }
    std::unique_ptr<TDataDefinition> Clone() const override { return std::make_unique<TDataDefinition_Symbols>(*this); }
    int Compare(const TDataDefinition& other) const override;
    std::string GetDescription() const override;
    // One source; a leaf id makes this a leaf definition.
    void SetSymbolSourceId(std::uint8_t source);
    void SetSymbolSourceIds(const TSymbolSourceIds& ids);
    bool HoldsOne() const { return SymbolSourceIds.count() == 1; }

    TSymbolSourceIds SymbolSourceIds;
    bool Leaf = false;
    std::uint8_t LeafSymbolSourceId = 0;
};

// Whether a symbol is an ASX index option; no parameters.
using TDataDefinition_IsAsxIndexEto = TDataDefinition_Keyless<dcIsAsxIndexEto>;

} // namespace ulmar
