/*
 * Resolves a symbol in the symbol list of its source before the item starts on a gateway service.
 * Open takes hold of the list; Start looks the symbol up once the list is synchronised, asks
 * SymbolsChanged for leaf source and service, stores both and goes on to the base Start. Until the
 * list is synchronised, Start hooks its status and is run again from there. Stop lets go of the
 * list before the base stops.
 */
#include "app/kvhub2/items/core/SymboledDataItem.h"

#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

TDataItem_Symboled1Integer::TDataItem_Symboled1Integer(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate),
      FInteger1(DefinitionOf<TDataDefinition_RefSymboled1Integer>(*this).Integer1)
{
}

TDataItem_Symboled1Boolean::TDataItem_Symboled1Boolean(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate),
      FBoolean1(DefinitionOf<TDataDefinition_RefSymboled1Boolean>(*this).Boolean1)
{
}

TDataItem_Symboled1DateTime::TDataItem_Symboled1DateTime(TServices& services, double time,
                                                         TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate),
      FDateTime1(DefinitionOf<TDataDefinition_RefSymboled1DateTime>(*this).DateTime1)
{
}

TDataItem_Symboled2DateTimes::TDataItem_Symboled2DateTimes(TServices& services, double time,
                                                           TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_Symboled1DateTime(services, time, std::move(definition), isPrivate),
      FDateTime2(DefinitionOf<TDataDefinition_RefSymboled2DateTimes>(*this).DateTime2)
{
}

// The symbol and its source are copied from the definition here, and the rooted source is derived
// from the source id, so the three belong together from the start.
TDataItem_Symboled::TDataItem_Symboled(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_WendrixServiced(services, time, std::move(definition), isPrivate)
{
    const auto& d = DefinitionOf<TDataDefinition_RefSymboled>(*this);
    FSymbol = d.Symbol;
    FSymbolSourceId = d.SymbolSourceId;
    FRootedSymbolSourceId = GetRootedSymbolSourceId(FSymbolSourceId);
}

void TDataItem_Symboled::AssignState(const TDataItem& source)
{
    TDataItem_WendrixServiced::AssignState(source);
    CopyMembers(*this, source, &TDataItem_Symboled::FName);
}

bool TDataItem_Symboled::SourceHasVolume() const
{
    const int s = FLeafSymbolSourceId;
    return !(s == 11 || s == 13 || s == 14 || s == 18 || s == 21 || s == 26 || (s >= 28 && s <= 32));
}

bool TDataItem_Symboled::HasLeafPermission() const
{
    return ulmar::HasLeafPermission(Services().Permissions(), FLeafSymbolSourceId);
}

void TDataItem_Symboled::Open()
{
    TDataItem_WendrixServiced::Open();
    // If the item is no longer starting after the base Open, the list is not subscribed, and Start
    // then has nothing to resolve.
    if (!Starting())
        return;
    FSymbolsItem.Hold(&SubscribeSymbolList(*this, FSymbolSourceId));
}

// May run again from the list's status event, so it leaves at once when the symbol is already
// found, an error is set or the item is no longer starting. A symbol missing from a synchronised
// list is an error, not a reason to wait.
void TDataItem_Symboled::Start()
{
    if (HasError() || FSymbolFound || !Starting())
        return;
    if (!FSymbolsItem)
        return;
    if (FSymbolsItem->Synchronised()) {
        int idx = -1;
        FSymbolFound = FSymbolsItem->FindSymbol(FSymbol, idx);
        if (!FSymbolFound) {
            SetGeneralError("Symbol not found");
            return;
        }
        std::uint8_t leaf = 0;
        std::uint8_t service = 0;
        SymbolsChanged(*FSymbolsItem.Item(), idx, leaf, service);
        // SymbolsChanged may have refused through NoLeafSource; neither service nor leaf is stored
        // then.
        if (HasError())
            return;
        // The service has to be in place before the base Start, which goes on to follow it.
        SetServiceId(service);
        FLeafSymbolSourceId = leaf;
        TDataItem_WendrixServiced::Start();
        return;
    }
    FSymbolsItem.Hook(MethodDelegate<&TDataItem_Symboled::SymbolsStatusChanged>(this));
}

void TDataItem_Symboled::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                        std::uint8_t& serviceId)
{
    FName = symbols.GetName(idx);
    leafSymbolSourceId = 0;
    serviceId = 0;
}

bool TDataItem_Symboled::TakeRealtimeLeaf(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                          std::uint8_t& serviceId, std::string* address)
{
    std::uint8_t leaf = 0;
    if (!symbols.FindRealtimeLeafSource(idx, leaf))
        return false;
    leafSymbolSourceId = leaf;
    serviceId = SymbolSourceWendrixServiceId(leaf);
    if (address)
        *address = symbols.GetWendrixSecurityAddress(idx);
    return true;
}

void TDataItem_Symboled::NoLeafSource(const std::string& error, std::uint8_t& leafSymbolSourceId,
                                      std::uint8_t& serviceId)
{
    SetGeneralError(error);
    leafSymbolSourceId = 0;
    serviceId = 0;
}

void TDataItem_Symboled::ReleaseSymbols()
{
    FSymbolsItem.Release(*this, MethodDelegate<&TDataItem_Symboled::SymbolsStatusChanged>(this));
}

void TDataItem_Symboled::Stop()
{
    ReleaseSymbols();
    TDataItem_WendrixServiced::Stop();
}

} // namespace ulmar
