#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"

#include <cmath>
#include <limits>

#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {
constexpr const char* StatusUnit = "Tessaron.Ulmar.Connection.WendrixServiceStatusDataItem";
constexpr const char* ServicedUnit = "Tessaron.Ulmar.Connection.WendrixServicedDataItem";

bool SameTime(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
const char* B(bool x) { return x ? "-1" : "0"; }

bool HasNoFeed(std::uint8_t id)
{
    return id == wsiInternal || id == wsiAsxRefSymbols || id == wsiAsxKemf1 || id == wsiNewsBodies;
}
} // namespace

bool SameServiceState(const TExtServiceStatusData& a, const TExtServiceStatusData& b)
{
    return a.Invalid == b.Invalid && a.Online == b.Online && a.ConnectedOnline == b.ConnectedOnline &&
           a.MarketClosed == b.MarketClosed && a.ServiceStatus == b.ServiceStatus && a.TimezoneName == b.TimezoneName &&
           a.TimezoneId == b.TimezoneId && SameTime(a.UtcOffset, b.UtcOffset) &&
           SameTime(a.UtcClockDifference, b.UtcClockDifference) &&
           SameTime(a.LocalClockDifference, b.LocalClockDifference) && a.MarketStatusValid == b.MarketStatusValid &&
           a.MarketStatus == b.MarketStatus && a.MarketOnlineStatus == b.MarketOnlineStatus;
}

// ---- service status ----

TWendrixServiceStatusDataItem::TWendrixServiceStatusDataItem(TServices& services, double time,
                                                             TDataDefinitionPtr definition, bool isPrivate)
    : TInterfacedDataItem(services, time, std::move(definition), isPrivate), FServiceId(0)
{
    const auto& d = DefinitionOf<TDataDefinition_WendrixServiceStatus>(*this);
    FServiceId = d.ServiceId;
    FServiceName = ExtServiceIdToName(FServiceId);
    FStateData.TimezoneName.clear();
    FStateData.TimezoneId = -1;
    FStateData.UtcClockDifference = std::numeric_limits<double>::quiet_NaN();
    FStateData.LocalClockDifference = std::numeric_limits<double>::quiet_NaN();
}

void TWendrixServiceStatusDataItem::Open()
{
    TInterfacedDataItem::Open();
    if (!Starting())
        return;
    if (FServiceId == wsiUnknown)
        throw EUlmarConnectionException("Cannot start TWendrixServiceStatusDataItem with Id smUnknown");
    if (HasNoFeed(FServiceId)) {
        StartDone();
        ApplyLocalState();
        return;
    }
    // Order management's status comes with the raw connection's.
    TakeFeedSvc(FServiceId == wsiOms ? std::uint8_t{wsiWendrixRawConnection} : FServiceId);
    SubscribeFeed(FServiceId, "", 0, false);
    StartDone();
}

void TWendrixServiceStatusDataItem::ApplyLocalState()
{
    TExtServiceStatusData state;
    state.TimezoneName = TTimezones::GetDefaultTimezoneName();
    int handle = -1;
    const bool found = Services().Timezones().FindByName(state.TimezoneName, handle);
    state.Invalid = !found;
    ULMAR_ASSERT(found, StatusUnit);
    state.Online = true;
    state.ConnectedOnline = true;
    state.MarketClosed = false;
    state.ServiceStatus = gssNormal;
    state.TimezoneId = handle;
    state.UtcOffset = Services().Timezones().GetCurrentOffset(handle);
    state.UtcClockDifference = 0;
    state.LocalClockDifference = 0;
    state.MarketStatusValid = false;
    state.MarketStatus = 0;
    state.MarketOnlineStatus = 0;
    const double now = NowDateTime();
    TDataMessage_ExtServiceStatus message(now);
    message.SetStateInfo(state);
    ProcessDataMessage(message, now);
}

void TWendrixServiceStatusDataItem::Close()
{
    ULMAR_ASSERT(Active(), StatusUnit);
    ReleaseFeed();
    TInterfacedDataItem::Close();
}

