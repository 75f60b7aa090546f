/*
 * Works out which gateway requests are due. Calls that change subscriptions, services or the
 * gateway state set FDirty; Process then scans the physical subscriptions and returns those to
 * register, to unregister and those timed out, with Again set when another round is wanted. The
 * Ack methods take back the outcome of the requests and set FDirty for the next round. Data items
 * asking for a service's status are subscribers in FServices and get their messages from
 * CollectServiceStatusMessages; the status request to the gateway is an ordinary logical
 * subscription that Process adds itself.
 */
#include "app/kvhub2/feed/services/WendrixStateMachine.h"

namespace ulmar {

namespace {
// Times are in days, so this is 180 seconds. It bounds how long a timeout can go unnoticed when no
// event sets FDirty, provided Process keeps being called.
constexpr double ScanPeriod = 180.0 / 86400.0;
const char* const GatewayStateNames[3] = {"Disconnected", "Offline", "Online"};

// step(service) for the service of each status subscription among logicals;
// true when any step changed a status.
template <class Step>
bool ForEachStatusService(const TFeedSvc_Wendrix_Subscriptions& subscriptions, const std::vector<int>& logicals,
                          Step step)
{
    bool changed = false;
    for (int l : logicals) {
        const auto* d = subscriptions.Logical(l).Definition.get();
        // The channel must be tested before the cast, as only this channel's definitions have a
        // ServiceId. The |= doesn't short-circuit, so step still runs for later services once one
        // has changed.
        if (d && d->DataChannel == dcSourceInfo)
            changed |= step(static_cast<const TDataDefinition_WendrixServiceStatus&>(*d).ServiceId);
    }
    return changed;
}
} // namespace

bool TFeedSvc_Wendrix_Gateway::SetState(int state)
{
    // Compared before FState is overwritten. A state outside 0 to 2 is stored too, and logged as
    // "?".
    const bool changed = state != FState;
    FState = state;
    if (Services().IsWendrixLogging())
        Services().Log(lmtInfo,
                       std::string("FeedSvc Wendrix: Gateway State: \"") +
                           (state >= 0 && state < 3 ? GatewayStateNames[state] : "?"),
                       lgWendrix);
    // Logged for the first login only; going offline and online again doesn't repeat it.
    if (state == gsOnline && !FLoggedInOnce) {
        Services().Log(lmtInfo, "FeedSvc Wendrix: Wendrix Raw Successful Gateway Login");
        FLoggedInOnce = true;
    }
    return changed;
}

TFeedSvc_Wendrix_StateMachine::TFeedSvc_Wendrix_StateMachine(TServices& services)
    : TServicedObject(services), FGateway(services), FServices(services), FSubscriptions(services)
{
}

bool TFeedSvc_Wendrix_StateMachine::Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition,
                                              std::uint8_t serviceId, const std::string& address,
                                              std::uint8_t symbolSourceId, bool queryOnly, std::int64_t dataItemId,
                                              int responseTimeOut, double now, std::vector<int>& offline)
{
    const int serviceIdx = FServices.FindOrAdd(serviceId);
    bool changed;
    // A status item makes no gateway subscription here: it joins the subscribers of the service
    // named in its definition, which may differ from serviceId.
    if (definition.DataChannel == dcSourceInfo) {
        const auto& status = static_cast<const TDataDefinition_WendrixServiceStatus&>(definition);
        changed = FServices.AddSubscriber(feedSubscriptionNr, status.ServiceId, dataItemId);
    } else {
        changed = FSubscriptions.AddLogical(feedSubscriptionNr, definition, serviceIdx, address, symbolSourceId,
                                            queryOnly, dataItemId, responseTimeOut, now, offline);
    }
    if (changed)
        FDirty = true;
    return changed;
}

bool TFeedSvc_Wendrix_StateMachine::Unsubscribe(std::int64_t dataItemId)
{
    // An item is in one of two tables: ordinary items among the logicals, status items among a
    // service's subscribers. The second is searched only when the first doesn't know the id.
    bool found = FSubscriptions.RemoveLogical(dataItemId);
    if (!found)
        found = FServices.RemoveSubscriber(dataItemId);
    if (!found)
        Services().Log(lmtWarning, "FeedSvc Wendrix: Tried to unsubscribe non existing DataItemId");
    else
        FDirty = true;
    return found;
}

