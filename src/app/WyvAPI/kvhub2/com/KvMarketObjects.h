// What the course-of-sales, news, symbols and external-service objects share:
// the relays that the engine's copied delegate lists call (an object may go
// while its item still fires over such a copy), the common members of a data
// object over its engine item, and the value forms of prices and ids.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "app/WyvAPI/kvhub2/com/KvObjectBases.h"

namespace kvcom {

// An engine delegate bound to one of these calls its owner while it has one.
// Unsubscribe retires the relay; it is freed once no engine pass is on the stack.
template <class T>
struct TKvRelay {
    T* Owner = nullptr;
};
void KvRetireRelay(std::shared_ptr<void> relay);
template <class T>
TKvRelay<T>* KvNewRelay(T* owner, std::shared_ptr<void>& keep)
{
    auto relay = std::make_shared<TKvRelay<T>>(TKvRelay<T>{owner});
    keep = relay;
    return relay.get();
}
// R: the relay's type, with its Owner.
template <class R>
void KvDropRelay(std::shared_ptr<void>& keep)
{
    if (!keep)
        return;
    static_cast<R*>(keep.get())->Owner = nullptr;
    KvRetireRelay(std::move(keep));
    keep.reset();
}

// Price × 10,000 to the nearest integer, ties to even; beyond 64 bits a range error.
com::CY KvPriceToCy(double price);
// An id as a currency whose value is the id.
com::CY KvIdToCy(std::int64_t id);
// A 64-bit count as a signed 32-bit value, else a range error.
std::int32_t KvInt64ToI4(std::int64_t value);
// A UTC time in the form a time-zone setting asks (0 stays 0).
double KvConvertUtc(double utc, std::int32_t timezoneConversion, double (*toService)(const void*, double),
                    const void* item);

// A result cell: set to its default before the member runs.
#define KV_MEMBER_GET(Class, Name, Type, init, expr) \
    com::HRESULT Class::get_##Name(Type* Value)      \
    {                                                \
        if (!Value)                                  \
            return com::E_POINTER;                   \
        *Value = init;                               \
        return Frame([&] { *Value = expr; });        \
    }
#define KV_MEMBER_VARIANT(Class, Name, stmt)            \
    com::HRESULT Class::get_##Name(com::VARIANT* Value) \
    {                                                   \
        if (!Value)                                     \
            return com::E_POINTER;                      \
        com::VariantInit(Value);                        \
        return Frame([&] { stmt; });                    \
    }

// The IKvDataItem members in the class's declaration.
#define KV_DATA_ITEM_DECLARATIONS                                                     \
    com::HRESULT get_DataStatus(kvtlb::kvDataStatus* Value) override;                 \
    com::HRESULT get_Connection(kvtlb::IKvConnection** Value) override;               \
    com::HRESULT get_ExtServiceId(kvtlb::kvExtServiceId* Value) override;             \
    com::HRESULT get_TimezoneConversion(kvtlb::kvTimezoneConversion* Value) override; \
    com::HRESULT put_TimezoneConversion(kvtlb::kvTimezoneConversion Value) override;  \
    com::HRESULT get_Id(std::int64_t* Value) override;                                \
    com::HRESULT get_IdAsCur(com::CY* Value) override;                                \
    com::HRESULT get_DataItemType(kvtlb::kvDataItemType* Value) override;             \
    com::HRESULT get_ErrorText(com::BSTR* Value) override;                            \
    com::HRESULT get_ChangedTime(com::DATE* Value) override;                          \
    com::HRESULT get_Subscribed(com::VARIANT_BOOL* Value) override;                   \
    com::HRESULT Unsubscribe() override;

// Their bodies: item is the held engine item (raising when there is none),
// serviceId its gateway service, changed its changed time.
#define KV_DATA_ITEM_MEMBERS(Class, item, serviceId, type, changed, subscribed)                                  \
    KV_MEMBER_GET(Class, DataStatus, kvtlb::kvDataStatus, kvtlb::kvDataStatus{},                                 \
                  static_cast<kvtlb::kvDataStatus>(DataItemStatusToKvOleEnum(std::uint8_t((item)->Status()))))   \
    KV_MEMBER_GET(Class, ExtServiceId, kvtlb::kvExtServiceId, kvtlb::kvExtServiceId{},                           \
                  static_cast<kvtlb::kvExtServiceId>(WendrixServiceIdToKvOleEnum(TWendrixServiceId(serviceId)))) \
    KV_MEMBER_GET(Class, Id, std::int64_t, 0, (item)->Id())                                                      \
    KV_MEMBER_GET(Class, IdAsCur, com::CY, com::CY{}, KvIdToCy((item)->Id()))                                    \
    KV_MEMBER_GET(Class, ErrorText, com::BSTR, nullptr, KvBstr((item)->ErrorText()))                             \
    KV_MEMBER_GET(Class, ChangedTime, com::DATE, 0, changed)                                                     \
    KV_MEMBER_GET(Class, DataItemType, kvtlb::kvDataItemType, kvtlb::kvDataItemType{}, type)                     \
    KV_MEMBER_GET(Class, Subscribed, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(subscribed))                  \
    KV_MEMBER_GET(Class, TimezoneConversion, kvtlb::kvTimezoneConversion, kvtlb::kvTimezoneConversion{},         \
                  static_cast<kvtlb::kvTimezoneConversion>(TimezoneConversion))                                  \
    com::HRESULT Class::put_TimezoneConversion(kvtlb::kvTimezoneConversion Value)                                \
    {                                                                                                            \
        return Frame([&] { TimezoneConversion = Value; });                                                       \
    }                                                                                                            \
    com::HRESULT Class::get_Connection(kvtlb::IKvConnection** Value)                                             \
    {                                                                                                            \
        if (!Value)                                                                                              \
            return com::E_POINTER;                                                                               \
        *Value = nullptr;                                                                                        \
        return Frame([&] {                                                                                       \
            if (OwnerConnection)                                                                                 \
                OwnerConnection->AddRef();                                                                       \
            *Value = OwnerConnection;                                                                            \
        });                                                                                                      \
    }                                                                                                            \
    com::HRESULT Class::Unsubscribe()                                                                            \
    {                                                                                                            \
        return Frame([&] { DoUnsubscribe(); });                                                                  \
    }                                                                                                            \
    void Class::InternalUnsubscribe()                                                                            \
    {                                                                                                            \
        const com::HRESULT hr = Unsubscribe();                                                                   \
        if (com::FAILED(hr))                                                                                     \
            throw EOleSysError(hr);                                                                              \
    }

// A new record object of class R, with one reference for the caller.
template <class R>
R* KvNewRecord()
{
    com::CComObject<R>* rec = nullptr;
    const com::HRESULT hr = com::CComObject<R>::CreateInstance(&rec);
    if (com::FAILED(hr))
        throw EOleSysError(hr);
    rec->AddRef();
    return rec;
}

} // namespace kvcom
