/*
 * Wraps two engine list items in free functions, so that the COM layer can subscribe, hook and
 * read them through forward-declared classes. A subscription builds a definition, hands it to the
 * connection and narrows the returned item to the expected class; the item then goes to the hook
 * and read functions. No state is kept here: the caller owns the subscription and must unhook with
 * the same arguments it hooked with.
 */
#include "app/kvhub2/com/market/KvSymbolsItems.h"

#include "app/kvhub2/items/market/MarketMoversDataItems.h"
#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvcom::symitem {

using namespace ulmar;

namespace {

// Bridges the engine's typed delegate to the target's plain function; the change type becomes an
// int on the way. The data pointer must be the TMoversListTarget given to HookMovers.
void moversList(void* data, TBasicListChangeType type, int idx, int count)
{
    auto* target = static_cast<TMoversListTarget*>(data);
    target->Code(target->Relay, type, idx, count);
}

// An item of another class is given back to the engine at once, since the caller sees only null
// and could not release it.
template <class T>
T* subscribe(TUlmarConnection& engine, TDataDefinitionPtr definition, bool queryOnly)
{
    TInterfacedDataItem* item = engine.SubscribeDataItem(std::move(definition), queryOnly);
    auto* out = dynamic_cast<T*>(item);
    if (!out && item)
        engine.UnsubscribeDataItem(*item);
    return out;
}

} // namespace

TDataItem_Symbols* SubscribeList(TUlmarConnection& engine, const std::vector<std::uint8_t>& sources, bool queryOnly)
{
    auto definition = std::make_unique<TDataDefinition_Symbols>();
    // The set drops duplicates and order: sources 3, 7, 3 ask for the same list as 3, 7.
    TSymbolSourceIds set;
    for (std::uint8_t s : sources)
        set.set(s);
    definition->SetSymbolSourceIds(set);
    return subscribe<TDataItem_Symbols>(engine, std::move(definition), queryOnly);
}

TMarketMoversSymbolListDataItem* SubscribeMovers(TUlmarConnection& engine, std::uint8_t segment, std::uint8_t sortType,
                                                 bool queryOnly)
{
    return subscribe<TMarketMoversSymbolListDataItem>(
        engine, std::make_unique<TDataDefinition_MarketMoversSymbolList>(1, segment, sortType), queryOnly);
}

// These upcasts need the full class definitions, which the header does not give.
TInterfacedDataItem* AsItem(TDataItem_Symbols* item) { return item; }
TInterfacedDataItem* AsItem(TMarketMoversSymbolListDataItem* item) { return item; }

void HookList(TDataItem_Symbols* item, const TListDelegate& list, const TRecDelegate& after, bool on)
{
    if (on) {
        item->SubscribeListChangeEvent(list);
        item->SubscribeRecChangeEvent(after);
    } else {
        item->UnsubscribeListChangeEvent(list);
        item->UnsubscribeRecChangeEvent(after);
    }
}

void HookMovers(TMarketMoversSymbolListDataItem* item, TMoversListTarget* list, const TMoversRecDelegate& before,
                const TMoversRecDelegate& after, bool on)
{
    // Rebuilt on each call from the same target address and function, so hooking and unhooking
    // name the same pair.
    const TMarketMoversSymbolListDataItem::TListChangeDelegate l{list, &moversList};
    if (on) {
        item->SubscribeListChangeEvent(l);
        item->SubscribeBeforeRecChangeEvent(before);
        item->SubscribeAfterRecChangeEvent(after);
    } else {
        item->UnsubscribeListChangeEvent(l);
        item->UnsubscribeBeforeRecChangeEvent(before);
        item->UnsubscribeAfterRecChangeEvent(after);
    }
}

std::uint8_t ServiceId(const TDataItem_Symbols* item) { return item->GetServiceId(); }
std::uint8_t ServiceId(const TMarketMoversSymbolListDataItem* item) { return item->GetServiceId(); }
int Count(const TDataItem_Symbols* item) { return item->Count(); }
int Count(const TMarketMoversSymbolListDataItem* item) { return item->Count(); }
std::string MoverSymbol(const TMarketMoversSymbolListDataItem* item, int idx) { return item->Items(idx).Code; }

// Copies every field, even when the caller wants one, so the result stays valid after the list
// changes.
TSymbol Symbol(const TDataItem_Symbols* item, int i)
{
    TSymbol s;
    s.Symbol = item->GetSymbol(i);
    s.Name = item->GetName(i);
    s.SecurityIssueName = item->GetSecurityIssueName(i);
    s.IssuerSymbol = item->GetIssuerSymbol(i);
    s.UnderlyingSymbol = item->GetUnderlyingSymbol(i);
    s.SecurityType = item->GetSecurityType(i);
    s.UnderlyingId = item->GetUnderlyingId(i);
    s.CallOrPut = item->GetCallOrPut(i);
    s.ExerciseType = item->GetExerciseType(i);
    s.RootId = item->GetRootId(i);
    s.GicsCode = item->GetGicsCode(i);
    s.ExpiryDate = item->GetExpiryDate(i);
    s.ContractMultiplier = item->GetContractMultiplier(i);
    s.WarrantsPerShare = item->GetWarrantsPerShare(i);
    s.ExercisePrice = item->GetExercisePrice(i);
    const TSymbolSourceIds leaves = item->GetSymbolSourceIds(i);
    // Turns the set into ascending bit positions: bits 2 and 5 give 2, 5.
    for (std::size_t b = 0; b < leaves.size(); ++b)
        if (leaves.test(b))
            s.LeafSources.push_back(static_cast<std::uint8_t>(b));
    // Only the number of legs is kept here; TmcLegs copies the legs themselves.
    s.TmcLegCount = static_cast<int>(item->GetTmcLegs(i).size());
    return s;
}

TTmcLegs TmcLegs(const TDataItem_Symbols* item, int idx) { return item->GetTmcLegs(idx); }

bool Has(const TDataItem_Symbols* item, int idx, int field) { return item->HasField(idx, field); }

} // namespace kvcom::symitem
