// What the table data objects of accounts, holdings, adviser holdings and
// account aggregations share: the item members every table answers alike
// from its own item, the firing of their events, a relay that the item's
// list delegates call, the data generation that records are checked
// against, and the cursor rules of records over a list.
//
// The data generation: every clear of an object's rows (a new snapshot) and
// the release of its item raise it. A record remembers the generation at
// which it last moved; a value read at another generation, or after its
// object let the item go, fails naming the record's class. Moving the record
// reads the current rows again.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/DataItem.h"
#include "app/WyvAPI/kvhub2/com/FieldTables.h"
#include "app/WyvAPI/kvhub2/com/KvObjectBases.h"
#include "app/WyvAPI/kvhub2/engine/UlmarConnection.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"

namespace kvcom {

// BasicListChangeType values of the engine.
inline constexpr std::uint8_t kKvBeforeClear = 4;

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

// Calls the owner's handlers while the owner is there. The item's list
// delegates fire over a copy of their list, which can still name a relay
// whose object went during the same pass: retired relays are freed only
// once no engine pass is on the stack.
template <class T>
struct TKvListRelay {
    T* Owner = nullptr;
    template <class Item>
    void ListChange(Item*, std::uint8_t type, int idx, int count)
    {
        if (Owner)
            Owner->DataItemListChange(type, idx, count);
    }
    template <class Item>
    void BeforeRecChange(Item*, int idx)
    {
        if (Owner)
            Owner->DataItemBeforeRecChange(idx);
    }
    template <class Item>
    void AfterRecChange(Item*, int idx)
    {
        if (Owner)
            Owner->DataItemAfterRecChange(idx);
    }

    static std::vector<std::unique_ptr<TKvListRelay>>& Retired()
    {
        static std::vector<std::unique_ptr<TKvListRelay>> all;
        return all;
    }
    static void FreeRetired() { Retired().clear(); }
    static TKvListRelay* Make(T* owner)
    {
        KvAddPassEndCleanup(&FreeRetired);
        return new TKvListRelay{owner};
    }
    static void Retire(TKvListRelay*& relay)
    {
        if (!relay)
            return;
        relay->Owner = nullptr;
        Retired().emplace_back(std::exchange(relay, nullptr));
    }
};

// The table data object's members that every table answers alike. T gives:
// kProgId, kDataItemType, kClassName, Base() (the held item or null),
// RowCount(), ServiceId(), NewRec(idx) (a new record as IKvRec) and
// DoUnsubscribe().
template <class T, class I, const com::CLSID* Clsid, const com::IID* Iid, const com::IID* Diid>
class TKvTableObject : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                       public com::CComCoClass<T, Clsid>,
                       public com::ISupportErrorInfoImpl<Iid>,
                       public com::IConnectionPointContainerImpl<T, com::IConnectionPointImpl<T, Diid>>,
                       public com::IConnectionPointImpl<T, Diid>,
                       public com::IDispatchImpl<I>,
                       public TKvDataItem {
public:
    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(T::kProgId, *Iid, work);
    }
    std::uint64_t Generation() const { return FGeneration; }
    I* Self() { return static_cast<I*>(this); }

    void FinalRelease() { Me().DoUnsubscribe(); }
    void InternalUnsubscribe() override
    {
        const com::HRESULT hr = Unsubscribe();
        if (com::FAILED(hr))
            throw EOleSysError(hr);
    }

