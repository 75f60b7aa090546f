// What every subscribed table data object shares: the data-item members
// answered from its one engine item, its count and records, Unsubscribe and
// the shared connection's unsubscription, event firing to the connected
// sinks, the relay its item's delegates call through, and the check its
// records make before each read; with the cursor rules of the records over
// a table's list.
//
// A derived object supplies kProgId, kDataItemType, RowCount(), NewRec(idx)
// (a new record as its own record interface) and Unhook() (the removal of
// the delegates it hooked beyond the item's begin, end and status), holds
// the item with SubscribeItem() or Hold(), and lists its interfaces in its
// own COM map. It may redeclare:
// - kClearsResults: every getter clears its result before it runs (else a
//   failing getter leaves the caller's value, but for objects and texts);
// - kOwnGeneration: its records check the object's own data generation,
//   raised as a clear begins (before the rows go) and when the item goes;
//   else they check the item's, which the engine raises once a clear is done;
// - ItemExtServiceId(): the gateway service of its item as kvExtServiceId.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/connection/KvObjectBases.h"
#include "app/kvhub2/engine/UlmarConnection.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"

namespace kvcom {

// The item's delegate lists are fired over copies, which can still name an
// object that went during the same call: delegates point at a relay
// (KvMarketObjects.h) that outlives its object until the engine's pass has ended.
namespace detail {
template <auto M, class Owner, class C, class... A>
ulmar::TDelegate<A...> RelayDelegate(TKvRelay<Owner>* relay, void (C::*)(A...))
{
    return {relay, [](void* d, A... a) {
                auto* r = static_cast<TKvRelay<Owner>*>(d);
                if (r->Owner)
                    (r->Owner->*M)(a...);
            }};
}
} // namespace detail

// The delegate that calls relay->Owner->*M while the owner lives (M may be a base's member).
template <auto M, class Owner>
auto KvRelayDelegate(TKvRelay<Owner>* relay)
{
    return detail::RelayDelegate<M>(relay, M);
}

// The gateway service of an item as kvExtServiceId (Unknown for an item without one).
std::int32_t KvItemExtServiceId(const ulmar::TDataItem& item);
// "<name> is not subscribed", the failure of a member that needs the item.
[[noreturn]] void KvRaiseNotSubscribed(const char16_t* progId);
// "<record class>: the data it was read from has gone", the failure of a stale record.
[[noreturn]] void KvRaiseStaleRecord(const char16_t* progId);
// "Invalid data item class for <what>", after the item that came is given back.
[[noreturn]] void KvRaiseItemClass(ulmar::TUlmarConnection& connection, ulmar::TInterfacedDataItem* item,
                                   const char* what);

// BasicListChangeType values of the engine.
inline constexpr std::uint8_t kKvBeforeClear = 4;

// An out pointer left at init, else the member answers E_POINTER.
#define KV_OUT_INIT(p, init)   \
    if (!p)                    \
        return com::E_POINTER; \
    *p = init;

// A record's Next over count rows: below -1 it first goes to -1; at EOF nothing moves.
template <class Set>
bool KvListNext(const std::int32_t& index, std::int32_t count, Set&& set)
{
    if (index < -1)
        set(-1);
    if (index >= count)
        return false;
    set(index + 1);
    return index < count;
}

// A record's Prev: beyond count it first goes to count; at BOF nothing moves.
template <class Set>
bool KvListPrev(const std::int32_t& index, std::int32_t count, Set&& set)
{
    if (index > count)
        set(count);
    if (index < 0)
        return false;
    set(index - 1);
    return index >= 0;
}

// The one-record cursor of a value view: below 0 BOF, 0 on the record, above 0 EOF.
inline bool KvViewNext(std::int32_t& position)
{
    if (position < -1)
        position = -1;
    if (position > 0)
        return false;
    ++position;
    return position <= 0;
}
inline bool KvViewPrev(std::int32_t& position)
{
    if (position > 1)
        position = 1;
    if (position < 0)
        return false;
    --position;
    return position >= 0;
}

// The cursor members of a record over its owner's list: Class has
// FCursor.Index, SetIndex(i) and Count() (which fails once the list is gone).
#define KV_LIST_REC_CURSOR_BODIES(Class)                                                                          \
    com::HRESULT Class::get_Index(com::LONG* Value)                                                               \
    {                                                                                                             \
        KV_OUT_INIT(Value, 0)                                                                                     \
        return Frame([&] { *Value = FCursor.Index; });                                                            \
    }                                                                                                             \
    com::HRESULT Class::put_Index(com::LONG Value)                                                                \
    {                                                                                                             \
        return Frame([&] { SetIndex(Value); });                                                                   \
    }                                                                                                             \
    com::HRESULT Class::Next(com::VARIANT_BOOL* Result)                                                           \
    {                                                                                                             \
        KV_OUT_INIT(Result, com::VARIANT_FALSE)                                                                   \
        return Frame([&] { *Result = KvBool(KvListNext(FCursor.Index, Count(), [&](int i) { SetIndex(i); })); }); \
    }                                                                                                             \
    com::HRESULT Class::Prev(com::VARIANT_BOOL* Result)                                                           \
    {                                                                                                             \
        KV_OUT_INIT(Result, com::VARIANT_FALSE)                                                                   \
        return Frame([&] { *Result = KvBool(KvListPrev(FCursor.Index, Count(), [&](int i) { SetIndex(i); })); }); \
    }                                                                                                             \
    com::HRESULT Class::get_BOF(com::VARIANT_BOOL* Value)                                                         \
    {                                                                                                             \
        KV_OUT_INIT(Value, com::VARIANT_FALSE)                                                                    \
        return Frame([&] { *Value = KvBool(FCursor.Index < 0); });                                                \
    }                                                                                                             \
    com::HRESULT Class::put_BOF(com::VARIANT_BOOL)                                                                \
    {                                                                                                             \
        return Frame([&] { SetIndex(-1); });                                                                      \
    }                                                                                                             \
    /* When the count cannot be read the guard leaves EOF true. */                                                \
    com::HRESULT Class::get_EOF(com::VARIANT_BOOL* Value)                                                         \
    {                                                                                                             \
        KV_OUT_INIT(Value, com::VARIANT_TRUE)                                                                     \
        return Frame([&] { *Value = KvBool(FCursor.Index >= Count()); });                                         \
    }                                                                                                             \
    com::HRESULT Class::put_EOF(com::VARIANT_BOOL)                                                                \
    {                                                                                                             \
        return Frame([&] { SetIndex(Count()); });                                                                 \
    }

// The cursor and field-list members of a value view: Class has Position;
// fields is its field list.
#define KV_VIEW_CURSOR_BODIES(Class, fields)                           \
    com::HRESULT Class::get_Index(com::LONG* Value)                    \
    {                                                                  \
        KV_OUT_INIT(Value, 0)                                          \
        return Frame([&] { *Value = Position; });                      \
    }                                                                  \
    com::HRESULT Class::put_Index(com::LONG Value)                     \
    {                                                                  \
        return Frame([&] { Position = Value; });                       \
    }                                                                  \
    com::HRESULT Class::Next(com::VARIANT_BOOL* Result)                \
    {                                                                  \
        KV_OUT_INIT(Result, com::VARIANT_FALSE)                        \
        return Frame([&] { *Result = KvBool(KvViewNext(Position)); }); \
    }                                                                  \
    com::HRESULT Class::Prev(com::VARIANT_BOOL* Result)                \
    {                                                                  \
        KV_OUT_INIT(Result, com::VARIANT_FALSE)                        \
        return Frame([&] { *Result = KvBool(KvViewPrev(Position)); }); \
    }                                                                  \
    com::HRESULT Class::get_BOF(com::VARIANT_BOOL* Value)              \
    {                                                                  \
        KV_OUT_INIT(Value, com::VARIANT_FALSE)                         \
        return Frame([&] { *Value = KvBool(Position < 0); });          \
    }                                                                  \
    com::HRESULT Class::put_BOF(com::VARIANT_BOOL)                     \
    {                                                                  \
        return Frame([&] { Position = -1; });                          \
    }                                                                  \
    com::HRESULT Class::get_EOF(com::VARIANT_BOOL* Value)              \
    {                                                                  \
        KV_OUT_INIT(Value, com::VARIANT_FALSE)                         \
        return Frame([&] { *Value = KvBool(Position > 0); });          \
    }                                                                  \
    com::HRESULT Class::put_EOF(com::VARIANT_BOOL)                     \
    {                                                                  \
        return Frame([&] { Position = 1; });                           \
    }                                                                  \
    KV_FIELD_LIST_BODIES(Class, fields)

// FieldsAsVar, Fields and FieldCount of a record whose field list is fields.
#define KV_FIELD_LIST_BODIES(Class, fields)                                      \
    com::HRESULT Class::get_FieldsAsVar(com::VARIANT* Value)                     \
    {                                                                            \
        KV_OUT_INIT(Value, com::VARIANT{})                                       \
        return Frame([&] { FieldArrayToVariant(fields, *Value); });              \
    }                                                                            \
    com::HRESULT Class::get_Fields(com::SAFEARRAY** Value)                       \
    {                                                                            \
        KV_OUT_INIT(Value, nullptr)                                              \
        return Frame([&] { *Value = FieldArrayToSafeArray(fields); });           \
    }                                                                            \
    com::HRESULT Class::get_FieldCount(com::LONG* Value)                         \
    {                                                                            \
        KV_OUT_INIT(Value, 0)                                                    \
        return Frame([&] { *Value = static_cast<com::LONG>((fields).size()); }); \
    }

// The COM side, Frame and IntServices are the market data objects' own.
template <class Derived, class Itf, const com::CLSID* Clsid, const com::IID* ItfIid, const com::IID* EventsIid>
class TKvTableDataObject : public TKvEventDataObject<Derived, Itf, Clsid, ItfIid, EventsIid> {
    using TBase = TKvEventDataObject<Derived, Itf, Clsid, ItfIid, EventsIid>;

public:
    using TPoint = com::IConnectionPointImpl<Derived, EventsIid>;
    using TBase::Frame;
    using TBase::OwnerConnection;
    using TBase::TimezoneConversion;
    using TBase::UlmarConnection;

