// What the market data objects and their records share: their COM side, the
// relays that the engine's copied delegate lists call (an object may go while
// its item still fires over such a copy), the members every data object and
// every list record answers alike, the hooking and firing of item changes,
// and the value forms of prices and ids.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/services/Delegates.h"
#include "app/kvhub2/com/connection/KvObjectBases.h"
#include "app/kvhub2/com/types/KvComMap.h"
#include "app/kvhub2/com/types/KvRecCursor.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"

namespace kvcom {

// The COM side of an object whose events go to one connection point: T
// gives kProgId, the name its failures carry; Base is what the object is
// besides (a data object's subscription, a connection object's handlers).
template <class T, class I, const com::CLSID* Clsid, const com::IID* Iid, const com::IID* Diid,
          class Base = TKvDataItem>
class TKvEventDataObject : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                           public com::CComCoClass<T, Clsid>,
                           public com::ISupportErrorInfoImpl<Iid>,
                           public com::IConnectionPointContainerImpl<T, com::IConnectionPointImpl<T, Diid>>,
                           public com::IConnectionPointImpl<T, Diid>,
                           public com::IDispatchImpl<I>,
                           public Base {
public:
    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(T::kProgId, *Iid, work);
    }

    com::HRESULT get_IntServices(kvtlb::IKvIntServices** Value) override
    {
        return this->GetIntServices(T::kProgId, *Iid, Value);
    }
};

// The COM side of an object without events (a record, the permissions): T
// gives kProgId.
template <class T, class I, const com::CLSID* Clsid, const com::IID* Iid>
class TKvDispatchObject : public TKvComObject<T, I, Clsid, Iid> {
public:
    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(T::kProgId, *Iid, work);
    }
};

// An engine delegate bound to one of these calls its owner while it has one.
// Unsubscribe retires the relay; it is freed once no engine pass is on the stack.
template <class T>
struct TKvRelay {
    T* Owner = nullptr;
};
void KvRetireRelay(std::shared_ptr<void> relay);
// R: the relay's type, with its Owner (a relay of its own may carry handlers).
template <class T, class R = TKvRelay<T>>
R* KvNewRelay(T* owner, std::shared_ptr<void>& keep)
{
    auto relay = std::make_shared<R>();
    relay->Owner = owner;
    keep = relay;
    return relay.get();
}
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

// A member that answers a flag of one field: false until expr, read in the frame, says otherwise.
#define KV_MEMBER_FIELD_FLAG(Class, Name, expr)                               \
    com::HRESULT Class::Name(kvtlb::kvField Field, com::VARIANT_BOOL* Result) \
    {                                                                         \
        if (!Result)                                                          \
            return com::E_POINTER;                                            \
        *Result = com::VARIANT_FALSE;                                         \
        return Frame([&] { *Result = KvBool(expr); });                        \
    }
// Values: stmt writes the field's value into *Value, which is empty until then.
#define KV_MEMBER_FIELD_VALUES(Class, stmt)                                   \
    com::HRESULT Class::get_Values(kvtlb::kvField Field, com::VARIANT* Value) \
    {                                                                         \
        if (!Value)                                                           \
            return com::E_POINTER;                                            \
        com::VariantInit(Value);                                              \
        return Frame([&] { stmt; });                                          \
    }

// The bodies of the members that read the item: status and id are the
// item's, serviceId its gateway service, changed its changed time; idToCy
// gives the id as a currency with the range error the object raises.
#define KV_DATA_ITEM_STATE_MEMBERS(Class, status, serviceId, id, idToCy, errorText, changed)                     \
    KV_MEMBER_GET(Class, DataStatus, kvtlb::kvDataStatus, kvtlb::kvDataStatus{},                                 \
                  static_cast<kvtlb::kvDataStatus>(DataItemStatusToKvOleEnum(std::uint8_t(status))))             \
    KV_MEMBER_GET(Class, ExtServiceId, kvtlb::kvExtServiceId, kvtlb::kvExtServiceId{},                           \
                  static_cast<kvtlb::kvExtServiceId>(WendrixServiceIdToKvOleEnum(TWendrixServiceId(serviceId)))) \
    KV_MEMBER_GET(Class, Id, std::int64_t, 0, id)                                                                \
    KV_MEMBER_GET(Class, IdAsCur, com::CY, com::CY{}, idToCy(id))                                                \
    KV_MEMBER_GET(Class, ErrorText, com::BSTR, nullptr, KvBstr(errorText))                                       \
    KV_MEMBER_GET(Class, ChangedTime, com::DATE, 0, changed)

