/*
 * Joins a holding and the account it belongs to into one COM record, and subscribes the list of
 * holdings that the record walks. Moving the record looks up the row once and stores its two
 * halves in two inner views; the getters go through the cursor before they read either half. Where
 * a field id could belong to both halves, the holding side decides. The holdings object validates
 * both symbol sources before it subscribes, and later reads its search terms back from the held
 * item's definition.
 */
#include "app/kvhub2/com/accounts/KvAdviserHoldingsUnit.h"

#include "app/kvhub2/com/accounts/KvHoldingValues.h"
#include "app/kvhub2/model/AccountDefinitions.h"
#include "app/kvhub2/model/SymbolSources.h"

namespace kvcom {

using namespace holdval;

// ---- the record ----

const TFieldArray& TKvAdviserHoldingRec::GetFieldArray() { return AdviserHoldingRecFields(); }

// The account view is not created if the holding view fails, and the first failure is the result.
com::HRESULT TKvAdviserHoldingRec::FinalConstruct()
{
    const com::HRESULT hr = KvNewInner(FHolding);
    return com::FAILED(hr) ? hr : KvNewInner(FAccount);
}

void TKvAdviserHoldingRec::FinalRelease()
{
    // Both views point into rows of the cursor's item, so they are let go before the cursor stops.
    KvReleaseInner<kvtlb::IKvHoldingData>(FHolding);
    KvReleaseInner<kvtlb::IKvAccountData>(FAccount);
    FCursor.Stop();
}

void TKvAdviserHoldingRec::Init(TKvAdviserHoldings* owner, std::int32_t index)
{
    FCursor.Start(owner);
    SetIndex(index);
}

void TKvAdviserHoldingRec::SetIndex(std::int32_t value)
{
    // Both halves are emptied before the move, so a failed move or an index out of range cannot
    // leave the previous row's holding or account behind.
    FHolding->Holding = {};
    FAccount->Account = nullptr;
    if (!FCursor.Set(value))
        return;
    const auto& list = FCursor.FItem->AdviserHoldings();
    // With 5 holdings, index 4 fills both views and index 5 leaves both empty. The pointers come
    // from get() and hold no count on the row.
    if (value >= 0 && value < static_cast<std::int32_t>(list.size())) {
        FHolding->Holding.A = list[value].get();
        FAccount->Account = list[value]->Account.get();
    }
}

std::int32_t TKvAdviserHoldingRec::Count() const
{
    return static_cast<std::int32_t>(FCursor.LiveItem(kClassName)->AdviserHoldings().size());
}

THoldingRef TKvAdviserHoldingRec::CurrentHolding() const
{
    FCursor.LiveRows(kClassName);
    return FHolding->Need(kClassName);
}

// May return null, for a row without an account or a record off the list; the account getters pass
// it to accview::Need, which then throws under this class's name.
const ulmar::TBrokerageAccount* TKvAdviserHoldingRec::CurrentAccount() const
{
    FCursor.LiveRows(kClassName);
    return FAccount->Account;
}

#define SRC CurrentHolding()
KV_HOLDING_BODIES(TKvAdviserHoldingRec)
#undef SRC

#define KV_ACC_CLASS TKvAdviserHoldingRec
#define KV_ACC_SOURCE CurrentAccount()
KV_ACCOUNT_BODIES(KV_ACCOUNT_TEXTS_BUT_ID)
KV_ACCOUNT_RECORD_DISPLAY
#undef KV_ACC_SOURCE
#undef KV_ACC_CLASS

KV_LIST_REC_CURSOR_BODIES(TKvAdviserHoldingRec)
KV_FIELD_LIST_BODIES(TKvAdviserHoldingRec, GetFieldArray())
KV_MEMBER_FIELD_FLAG(TKvAdviserHoldingRec, HasField, holdview::HasField(Field) || accview::HasField(Field))
KV_MEMBER_FIELD_FLAG(TKvAdviserHoldingRec, HasValue,
                     holdview::HasField(Field) ? holdview::HasValue(CurrentHolding(), Field, kClassName)
                                               : accview::HasField(Field))
com::HRESULT TKvAdviserHoldingRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    KV_OUT_INIT(Value, com::VARIANT{})
    return Frame([&] {
        // An id the holding side has but does not list answers null, even if the account list
        // knows it too. Each half is fetched only in its own branch, so an id unknown to both
        // reads no row.
        if (holdview::Listed(Field))
            holdview::Values(CurrentHolding(), Field, *Value, kClassName);
        else if (!holdview::HasField(Field) && accview::HasField(Field))
            accview::Values(CurrentAccount(), Field, *Value, kClassName);
        else
            Value->vt = com::VT_NULL;
    });
}