    static constexpr bool kClearsResults = false;
    static constexpr bool kOwnGeneration = false;

    void FinalRelease() { DoUnsubscribe(); }

    Itf* Self() { return static_cast<Itf*>(this); }

    // The held item, else the member fails.
    ulmar::TDataItem& Held() const
    {
        if (!FTableItem)
            KvRaiseNotSubscribed(Derived::kProgId);
        return *FTableItem;
    }
    ulmar::TDataItem* TableItem() const { return FTableItem; }

    // A record made on item when it had generation still reads its rows (the item's generation).
    bool HoldsData(const ulmar::TDataItem* item, std::uint32_t generation) const
    {
        return item && FTableItem == item && item->DataGeneration() == generation;
    }
    // The object's own generation (with kOwnGeneration).
    std::uint64_t Generation() const { return FGeneration; }

    std::int32_t ItemExtServiceId() const { return KvItemExtServiceId(Held()); }

    void InternalUnsubscribe() override
    {
        const com::HRESULT hr = Unsubscribe();
        if (com::FAILED(hr))
            throw EOleSysError(hr);
    }

    // IKvDataItem
    com::HRESULT get_DataStatus(kvtlb::kvDataStatus* Value) override
    {
        return Get(Value, [&] {
            return static_cast<kvtlb::kvDataStatus>(
                DataItemStatusToKvOleEnum(static_cast<std::uint8_t>(Held().Status())));
        });
    }
    com::HRESULT get_Connection(kvtlb::IKvConnection** Value) override
    {
        return GetCleared(Value, [&] {
            if (OwnerConnection)
                OwnerConnection->AddRef();
            return OwnerConnection;
        });
    }
    com::HRESULT get_ExtServiceId(kvtlb::kvExtServiceId* Value) override
    {
        return Get(Value, [&] { return static_cast<kvtlb::kvExtServiceId>(Me().ItemExtServiceId()); });
    }
    com::HRESULT get_TimezoneConversion(kvtlb::kvTimezoneConversion* Value) override
    {
        return Get(Value, [&] { return static_cast<kvtlb::kvTimezoneConversion>(TimezoneConversion); });
    }
    com::HRESULT put_TimezoneConversion(kvtlb::kvTimezoneConversion Value) override
    {
        return Frame([&] { TimezoneConversion = Value; });
    }
    com::HRESULT get_Id(std::int64_t* Value) override
    {
        return Get(Value, [&] { return Held().Id(); });
    }
    com::HRESULT get_IdAsCur(com::CY* Value) override
    {
        return Get(Value, [&] { return KvIdToCy(Held().Id()); });
    }
    com::HRESULT get_DataItemType(kvtlb::kvDataItemType* Value) override
    {
        return Get(Value, [&] { return static_cast<kvtlb::kvDataItemType>(Derived::kDataItemType); });
    }
    com::HRESULT get_ErrorText(com::BSTR* Value) override
    {
        return GetCleared(Value, [&] { return KvBstr(Held().ErrorText()); });
    }
    com::HRESULT get_ChangedTime(com::DATE* Value) override
    {
        return Get(Value, [&] { return Held().ChangedTime(); });
    }
    com::HRESULT get_Subscribed(com::VARIANT_BOOL* Value) override
    {
        return Get(Value, [&] { return KvBool(FTableItem != nullptr); });
    }
    com::HRESULT Unsubscribe() override
    {
        return Frame([&] { DoUnsubscribe(); });
    }

