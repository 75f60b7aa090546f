// The order-entry reference records: a cursor over one of the order request's
// reference lists (brokerage schedule, brokerage codes, order givers,
// declaration definitions, price-step segments) with typed getters for the
// entry at the cursor. A record keeps its request object alive and reads the
// request's list of its kind as it is at each call: the request may have
// given a list up and subscribed another, and a record never reads one that
// is gone. Without a list a record is one over an empty list.
#pragma once

#include <string>
#include <type_traits>

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/types/KvRecCursor.h"
#include "app/kvhub2/com/orders/KvOrderRequestUnit.h"

namespace kvcom {

// The cursor protocol of every record over a counted list. Derived gives
// ProgId(), Iid(), RecFields(), Count() and Value(field, out) for the entry at
// Index (VT_NULL for a field it does not have).
template <class Derived, class I>
class TKvListRec : public com::IDispatchImpl<I> {
public:
    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(Derived::ProgId(), Derived::Iid(), work);
    }

    com::HRESULT get_Index(com::LONG* Value) override
    {
        return Out(Value, 0, [&] { return FIndex; });
    }
    com::HRESULT put_Index(com::LONG Value) override
    {
        return Frame([&] { FIndex = Value; });
    }
    com::HRESULT put_BOF(com::VARIANT_BOOL) override
    {
        return Frame([&] { FIndex = -1; });
    }
    com::HRESULT put_EOF(com::VARIANT_BOOL) override
    {
        return Frame([&] { FIndex = Self().Count(); });
    }
    com::HRESULT get_BOF(com::VARIANT_BOOL* Value) override
    {
        return Out(Value, com::VARIANT_FALSE, [&] { return KvBool(FIndex < 0); });
    }
    com::HRESULT get_EOF(com::VARIANT_BOOL* Value) override
    {
        return Out(Value, com::VARIANT_FALSE, [&] { return KvBool(FIndex >= Self().Count()); });
    }
    com::HRESULT Next(com::VARIANT_BOOL* Result) override
    {
        return Out(Result, com::VARIANT_FALSE, [&] {
            if (FIndex < -1)
                FIndex = -1;
            const int count = Self().Count();
            if (FIndex >= count)
                return com::VARIANT_FALSE;
            ++FIndex;
            return KvBool(FIndex < count);
        });
    }
    com::HRESULT Prev(com::VARIANT_BOOL* Result) override
    {
        return Out(Result, com::VARIANT_FALSE, [&] {
            const int count = Self().Count();
            if (FIndex > count)
                FIndex = count;
            if (FIndex < 0)
                return com::VARIANT_FALSE;
            --FIndex;
            return KvBool(FIndex >= 0);
        });
    }
    com::HRESULT get_FieldCount(com::LONG* Value) override
    {
        return Out(Value, 0, [&] { return static_cast<com::LONG>(Derived::RecFields().size()); });
    }
    com::HRESULT get_Fields(com::SAFEARRAY** Value) override
    {
        return Out(Value, nullptr, [&] { return FieldArrayToSafeArray(Derived::RecFields()); });
    }
    com::HRESULT get_FieldsAsVar(com::VARIANT* Value) override
    {
        if (!Value)
            return com::E_POINTER;
        com::VariantInit(Value);
        return Frame([&] { FieldArrayToVariant(Derived::RecFields(), *Value); });
    }
    com::HRESULT HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result) override
    {
        return Out(Result, com::VARIANT_FALSE, [&] { return KvBool(Has(Field)); });
    }
    // No emptiness test: the same answer as HasField.
    com::HRESULT HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result) override { return HasField(Field, Result); }
    com::HRESULT get_Values(kvtlb::kvField Field, com::VARIANT* Value) override
    {
        return KvRecValues(*this, Field, Value, Has, [&] { Self().Value(Field, *Value); });
    }

    std::int32_t FIndex = 0;