// ---- the adviser holdings object ----

void TKvAdviserHoldings::Subscribe(const std::string& symbol, std::int32_t sourceId, const std::string& excludedSymbol,
                                   std::int32_t excludedSourceId)
{
    ULMAR_ASSERT(UlmarConnection && !TableItem(), "KvAdviserHoldingsUnit");
    ulmar::TSymbolSourceId source{}, excludedSource{};
    // Both sources are converted before the definition is built, so a bad id throws, for example
    // "Invalid SymbolSource: 999", with nothing subscribed.
    if (!TryKvOleEnumToSymbolSourceId(sourceId, source))
        throw KvException("Invalid SymbolSource: " + std::to_string(sourceId));
    if (!TryKvOleEnumToSymbolSourceId(excludedSourceId, excludedSource))
        throw KvException("Invalid AccountExcludedSymbolSource: " + std::to_string(excludedSourceId));
    auto definition = std::make_unique<ulmar::TDataDefinition_AdviserHoldings>();
    definition->Symbol = symbol;
    // The rooted id is stored, not the one passed in, and get_SymbolSource reports this stored id.
    definition->SymbolSourceId = ulmar::GetRootedSymbolSourceId(source);
    definition->AccountExcludedSymbol = excludedSymbol;
    definition->AccountExcludedSymbolSourceId = ulmar::GetRootedSymbolSourceId(excludedSource);
    auto* holdings = SubscribeItem<ulmar::TAdviserHoldingsDataItem>(std::move(definition), true, "adviser holdings");
    // Hooked on the item that SubscribeItem returned; Unhook has to name the same method and
    // relay.
    holdings->SubscribeListChangeEvent(KvRelayDelegate<&TKvAdviserHoldings::DataItemListChange>(Relay()));
}

void TKvAdviserHoldings::Unhook()
{
    Item()->UnsubscribeListChangeEvent(KvRelayDelegate<&TKvAdviserHoldings::DataItemListChange>(Relay()));
}

const ulmar::TDataDefinition_AdviserHoldings& TKvAdviserHoldings::Definition() const
{
    // The unchecked cast relies on Subscribe having passed a definition of exactly this type. The
    // reference belongs to the held item, so do not keep it past the call.
    return static_cast<const ulmar::TDataDefinition_AdviserHoldings&>(Held().DataDefinition());
}

com::HRESULT TKvAdviserHoldings::get_Symbol(com::BSTR* Value)
{
    return Get(Value, [&] { return KvBstr(Definition().Symbol); });
}
com::HRESULT TKvAdviserHoldings::get_AccountExcludedSymbol(com::BSTR* Value)
{
    return Get(Value, [&] { return KvBstr(Definition().AccountExcludedSymbol); });
}
com::HRESULT TKvAdviserHoldings::get_SymbolSource(kvtlb::kvSymbolSourceId* Value)
{
    // Turns the stored id back into the COM enumeration, the reverse of the conversion in
    // Subscribe.
    return Get(Value, [&] {
        return static_cast<kvtlb::kvSymbolSourceId>(
            SymbolSourceIdToKvOleEnum(ulmar::TSymbolSourceId(Definition().SymbolSourceId)));
    });
}
com::HRESULT TKvAdviserHoldings::get_AccountExcludedSymbolSource(kvtlb::kvSymbolSourceId* Value)
{
    return Get(Value, [&] {
        return static_cast<kvtlb::kvSymbolSourceId>(
            SymbolSourceIdToKvOleEnum(ulmar::TSymbolSourceId(Definition().AccountExcludedSymbolSourceId)));
    });
}

} // namespace kvcom
