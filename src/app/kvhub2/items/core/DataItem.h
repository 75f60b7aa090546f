// TDataItem: kvhub2's unit of subscription, one live object per subscribed
// data definition, owned by the data manager and fed by its pump. It owns the
// item's identity and definition, its activation life cycle, its status with
// the error text and the change bracket inside which every change is made:
// an observer sees one begin-changes before the first change of an outermost
// bracket and one end-changes after it. Pump thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/kvhub2/services/Delegates.h"
#include "app/kvhub2/services/ScopedBracket.h"
#include "app/kvhub2/feed/services/FeedSvc.h"
#include "app/kvhub2/model/DataDefinitions.h"
#include "app/kvhub2/model/DataMessages.h"

namespace ulmar {

enum class TDataItemStatus : std::uint8_t {
    Inactive = 0,
    Error = 1,
    Offline = 2,
    NotSynchronised = 3,
    Synchronised = 4
};

inline constexpr std::uint8_t decNone = 0;
inline constexpr std::uint8_t decGeneral = 1;
inline constexpr std::uint8_t decExpired = 2;
inline constexpr std::uint8_t decWendrix = 3;

class TDataItem;
class TInterfacedDataItem;

// What the data manager fills in right after creating an item.
struct TDataItemHooks {
    std::function<void(TDataItem&)> OnWantActivation;
    std::function<void(TDataItem&)> OnResumeActive;
    std::function<void(TDataItem&)> OnCancelActivation;
    std::function<void(TDataItem&)> OnWantDeactivation;
    // Last call of a deactivation: the manager may free the item in it.
    std::function<void(TDataItem&)> OnDeactivated;
    std::function<void(TDataMessagePtr, double)> OnScheduleDataMessage;
    std::function<TFeedSvc*(std::uint8_t serviceId)> OnGetFeedSvc;
    std::function<bool(std::uint8_t serviceId)> OnIsServiceHeld;
    // Shared (or private) item of a definition; the definition passes into the manager's keeping.
    std::function<TInterfacedDataItem*(TDataDefinitionPtr, bool isPrivate)> OnSubscribeDataItem;
    std::function<void(TDataItem&)> OnUnsubscribeDataItem;
};

class TDataItem : public TServicedObject {
public:
    using TItemDelegate = TDelegate<TDataItem*>;
    using TAnyChangeDelegate = TDelegate<TDataItem*, const TDataMessage*>;

    TDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    ~TDataItem() override = default;
    TDataItem(const TDataItem&) = delete;
    TDataItem& operator=(const TDataItem&) = delete;

    // ---- life cycle ----
    virtual bool HasPermission() { return true; }
    virtual void Open() {}
    virtual void Start() {}
    virtual void Stop() {}
    virtual void Close() {}
    virtual void BeginChange();
    virtual void EndChange();
    virtual void AssignState(const TDataItem& /*source*/) {}
    virtual void AssignValues(const TDataItem& source);
    // True when the item must switch to definition (ChangeDataDefinition) to serve it.
    virtual bool IsDataDefinitionCompatible(const TDataDefinition& /*definition*/) const { return false; }
    virtual void ChangeDataDefinition(TDataDefinitionPtr definition, double time);
    virtual bool IsAvailable() const { return !FPrivate && FOnline; }
    virtual void ProcessDataMessage(const TDataMessage& message, double time);
    virtual void ProcessOnlineStateMessage(const TDataMessage_OnlineState& message, double time);
    // Every clear raises the data generation (see DataGeneration).
    virtual void ClearData(double time)
    {
        FChangedTime = time;
        RaiseDataGeneration();
    }

    void Activate();
    // OnDeactivated is its very last step: the item may be gone afterwards.
    void Deactivate();
    void AddUsage();
    void ReleaseUsage();

