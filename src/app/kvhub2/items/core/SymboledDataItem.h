// TDataItem_Symboled: the base of items keyed by symbol and SymbolSourceId.
// Before it can subscribe it resolves the symbol through the symbol list of
// its source, lets the concrete item choose the leaf source and gateway
// service (SymbolsChanged), and then follows that service's status.
#pragma once

#include <string>

#include "app/kvhub2/items/core/SymbolsDataItems.h"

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
    // The symbol's realtime leaf source and that source's feed service, and
    // its security address into address when given; false, with nothing
    // set, when it has no realtime leaf source.
    static bool TakeRealtimeLeaf(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                 std::uint8_t& serviceId, std::string* address = nullptr);
    // No source fits: the item's error, no leaf source and no service.
    void NoLeafSource(const std::string& error, std::uint8_t& leafSymbolSourceId, std::uint8_t& serviceId);

private:
    void ReleaseSymbols();
    void SymbolsStatusChanged(TDataItem*) { Start(); }

    std::string FSymbol;
    std::uint8_t FSymbolSourceId;
    std::uint8_t FRootedSymbolSourceId;
    std::string FName;
    bool FSymbolFound = false;
    std::uint8_t FLeafSymbolSourceId = 0;
    THeldDataItem<TDataItem_Symbols> FSymbolsItem;
};

// The keyed subclasses: the definition's further key values, copied at creation.
class TDataItem_Symboled1Integer : public TDataItem_Symboled {
public:
    TDataItem_Symboled1Integer(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    int Integer1() const { return FInteger1; }

private:
    int FInteger1;
};

class TDataItem_Symboled1Boolean : public TDataItem_Symboled {
public:
    TDataItem_Symboled1Boolean(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    bool Boolean1() const { return FBoolean1; }

private:
    bool FBoolean1;
};

class TDataItem_Symboled1DateTime : public TDataItem_Symboled {
public:
    TDataItem_Symboled1DateTime(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    double DateTime1() const { return FDateTime1; }

private:
    double FDateTime1;
};

class TDataItem_Symboled2DateTimes : public TDataItem_Symboled1DateTime {
public:
    TDataItem_Symboled2DateTimes(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    double DateTime2() const { return FDateTime2; }

private:
    double FDateTime2;
};

// The integer is a whole day number (0: today).
class TDataItem_SymboledDated : public TDataItem_Symboled1Integer {
public:
    using TDataItem_Symboled1Integer::TDataItem_Symboled1Integer;
    int Date() const { return Integer1(); }
};

} // namespace ulmar
