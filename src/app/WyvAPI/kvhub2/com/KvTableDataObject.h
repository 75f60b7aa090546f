// What every subscribed table data object shares: the data-item members
// answered from its one engine item, Unsubscribe and the shared connection's
// unsubscription, event firing to the connected sinks, the relay its item's
// delegates call through, and the check its records make before each read.
//
// A derived object supplies kProgId, kDataItemType, Iid() and Unhook() (the
// removal of the delegates it hooked), holds the item with Hold() right after
// subscribing it, and lists its interfaces in its own COM map.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/WendrixServiceStatusDataItem.h"
#include "app/WyvAPI/kvhub2/com/KvObjectBases.h"
#include "app/WyvAPI/kvhub2/com/KvMarketObjects.h"
#include "app/WyvAPI/kvhub2/engine/UlmarConnection.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"

namespace kvcom {

// The item's delegate lists are fired over copies, which can still name an
// object that went during the same call: delegates point at a relay
// (KvMarketObjects.h) that outlives its object until the engine's pass has ended.
namespace detail {
template <auto M, class Owner, class... A>
ulmar::TDelegate<A...> RelayDelegate(TKvRelay<Owner>* relay, void (Owner::*)(A...))
{
    return {relay, [](void* d, A... a) {
                auto* r = static_cast<TKvRelay<Owner>*>(d);
                if (r->Owner)
                    (r->Owner->*M)(a...);
            }};
}
} // namespace detail

// The delegate that calls relay->Owner->*M while the owner lives.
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

template <class Derived, class Itf, const com::IID* ItfIid, const com::IID* EventsIid>
class TKvTableDataObject
    : public com::CComObjectRootEx<com::CComSingleThreadModel>,
      public com::ISupportErrorInfoImpl<ItfIid>,
      public com::IConnectionPointContainerImpl<Derived, com::IConnectionPointImpl<Derived, EventsIid>>,
      public com::IConnectionPointImpl<Derived, EventsIid>,
      public com::IDispatchImpl<Itf>,
      public TKvDataItem {
public:
    using TPoint = com::IConnectionPointImpl<Derived, EventsIid>;

    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(Derived::kProgId, *ItfIid, work);
    }

    void FinalRelease() { DoUnsubscribe(); }

    // The held item, else the member fails.
    ulmar::TDataItem& Held() const
    {
        if (!FTableItem)
            KvRaiseNotSubscribed(Derived::kProgId);
        return *FTableItem;
    }
    ulmar::TDataItem* TableItem() const { return FTableItem; }

    // A record made on item when it had generation still reads its rows.
    bool HoldsData(const ulmar::TDataItem* item, std::uint32_t generation) const
    {
        return item && FTableItem == item && item->DataGeneration() == generation;
    }

    void InternalUnsubscribe() override
    {
        const com::HRESULT hr = Unsubscribe();
        if (com::FAILED(hr))
            throw EOleSysError(hr);
    }

    // IKvIntServicedObject, IKvDataItem
    com::HRESULT get_IntServices(kvtlb::IKvIntServices** Value) override
    {
        return GetIntServices(Derived::kProgId, *ItfIid, Value);
    }
    com::HRESULT get_DataStatus(kvtlb::kvDataStatus* Value) override
    {
        return Get(Value, [&] {
            return static_cast<kvtlb::kvDataStatus>(
                DataItemStatusToKvOleEnum(static_cast<std::uint8_t>(Held().Status())));
        });
    }
    com::HRESULT get_Connection(kvtlb::IKvConnection** Value) override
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
    com::HRESULT get_ExtServiceId(kvtlb::kvExtServiceId* Value) override
    {
        return Get(Value, [&] { return static_cast<kvtlb::kvExtServiceId>(KvItemExtServiceId(Held())); });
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
        if (!Value)
            return com::E_POINTER;
        *Value = nullptr;
        return Frame([&] { *Value = KvBstr(Held().ErrorText()); });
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

protected:
    // A getter's frame: the result keeps the caller's value unless the work answers.
    template <typename T, typename Work>
    com::HRESULT Get(T* Value, Work&& work)
    {
        if (!Value)
            return com::E_POINTER;
        return Frame([&] { *Value = work(); });
    }

    // Right after subscribing: the item this object reads, and the relay its delegates call.
    void Hold(ulmar::TDataItem* item)
    {
        FTableItem = item;
        if (!FRelay)
            FRelay = KvNewRelay(static_cast<Derived*>(this), FRelayKeep);
    }
    TKvRelay<Derived>* Relay() const { return FRelay; }

    // Unhooks and releases the item once; then tells the shared connection.
    void DoUnsubscribe()
    {
        if (UlmarConnection && FTableItem) {
            ulmar::TDataItem* item = FTableItem;
            static_cast<Derived*>(this)->Unhook();
            FTableItem = nullptr;
            UlmarConnection->UnsubscribeDataItem(*item);
        }
        FTableItem = nullptr;
        if (FRelay) {
            FRelay = nullptr;
            KvDropRelay<TKvRelay<Derived>>(FRelayKeep);
        }
        UlmarConnection = nullptr;
        DoUnsubscribed();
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
};

} // namespace kvcom