    // ---- status ----
    void SetStatus(TDataItemStatus status);
    void SetOnline(bool value);
    void SetSynchronised(bool value);
    // Online after a message, and synchronised too unless it was preliminary.
    void SetOnlineAfter(bool preliminary)
    {
        SetOnline(true);
        if (!preliminary)
            SetSynchronised(true);
    }
    void ApplyViewStatus(int viewStatus);
    void SetError(std::uint8_t code, const std::string& text);
    void SetGeneralError(const std::string& text) { SetError(decGeneral, text); }
    void SetPermissionError() { SetError(decGeneral, "Insufficient Permissions"); }
    void ClearError();
    // A message's first step: a replacement snapshot clears the data and the
    // error; then false, and nothing more to take, when the item holds an
    // error or when the message carries one, which it takes with its change
    // at errorTime.
    bool AcceptMessage(const TDataMessage& message, double time, double errorTime);

    // ---- change bracket ----
    // Opens the change notification of the current bracket (begin-changes once).
    void NotifyChange();
    int ChangeDepth() const { return FChangeDepth; }

    int SubscribeBeginChangesEvent(const TItemDelegate& d) { return FBeginChanges.Subscribe(d); }
    void UnsubscribeBeginChangesEvent(const TItemDelegate& d)
    {
        FBeginChanges.Unsubscribe(d, "Unsubscribe DataItem Begin Changes Event Overflow");
    }
    int SubscribeEndChangesEvent(const TItemDelegate& d) { return FEndChanges.Subscribe(d); }
    void UnsubscribeEndChangesEvent(const TItemDelegate& d)
    {
        FEndChanges.Unsubscribe(d, "Unsubscribe DataItem End Changes Event Overflow");
    }
    int SubscribeStatusChangeEvent(const TItemDelegate& d) { return FStatusChange.Subscribe(d); }
    void UnsubscribeStatusChangeEvent(const TItemDelegate& d)
    {
        FStatusChange.Unsubscribe(d, "Unsubscribe DataItem Status Change Event Overflow");
    }
    int SubscribeAnyChangeEvent(const TAnyChangeDelegate& d) { return FAnyChange.Subscribe(d); }
    void UnsubscribeAnyChangeEvent(const TAnyChangeDelegate& d)
    {
        FAnyChange.Unsubscribe(d, "Unsubscribe DataItem Change Event Overflow");
    }

    // ---- data manager's side ----
    TDataItemHooks Hooks;
    void SetKeepActive(double until)
    {
        FKeepActive = true;
        FKeepActiveUntil = until;
    }
    void ClearKeepActive() { FKeepActive = false; }
    bool IsKeepActiveValid(double now) const;
    void SetAssignedFromShared() { FAssignedFromShared = true; }
    void SetCanAssignValues(bool on) { FCanAssignValues = on; }

    // ---- read accessors ----
    std::int64_t Id() const { return FId; }
    TDataItemStatus Status() const { return FStatus; }
    bool Synchronised() const { return FSynchronised; }
    bool Online() const { return FOnline; }
    bool HasError() const { return FHasError; }
    std::uint8_t ErrorCode() const { return FErrorCode; }
    const std::string& ErrorText() const { return FErrorText; }
    double ChangedTime() const { return FChangedTime; }
    bool GotAllAvailableHistory() const { return FGotAllAvailableHistory; }
    std::uint32_t FeedSubscriptionNr() const { return FFeedSubscriptionNr; }
    const TDataDefinition& DataDefinition() const { return *FDataDefinition; }
    // The definition when it is referencable, else null.
    const TDataDefinition* ReferencableDefinition() const
    {
        return FDataDefinition->Referencable ? FDataDefinition.get() : nullptr;
    }
    std::uint8_t DataChannel() const { return FDataChannel; }
    std::string GetDataChannelName() const { return DataChannelIdToName(FDataChannel); }
    bool Private() const { return FPrivate; }
    int UsageCount() const { return FUsageCount; }
    bool Active() const { return FActive; }
    bool Starting() const { return FStarting; }
    bool KeepActive() const { return FKeepActive; }
    double KeepActiveUntil() const { return FKeepActiveUntil; }
    bool AssignedFromShared() const { return FAssignedFromShared; }
    bool CanAssignValues() const { return FCanAssignValues; }
    // Raised whenever rows or list entries that readers may point at are freed
    // (a clear, a copy from another item, a release): a reader that took a
    // row under an older number must not read it.
    std::uint32_t DataGeneration() const { return FDataGeneration; }
    void RaiseDataGeneration() { ++FDataGeneration; }

protected:
    std::uint32_t NextFeedSubscriptionNr();
    // Completes the start: Stop, and a private item with copied values is Synchronised.
    void StartDone();
    // Takes over definition (same channel; assertion); null or the own object changes nothing.
    void SetDataDefinition(TDataDefinitionPtr definition);
    void ScheduleDataMessage(TDataMessagePtr message, double time);
    TFeedSvc* GetFeedSvc(std::uint8_t serviceId);