    com::HRESULT get_IntServices(kvtlb::IKvIntServices** Value) override
    {
        return GetIntServices(T::kProgId, *Iid, Value);
    }
    com::HRESULT get_DataStatus(kvtlb::kvDataStatus* Value) override
    {
        return Get(Value, kvtlb::kvDataStatus{}, [&] {
            return static_cast<kvtlb::kvDataStatus>(DataItemStatusToKvOleEnum(std::uint8_t(Held()->Status())));
        });
    }
    com::HRESULT get_Connection(kvtlb::IKvConnection** Value) override
    {
        return Get(Value, static_cast<kvtlb::IKvConnection*>(nullptr), [&] {
            if (OwnerConnection)
                OwnerConnection->AddRef();
            return OwnerConnection;
        });
    }
    com::HRESULT get_ExtServiceId(kvtlb::kvExtServiceId* Value) override
    {
        return Get(Value, kvtlb::kvExtServiceId{}, [&] {
            Held();
            return static_cast<kvtlb::kvExtServiceId>(
                WendrixServiceIdToKvOleEnum(ulmar::TWendrixServiceId(Me().ServiceId())));
        });
    }
    com::HRESULT get_TimezoneConversion(kvtlb::kvTimezoneConversion* Value) override
    {
        return Get(Value, kvtlb::kvTimezoneConversion{},
                   [&] { return static_cast<kvtlb::kvTimezoneConversion>(TimezoneConversion); });
    }
    com::HRESULT put_TimezoneConversion(kvtlb::kvTimezoneConversion Value) override
    {
        return Frame([&] { TimezoneConversion = Value; });
    }
    com::HRESULT get_Id(std::int64_t* Value) override
    {
        return Get(Value, std::int64_t{0}, [&] { return Held()->Id(); });
    }
    com::HRESULT get_IdAsCur(com::CY* Value) override
    {
        return Get(Value, com::CY{}, [&] {
            const std::int64_t id = Held()->Id();
            if (id > 922337203685477 || id < -922337203685477)
                throw ERangeError();
            return com::CY{id * 10000};
        });
    }
    com::HRESULT get_DataItemType(kvtlb::kvDataItemType* Value) override
    {
        return Get(Value, kvtlb::kvDataItemType{}, [&] { return T::kDataItemType; });
    }
    com::HRESULT get_ErrorText(com::BSTR* Value) override
    {
        return Get(Value, com::BSTR{}, [&] { return KvBstr(Held()->ErrorText()); });
    }
    com::HRESULT get_ChangedTime(com::DATE* Value) override
    {
        return Get(Value, com::DATE{0}, [&] { return Held()->ChangedTime(); });
    }
    com::HRESULT get_Subscribed(com::VARIANT_BOOL* Value) override
    {
        return Get(Value, com::VARIANT_FALSE, [&] { return KvBool(Me().Base() != nullptr); });
    }
    com::HRESULT Unsubscribe() override
    {
        return Frame([&] { Me().DoUnsubscribe(); });
    }
    com::HRESULT get_Count(com::LONG* Value) override
    {
        return Get(Value, com::LONG{0}, [&] {
            Held();
            return static_cast<com::LONG>(Me().RowCount());
        });
    }
    com::HRESULT get_TableRecs(com::LONG Idx, kvtlb::IKvRec** Value) override
    {
        return Get(Value, static_cast<kvtlb::IKvRec*>(nullptr), [&] {
            Held();
            return Me().NewRec(Idx);
        });
    }

protected:
    T& Me() { return static_cast<T&>(*this); }
    const T& Me() const { return static_cast<const T&>(*this); }

    // An out value cleared on entry, then set by the work inside the member guard.
    template <class V, class Work>
    com::HRESULT Get(V* out, V init, Work&& work)
    {
        if (!out)
            return com::E_POINTER;
        *out = init;
        return Frame([&] { *out = work(); });
    }

    ulmar::TInterfacedDataItem* Held() const
    {
        ulmar::TInterfacedDataItem* item = Me().Base();
        if (!item)
            throw KvException(std::string(T::kClassName) + " is not subscribed");
        return item;
    }
    void RaiseGeneration() { ++FGeneration; }

    void FireSelf(com::DISPID id)
    {
        com::VARIANT a = vDispatch(Self());
        KvFireEvent(KvSinksOf(this->sinks()), id, &a, 1);
    }
    void FireIdx(com::DISPID id, std::int32_t idx)
    {
        com::VARIANT args[2] = {vI4(idx), vDispatch(Self())}; // last first
        KvFireEvent(KvSinksOf(this->sinks()), id, args, 2);
    }
    // A clear raises the generation before the rows go, so no record reads them after.
    void FireListChange(std::uint8_t type, std::int32_t idx, std::int32_t count)
    {
        if (type == kKvBeforeClear)
            RaiseGeneration();
        com::VARIANT args[4] = {vI4(count), vI4(idx), vI4(BasicListChangeTypeToKvOleEnum(type)), vDispatch(Self())};
        KvFireEvent(KvSinksOf(this->sinks()), 0xCC, args, 4);
    }

    void HookBase(ulmar::TInterfacedDataItem* item, bool on)
    {
        if (on) {
            item->SubscribeBeginChangesEvent(ulmar::MethodDelegate<&TKvTableObject::DataItemBeginChanges>(this));
            item->SubscribeEndChangesEvent(ulmar::MethodDelegate<&TKvTableObject::DataItemEndChanges>(this));
            item->SubscribeStatusChangeEvent(ulmar::MethodDelegate<&TKvTableObject::DataItemStatusChange>(this));
        } else {
            item->UnsubscribeBeginChangesEvent(ulmar::MethodDelegate<&TKvTableObject::DataItemBeginChanges>(this));
            item->UnsubscribeEndChangesEvent(ulmar::MethodDelegate<&TKvTableObject::DataItemEndChanges>(this));
            item->UnsubscribeStatusChangeEvent(ulmar::MethodDelegate<&TKvTableObject::DataItemStatusChange>(this));
        }
    }
    // After the item went: the generation moves on, then the shared connection hears of it.
    void Released()
    {
        RaiseGeneration();
        UlmarConnection = nullptr;
        DoUnsubscribed();
    }

private:
    void DataItemBeginChanges(ulmar::TDataItem*) { FireSelf(0xC9); }
    void DataItemEndChanges(ulmar::TDataItem*) { FireSelf(0xCA); }
    void DataItemStatusChange(ulmar::TDataItem*) { FireSelf(0xCB); }

    std::uint64_t FGeneration = 1;
};

// Where a record over its owner's list stands. The owner is counted by the
// record; the item is the one the owner held when the record was made.
template <class Owner, class Item>
struct TKvRowCursor {
    Owner* FOwner = nullptr;
    Item* FItem = nullptr;
    std::uint64_t FGeneration = 0;
    std::int32_t Index = 0;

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