    // IKvTableDataItem
    com::HRESULT get_Count(com::LONG* Value) override
    {
        return Get(Value, [&] {
            (void)Held();
            return static_cast<com::LONG>(Me().RowCount());
        });
    }
    com::HRESULT get_TableRecs(com::LONG Idx, kvtlb::IKvRec** Value) override { return Recs(Idx, Value); }

    // The item's begin, end and status delegates, through the relay.
    void DataItemBeginChanges(ulmar::TDataItem*) { Fire(0xC9, {}); }
    void DataItemEndChanges(ulmar::TDataItem*) { Fire(0xCA, {}); }
    void DataItemStatusChange(ulmar::TDataItem*) { Fire(0xCB, {}); }

protected:
    Derived& Me() { return static_cast<Derived&>(*this); }
    const Derived& Me() const { return static_cast<const Derived&>(*this); }

    // A getter's frame: the result is cleared first with kClearsResults, else
    // it keeps the caller's value unless the work answers.
    template <typename T, typename Work>
    com::HRESULT Get(T* Value, Work&& work)
    {
        if (!Value)
            return com::E_POINTER;
        if constexpr (Derived::kClearsResults)
            *Value = T{};
        return Frame([&] { *Value = work(); });
    }
    // An object or text getter's frame: the result is always cleared first.
    template <typename T, typename Work>
    com::HRESULT GetCleared(T* Value, Work&& work)
    {
        if (!Value)
            return com::E_POINTER;
        *Value = T{};
        return Frame([&] { *Value = work(); });
    }
    // A new record at Idx as R, once the item is held.
    template <typename R>
    com::HRESULT Recs(com::LONG Idx, R** Value)
    {
        return GetCleared(Value, [&]() -> R* {
            (void)Held();
            return Me().NewRec(Idx);
        });
    }
    // A new record of class R at idx over this object, with one reference for the caller.
    template <class R>
    R* NewRecord(std::int32_t idx)
    {
        R* rec = KvNewRecord<R>();
        rec->Init(&Me(), idx);
        return rec;
    }