void TWendrixServiceStatusDataItem::AssignState(const TDataItem& source)
{
    TInterfacedDataItem::AssignState(source);
    CopyMembers(*this, source, &TWendrixServiceStatusDataItem::FServiceId);
}

void TWendrixServiceStatusDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem::AssignValues(source);
    CopyMembers(*this, source, &TWendrixServiceStatusDataItem::FServiceName, &TWendrixServiceStatusDataItem::FServiceId,
                &TWendrixServiceStatusDataItem::FStateData, &TWendrixServiceStatusDataItem::FHasStateData,
                &TWendrixServiceStatusDataItem::FStateTime, &TWendrixServiceStatusDataItem::FHasMessageInfo,
                &TWendrixServiceStatusDataItem::FLastMessageTime, &TWendrixServiceStatusDataItem::FResponseCount,
                &TWendrixServiceStatusDataItem::FUpdateCount, &TWendrixServiceStatusDataItem::FMessageInfoTime);
}

void TWendrixServiceStatusDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    const auto* m = dynamic_cast<const TDataMessage_ExtServiceStatus*>(&message);
    ULMAR_ASSERT(m != nullptr, StatusUnit);
    TChangeBracket bracket(*this);
    bool timezoneChanged = false;
    bool stateChanged = false;
    if (m->HasStateInfo && !(FHasStateData && SameServiceState(m->StateInfo, FStateData))) {
        NotifyChange();
        const std::string oldName = FStateData.TimezoneName;
        const int oldId = FStateData.TimezoneId;
        FStateData = m->StateInfo;
        FHasStateData = true;
        FStateTime = time;
        if (FStateData.TimezoneName.empty())
            FStateData.TimezoneName = oldName;
        if (FStateData.TimezoneId < 0)
            FStateData.TimezoneId = oldId;
        timezoneChanged = FStateData.TimezoneId != oldId;
        stateChanged = true;
    }
    if (m->HasMessageInfo) {
        NotifyChange();
        FHasMessageInfo = true;
        FLastMessageTime = m->LastMessageTime;
        FResponseCount = m->ResponseCount;
        FUpdateCount = m->UpdateCount;
        FMessageInfoTime = time;
    }
    if (Services().IsExtendedLogging()) {
        std::string line = "Updating WendrixServiceStatus: WendrixServiceId: " + ExtServiceIdToCodeName(FServiceId) +
                           " HasMarketInfo: " + B(m->HasStateInfo) +
                           " HasReceivedMessagesInfo: " + B(m->HasMessageInfo);
        if (m->HasStateInfo)
            line += std::string(" Online: ") + B(m->StateInfo.Online);
        Services().Log(lmtInfo, line, lgExtended);
    }
    SetSynchronised(true);
    TInterfacedDataItem::ProcessDataMessage(message, time);
    if (timezoneChanged)
        FTimezoneChange.FireCopy();
    if (stateChanged)
        FStatusDataChange.FireCopy();
    if (m->HasMessageInfo)
        FReceivedMessagesChange.FireCopy();
}

// ---- serviced ----

void TDataItem_WendrixServiced::AssignState(const TDataItem& source)
{
    TInterfacedDataItem::AssignState(source);
    CopyMembers(*this, source, &TDataItem_WendrixServiced::FServiceId, &TDataItem_WendrixServiced::FTimezoneId);
}

bool TDataItem_WendrixServiced::IsServiceReady() const
{
    return FStatusItem && FStatusItem->Synchronised() && FStatusItem->StateData().Online && FTimezoneId != -1;
}

