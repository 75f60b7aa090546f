#include "app/kvhub2/items/core/DataItem.h"

#include <limits>
#include <utility>

namespace ulmar {

namespace {
constexpr const char* DataItemUnit = "Tessaron.Ulmar.Connection.DataItem";
}

TDataItem::TDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TServicedObject(services), FId(services.NewDataItemId()), FDataDefinition(std::move(definition)),
      FPrivate(isPrivate), FDataChannel(FDataDefinition->DataChannel), FChangedTime(time)
{
}

void TDataItem::AssignValues(const TDataItem& source)
{
    FChangedTime = source.FChangedTime;
    FGotAllAvailableHistory = source.FGotAllAvailableHistory;
    RaiseDataGeneration();
}

void TDataItem::ChangeDataDefinition(TDataDefinitionPtr definition, double /*time*/)
{
    SetDataDefinition(std::move(definition));
}

std::uint32_t TDataItem::NextFeedSubscriptionNr()
{
    if (FFeedSubscriptionNr == std::numeric_limits<std::uint32_t>::max())
        throw std::overflow_error("FeedSubscriptionNr overflow");
    return ++FFeedSubscriptionNr;
}

void TDataItem::SetDataDefinition(TDataDefinitionPtr definition)
{
    if (!definition || definition.get() == FDataDefinition.get())
        return;
    ULMAR_ASSERT(definition->DataChannel == FDataChannel, DataItemUnit);
    FDataDefinition = std::move(definition);
}

void TDataItem::ScheduleDataMessage(TDataMessagePtr message, double time)
{
    if (Hooks.OnScheduleDataMessage)
        Hooks.OnScheduleDataMessage(std::move(message), time);
}

TFeedSvc* TDataItem::GetFeedSvc(std::uint8_t serviceId)
{
    return Hooks.OnGetFeedSvc ? Hooks.OnGetFeedSvc(serviceId) : nullptr;
}

TFeedSvc& TDataItem::TakeFeedSvc(std::uint8_t feedServiceId)
{
    FFeedSvc = GetFeedSvc(feedServiceId);
    ULMAR_ASSERT(FFeedSvc != nullptr, DataItemUnit);
    return *FFeedSvc;
}

void TDataItem::SubscribeFeed(std::uint8_t serviceId, const std::string& address, std::uint8_t symbolSourceId,
                              bool queryOnly)
{
    FFeedSvc->Subscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), serviceId, address,
                        symbolSourceId, queryOnly, Id());
}

void TDataItem::ResubscribeFeed(const std::string& address, std::uint8_t symbolSourceId)
{
    if (FFeedSvc)
        FFeedSvc->Resubscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), address,
                              symbolSourceId, Id());
}

bool TDataItem::ReleaseFeed(bool unsubscribe)
{
    TFeedSvc* feed = std::exchange(FFeedSvc, nullptr);
    if (feed && unsubscribe)
        feed->Unsubscribe(Id());
    return feed != nullptr;
}

bool TDataItem::IsKeepActiveValid(double now) const
{
    ULMAR_ASSERT(FKeepActive, DataItemUnit);
    return now < FKeepActiveUntil;
}

// ---- life cycle ----

void TDataItem::AddUsage()
{
    if (FUsageCount == std::numeric_limits<int>::max())
        throw std::overflow_error("UsageCount overflow");
    if (FUsageCount++ != 0)
        return;
    if (FPrivate)
        Activate();
    else if (FActive) {
        if (Hooks.OnResumeActive)
            Hooks.OnResumeActive(*this);
    } else if (Hooks.OnWantActivation)
        Hooks.OnWantActivation(*this);
}

void TDataItem::ReleaseUsage()
{
    ULMAR_ASSERT(FUsageCount > 0, DataItemUnit);
    if (--FUsageCount != 0)
        return;
    if (FPrivate)
        Deactivate();
    else if (FActive) {
        if (Hooks.OnWantDeactivation)
            Hooks.OnWantDeactivation(*this);
    } else {
        if (Hooks.OnCancelActivation)
            Hooks.OnCancelActivation(*this);
        if (Hooks.OnDeactivated)
            Hooks.OnDeactivated(*this);
    }
}

void TDataItem::Activate()
{
    TChangeBracket bracket(*this);
    ULMAR_ASSERT(!FActive, DataItemUnit);
    FActive = true;
    SetStatus(TDataItemStatus::Offline);
    FStarting = true;
    Open();
    if (FStarting)
        Start();
}

void TDataItem::Deactivate()
{
    {
        TChangeBracket bracket(*this);
        if (FStarting) {
            FStarting = false;
            Stop();
        }
        Close();
        FKeepActive = false;
        FActive = false;
        SetStatus(TDataItemStatus::Inactive);
    }
    if (Hooks.OnDeactivated)
        Hooks.OnDeactivated(*this);
}

void TDataItem::StartDone()
{
    FStarting = false;
    FChangedTime = 0;
    Stop();
    if (FPrivate && FAssignedFromShared) {
        TChangeBracket bracket(*this);
        SetStatus(TDataItemStatus::Synchronised);
    }
}

// ---- status ----

