/*
 * Turns the market online status of each gateway service into whether its subscriptions may be
 * requested, whether its market is closed and how far its clock is off. Received statuses come in
 * through Notify or SetOmsStatus and end in ApplyStatus, which updates the record and reports
 * changes that matter to subscriptions. CheckServices runs once a pass: it invalidates records
 * while the gateway is down and consumes the ResubscribeNeeded flags that ApplyStatus has left.
 * StateChanged and MessageInfoChanged gather what is new until ClearChanged resets them.
 */
#include "app/kvhub2/feed/services/WendrixGatewayServices.h"

#include <cmath>
#include <cstdio>

namespace ulmar {

namespace {

constexpr const char* WendrixGatewayServicesUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixRaw";

const char* const OnlineStatusNames[5] = {"Offline", "Online", "Recovery", "Start Recovery", "Disconnected"};
constexpr std::uint8_t MarketStateSleepMode = 8;
constexpr std::uint8_t MarketStateNormal = 14;

// A time span as hh:nn.ss.
std::string SpanText(double days)
{
    // Drops the sign and whole days: -0.0625 days gives 5400 seconds and the text 01:30.00, and
    // 1.5 days gives 12:00.00. The remainder also keeps the hours at two digits, so the text fits
    // the buffer.
    long seconds = std::lround(std::fabs(days) * 86400.0) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld.%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

} // namespace

TFeedSvc_Wendrix_Services::TFeedSvc_Wendrix_Services(TServices& services) : TServicedObject(services)
{
    FRawConnectionIndex = FindOrAdd(ServiceIdWendrixRawConnection);
    FUserManagerIndex = FindOrAdd(ServiceIdUserManager);
    // A new record starts invalid and unavailable, and these two services have no status
    // subscription that could change that, so they are marked available here.
    FRecords[FRawConnectionIndex].Available = true;
    FRecords[FUserManagerIndex].Available = true;
}

int TFeedSvc_Wendrix_Services::Find(std::uint8_t serviceId) const
{
    for (std::size_t i = 0; i < FRecords.size(); ++i)
        if (FRecords[i].ServiceId == serviceId)
            return static_cast<int>(i);
    return -1;
}

// Returns an index, not a reference, because push_back may move the records and leave earlier
// references dangling. An id that is already known gives its existing record, so no id gets two.
int TFeedSvc_Wendrix_Services::FindOrAdd(std::uint8_t serviceId)
{
    const int found = Find(serviceId);
    if (found >= 0)
        return found;
    TFeedSvc_Wendrix_ServiceRec rec;
    rec.ServiceId = serviceId;
    rec.Name = ExtServiceIdToName(serviceId);
    rec.OwnDataItemId = Services().NewFeedSvcDataItemId();
    // For these services NeedsStatusSubscription is false, and Invalidate leaves Available as it
    // stands.
    rec.NoStatusSubscription = serviceId == 0 || serviceId == 2 || serviceId == 4 || serviceId == 7 || serviceId == 17;
    rec.KeepOnGatewayLoss = serviceId == 4 || serviceId == 7;
    FRecords.push_back(std::move(rec));
    auto& added = FRecords.back();
    // Services that outlive a gateway loss start with a status made here: online, in the default
    // time zone, and open because ClosedGiven is set while Closed stays false. It goes through
    // ApplyStatus so that the zone index and Available follow the same rules as for a received
    // status.
    if (added.KeepOnGatewayLoss) {
        TServiceStatusFields status;
        status.TimeZoneName = TTimezones::GetDefaultTimezoneName();
        status.ReceiveTime = status.ServerTime = NowDateTime();
        status.ClosedGiven = true;
        status.OnlineStatus = 1;
        status.MarketState = MarketStateNormal;
        status.HasMarketState = true;
        ApplyStatus(added, false, status);
        added.StateChanged = true;
    }
    return static_cast<int>(FRecords.size()) - 1;
}

// Market state 8 is left to the caller: GetStateInfo asks both ways, so in sleep mode Online is
// true and ConnectedOnline false. Without a market state the service is unavailable whatever its
// online status, and an online status above 4 ends in the assertion.
bool TFeedSvc_Wendrix_Services::IsAvailable(const TFeedSvc_Wendrix_ServiceRec& rec, bool sleepAvailable)
{
    if (rec.Invalid)
        return false;
    switch (rec.OnlineStatus) {
        case 0:
        case 1:
            if (!rec.HasMarketState)
                return false;
            return rec.MarketState == MarketStateSleepMode ? sleepAvailable : true;
        case 2:
        case 3:
        case 4: return false;
        default: AssertionFailure(WendrixGatewayServicesUnit, __LINE__);
    }
}

// Decides Closed when a status message does not give it. Sleep mode counts as closed although
// IsAvailable can accept it, so a service may be closed and available at once. Online status 1
// with market state 14 gives open.
bool TFeedSvc_Wendrix_Services::DerivedClosed(const TFeedSvc_Wendrix_ServiceRec& rec)
{
    if (rec.Invalid)
        return true;
    switch (rec.OnlineStatus) {
        case 0:
        case 1:
            return !rec.HasMarketState || rec.MarketState == 0 || rec.MarketState == 1 ||
                   rec.MarketState == MarketStateSleepMode;
        case 2:
        case 3:
        case 4: return true;
        default: AssertionFailure(WendrixGatewayServicesUnit, __LINE__);
    }
}

// Returns true when Available flipped or the online status went from 0 to 1. Other differences,
// such as a new closed flag, are not reported, so the callers set StateChanged themselves. With
// invalid given, the zone, clock and market fields keep their last values.
bool TFeedSvc_Wendrix_Services::ApplyStatus(TFeedSvc_Wendrix_ServiceRec& rec, bool invalid,
                                            const TServiceStatusFields& status)
{
    const bool wasAvailable = rec.Available;
    bool changed = false;
    rec.Invalid = invalid;
    if (!rec.Invalid) {
        // An empty name keeps the zone already known, and an unchanged name saves the lookup.
        if (!status.TimeZoneName.empty() && status.TimeZoneName != rec.TimeZoneName) {
            rec.TimeZoneName = status.TimeZoneName;
            Services().Timezones().FindByName(rec.TimeZoneName, rec.TimeZoneIndex);
        }
        // The clock differences need a zone. After Invalidate has reset the index to -1, a status
        // without a zone name therefore leaves the record invalid.
        if (rec.TimeZoneIndex < 0) {
            rec.Invalid = true;
        } else {
            // Has to come before OnlineStatus is overwritten. Status 0 and 1 can both be
            // available, so this step might not show as a change of Available.
            if (rec.OnlineStatus == 0 && status.OnlineStatus == 1) {
                rec.ResubscribeNeeded = true;
                changed = true;
            }
            rec.OnlineStatus = status.OnlineStatus;
            const auto& zones = Services().Timezones();
            // The receive time is machine local time, the server time UTC. Received at 12:00:00 on
            // a machine at UTC+1 with server time 10:59:30, ClockDelta is 30 seconds; for a
            // service zone equal to UTC, ZoneDelta is one hour and 30 seconds.
            rec.ClockDelta = zones.MachineLocalToUtc(status.ReceiveTime) - status.ServerTime;
            rec.ZoneDelta = status.ReceiveTime - zones.UtcToLocal(rec.TimeZoneIndex, status.ServerTime);
            rec.HasMarketState = status.HasMarketState;
            if (status.HasMarketState)
                rec.MarketState = status.MarketState;
            // DerivedClosed reads the record, so the online status and market state must be stored
            // by now.
            rec.Closed = status.ClosedGiven ? status.Closed : DerivedClosed(rec);
        }
    }
    rec.Available = IsAvailable(rec, true);
    if (rec.Available != wasAvailable)
        changed = true;
    // Also set on the way down. CheckServices reads the flag later, so a service that drops and
    // recovers between two of its passes is still reported as back online.
    if (changed && !rec.Available)
        rec.ResubscribeNeeded = true;
    return changed;
}

void TFeedSvc_Wendrix_Services::LogUpdate(const TFeedSvc_Wendrix_ServiceRec& rec)
{
    if (!Services().IsWendrixLogging())
        return;
    std::string text = "FeedSvc Wendrix: WendrixService Update:  Code: " + rec.Name;
    if (rec.Invalid) {
        text += " INVALID";
    } else {
        text += std::string(" Mos: \"") + (rec.OnlineStatus < 5 ? OnlineStatusNames[rec.OnlineStatus] : "?");
        if (rec.HasMarketState)
            text += std::string("\" Ms: \"") +
                    (rec.MarketState < 22 ? MarketStatusName(rec.MarketState) : std::string("?")) + "\"";
        else
            text += "\" Ms: None";
        text += rec.Closed ? " Closed " : " Open ";
        text += " TZ: " + rec.TimeZoneName + " Delta: " + SpanText(rec.ClockDelta);
    }
    Services().Log(lmtInfo, text, lgWendrix);
}

// An id without a record is logged and dropped; no record is created, unlike in SetOmsStatus and
// AddSubscriber. StateChanged is set even when the result is false, since fields other than the
// availability may differ.
bool TFeedSvc_Wendrix_Services::Notify(std::uint8_t serviceId, bool invalid, const TServiceStatusFields& status,
                                       const char* what)
{
    const int index = Find(serviceId);
    if (index < 0) {
        Services().Log(lmtError, std::string("FeedSvc Wendrix: WendrixService not found in ") + what + ".  Code: \"" +
                                     ExtServiceIdToName(serviceId) + "\"");
        return false;
    }
    auto& rec = FRecords[index];
    const bool changed = ApplyStatus(rec, invalid, status);
    rec.StateChanged = true;
    LogUpdate(rec);
    return changed;
}

bool TFeedSvc_Wendrix_Services::AckMarketOnlineStatusResponse(std::uint8_t serviceId, bool invalid,
                                                              const TServiceStatusFields& status)
{
    return Notify(serviceId, invalid, status, "AckMarketOnlineStatusResponse");
}

bool TFeedSvc_Wendrix_Services::NotifyMarketOnlineStatusUpdate(std::uint8_t serviceId, bool invalid,
                                                               const TServiceStatusFields& status)
{
    return Notify(serviceId, invalid, status, "NotifyMarketOnlineStatusUpdate");
}

// Creates the record on first use. ClosedGiven stays false, so ApplyStatus derives Closed: with
// online status 1 and market state 14 the service is open.
bool TFeedSvc_Wendrix_Services::SetOmsStatus(bool invalid, std::uint8_t onlineStatus, const std::string& timeZoneName,
                                             double time)
{
    auto& rec = FRecords[FindOrAdd(ServiceIdOms)];
    TServiceStatusFields status;
    status.TimeZoneName = timeZoneName;
    status.ReceiveTime = status.ServerTime = time;
    status.OnlineStatus = onlineStatus;
    status.MarketState = MarketStateNormal;
    status.HasMarketState = true;
    const bool changed = ApplyStatus(rec, invalid, status);
    rec.StateChanged = true;
    LogUpdate(rec);
    return changed;
}

// Can be repeated each pass while the gateway is down: a second call finds nothing left to change,
// so it neither sets StateChanged nor logs again.
void TFeedSvc_Wendrix_Services::Invalidate(TFeedSvc_Wendrix_ServiceRec& rec)
{
    bool changed = false;
    if (!rec.Invalid) {
        rec.Invalid = true;
        rec.HasMarketState = false;
        rec.MarketState = 0;
        rec.OnlineStatus = 4;
        rec.ClockDelta = rec.ZoneDelta = 0;
        rec.TimeZoneName.clear();
        rec.TimeZoneIndex = -1;
        changed = true;
    }
    // Tested apart from Invalid because a record can be invalid and yet available, as the raw
    // connection is from the constructor on.
    if (rec.Available && !rec.NoStatusSubscription) {
        rec.Available = false;
        changed = true;
    }
    if (changed) {
        rec.StateChanged = true;
        if (!rec.Name.empty())
            LogUpdate(rec);
    }
}

void TFeedSvc_Wendrix_Services::InvalidateAll()
{
    for (auto& rec : FRecords)
        if (!rec.KeepOnGatewayLoss)
            Invalidate(rec);
}

void TFeedSvc_Wendrix_Services::CheckServices(bool gatewayOnline, bool& needStatusSubscriptions, bool& backOnline)
{
    needStatusSubscriptions = backOnline = false;
    for (std::size_t i = 0; i < FRecords.size(); ++i) {
        auto& rec = FRecords[i];
        if (gatewayOnline) {
            if (NeedsStatusSubscription(static_cast<int>(i)))
                needStatusSubscriptions = true;
        } else if (!rec.KeepOnGatewayLoss) {
            Invalidate(rec);
        }
        // Comes after the invalidation, so a service that has just lost its availability has its
        // flag cleared without counting as back online.
        if (rec.ResubscribeNeeded) {
            rec.ResubscribeNeeded = false;
            if (rec.Available)
                backOnline = true;
        }
    }
}

bool TFeedSvc_Wendrix_Services::AddSubscriber(std::int32_t feedSubscriptionNr, std::uint8_t serviceId,
                                              std::int64_t dataItemId)
{
    auto& rec = FRecords[FindOrAdd(serviceId)];
    rec.Subscribers.push_back({dataItemId, feedSubscriptionNr});
    rec.StateChanged = true;
    rec.MessageInfoChanged = true;
    return true;
}

bool TFeedSvc_Wendrix_Services::RemoveSubscriber(std::int64_t dataItemId)
{
    for (auto& rec : FRecords)
        for (auto& s : rec.Subscribers)
            if (s.DataItemId == dataItemId) {
                // The last entry fills the gap, so the order is not kept. The loop must be left
                // right after pop_back, which invalidates its end iterator. One entry is removed
                // per call.
                s = rec.Subscribers.back();
                rec.Subscribers.pop_back();
                return true;
            }
    return false;
}

void TFeedSvc_Wendrix_Services::ClearSubscribers()
{
    for (auto& rec : FRecords)
        rec.Subscribers.clear();
}

void TFeedSvc_Wendrix_Services::CountResponse(int index, double time)
{
    // at() throws for the -1 that Find returns for an unknown service, so callers check the index
    // first.
    auto& rec = FRecords.at(index);
    ++rec.ResponseCount;
    rec.LastMessageTime = time;
    rec.MessageInfoChanged = true;
}

void TFeedSvc_Wendrix_Services::CountUpdate(int index, double time)
{
    auto& rec = FRecords.at(index);
    ++rec.UpdateCount;
    rec.LastMessageTime = time;
    rec.MessageInfoChanged = true;
}

TExtServiceStatusData TFeedSvc_Wendrix_Services::GetStateInfo(int index) const
{
    const auto& rec = FRecords.at(index);
    TExtServiceStatusData info;
    info.MarketStatusValid = true;
    // The other fields keep their defaults for an invalid record, so its last zone, clock and
    // market values do not reach the reader.
    if (rec.Invalid) {
        info.Invalid = true;
        return info;
    }
    info.Invalid = false;
    info.Online = IsAvailable(rec, true);
    info.ConnectedOnline = IsAvailable(rec, false);
    info.MarketClosed = rec.Closed;
    info.ServiceStatus = ServiceStatusOf(rec.Invalid, rec.OnlineStatus, rec.HasMarketState, rec.MarketState);
    info.TimezoneName = rec.TimeZoneName;
    info.TimezoneId = rec.TimeZoneIndex;
    info.UtcOffset = rec.TimeZoneIndex >= 0 ? Services().Timezones().GetCurrentOffset(rec.TimeZoneIndex) : 0;
    info.UtcClockDifference = rec.ClockDelta;
    info.LocalClockDifference = rec.ZoneDelta;
    info.MarketStatus = rec.MarketState;
    info.MarketOnlineStatus = rec.OnlineStatus;
    return info;
}

} // namespace ulmar
