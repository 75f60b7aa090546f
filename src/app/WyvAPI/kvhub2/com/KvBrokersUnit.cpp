#include "app/WyvAPI/kvhub2/com/KvBrokersUnit.h"

#include <utility>

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/OmsDataItems.h"
#include "app/WyvAPI/kvhub2/com/FieldTables.h"
#include "app/WyvAPI/kvhub2/com/KvMainConnectionUnit.h"
#include "app/WyvAPI/kvhub2/com/KvRecCursor.h"

namespace kvcom {

using namespace ulmar;

namespace {

bool isBrokerField(std::int32_t field)
{
    return field == kvtlb::kvField_BrokerId || field == kvtlb::kvField_BrokerName ||
           field == kvtlb::kvField_BrokerShortName;
}

} // namespace

// ---- the main connection's member ----

com::HRESULT TKvMainConnection::SubscribeBrokers(com::IDispatch** Result)
{
    KV_OUT(Result)* Result = nullptr;
    com::CComObject<TKvBrokers>* object = nullptr;
    com::HRESULT hr = Frame([&] {
        hr = com::CComObject<TKvBrokers>::CreateInstance(&object);
        if (com::FAILED(hr))
            throw EOleSysError(hr);
        object->AddRef();
        *Result = static_cast<kvtlb::IKvBrokers*>(object);
        object->SetOwner(MainConnection().Engine(), Self(), FTimezoneConversion);
        object->Subscribe();
        MainConnection().RegisterDataItem(object);
    });
    if (com::FAILED(hr) && *Result) {
        (*Result)->Release();
        *Result = nullptr;
    }
    return hr;
}

// ---- the brokers object ----

void TKvBrokers::FinalRelease() { DoUnsubscribe(); }

void TKvBrokers::Subscribe()
{
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvBrokersUnit");
    // One list for the whole process: the first subscription makes it.
    TInterfacedDataItem* item = UlmarConnection->SubscribeDataItem(std::make_unique<TDataDefinition_Brokers>(), false);
    auto* brokers = dynamic_cast<TBrokersDataItem*>(item);
    if (!brokers) {
        if (item)
            UlmarConnection->UnsubscribeDataItem(*item);
        throw KvException("Invalid data item class for brokers");
    }
    FItem = brokers;
    FItem->SubscribeBeginChangesEvent(MethodDelegate<&TKvBrokers::DataItemBeginChanges>(this));
    FItem->SubscribeEndChangesEvent(MethodDelegate<&TKvBrokers::DataItemEndChanges>(this));
    FItem->SubscribeStatusChangeEvent(MethodDelegate<&TKvBrokers::DataItemStatusChange>(this));
}

void TKvBrokers::DoUnsubscribe()
{
    if (UlmarConnection && FItem) {
        FItem->UnsubscribeBeginChangesEvent(MethodDelegate<&TKvBrokers::DataItemBeginChanges>(this));
        FItem->UnsubscribeEndChangesEvent(MethodDelegate<&TKvBrokers::DataItemEndChanges>(this));
        FItem->UnsubscribeStatusChangeEvent(MethodDelegate<&TKvBrokers::DataItemStatusChange>(this));
        UlmarConnection->UnsubscribeDataItem(*FItem);
    }
    FItem = nullptr;
    UlmarConnection = nullptr;
    DoUnsubscribed();
}

void TKvBrokers::InternalUnsubscribe()
{
    const com::HRESULT hr = Unsubscribe();
    if (com::FAILED(hr))
        throw EOleSysError(hr);
}

com::HRESULT TKvBrokers::Unsubscribe()
{
    return Frame([&] { DoUnsubscribe(); });
}

const TBrokersDataItem* TKvBrokers::Held() const
{
    if (!FItem)
        throw KvException("Brokers is not subscribed");
    return FItem;
}

void TKvBrokers::FireSelf(com::DISPID id)
{
    com::VARIANT a = vDispatch(Self());
    KvFireEvent(KvSinksOf(sinks()), id, &a, 1);
}

void TKvBrokers::DataItemBeginChanges(TDataItem*) { FireSelf(0xCB); }
void TKvBrokers::DataItemEndChanges(TDataItem*) { FireSelf(0xCC); }
void TKvBrokers::DataItemStatusChange(TDataItem*) { FireSelf(0xCD); }

#define KV_GET(Name, Type, init, expr)               \
    com::HRESULT TKvBrokers::get_##Name(Type* Value) \
    {                                                \
        if (!Value)                                  \
            return com::E_POINTER;                   \
        *Value = init;                               \
        return Frame([&] { *Value = expr; });        \
    }
#define KV_ENUM(Name, Type, expr) KV_GET(Name, kvtlb::Type, kvtlb::Type{}, static_cast<kvtlb::Type>(expr))

KV_ENUM(DataStatus, kvDataStatus, DataItemStatusToKvOleEnum(std::uint8_t(Held()->Status())))
KV_ENUM(ExtServiceId, kvExtServiceId, WendrixServiceIdToKvOleEnum(TWendrixServiceId(Held()->GetServiceId())))
KV_GET(Id, std::int64_t, 0, Held()->Id())
KV_GET(IdAsCur, com::CY, com::CY{}, KvWholeToCy(Held()->Id()))
KV_GET(ErrorText, com::BSTR, nullptr, KvBstr(Held()->ErrorText()))
KV_GET(ChangedTime, com::DATE, 0, Held()->ChangedTime())
KV_ENUM(DataItemType, kvDataItemType, kvtlb::kvDataItemType_Brokers)
KV_GET(Subscribed, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(FItem != nullptr))
KV_GET(Count, com::LONG, 0, static_cast<com::LONG>(Held()->Brokers().size()))
KV_ENUM(TimezoneConversion, kvTimezoneConversion, TimezoneConversion)

com::HRESULT TKvBrokers::put_TimezoneConversion(kvtlb::kvTimezoneConversion Value)
{
    return Frame([&] { TimezoneConversion = Value; });
}

com::HRESULT TKvBrokers::get_Connection(kvtlb::IKvConnection** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] {
        if (OwnerConnection)
            OwnerConnection->AddRef();
        *Value = OwnerConnection;
    });
}