    // ---- the item's feed subscription ----
    TFeedSvc* FeedSvc() const { return FFeedSvc; }
    // Takes feedServiceId's feed as the item's own; the data manager always has one.
    TFeedSvc& TakeFeedSvc(std::uint8_t feedServiceId);
    // Subscribes the definition at the item's feed under a fresh number.
    void SubscribeFeed(std::uint8_t serviceId, const std::string& address, std::uint8_t symbolSourceId, bool queryOnly);
    // The current definition again under a fresh number, when the item holds a feed.
    void ResubscribeFeed(const std::string& address, std::uint8_t symbolSourceId);
    // Forgets the feed, cancelling the subscription first when unsubscribe;
    // false when the item held none.
    bool ReleaseFeed(bool unsubscribe = true);
    void SetChangedTime(double t) { FChangedTime = t; }
    void FireAnyChange(const TDataMessage* message) { FAnyChange.FireBackward(this, message); }

private:
    std::int64_t FId;
    std::uint32_t FFeedSubscriptionNr = 0;
    TFeedSvc* FFeedSvc = nullptr;
    TDataDefinitionPtr FDataDefinition;
    bool FPrivate;
    int FUsageCount = 0;
    bool FActive = false;
    bool FStarting = false;
    bool FKeepActive = false;
    double FKeepActiveUntil = 0;
    TOrderedDelegates<TDataItem*> FBeginChanges;
    TOrderedDelegates<TDataItem*> FEndChanges;
    TOrderedDelegates<TDataItem*> FStatusChange;
    TDelegates<TDataItem*, const TDataMessage*> FAnyChange;
    int FChangeDepth = 0;
    bool FChangesPending = false;
    bool FHasError = false;
    bool FOnline = false;
    bool FSynchronised = false;
    TDataItemStatus FStatus = TDataItemStatus::Inactive;
    std::string FErrorText;
    std::uint8_t FErrorCode = decNone;
    bool FAssignedFromShared = false;
    std::uint8_t FDataChannel;
    bool FCanAssignValues = true;
    std::uint32_t FDataGeneration = 0;
    double FChangedTime;
    bool FGotAllAvailableHistory = false;
};

// The item's definition as the class it always is (assertion).
template <class TDefinition>
const TDefinition& DefinitionOf(const TDataItem& item)
{
    const auto* d = dynamic_cast<const TDefinition*>(&item.DataDefinition());
    ULMAR_ASSERT(d != nullptr, "Tessaron.Ulmar.Connection.DataItem");
    return *d;
}

// The source of a copy, refused with text when it is of another class.
template <class TItem>
const TItem& SourceAs(const TDataItem& source, const char* text)
{
    const auto* s = dynamic_cast<const TItem*>(&source);
    if (!s)
        throw EAssertionFailed(text);
    return *s;
}

// The source of an AssignValues or AssignState as item's own class, which it
// always is (assertion), after the given members (pointers to members of
// TItem or its bases) are copied from it into item.
template <class TItem, class... TMembers>
const TItem& CopyMembers(TItem& item, const TDataItem& source, TMembers... members)
{
    const auto* s = dynamic_cast<const TItem*>(&source);
    ULMAR_ASSERT(s != nullptr, "Tessaron.Ulmar.Connection.DataItem");
    ((item.*members = s->*members), ...);
    return *s;
}

// Runs BeginChange now and EndChange when it goes out of scope, also when an
// exception passes.
using TChangeBracket = TScopedBracket<TDataItem, &TDataItem::BeginChange, &TDataItem::EndChange>;

// An item that other items and the COM objects attach to; it may subscribe
// other items through the data manager.
class TInterfacedDataItem : public TDataItem {
public:
    using TDataItem::TDataItem;
    // The caller holds the returned item until it unsubscribes it.
    TInterfacedDataItem* SubscribeDataItem(TDataDefinitionPtr definition, bool isPrivate);
    void UnsubscribeDataItem(TDataItem& item);
};

// Another item held through the data manager with, while hooked, one
// delegate of the holder on the item's status change or end of changes.
enum class THeldItemEvent : std::uint8_t { StatusChange, EndChanges };

template <class TItem, THeldItemEvent Event = THeldItemEvent::StatusChange>
class THeldDataItem {
public:
    void Hold(TItem* item) { FItem = item; }
    TItem* Item() const { return FItem; }
    TItem* operator->() const { return FItem; }
    explicit operator bool() const { return FItem != nullptr; }
    bool Hooked() const { return FHooked; }