bool TFeedSvc_Wendrix_StateMachine::Resubscribe(std::int32_t feedSubscriptionNr, std::uint8_t symbolSourceId,
                                                const TDataDefinition& definition, const std::string& address,
                                                std::int64_t dataItemId, double now, std::vector<int>& offline)
{
    const bool changed =
        FSubscriptions.Resubscribe(feedSubscriptionNr, symbolSourceId, definition, address, dataItemId, now, offline);
    if (changed)
        FDirty = true;
    return changed;
}

void TFeedSvc_Wendrix_StateMachine::SetHold(bool hold)
{
    FSubscriptions.SetHold(hold);
    FDirty = true;
}

void TFeedSvc_Wendrix_StateMachine::AckRegister(std::int32_t requestId, bool sent)
{
    FSubscriptions.AckRegister(requestId, sent);
    FDirty = true;
}

void TFeedSvc_Wendrix_StateMachine::AckUnregister(std::int32_t requestId)
{
    if (FSubscriptions.AckUnregister(requestId))
        FDirty = true;
}

TFeedSvc_Wendrix_Subscriptions::TAckResult TFeedSvc_Wendrix_StateMachine::AckDispatchResponse(
    std::int32_t transactionId, std::uint32_t sequenceNumber, bool success, bool final, int result, double now,
    bool qryFail)
{
    // Success is recorded as code 1 whatever result holds; a failure keeps its own code. So
    // success with result 0 passes 1, and failure with result 7 passes 7.
    auto ack = FSubscriptions.AckDispatchResponse(transactionId, sequenceNumber, success ? 1 : result, final, qryFail);
    if (ack.Found) {
        // A response counts once, on the service of its first logical, however many items share
        // it. With no logicals left there is nothing to count, but the acknowledgement still calls
        // for a scan.
        if (!ack.Logicals.empty())
            FServices.CountResponse(FSubscriptions.Logical(ack.Logicals.front()).ServiceIdx, now);
        FDirty = true;
    }
    return ack;
}

bool TFeedSvc_Wendrix_StateMachine::FindUpdateSubscribers(const std::string& address, std::uint8_t type,
                                                          std::uint32_t sequenceNumber, double now,
                                                          std::vector<int>& logicals)
{
    int serviceIdx = 0;
    if (!FSubscriptions.FindUpdateSubscribers(address, type, sequenceNumber, serviceIdx, logicals))
        return false;
    // FDirty is left alone, so a stream of updates doesn't cause a scan for each one.
    FServices.CountUpdate(serviceIdx, now);
    return true;
}

bool TFeedSvc_Wendrix_StateMachine::SetGatewayState(int status, double /*now*/)
{
    const bool changed = FGateway.SetState(status);
    if (changed) {
        // Any change to a state other than online drops the known service statuses, including one
        // from Disconnected to Offline. A repeated state does nothing.
        if (status != gsOnline)
            FServices.InvalidateAll();
        FDirty = true;
    }
    return changed;
}

bool TFeedSvc_Wendrix_StateMachine::AckMarketOnlineStatusResponse(const std::vector<int>& logicals, bool invalid,
                                                                  const TServiceStatusFields& status)
{
    const bool changed = ForEachStatusService(FSubscriptions, logicals, [&](std::uint8_t serviceId) {
        return FServices.AckMarketOnlineStatusResponse(serviceId, invalid, status);
    });
    if (changed)
        FDirty = true;
    return changed;
}

bool TFeedSvc_Wendrix_StateMachine::NotifyMarketOnlineStatusUpdate(const std::vector<int>& logicals, bool invalid,
                                                                   const TServiceStatusFields& status, bool fromSession)
{
    // A status from the session itself ignores logicals and uses only three of the status fields;
    // otherwise the logicals' definitions tell which services it applies to.
    const bool changed =
        fromSession ? FServices.SetOmsStatus(invalid, status.OnlineStatus, status.TimeZoneName, status.ReceiveTime)
                    : ForEachStatusService(FSubscriptions, logicals, [&](std::uint8_t serviceId) {
                          return FServices.NotifyMarketOnlineStatusUpdate(serviceId, invalid, status);
                      });
    if (changed)
        FDirty = true;
    return changed;
}

