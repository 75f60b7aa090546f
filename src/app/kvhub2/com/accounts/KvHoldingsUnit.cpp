/*
 * Serves the holdings of an account as COM properties, either one by one or through generic field
 * ids. The table object subscribes to a holdings item and relays its list and row events; a record
 * walks that item's list and points an inner value view at the current row. Both the record and
 * the view expand the same getter list and differ only in how they find the holding. The row
 * pointer is borrowed from the item, so the record consults its cursor before each read of a
 * value.
 */
#include "app/kvhub2/com/accounts/KvHoldingsUnit.h"

#include "app/kvhub2/com/accounts/KvHoldingValues.h"

#include "app/kvhub2/model/AccountDefinitions.h"

namespace kvcom {

using namespace holdval;

namespace holdview {

const TFieldArray& Fields() { return HoldingRecFields(); }

// Wider than Listed: a field can be known here and still be absent from the list, in which case
// Values gives null for it.
bool HasField(std::int32_t field) { return rowField(field) >= 0; }

bool Listed(std::int32_t field)
{
    for (std::int32_t id : Fields())
        if (id == field)
            return true;
    return false;
}

static THoldingRef need(THoldingRef ref, const char* cls)
{
    if (ref.Empty())
        throw KvException(std::string(cls) + ": no current holding");
    return ref;
}

bool HasValue(THoldingRef ref, std::int32_t field, const char* cls)
{
    const int f = rowField(field);
    // The field is tested first, so an unknown one answers false even with no current holding; a
    // known one throws in that case.
    return f >= 0 && received(need(ref, cls), f);
}

void Values(THoldingRef ref, std::int32_t field, com::VARIANT& out, const char* cls)
{
    com::VariantInit(&out);
    // An unlisted field gives VT_NULL before the holding is looked at, so it never fails for lack
    // of one.
    if (!Listed(field)) {
        out.vt = com::VT_NULL;
        return;
    }
    const THoldingRef r = need(ref, cls);
    const int f = rowField(field);
    switch (f) {
        case H::fAccountId:
        case H::fSecurityCode:
        case H::fIsin: out = vBstr(KvBstr(text(r, f))); break;
        case H::fTradeDate: out = vDate(tradeDate(r)); break;
        case H::fMarketId: out = vI4(marketId(r)); break;
        case H::fSymbolSourceId: out = vI4(sourceId(r)); break;
        case H::fTotalHolding:
        case H::fUnfilledSellOrders:
            out.vt = com::VT_CY;
            out.cyVal = money(r, f);
            break;
        case H::fCostPrice:
            out.vt = com::VT_CY;
            out.cyVal = costPrice(r);
            break;
        case H::fIsCash: out = vBool(isCash(r)); break;
        // The listed fields without a case above are counts. A new listed field of another kind
        // needs its own case, or it is narrowed to a 32-bit integer.
        default: out = vI4(count(r, f)); break;
    }
}

} // namespace holdview

// ---- the value view ----

THoldingRef TKvHoldingData::Need(const char* cls) const
{
    if (Holding.Empty())
        throw KvException(std::string(cls) + ": no current holding");
    return Holding;
}

#define SRC Need(kClassName)
KV_HOLDING_BODIES(TKvHoldingData)
#undef SRC

KV_VIEW_CURSOR_BODIES(TKvHoldingData, holdview::Fields())
KV_MEMBER_FIELD_FLAG(TKvHoldingData, HasField, holdview::HasField(Field))
KV_MEMBER_FIELD_FLAG(TKvHoldingData, HasValue, holdview::HasValue(Holding, Field, kClassName))
KV_MEMBER_FIELD_VALUES(TKvHoldingData, holdview::Values(Holding, Field, *Value, kClassName))

// ---- the record ----

com::HRESULT TKvHoldingRec::FinalConstruct() { return KvNewInner(FData); }

void TKvHoldingRec::FinalRelease()
{
    // The count was taken through IKvHoldingData, so it is given back through the same interface.
    KvReleaseInner<kvtlb::IKvHoldingData>(FData);
    FCursor.Stop();
}

void TKvHoldingRec::Init(TKvHoldings* owner, std::int32_t index)
{
    FCursor.Start(owner);
    SetIndex(index);
}

void TKvHoldingRec::SetIndex(std::int32_t value)
{
    // Cleared first, so that a refused or out-of-range index leaves no holding and Need throws,
    // instead of the previous row still being shown. With 3 rows, indexes 0 to 2 are accepted.
    FData->Holding = {};
    if (FCursor.Set(value) && value >= 0 && value < static_cast<std::int32_t>(FCursor.FItem->Holdings().size()))
        FData->Holding.H = FCursor.FItem->Holdings()[value].get();
}

std::int32_t TKvHoldingRec::Count() const
{
    return static_cast<std::int32_t>(FCursor.LiveItem(kClassName)->Holdings().size());
}

THoldingRef TKvHoldingRec::Current() const
{
    // The cursor is asked before the pointer stored by SetIndex is handed out, since that pointer
    // belongs to the item's list.
    FCursor.LiveRows(kClassName);
    return FData->Need(kClassName);
}

#define SRC Current()
KV_HOLDING_BODIES(TKvHoldingRec)
#undef SRC

KV_LIST_REC_CURSOR_BODIES(TKvHoldingRec)
com::HRESULT TKvHoldingRec::get_FieldsAsVar(com::VARIANT* Value) { return FData->get_FieldsAsVar(Value); }
// The field list does not depend on a row, so these calls go straight to the inner view and work
// without a current holding.
com::HRESULT TKvHoldingRec::get_Fields(com::SAFEARRAY** Value) { return FData->get_Fields(Value); }
com::HRESULT TKvHoldingRec::get_FieldCount(com::LONG* Value) { return FData->get_FieldCount(Value); }
com::HRESULT TKvHoldingRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    return FData->HasField(Field, Result);
}
// HasField comes first, so an unknown field answers false without calling Current, which throws
// when there is no row.
KV_MEMBER_FIELD_FLAG(TKvHoldingRec, HasValue,
                     holdview::HasField(Field) && holdview::HasValue(Current(), Field, kClassName))