void TDataItem::SetStatus(TDataItemStatus status)
{
    const bool changed = status != FStatus;
    FStatus = status;
    switch (status) {
        case TDataItemStatus::Error:
            FOnline = false;
            FSynchronised = false;
            FHasError = true;
            break;
        default:
            FOnline = status == TDataItemStatus::NotSynchronised || status == TDataItemStatus::Synchronised;
            FSynchronised = status == TDataItemStatus::Synchronised;
            FHasError = false;
            FErrorText.clear();
            FErrorCode = decNone;
            break;
    }
    if (!changed)
        return;
    if (FHasError && FStarting) {
        FStarting = false;
        Stop();
    }
    NotifyChange();
    FStatusChange.Fire(this);
}

void TDataItem::SetOnline(bool value)
{
    FOnline = value;
    if (!value) {
        FSynchronised = false;
        if (FStatus == TDataItemStatus::NotSynchronised || FStatus == TDataItemStatus::Synchronised)
            SetStatus(TDataItemStatus::Offline);
    } else if (FStatus == TDataItemStatus::Inactive || FStatus == TDataItemStatus::Offline)
        SetStatus(TDataItemStatus::NotSynchronised);
    FChangedTime = NowDateTime();
}

void TDataItem::SetSynchronised(bool value)
{
    FSynchronised = value;
    if (!value) {
        if (FStatus == TDataItemStatus::Synchronised)
            SetStatus(TDataItemStatus::NotSynchronised);
    } else {
        FOnline = true;
        if (FStatus == TDataItemStatus::Inactive || FStatus == TDataItemStatus::Offline ||
            FStatus == TDataItemStatus::NotSynchronised)
            SetStatus(TDataItemStatus::Synchronised);
    }
    FChangedTime = NowDateTime();
}

void TDataItem::ApplyViewStatus(int viewStatus)
{
    if (FStatus == TDataItemStatus::Error)
        return;
    static const TDataItemStatus map[5] = {TDataItemStatus::Inactive, TDataItemStatus::Offline,
                                           TDataItemStatus::NotSynchronised, TDataItemStatus::Synchronised,
                                           TDataItemStatus::Error};
    ULMAR_ASSERT(viewStatus >= 0 && viewStatus <= 4, DataItemUnit);
    SetStatus(map[viewStatus]);
}

void TDataItem::SetError(std::uint8_t code, const std::string& text)
{
    FErrorCode = code;
    FHasError = code != decNone;
    if (code == decNone) {
        FErrorText.clear();
        return;
    }
    FErrorText = text;
    Services().Log(lmtError, "DataItem Error: \"" + FErrorText + "\" in " + FDataDefinition->GetDescription());
    SetStatus(TDataItemStatus::Error);
}

void TDataItem::ClearError()
{
    FErrorCode = decNone;
    FErrorText.clear();
    if (FStatus == TDataItemStatus::Error)
        SetStatus(TDataItemStatus::Offline);
}

bool TDataItem::AcceptMessage(const TDataMessage& message, double time, double errorTime)
{
    if (message.IsReplacementSnapshot()) {
        ClearData(time);
        ClearError();
    }
    if (HasError())
        return false;
    if (message.Error) {
        SetError(message.ErrorCode, message.ErrorText);
        SetChangedTime(errorTime);
        return false;
    }
    return true;
}

// ---- change bracket ----

void TDataItem::BeginChange()
{
    ULMAR_ASSERT(FChangeDepth >= 0, DataItemUnit);
    if (FChangeDepth++ == 0)
        FChangesPending = false;
}

void TDataItem::EndChange()
{
    ULMAR_ASSERT(FChangeDepth > 0, DataItemUnit);
    if (--FChangeDepth == 0 && FChangesPending) {
        FEndChanges.Fire(this);
        FChangesPending = false;
    }
}

void TDataItem::NotifyChange()
{
    if (FChangeDepth > 0 && !FChangesPending) {
        FChangesPending = true;
        FBeginChanges.Fire(this);
    }
}

// ---- messages ----

void TDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    if (message.GotAllAvailableHistory) {
        if (!FGotAllAvailableHistory)
            FChangedTime = time;
        FGotAllAvailableHistory = true;
    }
    FireAnyChange(&message);
}

void TDataItem::ProcessOnlineStateMessage(const TDataMessage_OnlineState& message, double time)
{
    TChangeBracket bracket(*this);
    SetOnline(message.Online);
    FChangedTime = time;
    FireAnyChange(&message);
}

// ---- interfaced ----

TInterfacedDataItem* TInterfacedDataItem::SubscribeDataItem(TDataDefinitionPtr definition, bool isPrivate)
{
    if (!Hooks.OnSubscribeDataItem)
        throw EUlmarConnectionException("DataItem has no data manager");
    return Hooks.OnSubscribeDataItem(std::move(definition), isPrivate);
}

void TInterfacedDataItem::UnsubscribeDataItem(TDataItem& item)
{
    if (Hooks.OnUnsubscribeDataItem)
        Hooks.OnUnsubscribeDataItem(item);
}

// ---- lists ----

bool TInterfacedDataItemList::Find(std::int64_t id, int& index) const
{
    return FindSorted(
        Count(),
        [&](int i) {
            const std::int64_t at = FItems[i]->Id();
            return at < id ? -1 : (at > id ? 1 : 0);
        },
        index);
}

int TInterfacedDataItemList::Add(TDataItem* item)
{
    int index = 0;
    ULMAR_ASSERT(!Find(item->Id(), index), DataItemUnit);
    FItems.insert(FItems.begin() + index, item);
    return index;
}

void TInterfacedDataItemList::Remove(std::int64_t id)
{
    int index = 0;
    if (Find(id, index))
        FItems.erase(FItems.begin() + index);
}

} // namespace ulmar