TDataMessages TFeedSvc_Wendrix_StateMachine::CollectServiceStatusMessages(double now)
{
    TDataMessages out;
    for (std::size_t i = 0; i < FServices.Count(); ++i) {
        const int index = static_cast<int>(i);
        const auto& rec = FServices.Record(index);
        // Skipping a service without subscribers also skips ClearChanged, so its change stays
        // flagged for a later call.
        if (rec.Subscribers.empty() || !(rec.StateChanged || rec.MessageInfoChanged))
            continue;
        for (const auto& s : rec.Subscribers) {
            auto message = std::make_unique<TDataMessage_ExtServiceStatus>(now);
            message->DataItemId = s.DataItemId;
            message->FeedSubscriptionNr = s.FeedSubscriptionNr;
            if (rec.StateChanged)
                message->SetStateInfo(FServices.GetStateInfo(index));
            if (rec.MessageInfoChanged)
                message->SetMessageInfo(rec.LastMessageTime, rec.ResponseCount, rec.UpdateCount);
            out.push_back(std::move(message));
        }
        // Cleared only after all subscribers have their message, since both flags decide what each
        // message carries.
        FServices.ClearChanged(index);
    }
    return out;
}

void TFeedSvc_Wendrix_StateMachine::BeginFinalise()
{
    // From now on an online Scan releases the physical subscriptions it doesn't time out, whatever
    // their service's state.
    FFinalising = true;
    FServices.ClearSubscribers();
    FSubscriptions.RemoveAllLogicals();
    FDirty = true;
}

void TFeedSvc_Wendrix_StateMachine::Scan(double now, std::vector<int>& offline, TProcessResult& result)
{
    const bool online = FGateway.State() == gsOnline;
    // The indices are copied before the loop, so changes to the table don't disturb the walk. It
    // runs backwards: indices 0, 1, 2 are handled, and their requests listed, as 2, 1, 0.
    const std::vector<int> all = FSubscriptions.AllIndex();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const int p = *it;
        if (FSubscriptions.IsTimedOut(p, now)) {
            FSubscriptions.TimeOutPhysical(p, result.TimedOut);
            continue;
        }
        if (!online) {
            FSubscriptions.ResetPhysical(p, offline);
        } else {
            const auto& service = FServices.Record(FSubscriptions.Physical(p).ServiceIdx);
            if (FFinalising || !service.Available || service.ResubscribeNeeded)
                FSubscriptions.ReleasePhysical(p, offline);
            else if (FSubscriptions.MaySend(p) && FSubscriptions.Prepare(p) && !FSubscriptions.Hold())
                result.Again = true;
        }
        // Asked after the steps above, so a request they give rise to goes out in this same pass.
        switch (FSubscriptions.NextRequest(p)) {
            case TFeedSvc_Wendrix_Subscriptions::rqRegister: result.Register.push_back(p); break;
            case TFeedSvc_Wendrix_Subscriptions::rqUnregister: result.Unregister.push_back(p); break;
            case TFeedSvc_Wendrix_Subscriptions::rqNone: break;
        }
    }
}

TFeedSvc_Wendrix_StateMachine::TProcessResult TFeedSvc_Wendrix_StateMachine::Process(double now,
                                                                                     std::vector<int>& offline)
{
    TProcessResult result;
    // With nothing dirty, a scan at 10:00:00 is followed by the next one after 10:03:00. The
    // service check below runs on every call, scan or not.
    if (FDirty || now > FNextScanTime) {
        Scan(now, offline, result);
        FNextScanTime = now + ScanPeriod;
    }
    const bool online = FGateway.State() == gsOnline;
    bool needStatus = false, backOnline = false;
    FServices.CheckServices(online, needStatus, backOnline);
    if (backOnline)
        result.Again = true;
    if (online && needStatus) {
        for (std::size_t i = 0; i < FServices.Count(); ++i) {
            const int index = static_cast<int>(i);
            if (!FServices.NeedsStatusSubscription(index))
                continue;
            const TDataDefinition_WendrixServiceStatus definition(FServices.Record(index).ServiceId);
            FSubscriptions.AddLogical(0, definition, FServices.RawConnectionIndex(), "", 0, false,
                                      FServices.Record(index).OwnDataItemId, -1, now, offline);
            // Marks the service as asked for, so that later calls don't add a second status
            // subscription.
            FServices.SetStatusSubscribed(index);
        }
        // A second scan picks up the logicals just added, so their requests join this result
        // instead of waiting for the next call.
        Scan(now, offline, result);
    }
    // Clears the flag unless another round is wanted, in which case the next Process scans without
    // waiting for the period.
    FDirty = result.Again;
    return result;
}

} // namespace ulmar
