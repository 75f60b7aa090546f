#include "app/kvhub2/com/connection/KvObjectBases.h"

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/types/KvIntServicesUnit.h"

namespace kvcom {

void KvFireEvent(const std::vector<com::IUnknown*>& sinks, com::DISPID id, com::VARIANT* args, com::UINT count)
{
    KvFireEvent(sinks.data(), static_cast<int>(sinks.size()), id, args, count);
}

void KvFireValuesChange(const std::vector<com::IUnknown*>& sinks, com::DISPID id, com::IDispatch* self,
                        const std::vector<std::int32_t>& changed)
{
    com::VARIANT fields{};
    com::VariantInit(&fields);
    FieldArrayToVariant(changed, fields);
    com::VARIANT args[2] = {fields, vDispatch(self)}; // last first
    try {
        KvFireEvent(sinks, id, args, 2);
    } catch (...) {
        com::VariantClear(&fields);
        throw;
    }
    com::VariantClear(&fields);
}

void KvFireEvent(com::IUnknown* const* sinks, int sinkCount, com::DISPID id, com::VARIANT* args, com::UINT count)
{
    com::HRESULT failed = com::S_OK;
    for (int i = 0; i < sinkCount; ++i) {
        com::IUnknown* sink = sinks[i];
        if (com::SUCCEEDED(failed)) {
            com::IDispatch* target = nullptr;
            if (com::SUCCEEDED(sink->QueryInterface(com::IID_IDispatch, reinterpret_cast<void**>(&target))) && target) {
                com::DISPPARAMS params{args, nullptr, count, 0};
                com::VARIANT result{};
                com::VariantInit(&result);
                failed = target->Invoke(id, com::IID_NULL, com::LOCALE_USER_DEFAULT, com::DISPATCH_METHOD, &params,
                                        &result, nullptr, nullptr);
                com::VariantClear(&result);
                target->Release();
            }
        }
        sink->Release();
    }
    if (com::FAILED(failed))
        throw EOleSysError(failed);
}

TKvServicedObject::~TKvServicedObject()
{
    if (FIntServices)
        FIntServices->Release();
}

com::HRESULT TKvServicedObject::GetIntServices(const char16_t* progId, const com::IID& iid,
                                               kvtlb::IKvIntServices** result)
{
    if (!result)
        return com::E_POINTER;
    *result = nullptr;
    return KvCall(progId, iid, [&] {
        if (!FIntServices) {
            com::CComObject<TKvIntServices>* object = nullptr;
            com::HRESULT hr = com::CComObject<TKvIntServices>::CreateInstance(&object);
            if (com::FAILED(hr))
                throw EOleSysError(hr);
            object->AddRef();
            FIntServices = object;
        }
        FIntServices->AddRef();
        *result = FIntServices;
    });
}

void TKvDataItem::SetOwner(ulmar::TUlmarConnection* engine, kvtlb::IKvConnection* owner, std::int32_t timezone)
{
    UlmarConnection = engine;
    KvHoldCounted(OwnerConnection, owner);
    TimezoneConversion = timezone;
}

void TKvDataItem::DoUnsubscribed()
{
    if (!OwnerConnection)
        return;
    if (TAdaptConnection* c = FOnUnsubscribed)
        c->DataItemUnsubscribed(this);
    // The owner may be the last holder of the connection object: release last.
    kvtlb::IKvConnection* owner = OwnerConnection;
    OwnerConnection = nullptr;
    owner->Release();
}

} // namespace kvcom
