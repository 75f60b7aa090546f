#include "app/WyvAPI/kvhub2/com/KvHoldingsUnit.h"

#include "app/WyvAPI/kvhub2/com/KvHoldingValues.h"

#include "app/WyvAPI/kvhub2/model/AccountDefinitions.h"

namespace kvcom {

using namespace holdval;

namespace holdview {

const TFieldArray& Fields() { return HoldingRecFields(); }

bool HasField(std::int32_t field) { return rowField(field) >= 0; }

static THoldingRef need(THoldingRef ref, const char* cls)
{
    if (ref.Empty())
        throw KvException(std::string(cls) + ": no current holding");
    return ref;
}

bool HasValue(THoldingRef ref, std::int32_t field, const char* cls)
{
    const int f = rowField(field);
    return f >= 0 && received(need(ref, cls), f);
}

void Values(THoldingRef ref, std::int32_t field, com::VARIANT& out, const char* cls)
{
    com::VariantInit(&out);
    bool listed = false;
    for (std::int32_t id : Fields())
        listed = listed || id == field;
    if (!listed) {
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

com::HRESULT TKvHoldingData::get_Index(com::LONG* Value)
{
    KV_OUT_INIT(Value, 0)
    return Frame([&] { *Value = Position; });
}
com::HRESULT TKvHoldingData::put_Index(com::LONG Value)
{
    return Frame([&] { Position = Value; });
}
com::HRESULT TKvHoldingData::Next(com::VARIANT_BOOL* Result)
{
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    return Frame([&] { *Result = KvBool(KvViewNext(Position)); });
}
com::HRESULT TKvHoldingData::Prev(com::VARIANT_BOOL* Result)
{
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    return Frame([&] { *Result = KvBool(KvViewPrev(Position)); });
}
com::HRESULT TKvHoldingData::get_BOF(com::VARIANT_BOOL* Value)
{
    KV_OUT_INIT(Value, com::VARIANT_FALSE)
    return Frame([&] { *Value = KvBool(Position < 0); });
}
com::HRESULT TKvHoldingData::put_BOF(com::VARIANT_BOOL)
{
    return Frame([&] { Position = -1; });
}
com::HRESULT TKvHoldingData::get_EOF(com::VARIANT_BOOL* Value)
{
    KV_OUT_INIT(Value, com::VARIANT_FALSE)
    return Frame([&] { *Value = KvBool(Position > 0); });
}
com::HRESULT TKvHoldingData::put_EOF(com::VARIANT_BOOL)
{
    return Frame([&] { Position = 1; });
}
com::HRESULT TKvHoldingData::get_FieldsAsVar(com::VARIANT* Value)
{
    KV_OUT_INIT(Value, com::VARIANT{})
    return Frame([&] { FieldArrayToVariant(holdview::Fields(), *Value); });
}
com::HRESULT TKvHoldingData::get_Fields(com::SAFEARRAY** Value)
{
    KV_OUT_INIT(Value, nullptr)
    return Frame([&] { *Value = FieldArrayToSafeArray(holdview::Fields()); });
}
com::HRESULT TKvHoldingData::get_FieldCount(com::LONG* Value)
{
    KV_OUT_INIT(Value, 0)
    return Frame([&] { *Value = static_cast<com::LONG>(holdview::Fields().size()); });
}
com::HRESULT TKvHoldingData::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    return Frame([&] { *Result = KvBool(holdview::HasField(Field)); });
}
com::HRESULT TKvHoldingData::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    return Frame([&] { *Result = KvBool(holdview::HasValue(Holding, Field, kClassName)); });
}
com::HRESULT TKvHoldingData::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    KV_OUT_INIT(Value, com::VARIANT{})
    return Frame([&] { holdview::Values(Holding, Field, *Value, kClassName); });
}

// ---- the record ----

com::HRESULT TKvHoldingRec::FinalConstruct()
{
    com::CComObject<TKvHoldingData>* data = nullptr;
    const com::HRESULT hr = com::CComObject<TKvHoldingData>::CreateInstance(&data);
    if (com::FAILED(hr))
        return hr;
    data->AddRef();
    FData = data;
    return com::S_OK;
}

void TKvHoldingRec::FinalRelease()
{
    if (TKvHoldingData* d = std::exchange(FData, nullptr))
        static_cast<kvtlb::IKvHoldingData*>(d)->Release();
    if (TKvHoldings* o = std::exchange(FCursor.FOwner, nullptr))
        o->Self()->Release();
}

void TKvHoldingRec::Init(TKvHoldings* owner, std::int32_t index)
{
    owner->Self()->AddRef();
    FCursor.FOwner = owner;
    FCursor.FItem = owner->Item();
    FTimezoneConversion = owner->TimezoneConversion;
    SetIndex(index);
}

void TKvHoldingRec::SetIndex(std::int32_t value)
{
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
    FCursor.LiveRows(kClassName);
    return FData->Need(kClassName);
}

#define SRC Current()
KV_HOLDING_BODIES(TKvHoldingRec)
#undef SRC

com::HRESULT TKvHoldingRec::get_Index(com::LONG* Value)
{
    KV_OUT_INIT(Value, 0)
    return Frame([&] { *Value = FCursor.Index; });
}
com::HRESULT TKvHoldingRec::put_Index(com::LONG Value)
{
    return Frame([&] { SetIndex(Value); });
}
com::HRESULT TKvHoldingRec::Next(com::VARIANT_BOOL* Result)
{
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    return Frame([&] { *Result = KvBool(KvListNext(FCursor.Index, Count(), [&](int i) { SetIndex(i); })); });
}
com::HRESULT TKvHoldingRec::Prev(com::VARIANT_BOOL* Result)
{
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    return Frame([&] { *Result = KvBool(KvListPrev(FCursor.Index, Count(), [&](int i) { SetIndex(i); })); });
}
com::HRESULT TKvHoldingRec::get_BOF(com::VARIANT_BOOL* Value)
{
    KV_OUT_INIT(Value, com::VARIANT_FALSE)
    return Frame([&] { *Value = KvBool(FCursor.Index < 0); });
}
com::HRESULT TKvHoldingRec::put_BOF(com::VARIANT_BOOL)
{
    return Frame([&] { SetIndex(-1); });
}
com::HRESULT TKvHoldingRec::get_EOF(com::VARIANT_BOOL* Value)
{
    KV_OUT_INIT(Value, com::VARIANT_TRUE)
    return Frame([&] { *Value = KvBool(FCursor.Index >= Count()); });
}
com::HRESULT TKvHoldingRec::put_EOF(com::VARIANT_BOOL)
{
    return Frame([&] { SetIndex(Count()); });
}
com::HRESULT TKvHoldingRec::get_FieldsAsVar(com::VARIANT* Value) { return FData->get_FieldsAsVar(Value); }
com::HRESULT TKvHoldingRec::get_Fields(com::SAFEARRAY** Value) { return FData->get_Fields(Value); }
com::HRESULT TKvHoldingRec::get_FieldCount(com::LONG* Value) { return FData->get_FieldCount(Value); }
com::HRESULT TKvHoldingRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    return FData->HasField(Field, Result);
}
com::HRESULT TKvHoldingRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    return Frame([&] {
        if (holdview::HasField(Field))
            *Result = KvBool(holdview::HasValue(Current(), Field, kClassName));
    });
}
com::HRESULT TKvHoldingRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    KV_OUT_INIT(Value, com::VARIANT{})
    return Frame([&] {
        bool listed = false;
        for (std::int32_t id : holdview::Fields())
            listed = listed || id == Field;
        if (listed)
            holdview::Values(Current(), Field, *Value, kClassName);
        else
            Value->vt = com::VT_NULL;
    });
}

