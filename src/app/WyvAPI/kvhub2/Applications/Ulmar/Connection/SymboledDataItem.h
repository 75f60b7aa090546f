// TDataItem_Symboled: the base of items keyed by symbol and SymbolSourceId.
// Before it can subscribe it resolves the symbol through the symbol list of
// its source, lets the concrete item choose the leaf source and gateway
// service (SymbolsChanged), and then follows that service's status.
#pragma once

#include <string>

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/SymbolsDataItems.h"

namespace ulmar {

class TDataItem_Symboled : public TDataItem_WendrixServiced {
public:
    TDataItem_Symboled(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void Open() override;
    void Start() override;
    void Stop() override;
    void AssignState(const TDataItem& source) override;

    const std::string& Symbol() const { return FSymbol; }
    std::uint8_t SymbolSourceId() const { return FSymbolSourceId; }
    std::uint8_t RootedSymbolSourceId() const { return FRootedSymbolSourceId; }
    const std::string& Name() const { return FName; }
    bool SymbolFound() const { return FSymbolFound; }
    std::uint8_t LeafSymbolSourceId() const { return FLeafSymbolSourceId; }
    // False for the index, foreign, forex, summary and COT sources.
    bool SourceHasVolume() const;
    bool HasLeafPermission() const;

protected:
    // The symbol is at idx of symbols: choose the leaf source and gateway
    // service (0 for none, which fails the start with "Unknown WendrixServiceId").
    virtual void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                std::uint8_t& serviceId);

private:
    void ReleaseSymbols();
    void SymbolsStatusChanged(TDataItem*) { Start(); }

    std::string FSymbol;
    std::uint8_t FSymbolSourceId;
    std::uint8_t FRootedSymbolSourceId;
    std::string FName;
    bool FSymbolFound = false;
    std::uint8_t FLeafSymbolSourceId = 0;
    TDataItem_Symbols* FSymbolsItem = nullptr;
    bool FSymbolsEventsHooked = false;
};

} // namespace ulmar