// The rest: the item type, whether subscribed, the time-zone setting, the
// connection and unsubscribing (DoUnsubscribe does the work).
#define KV_DATA_ITEM_OWNER_MEMBERS(Class, type, subscribed)                                              \
    KV_MEMBER_GET(Class, DataItemType, kvtlb::kvDataItemType, kvtlb::kvDataItemType{}, type)             \
    KV_MEMBER_GET(Class, Subscribed, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(subscribed))          \
    KV_MEMBER_GET(Class, TimezoneConversion, kvtlb::kvTimezoneConversion, kvtlb::kvTimezoneConversion{}, \
                  static_cast<kvtlb::kvTimezoneConversion>(TimezoneConversion))                          \
    com::HRESULT Class::put_TimezoneConversion(kvtlb::kvTimezoneConversion Value)                        \
    {                                                                                                    \
        return Frame([&] { TimezoneConversion = Value; });                                               \
    }                                                                                                    \
    com::HRESULT Class::get_Connection(kvtlb::IKvConnection** Value)                                     \
    {                                                                                                    \
        if (!Value)                                                                                      \
            return com::E_POINTER;                                                                       \
        *Value = nullptr;                                                                                \
        return Frame([&] {                                                                               \
            if (OwnerConnection)                                                                         \
                OwnerConnection->AddRef();                                                               \
            *Value = OwnerConnection;                                                                    \
        });                                                                                              \
    }                                                                                                    \
    com::HRESULT Class::Unsubscribe()                                                                    \
    {                                                                                                    \
        return Frame([&] { DoUnsubscribe(); });                                                          \
    }                                                                                                    \
    void Class::InternalUnsubscribe()                                                                    \
    {                                                                                                    \
        const com::HRESULT hr = Unsubscribe();                                                           \
        if (com::FAILED(hr))                                                                             \
            throw EOleSysError(hr);                                                                      \
    }

// All of them over an item that raises when there is none; its id as a
// currency raises a range error.
#define KV_DATA_ITEM_MEMBERS(Class, item, serviceId, type, changed, subscribed)                                 \
    KV_DATA_ITEM_STATE_MEMBERS(Class, (item)->Status(), serviceId, (item)->Id(), KvIdToCy, (item)->ErrorText(), \
                               changed)                                                                         \
    KV_DATA_ITEM_OWNER_MEMBERS(Class, type, subscribed)

// TableRecs: the record that Recs gives, as an IKvRec.
#define KV_TABLE_RECS_MEMBER(Class, RecI)                                   \
    com::HRESULT Class::get_TableRecs(com::LONG Idx, kvtlb::IKvRec** Value) \
    {                                                                       \
        if (!Value)                                                         \
            return com::E_POINTER;                                          \
        *Value = nullptr;                                                   \
        RecI* rec = nullptr;                                                \
        const com::HRESULT hr = get_Recs(Idx, &rec);                        \
        *Value = rec;                                                       \
        return hr;                                                          \
    }

// Recs: a new record Rec made on this object at Idx; and TableRecs.
#define KV_RECS_MEMBERS(Class, Rec, RecI)                     \
    com::HRESULT Class::get_Recs(com::LONG Idx, RecI** Value) \
    {                                                         \
        if (!Value)                                           \
            return com::E_POINTER;                            \
        *Value = nullptr;                                     \
        return Frame([&] {                                    \
            Rec* rec = KvNewRecord<Rec>();                    \
            rec->Init(this, Idx);                             \
            *Value = rec;                                     \
        });                                                   \
    }                                                         \
    KV_TABLE_RECS_MEMBER(Class, RecI)

