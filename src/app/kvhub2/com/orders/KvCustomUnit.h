// The custom data object (a table object with no data behind it), the
// custom record (a field list of its user's choosing with one value per
// field) and the service status record (no fields). Nothing in the library
// hands them out; they answer as their interfaces say all the same.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/connection/KvObjectBases.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

// A COM object that can be created by its class id and offers connection points, so a client can
// attach an event sink, though no member declared here fires an event. Members that leave their
// result alone do not look at the pointer either, so they succeed even when it is null, and the
// caller's variable keeps whatever it held before the call.
class TKvCustom
    : public com::CComObjectRootEx<com::CComSingleThreadModel>,
      public com::CComCoClass<TKvCustom, &kvtlb::CLSID_KvCustom>,
      public com::ISupportErrorInfoImpl<&kvtlb::IID_IKvCustom>,
      public com::IConnectionPointContainerImpl<TKvCustom,
                                                com::IConnectionPointImpl<TKvCustom, &kvtlb::DIID_IKvCustomEvents>>,
      public com::IConnectionPointImpl<TKvCustom, &kvtlb::DIID_IKvCustomEvents>,
      public com::IDispatchImpl<kvtlb::IKvCustom>,
      public TKvServicedObject {
public:
    KV_EVENT_COM_MAP(TKvCustom, IKvCustom)

    com::HRESULT get_IntServices(kvtlb::IKvIntServices** Value) override
    {
        return GetIntServices(u"kvhub2.KvCustom", kvtlb::IID_IKvCustom, Value);
    }
    // Every member succeeds and writes no result (objects and texts come back empty).
    com::HRESULT get_DataStatus(kvtlb::kvDataStatus*) override { return com::S_OK; }
    // This getter, like those for the error text, the subscribed flag and the table records, does
    // write its result and so refuses a null pointer with E_POINTER.
    com::HRESULT get_Connection(kvtlb::IKvConnection** Value) override;
    com::HRESULT get_ExtServiceId(kvtlb::kvExtServiceId*) override { return com::S_OK; }
    com::HRESULT get_TimezoneConversion(kvtlb::kvTimezoneConversion*) override { return com::S_OK; }
    com::HRESULT put_TimezoneConversion(kvtlb::kvTimezoneConversion) override { return com::S_OK; }
    com::HRESULT get_Id(std::int64_t*) override { return com::S_OK; }
    com::HRESULT get_IdAsCur(com::CY*) override { return com::S_OK; }
    com::HRESULT get_DataItemType(kvtlb::kvDataItemType*) override { return com::S_OK; }
    com::HRESULT get_ErrorText(com::BSTR* Value) override;
    com::HRESULT get_ChangedTime(com::DATE*) override { return com::S_OK; }
    com::HRESULT get_Subscribed(com::VARIANT_BOOL* Value) override;
    // There is no item to let go, so this may be called any number of times.
    com::HRESULT Unsubscribe() override { return com::S_OK; }
    com::HRESULT get_Count(com::LONG*) override { return com::S_OK; }
    com::HRESULT get_TableRecs(com::LONG, kvtlb::IKvRec** Value) override;
};