com::HRESULT TKvBrokers::get_Recs(com::LONG Idx, kvtlb::IKvBrokerRec** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] {
        com::CComObject<TKvBrokerRec>* rec = nullptr;
        const com::HRESULT hr = com::CComObject<TKvBrokerRec>::CreateInstance(&rec);
        if (com::FAILED(hr))
            throw EOleSysError(hr);
        rec->AddRef();
        rec->Init(this, Idx);
        *Value = rec;
    });
}

com::HRESULT TKvBrokers::get_TableRecs(com::LONG Idx, kvtlb::IKvRec** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    kvtlb::IKvBrokerRec* rec = nullptr;
    const com::HRESULT hr = get_Recs(Idx, &rec);
    *Value = rec;
    return hr;
}

#undef KV_GET
#undef KV_ENUM

// ---- the broker record ----

void TKvBrokerRec::Init(TKvBrokers* creator, std::int32_t index)
{
    static_cast<kvtlb::IKvBrokers*>(creator)->AddRef();
    FCreator = creator;
    FItem = creator->Item();
    FIndex = index;
}

void TKvBrokerRec::FinalRelease()
{
    if (TKvBrokers* c = std::exchange(FCreator, nullptr))
        static_cast<kvtlb::IKvBrokers*>(c)->Release();
}

const TBrokersDataItem* TKvBrokerRec::Live() const
{
    // The list may be gone once the creator has let it go.
    if (!FCreator || !FItem || FCreator->Item() != FItem)
        throw KvException("KvBrokerRec: the brokers are no longer subscribed");
    return FItem;
}

std::int32_t TKvBrokerRec::Count() const { return static_cast<std::int32_t>(Live()->Brokers().size()); }

const TBroker& TKvBrokerRec::Current() const
{
    const TBrokerList& list = Live()->Brokers();
    if (FIndex < 0 || FIndex >= static_cast<std::int32_t>(list.size()))
        throw EListError(FIndex);
    return *list[static_cast<std::size_t>(FIndex)];
}

#define KV_REC(Name, Type, init, expr)           \
    com::HRESULT TKvBrokerRec::Name(Type* Value) \
    {                                            \
        if (!Value)                              \
            return com::E_POINTER;               \
        *Value = init;                           \
        return Frame([&] { *Value = expr; });    \
    }

KV_REC(get_Index, com::LONG, 0, FIndex)
KV_REC(get_FieldCount, com::LONG, 0, static_cast<com::LONG>(BrokerRecFields().size()))
KV_REC(get_BOF, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(FIndex < 0))
KV_REC(get_EOF, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(FIndex >= Count()))
KV_REC(get_Fields, com::SAFEARRAY*, nullptr, FieldArrayToSafeArray(BrokerRecFields()))
KV_REC(Next, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(KvCursorNext(FIndex, Count())))
KV_REC(Prev, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(KvCursorPrev(FIndex, Count())))
KV_REC(get_Id, com::LONG, 0, Current().Id)
KV_REC(get_Name, com::BSTR, nullptr, KvBstr(Current().Name))
KV_REC(get_ShortName, com::BSTR, nullptr, KvBstr(Current().ShortName))

com::HRESULT TKvBrokerRec::put_Index(com::LONG Value)
{
    return Frame([&] { FIndex = Value; });
}
com::HRESULT TKvBrokerRec::put_BOF(com::VARIANT_BOOL)
{
    return Frame([&] { FIndex = -1; });
}
com::HRESULT TKvBrokerRec::put_EOF(com::VARIANT_BOOL)
{
    return Frame([&] { FIndex = Count(); });
}

com::HRESULT TKvBrokerRec::get_FieldsAsVar(com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    return Frame([&] { FieldArrayToVariant(BrokerRecFields(), *Value); });
}

com::HRESULT TKvBrokerRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    *Result = KvBool(isBrokerField(Field));
    return com::S_OK;
}

com::HRESULT TKvBrokerRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result) { return HasField(Field, Result); }

com::HRESULT TKvBrokerRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    return Frame([&] {
        if (!isBrokerField(Field)) {
            Value->vt = com::VT_NULL;
            return;
        }
        const TBroker& b = Current();
        if (Field == kvtlb::kvField_BrokerId) {
            Value->vt = com::VT_I4;
            Value->lVal = b.Id;
        } else {
            Value->vt = com::VT_BSTR;
            Value->bstrVal = KvBstr(Field == kvtlb::kvField_BrokerName ? b.Name : b.ShortName);
        }
    });
}

com::HRESULT TKvBrokerRec::get_Brokers(com::IDispatch** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] {
        if (!FCreator)
            return;
        kvtlb::IKvBrokers* owner = FCreator;
        owner->AddRef();
        *Value = owner;
    });
}

} // namespace kvcom