// The cursor members of a record at FIndex over Count() entries: BOF below
// 0, EOF from Count() on; fields is the record's field list.
#define KV_REC_CURSOR_MEMBERS(Class, fields)                                                    \
    KV_MEMBER_GET(Class, Index, com::LONG, 0, FIndex)                                           \
    KV_MEMBER_GET(Class, FieldCount, com::LONG, 0, static_cast<com::LONG>((fields).size()))     \
    KV_MEMBER_GET(Class, BOF, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(FIndex < 0))        \
    KV_MEMBER_GET(Class, EOF, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(FIndex >= Count())) \
    KV_MEMBER_GET(Class, Fields, com::SAFEARRAY*, nullptr, FieldArrayToSafeArray(fields))       \
    KV_MEMBER_VARIANT(Class, FieldsAsVar, FieldArrayToVariant(fields, *Value))                  \
    com::HRESULT Class::put_Index(com::LONG Value)                                              \
    {                                                                                           \
        return Frame([&] { FIndex = Value; });                                                  \
    }                                                                                           \
    com::HRESULT Class::put_BOF(com::VARIANT_BOOL)                                              \
    {                                                                                           \
        return Frame([&] { FIndex = -1; });                                                     \
    }                                                                                           \
    com::HRESULT Class::put_EOF(com::VARIANT_BOOL)                                              \
    {                                                                                           \
        return Frame([&] { FIndex = Count(); });                                                \
    }                                                                                           \
    com::HRESULT Class::Next(com::VARIANT_BOOL* Result)                                         \
    {                                                                                           \
        if (!Result)                                                                            \
            return com::E_POINTER;                                                              \
        *Result = com::VARIANT_FALSE;                                                           \
        return Frame([&] { *Result = KvBool(KvCursorNext(FIndex, Count())); });                 \
    }                                                                                           \
    com::HRESULT Class::Prev(com::VARIANT_BOOL* Result)                                         \
    {                                                                                           \
        if (!Result)                                                                            \
            return com::E_POINTER;                                                              \
        *Result = com::VARIANT_FALSE;                                                           \
        return Frame([&] { *Result = KvBool(KvCursorPrev(FIndex, Count())); });                 \
    }

// Values: the record's FieldValue(Field, v), handed over whole; a read that
// fails leaves the result empty.
#define KV_REC_FIELD_VALUES_MEMBER(Class) \
    KV_MEMBER_FIELD_VALUES(Class, KvHandOver(*Value, [&](com::VARIANT& v) { FieldValue(Field, v); }))

// Hands over what read writes, whole: a read that fails leaves out as it was.
template <class Read>
void KvHandOver(com::VARIANT& out, Read&& read)
{
    com::VARIANT v;
    com::VariantInit(&v);
    try {
        read(v);
    } catch (...) {
        com::VariantClear(&v);
        throw;
    }
    out = v;
}

// A counted reference to held (as an I, handed out as a Type), none while it is null.
#define KV_MEMBER_COUNTED(Class, Name, Type, I, held) \
    com::HRESULT Class::get_##Name(Type** Value)      \
    {                                                 \
        if (!Value)                                   \
            return com::E_POINTER;                    \
        *Value = nullptr;                             \
        return Frame([&] {                            \
            if (I* p = held) {                        \
                p->AddRef();                          \
                *Value = p;                           \
            }                                         \
        });                                           \
    }

// The record's object (FCreator, counted as an OwnerI), none once it is gone.
#define KV_REC_OWNER_MEMBER(Class, Name, OwnerI) KV_MEMBER_COUNTED(Class, Name, com::IDispatch, OwnerI, FCreator)

// The held item, else the failure "<name> is not subscribed".
template <class P>
P KvHeld(P item, const char* name)
{
    if (!item)
        throw KvException(std::string(name) + " is not subscribed");
    return item;
}