// A record whose user sets the fields with SetFields and then one value for each with SetValue. It
// owns copies of the values, so a caller may clear its own variants after the call. There is one
// position and no movement: Index reads 0 and both BOF and EOF read false, even while the field
// list is empty.
class TKvCustomRec
    : public TKvDispatchObject<TKvCustomRec, kvtlb::IKvCustomRec, &kvtlb::CLSID_KvCustomRec, &kvtlb::IID_IKvCustomRec> {
public:
    KV_COM_MAP(TKvCustomRec, IKvCustomRec)

    void FinalRelease();

    static constexpr const char16_t* kProgId = u"kvhub2.KvCustomRec";

    com::HRESULT get_Index(com::LONG* Value) override;
    // The new index is accepted and dropped, so Index goes on reading 0.
    com::HRESULT put_Index(com::LONG) override { return com::S_OK; }
    // Prev and Next succeed without writing their result, so a loop cannot take its end condition
    // from them unless the caller set the variable beforehand.
    com::HRESULT Prev(com::VARIANT_BOOL*) override { return com::S_OK; }
    com::HRESULT Next(com::VARIANT_BOOL*) override { return com::S_OK; }
    com::HRESULT get_FieldsAsVar(com::VARIANT* Value) override;
    com::HRESULT get_FieldCount(com::LONG* Value) override;
    com::HRESULT HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result) override;
    com::HRESULT HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result) override;
    com::HRESULT get_Values(kvtlb::kvField Field, com::VARIANT* Value) override;
    com::HRESULT get_BOF(com::VARIANT_BOOL* Value) override;
    com::HRESULT put_BOF(com::VARIANT_BOOL) override { return com::S_OK; }
    com::HRESULT get_EOF(com::VARIANT_BOOL* Value) override;
    com::HRESULT put_EOF(com::VARIANT_BOOL) override { return com::S_OK; }
    com::HRESULT get_Fields(com::SAFEARRAY** Value) override;

    KVTLB_MEMBERS(IKvCustomRec)

private:
    // One field and its value. Copying the struct copies the variant bit by bit, so only one of
    // the copies may be treated as the owner.
    struct TFieldValue {
        std::int32_t Field;
        com::VARIANT Value; // owned
    };
    // The first entry of the field, or null.
    TFieldValue* Find(std::int32_t field);
    // The ids come in the order SetFields received them, with any duplicate kept.
    TFieldArray FieldIds() const;
    // Frees the values as well as the entries; both SetFields and FinalRelease depend on it.
    void Clear();

    // Searched from the front by Find, so the cost of a lookup grows with the number of fields.
    std::vector<TFieldValue> FFieldValues;
};

// A record without fields or state. Its members ignore their arguments, apart from the two that
// hand out a variant; those two check the pointer and set it to Empty, so a caller can clear the
// variant afterwards without having prepared it.
class TKvExtServiceRec : public TKvComObject<TKvExtServiceRec, kvtlb::IKvExtServiceRec, &kvtlb::CLSID_KvExtServiceRec,
                                             &kvtlb::IID_IKvExtServiceRec> {
public:
    KV_COM_MAP(TKvExtServiceRec, IKvExtServiceRec)

    // Every member succeeds; only FieldsAsVar and Values write (an Empty variant).
    com::HRESULT get_Index(com::LONG*) override { return com::S_OK; }
    com::HRESULT put_Index(com::LONG) override { return com::S_OK; }
    com::HRESULT Prev(com::VARIANT_BOOL*) override { return com::S_OK; }
    com::HRESULT Next(com::VARIANT_BOOL*) override { return com::S_OK; }
    com::HRESULT get_FieldsAsVar(com::VARIANT* Value) override;
    com::HRESULT get_FieldCount(com::LONG*) override { return com::S_OK; }
    com::HRESULT HasField(kvtlb::kvField, com::VARIANT_BOOL*) override { return com::S_OK; }
    com::HRESULT HasValue(kvtlb::kvField, com::VARIANT_BOOL*) override { return com::S_OK; }
    com::HRESULT get_Values(kvtlb::kvField, com::VARIANT* Value) override;
    com::HRESULT get_BOF(com::VARIANT_BOOL*) override { return com::S_OK; }
    com::HRESULT put_BOF(com::VARIANT_BOOL) override { return com::S_OK; }
    com::HRESULT get_EOF(com::VARIANT_BOOL*) override { return com::S_OK; }
    com::HRESULT put_EOF(com::VARIANT_BOOL) override { return com::S_OK; }
    com::HRESULT get_Fields(com::SAFEARRAY**) override { return com::S_OK; }
};

} // namespace kvcom