protected:
    static bool Has(std::int32_t field)
    {
        for (std::int32_t f : Derived::RecFields())
            if (f == field)
                return true;
        return false;
    }
    // The entry's position, checked against the list as it is now.
    int Position() const
    {
        if (FIndex < 0 || FIndex >= const_cast<Derived&>(static_cast<const Derived&>(*this)).Count())
            throw KvException("List index out of bounds (" + std::to_string(FIndex) + ")");
        return FIndex;
    }
    template <typename T, typename Get>
    com::HRESULT Out(T* out, std::type_identity_t<T> init, Get&& get)
    {
        if (!out)
            return com::E_POINTER;
        *out = init;
        return Frame([&] { *out = get(); });
    }

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// The owner part every order-entry record shares: a counted reference to the
// request object that made it and the time-zone value it passed on.
class TKvOrderEntryRecOwner {
public:
    ~TKvOrderEntryRecOwner();
    void InitOwner(TKvOrderRequest* owner, std::int32_t timezone);
    // The engine request, null when the owner holds none.
    ulmar::TOrderRequest* Request() const { return FOwner ? FOwner->RequestOrNull() : nullptr; }

private:
    TKvOrderRequest* FOwner = nullptr; // counted through its IKvOrderRequest
    std::int32_t FTimezone = 0;
};

#define KV_ENTRY_REC_BASES(Klass, Coclass, Iface)                                                               \
public                                                                                                          \
    com::CComObjectRootEx<com::CComSingleThreadModel>, public com::CComCoClass<Klass, &kvtlb::CLSID_##Coclass>, \
        public com::ISupportErrorInfoImpl<&kvtlb::IID_##Iface>, public TKvListRec<Klass, kvtlb::Iface>,         \
        public TKvOrderEntryRecOwner
#define KV_ENTRY_REC_BODY(Klass, Coclass, Iface)                    \
    KV_COM_MAP(Klass, Iface)                                        \
    static const char16_t* ProgId() { return u"kvhub2." #Coclass; } \
    static const com::IID& Iid() { return kvtlb::IID_##Iface; }     \
    static const TFieldArray& RecFields();                          \
    int Count();                                                    \
    void Value(std::int32_t field, com::VARIANT& out);              \
    KVTLB_MEMBERS(Iface)

class TKvBrokerageScheduleRec
    : KV_ENTRY_REC_BASES(TKvBrokerageScheduleRec, KvBrokerageScheduleRec, IKvBrokerageScheduleRec) {
public:
    KV_ENTRY_REC_BODY(TKvBrokerageScheduleRec, KvBrokerageScheduleRec, IKvBrokerageScheduleRec)
};

class TKvBrokerageCodeRec : KV_ENTRY_REC_BASES(TKvBrokerageCodeRec, KvBrokerageCodeRec, IKvBrokerageCodeRec) {
public:
    KV_ENTRY_REC_BODY(TKvBrokerageCodeRec, KvBrokerageCodeRec, IKvBrokerageCodeRec)
};

class TKvOrderGiverRec : KV_ENTRY_REC_BASES(TKvOrderGiverRec, KvOrderGiverRec, IKvOrderGiverRec) {
public:
    KV_ENTRY_REC_BODY(TKvOrderGiverRec, KvOrderGiverRec, IKvOrderGiverRec)
};

class TKvRoaDeclarationDefinitionRec : KV_ENTRY_REC_BASES(TKvRoaDeclarationDefinitionRec, KvRoaDeclarationDefinitionRec,
                                                          IKvRoaDeclarationDefinitionRec) {
public:
    KV_ENTRY_REC_BODY(TKvRoaDeclarationDefinitionRec, KvRoaDeclarationDefinitionRec, IKvRoaDeclarationDefinitionRec)
};

class TKvPriceStepSegmentRec
    : KV_ENTRY_REC_BASES(TKvPriceStepSegmentRec, KvPriceStepSegmentRec, IKvPriceStepSegmentRec) {
public:
    KV_ENTRY_REC_BODY(TKvPriceStepSegmentRec, KvPriceStepSegmentRec, IKvPriceStepSegmentRec)
};

#undef KV_ENTRY_REC_BASES
#undef KV_ENTRY_REC_BODY

} // namespace kvcom