// ---- the holdings object ----

void TKvHoldings::Subscribe(const std::string& accountId, double summaryTime)
{
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvHoldingsUnit");
    auto definition = std::make_unique<ulmar::TDataDefinition_Holdings>();
    definition->AccountId = accountId;
    definition->SummaryDate = summaryTime;
    ulmar::TInterfacedDataItem* item = UlmarConnection->SubscribeDataItem(std::move(definition), false);
    auto* holdings = dynamic_cast<ulmar::THoldingsDataItem*>(item);
    if (!holdings) {
        if (item)
            UlmarConnection->UnsubscribeDataItem(*item);
        throw KvException("Invalid data item class for holdings");
    }
    FItem = holdings;
    HookBase(FItem, true);
    using R = TKvListRelay<TKvHoldings>;
    FRelay = R::Make(this);
    FItem->SubscribeListChangeEvent(ulmar::MethodDelegate<&R::ListChange<ulmar::THoldingsDataItem>>(FRelay));
    FItem->SubscribeBeforeRecChangeEvent(ulmar::MethodDelegate<&R::BeforeRecChange<ulmar::THoldingsDataItem>>(FRelay));
    FItem->SubscribeAfterRecChangeEvent(ulmar::MethodDelegate<&R::AfterRecChange<ulmar::THoldingsDataItem>>(FRelay));
}

void TKvHoldings::DoUnsubscribe()
{
    using R = TKvListRelay<TKvHoldings>;
    if (UlmarConnection && FItem) {
        HookBase(FItem, false);
        FItem->UnsubscribeListChangeEvent(ulmar::MethodDelegate<&R::ListChange<ulmar::THoldingsDataItem>>(FRelay));
        FItem->UnsubscribeBeforeRecChangeEvent(
            ulmar::MethodDelegate<&R::BeforeRecChange<ulmar::THoldingsDataItem>>(FRelay));
        FItem->UnsubscribeAfterRecChangeEvent(
            ulmar::MethodDelegate<&R::AfterRecChange<ulmar::THoldingsDataItem>>(FRelay));
        UlmarConnection->UnsubscribeDataItem(*FItem);
    }
    R::Retire(FRelay);
    FItem = nullptr;
    Released();
}

kvtlb::IKvHoldingRec* TKvHoldings::MakeRec(std::int32_t idx)
{
    com::CComObject<TKvHoldingRec>* rec = nullptr;
    const com::HRESULT hr = com::CComObject<TKvHoldingRec>::CreateInstance(&rec);
    if (com::FAILED(hr))
        throw EOleSysError(hr);
    rec->AddRef();
    rec->Init(this, idx);
    return rec;
}

kvtlb::IKvRec* TKvHoldings::NewRec(std::int32_t idx) { return MakeRec(idx); }

com::HRESULT TKvHoldings::get_Recs(com::LONG Idx, kvtlb::IKvHoldingRec** Value)
{
    return Get(Value, static_cast<kvtlb::IKvHoldingRec*>(nullptr), [&] {
        Held();
        return MakeRec(Idx);
    });
}

com::HRESULT TKvHoldings::get_AccountId(com::BSTR* Value)
{
    return Get(Value, com::BSTR{}, [&] {
        Held();
        return KvBstr(FItem->AccountId());
    });
}

com::HRESULT TKvHoldings::get_SummaryTime(com::DATE* Value)
{
    return Get(Value, com::DATE{0}, [&] {
        Held();
        return FItem->SummaryTime();
    });
}

} // namespace kvcom