// Fires the event whose one argument is the object.
template <class Sinks>
void KvFireSelf(Sinks& sinks, com::IDispatch* self, com::DISPID id)
{
    com::VARIANT a = vDispatch(self);
    KvFireEvent(KvSinksOf(sinks), id, &a, 1);
}

// Fires the event with its arguments first first (Invoke takes them last first).
template <class Sinks>
void KvFireInOrder(Sinks& sinks, com::DISPID id, std::vector<com::VARIANT> args)
{
    std::vector<com::VARIANT> reversed(args.rbegin(), args.rend());
    KvFireEvent(KvSinksOf(sinks), id, reversed.data(), static_cast<com::UINT>(reversed.size()));
}

// Hooks (on) or unhooks the item's begin, end and status changes to the
// object's three handlers.
template <auto Begin, auto End, auto Status, class Item, class T>
void KvHookChanges(Item* item, T* owner, bool on)
{
    if (on) {
        item->SubscribeBeginChangesEvent(ulmar::MethodDelegate<Begin>(owner));
        item->SubscribeEndChangesEvent(ulmar::MethodDelegate<End>(owner));
        item->SubscribeStatusChangeEvent(ulmar::MethodDelegate<Status>(owner));
    } else {
        item->UnsubscribeBeginChangesEvent(ulmar::MethodDelegate<Begin>(owner));
        item->UnsubscribeEndChangesEvent(ulmar::MethodDelegate<End>(owner));
        item->UnsubscribeStatusChangeEvent(ulmar::MethodDelegate<Status>(owner));
    }
}

// The item that a subscription made, as class C; an item of another class
// is let go again and raises error.
template <class C>
C* KvSubscribedAs(ulmar::TUlmarConnection& engine, ulmar::TInterfacedDataItem* item, const char* error)
{
    auto* typed = dynamic_cast<C*>(item);
    if (!typed) {
        if (item)
            engine.UnsubscribeDataItem(*item);
        throw KvException(error);
    }
    return typed;
}

// A new object of class R (a record, mostly), with one reference for the caller.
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

// A data object over one engine item of class Item whose begin, end and
// status changes it fires as its own events, with itself as the argument:
// T gives kBeginChanges, the first one's dispatch id (the others follow),
// and kItemName, which the failure for want of the item names. It holds the
// subscribed item with its changes hooked and lets it go on DoUnsubscribe.
template <class T, class I, const com::CLSID* Clsid, const com::IID* Iid, const com::IID* Diid, class Item>
class TKvItemObject : public TKvEventDataObject<T, I, Clsid, Iid, Diid> {
public:
    Item* HeldItem() const { return FItem; }

protected:
    // The item a subscription made, as class Item; another class is let go and raises error.
    void Hold(ulmar::TInterfacedDataItem* item, const char* error)
    {
        FItem = KvSubscribedAs<Item>(*this->UlmarConnection, item, error);
        HookChanges(true);
    }
    void DoUnsubscribe()
    {
        if (this->UlmarConnection && FItem) {
            HookChanges(false);
            this->UlmarConnection->UnsubscribeDataItem(*FItem);
        }
        FItem = nullptr;
        this->UlmarConnection = nullptr;
        this->DoUnsubscribed();
    }
    // The item, else the failure of a member that needs it.
    const Item* Held() const { return KvHeld<const Item*>(FItem, T::kItemName); }
    I* Self() { return static_cast<I*>(this); }

private:
    void HookChanges(bool on)
    {
        KvHookChanges<&TKvItemObject::BeginChanges, &TKvItemObject::EndChanges, &TKvItemObject::StatusChange>(FItem,
                                                                                                              this, on);
    }
    void FireSelf(com::DISPID id) { KvFireSelf(this->sinks(), Self(), id); }
    void BeginChanges(ulmar::TDataItem*) { FireSelf(T::kBeginChanges); }
    void EndChanges(ulmar::TDataItem*) { FireSelf(T::kBeginChanges + 1); }
    void StatusChange(ulmar::TDataItem*) { FireSelf(T::kBeginChanges + 2); }