    // Hooks d once while an item is held.
    void Hook(const TDataItem::TItemDelegate& d)
    {
        if (!FItem || FHooked)
            return;
        if constexpr (Event == THeldItemEvent::EndChanges)
            FItem->SubscribeEndChangesEvent(d);
        else
            FItem->SubscribeStatusChangeEvent(d);
        FHooked = true;
    }
    // Hooks d once while the held item is not synchronised yet.
    void HookUntilSynchronised(const TDataItem::TItemDelegate& d)
    {
        if (FItem && !FItem->Synchronised())
            Hook(d);
    }
    void Unhook(const TDataItem::TItemDelegate& d)
    {
        if (!std::exchange(FHooked, false))
            return;
        if constexpr (Event == THeldItemEvent::EndChanges)
            FItem->UnsubscribeEndChangesEvent(d);
        else
            FItem->UnsubscribeStatusChangeEvent(d);
    }
    // Unhooks d and hands the item back through holder.
    void Release(TInterfacedDataItem& holder, const TDataItem::TItemDelegate& d)
    {
        if (!FItem)
            return;
        Unhook(d);
        holder.UnsubscribeDataItem(*std::exchange(FItem, nullptr));
    }

private:
    TItem* FItem = nullptr;
    bool FHooked = false;
};

// Binary search of a sorted list of count entries: compare(i) is below 0 when
// entry i sorts before the key, above 0 after it. True with index at the
// entry equal to the key; else false with index where the key would go.
template <class Compare>
bool FindSorted(int count, Compare compare, int& index)
{
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int c = compare(mid);
        if (c < 0)
            low = mid + 1;
        else if (c > 0)
            high = mid - 1;
        else {
            index = mid;
            return true;
        }
    }
    index = low;
    return false;
}

// Items, not owned, kept sorted by ascending Id.
class TInterfacedDataItemList {
public:
    // Found, or not found with the insertion place in index.
    bool Find(std::int64_t id, int& index) const;
    int Add(TDataItem* item);
    void Remove(std::int64_t id);
    int Count() const { return static_cast<int>(FItems.size()); }
    TDataItem* operator[](int i) const { return FItems.at(i); }

private:
    std::vector<TDataItem*> FItems;
};
using TIdDataItemList = TInterfacedDataItemList;

} // namespace ulmar