    // Subscribes the item of definition as class I and holds it; an item of
    // another class goes back at once and fails naming what.
    template <class I>
    I* SubscribeItem(ulmar::TDataDefinitionPtr definition, bool flag, const char* what)
    {
        ulmar::TInterfacedDataItem* item = UlmarConnection->SubscribeDataItem(std::move(definition), flag);
        auto* typed = dynamic_cast<I*>(item);
        if (!typed)
            KvRaiseItemClass(*UlmarConnection, item, what);
        Hold(item);
        return typed;
    }
    // Right after subscribing: the item this object reads, the relay its
    // delegates call, and the item's begin, end and status delegates.
    void Hold(ulmar::TDataItem* item)
    {
        FTableItem = item;
        if (!FRelay)
            FRelay = KvNewRelay(static_cast<Derived*>(this), FRelayKeep);
        item->SubscribeBeginChangesEvent(KvRelayDelegate<&TKvTableDataObject::DataItemBeginChanges>(FRelay));
        item->SubscribeEndChangesEvent(KvRelayDelegate<&TKvTableDataObject::DataItemEndChanges>(FRelay));
        item->SubscribeStatusChangeEvent(KvRelayDelegate<&TKvTableDataObject::DataItemStatusChange>(FRelay));
    }
    TKvRelay<Derived>* Relay() const { return FRelay; }
    template <class I>
    I* TableItemAs() const
    {
        return static_cast<I*>(FTableItem);
    }

    // Unhooks and releases the item once; then tells the shared connection.
    void DoUnsubscribe()
    {
        if (UlmarConnection && FTableItem) {
            ulmar::TDataItem* item = FTableItem;
            item->UnsubscribeBeginChangesEvent(KvRelayDelegate<&TKvTableDataObject::DataItemBeginChanges>(FRelay));
            item->UnsubscribeEndChangesEvent(KvRelayDelegate<&TKvTableDataObject::DataItemEndChanges>(FRelay));
            item->UnsubscribeStatusChangeEvent(KvRelayDelegate<&TKvTableDataObject::DataItemStatusChange>(FRelay));
            Me().Unhook();
            FTableItem = nullptr;
            UlmarConnection->UnsubscribeDataItem(*item);
        }
        FTableItem = nullptr;
        if (FRelay) {
            FRelay = nullptr;
            KvDropRelay<TKvRelay<Derived>>(FRelayKeep);
        }
        if constexpr (Derived::kOwnGeneration)
            ++FGeneration;
        UlmarConnection = nullptr;
        this->DoUnsubscribed();
    }