com::HRESULT TKvHoldingRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    KV_OUT_INIT(Value, com::VARIANT{})
    return Frame([&] {
        if (holdview::Listed(Field))
            holdview::Values(Current(), Field, *Value, kClassName);
        else
            Value->vt = com::VT_NULL;
    });
}

// ---- the holdings object ----

void TKvHoldings::Subscribe(const std::string& accountId, double summaryTime)
{
    // One object holds one subscription at a time: a table item still in place has to be given up
    // before the next Subscribe.
    ULMAR_ASSERT(UlmarConnection && !TableItem(), "KvHoldingsUnit");
    auto definition = std::make_unique<ulmar::TDataDefinition_Holdings>();
    definition->AccountId = accountId;
    definition->SummaryDate = summaryTime;
    auto* holdings = SubscribeItem<ulmar::THoldingsDataItem>(std::move(definition), false, "holdings");
    // The item can be shared with other subscribers and outlive this use of it, so each hook added
    // here needs its counterpart in Unhook.
    holdings->SubscribeListChangeEvent(KvRelayDelegate<&TKvHoldings::DataItemListChange>(Relay()));
    holdings->SubscribeBeforeRecChangeEvent(KvRelayDelegate<&TKvHoldings::DataItemBeforeRecChange>(Relay()));
    holdings->SubscribeAfterRecChangeEvent(KvRelayDelegate<&TKvHoldings::DataItemAfterRecChange>(Relay()));
}

void TKvHoldings::Unhook()
{
    // Item is used unchecked, so this must run while the table item is still held.
    Item()->UnsubscribeListChangeEvent(KvRelayDelegate<&TKvHoldings::DataItemListChange>(Relay()));
    Item()->UnsubscribeBeforeRecChangeEvent(KvRelayDelegate<&TKvHoldings::DataItemBeforeRecChange>(Relay()));
    Item()->UnsubscribeAfterRecChangeEvent(KvRelayDelegate<&TKvHoldings::DataItemAfterRecChange>(Relay()));
}

com::HRESULT TKvHoldings::get_AccountId(com::BSTR* Value)
{
    return Get(Value, [&] {
        (void)Held();
        return KvBstr(Item()->AccountId());
    });
}

com::HRESULT TKvHoldings::get_SummaryTime(com::DATE* Value)
{
    return Get(Value, [&] {
        (void)Held();
        return Item()->SummaryTime();
    });
}

} // namespace kvcom