void TDataItem_WendrixServiced::Start()
{
    TInterfacedDataItem::Start();
    if (!Starting() || !FServiceIdAssigned)
        return;
    if (FServiceId == wsiUnknown) {
        SetGeneralError("Unknown WendrixServiceId");
        return;
    }
    if (!HasPermission()) {
        SetPermissionError();
        return;
    }
    if (!FStatusItem) {
        TInterfacedDataItem* item =
            SubscribeDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(FServiceId), false);
        FStatusItem = dynamic_cast<TWendrixServiceStatusDataItem*>(item);
        ULMAR_ASSERT(FStatusItem != nullptr, ServicedUnit);
    }
    FTimezoneId = FStatusItem->StateData().TimezoneId;
    const bool ready = FStatusItem->Synchronised() && FStatusItem->StateData().Online && FTimezoneId != -1;
    if (ready || FStatusEventsHooked)
        return;
    FStatusItem->SubscribeStatusChangeEvent(MethodDelegate<&TDataItem_WendrixServiced::StatusChanged>(this));
    FStatusItem->SubscribeStatusDataChangeEvent(MethodDelegate<&TDataItem_WendrixServiced::StatusDataChanged>(this));
    FStatusItem->SubscribeTimezoneChangeEvent(MethodDelegate<&TDataItem_WendrixServiced::TimezoneChanged>(this));
    FStatusEventsHooked = true;
}

bool TDataItem_WendrixServiced::TakeServiceFeed(std::uint8_t feedServiceId, const std::string& notSupportedText,
                                                bool keepRefused)
{
    if (TakeFeedSvc(feedServiceId).IsSourceSupported(FServiceId))
        return true;
    if (!keepRefused)
        ReleaseFeed(false);
    SetGeneralError(notSupportedText);
    return false;
}

void TDataItem_WendrixServiced::StartSharedServiceFeed(const std::string& address, std::uint8_t leafSymbolSourceId)
{
    if (!TakeServiceFeed(FServiceId, "Source not supported"))
        return;
    if (!(Private() && AssignedFromShared()))
        SubscribeFeed(FServiceId, address, leafSymbolSourceId, Private());
    StartDone();
}

void TDataItem_WendrixServiced::StartPlainServiceFeed(const std::string& address, std::uint8_t symbolSourceId,
                                                      bool queryOnly, const std::string& notSupportedText)
{
    if (!TakeServiceFeed(FServiceId, notSupportedText))
        return;
    SubscribeFeed(FServiceId, address, symbolSourceId, queryOnly);
    StartDone();
}

void TDataItem_WendrixServiced::TimezoneChanged()
{
    if (FStatusItem)
        FTimezoneId = FStatusItem->StateData().TimezoneId;
    Start();
}

void TDataItem_WendrixServiced::ReleaseStatusItem()
{
    TWendrixServiceStatusDataItem* item = std::exchange(FStatusItem, nullptr);
    if (!item)
        return;
    if (FStatusEventsHooked) {
        item->UnsubscribeStatusChangeEvent(MethodDelegate<&TDataItem_WendrixServiced::StatusChanged>(this));
        item->UnsubscribeStatusDataChangeEvent(MethodDelegate<&TDataItem_WendrixServiced::StatusDataChanged>(this));
        item->UnsubscribeTimezoneChangeEvent(MethodDelegate<&TDataItem_WendrixServiced::TimezoneChanged>(this));
        FStatusEventsHooked = false;
    }
    UnsubscribeDataItem(*item);
}

void TDataItem_WendrixServiced::Stop()
{
    ReleaseStatusItem();
    TInterfacedDataItem::Stop();
}

void TDataItem_WendrixServiced::Close()
{
    ReleaseStatusItem();
    TInterfacedDataItem::Close();
}

double TDataItem_WendrixServiced::UtcToServiceTime(double t) const
{
    return Services().Timezones().UtcToLocal(FTimezoneId, t);
}

double TDataItem_WendrixServiced::ServiceTimeToUtc(double t) const
{
    return Services().Timezones().LocalToUtc(FTimezoneId, t);
}

double TDataItem_WendrixServiced::UtcToServiceDate(double t, double threshold) const
{
    const double c = UtcToServiceTime(t);
    return 1 - (c - std::floor(c)) >= threshold ? std::trunc(c) : std::trunc(c + 0.5);
}

} // namespace ulmar