    // The list event; with kOwnGeneration a clear raises the generation
    // before the rows go, so no record reads them after.
    void FireListChange(std::uint8_t type, int idx, int count)
    {
        if constexpr (Derived::kOwnGeneration)
            if (type == kKvBeforeClear)
                ++FGeneration;
        Fire(0xCC, {vI4(BasicListChangeTypeToKvOleEnum(type)), vI4(idx), vI4(count)});
    }

    // Fires the event to every connected sink, this object's default interface first;
    // args are in their natural order after that (not owned).
    void Fire(com::DISPID id, std::initializer_list<com::VARIANT> args)
    {
        // The sinks are taken first (a sink may disconnect others); a few
        // fit on the stack, so a row event allocates nothing.
        auto& points = TPoint::sinks();
        const int size = points.GetSize();
        com::IUnknown* few[4];
        std::vector<com::IUnknown*> many;
        com::IUnknown** sinks = few;
        int count = 0;
        if (size > 4) {
            many = KvSinksOf(points);
            sinks = many.data();
            count = static_cast<int>(many.size());
        } else {
            for (int i = 0; i < size; ++i)
                if (com::IUnknown* s = points.GetAt(i))
                    few[count++] = s;
        }
        if (count == 0)
            return;
        // Arguments go last first.
        com::VARIANT all[8];
        com::UINT n = 0;
        for (auto it = args.end(); it != args.begin() && n < 7;)
            all[n++] = *--it;
        all[n++] = vDispatch(static_cast<Itf*>(this));
        KvFireEvent(sinks, count, id, all, n);
    }

private:
    ulmar::TDataItem* FTableItem = nullptr;
    TKvRelay<Derived>* FRelay = nullptr;
    std::shared_ptr<void> FRelayKeep;
    std::uint64_t FGeneration = 1;
};

// A new inner view of class R into out, counted once by its holder.
template <class R>
com::HRESULT KvNewInner(R*& out)
{
    com::CComObject<R>* inner = nullptr;
    const com::HRESULT hr = com::CComObject<R>::CreateInstance(&inner);
    if (com::FAILED(hr))
        return hr;
    inner->AddRef();
    out = inner;
    return com::S_OK;
}
// Gives back the holder's count of an inner view, through its interface Itf.
template <class Itf, class R>
void KvReleaseInner(R*& inner)
{
    if (R* d = std::exchange(inner, nullptr))
        static_cast<Itf*>(d)->Release();
}

// Where a record over its owner's list stands, on the owner's own
// generation. The owner is counted by the record; the item is the one the
// owner held when the record was made.
template <class Owner, class Item>
struct TKvRowCursor {
    Owner* FOwner = nullptr;
    Item* FItem = nullptr;
    std::uint64_t FGeneration = 0;
    std::int32_t Index = 0;

    // The owner (counted from here on) and its item.
    void Start(Owner* owner)
    {
        owner->Self()->AddRef();
        FOwner = owner;
        FItem = owner->Item();
    }
    // Gives back the owner's count.
    void Stop()
    {
        if (Owner* o = std::exchange(FOwner, nullptr))
            o->Self()->Release();
    }
    // The item while the owner still holds the one the record was made on.
    Item* LiveItem(const char* cls) const
    {
        if (!FOwner || !FItem || FOwner->Item() != FItem)
            throw KvException(std::string(cls) + ": the data object is no longer subscribed");
        return FItem;
    }
    // The item while the rows the record points at are still there.
    Item* LiveRows(const char* cls) const
    {
        Item* item = LiveItem(cls);
        if (FGeneration != FOwner->Generation())
            throw KvException(std::string(cls) + ": the rows were cleared since the record moved");
        return item;
    }
    // Stores the index unchecked; true when the owner still holds the item
    // (the record then stands on the current rows).
    bool Set(std::int32_t value)
    {
        Index = value;
        if (!FOwner || !FItem || FOwner->Item() != FItem)
            return false;
        FGeneration = FOwner->Generation();
        return true;
    }
};

} // namespace kvcom