    Item* FItem = nullptr;
};

// A record at FIndex over the item of the object that made it (Owner, kept
// alive through its OwnerI while the record lives), read only while that
// object still holds the item: T gives kClassName and kLost, the failure's
// "<class>: <what is lost>". The record keeps the object's time-zone setting.
template <class T, class I, const com::CLSID* Clsid, const com::IID* Iid, class Owner, class OwnerI, class ItemT>
class TKvItemRec : public TKvDispatchObject<T, I, Clsid, Iid> {
public:
    void FinalRelease() { KvDropOwner<OwnerI>(FCreator); }
    void Init(Owner* creator, std::int32_t index)
    {
        KvHoldOwner<OwnerI>(FCreator, creator);
        FItem = creator->Item();
        FIndex = index;
        FTimezoneConversion = creator->TimezoneConversion;
    }

protected:
    ItemT* Live() const { return KvStillHeld(FCreator, FItem, T::kClassName, T::kLost); }

    Owner* FCreator = nullptr; // counted through its OwnerI
    ItemT* FItem = nullptr;
    std::int32_t FIndex = 0;
    std::int32_t FTimezoneConversion = kvtlb::kvTimezoneConversion_Source;
};

// A data object over one engine item of class ItemT that also hears the item's
// own events through a relay of class Relay (the item may still fire over a
// copied delegate list once the object is gone). T gives kBeginChanges (the
// dispatch id of its begin-changes event; end and status changes follow) and
// kItemName as TKvItemObject does, static AsItem, the item's data-item side,
// and HookItem(on), which hooks (or unhooks) the item's own events to the
// relay. Begin, end and status changes fire with the object as their argument.
template <class T, class I, const com::CLSID* Clsid, const com::IID* Iid, const com::IID* Diid, class ItemT,
          class Relay = TKvRelay<T>>
class TKvRelayedItemObject : public TKvEventDataObject<T, I, Clsid, Iid, Diid> {
public:
    void FinalRelease() { DoUnsubscribe(); }
    ItemT* Item() const { return FItem; }

protected:
    // Holds the subscribed item, with a new relay, and hooks both; without an item raises error.
    void Hold(ItemT* item, const char* error)
    {
        if (!item)
            throw KvException(error);
        FItem = item;
        KvNewRelay<T, Relay>(static_cast<T*>(this), FRelay);
        Hook(true);
    }
    void DoUnsubscribe()
    {
        if (this->UlmarConnection && FItem) {
            Hook(false);
            this->UlmarConnection->UnsubscribeDataItem(*T::AsItem(FItem));
        }
        KvDropRelay<Relay>(FRelay);
        FItem = nullptr;
        this->UlmarConnection = nullptr;
        this->DoUnsubscribed();
    }
    // The item, else the failure of a member that needs it.
    ItemT* Held() const { return KvHeld(FItem, T::kItemName); }
    I* Self() { return static_cast<I*>(this); }
    Relay* RelayOf() const { return static_cast<Relay*>(FRelay.get()); }
    void FireSelf(com::DISPID id) { KvFireSelf(this->sinks(), Self(), id); }
    void Fire(com::DISPID id, std::vector<com::VARIANT> args) { KvFireInOrder(this->sinks(), id, std::move(args)); }

    ItemT* FItem = nullptr;

private:
    void Hook(bool on)
    {
        KvHookChanges<&TKvRelayedItemObject::BeginChanges, &TKvRelayedItemObject::EndChanges,
                      &TKvRelayedItemObject::StatusChange>(T::AsItem(FItem), this, on);
        static_cast<T*>(this)->HookItem(on);
    }
    void BeginChanges(ulmar::TDataItem*) { FireSelf(T::kBeginChanges); }
    void EndChanges(ulmar::TDataItem*) { FireSelf(T::kBeginChanges + 1); }
    void StatusChange(ulmar::TDataItem*) { FireSelf(T::kBeginChanges + 2); }

    std::shared_ptr<void> FRelay;
};

} // namespace kvcom
