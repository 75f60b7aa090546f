/*
 * Connects data items with the gateway: subscriptions go out as registrations, and received
 * messages come back as data messages addressed to single items. The state machine decides what to
 * request, release or time out; this class carries out the lists it returns. Exercise is the
 * regular pass, which handles received messages first, then runs the state machine, then queues
 * offline and service status messages. Responses and updates meet in Forward, which gives each
 * item its own message object. The int lists passed around are indexes of logical or physical
 * subscriptions in the state machine's table.
 */
#include "app/kvhub2/feed/services/WendrixRaw.h"

#include <algorithm>

namespace ulmar {

namespace {

constexpr const char* WendrixRawUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixRaw";
constexpr std::uint8_t ResultSuccess = 1;
constexpr std::uint8_t ResultTimeOut = 2;

// The logging switch is tested here, so callers build their text even when it is off.
void Protocol(TServices& services, const std::string& text)
{
    if (services.IsWendrixLogging())
        services.Log(lmtInfo, text, lgWendrix);
}

} // namespace

std::string WendrixResultCodeText(int code)
{
    // Indexed by the result code, so the order of the texts is fixed. A code outside 0 to 6, such
    // as 9, gives "Not available [9]".
    static const char* const texts[7] = {"Unspecified error [Ukn]",
                                         "Success",
                                         "Response not on time, try again [Tou]",
                                         "No data available [Nou]",
                                         "Initial data not available [Nor]",
                                         "Data not accessible, retry later [Noc]",
                                         "No data available [Nos]"};
    if (code >= 0 && code < 7)
        return texts[code];
    return "Not available [" + std::to_string(code) + "]";
}

TFeedSvc_WendrixRaw::TFeedSvc_WendrixRaw(TServices& services)
    : TFeedSvc(services, FeedSvcIdWendrixRaw), FCommunicator(services), FStateMachine(services)
{
    Protocol(services, "FeedSvc Wendrix: Creating Wendrix FeedSvc");
    // Copied once per subscription type, so SendRegistrations can look the time-out up by type.
    for (int i = 0; i < PhysicalSubscriptionTypeCount; ++i)
        FResponseTimeOuts[i] = TMessageParser::ResponseTimeOut(static_cast<std::uint8_t>(i));
}

TFeedSvc_WendrixRaw::~TFeedSvc_WendrixRaw() { Protocol(Services(), "FeedSvc Wendrix: Destroying Wendrix FeedSvc"); }

// ---- the operations of the feed-service base ----

bool TFeedSvc_WendrixRaw::SetOnline(bool hold)
{
    TFeedSvc::SetOnline(hold);
    // The hold is passed on before the pass below, so that pass already works with the new
    // setting.
    FStateMachine.SetHold(hold);
    std::vector<int> offline;
    const double now = Now();
    RunStateMachine(offline, now);
    QueueOfflineMessages(offline, now);
    return hold;
}

void TFeedSvc_WendrixRaw::Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition,
                                    std::uint8_t serviceId, const std::string& address, std::uint8_t symbolSourceId,
                                    bool queryOnly, std::int64_t dataItemId)
{
    Protocol(Services(),
             "FeedSvc Wendrix: Subscribing to: " + definition.GetDescription() + " Query: " + (queryOnly ? "-1" : "0"));
    const double now = Now();
    std::vector<int> offline;
    // The result tells whether a pass is needed now. Items the state machine finds offline are
    // collected in the same list by this call and by the pass, and are told together afterwards.
    if (FStateMachine.Subscribe(feedSubscriptionNr, definition, serviceId, address, symbolSourceId, queryOnly,
                                dataItemId, -1, now, offline)) {
        RunStateMachine(offline, now);
        QueueOfflineMessages(offline, now);
    }
}

void TFeedSvc_WendrixRaw::Unsubscribe(std::int64_t dataItemId)
{
    Protocol(Services(), "FeedSvc Wendrix: Unsubscribing from DataItemId: " + std::to_string(dataItemId));
    // After Finalise has begun the state machine is winding everything down, so single releases
    // are no longer passed to it.
    if (FFinaliseBegun)
        return;
    FStateMachine.Unsubscribe(dataItemId);
    std::vector<int> offline;
    const double now = Now();
    RunStateMachine(offline, now);
    QueueOfflineMessages(offline, now);
}

void TFeedSvc_WendrixRaw::Resubscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition,
                                      const std::string& address, std::uint8_t symbolSourceId, std::int64_t dataItemId)
{
    Protocol(Services(), "FeedSvc Wendrix: Resubscribe: " + definition.GetDescription());
    const double now = Now();
    std::vector<int> offline;
    if (FStateMachine.Resubscribe(feedSubscriptionNr, symbolSourceId, definition, address, dataItemId, now, offline))
        RunStateMachine(offline, now);
    // Runs even when no pass was needed, because Resubscribe itself is given the offline list to
    // fill.
    QueueOfflineMessages(offline, now);
}

bool TFeedSvc_WendrixRaw::IsSourceSupported(std::uint8_t serviceId) const
{
    // 2, 4 to 17 and 19 are supported; 3 and 18, for example, are not.
    return serviceId == 2 || (serviceId >= 4 && serviceId <= 17) || serviceId == 19;
}

TDataMessages TFeedSvc_WendrixRaw::Exercise(double now)
{
    FCommunicator.ReleaseRetiredInterfaces();
    // RunStateMachine sets this flag, so a pass run while the messages are handled is not repeated
    // below.
    FScanDone = false;
    // Handled before the pass, so that acknowledgements and gateway changes already count when the
    // state machine decides what to send.
    ProcessMessages(now);
    std::vector<int> offline;
    if (!FScanDone)
        RunStateMachine(offline, now);
    QueueOfflineMessages(offline, now);
    // Collected after the messages and the pass, so that the status changes they made are
    // included.
    AddDataMessages(FStateMachine.CollectServiceStatusMessages(now));
    return TFeedSvc::Exercise(now);
}

// Returns true once nothing is outstanding; after false it has to be called again, since
// acknowledgements from the gateway are still awaited. Each such call handles received messages
// and runs one more pass.
bool TFeedSvc_WendrixRaw::Finalise()
{
    bool idle = FStateMachine.IsIdle();
    if (!idle) {
        // The wind-down is started once, however often Finalise is called.
        if (!FFinaliseBegun) {
            Protocol(Services(), "FeedSvc Wendrix: Initialising Finalise");
            FFinaliseBegun = true;
            SetFinalising();
            FStateMachine.BeginFinalise();
        }
        const double now = Now();
        ProcessMessages(now);
        // Items found offline during the wind-down are not told, so this list is dropped.
        std::vector<int> unused;
        RunStateMachine(unused, now);
        idle = FStateMachine.IsIdle();
    }
    // The interface is needed for the unregistrations and their acknowledgements, so it is
    // released no earlier than when the state machine is idle.
    if (idle)
        FCommunicator.ReleaseRawInterface();
    return idle;
}

// ---- the state machine's passes ----

void TFeedSvc_WendrixRaw::RunStateMachine(std::vector<int>& offline, double now)
{
    // A pass may ask for one more, and that one must not ask again. The second pass is itself the
    // argument of ULMAR_ASSERT, so it depends on the macro evaluating it. While held, it is left
    // out.
    if (ProcessStateMachine(offline, now) && !Held())
        ULMAR_ASSERT(!ProcessStateMachine(offline, now), WendrixRawUnit);
    FScanDone = true;
}

// Carries out one result of the state machine: time-outs are answered first, then releases are
// sent, then new requests. Returns whether another pass is wanted.
bool TFeedSvc_WendrixRaw::ProcessStateMachine(std::vector<int>& offline, double now)
{
    auto result = FStateMachine.Process(now, offline);
    if (!result.TimedOut.empty())
        ProcessLogicalsTimedOut(result.TimedOut, now);
    if (!result.Unregister.empty())
        SendUnregistrations(result.Unregister);
    if (!result.Register.empty())
        SendRegistrations(result.Register);
    return result.Again;
}

void TFeedSvc_WendrixRaw::SendRegistrations(const std::vector<int>& physicals)
{
    const auto& subs = FStateMachine.Subscriptions();
    TGatewayCommunicationMessage message;
    message.Kind = gcmRegistrations;
    for (int p : physicals) {
        const auto& ph = subs.Physical(p);
        ULMAR_ASSERT(!ph.Address.empty(), WendrixRawUnit);
        TFeedSvc_Wendrix_GatewayRegistrationRec rec;
        rec.Address = ph.Address;
        rec.SubscriptionType = ph.SubscriptionType;
        // A borrowed pointer: the physical subscription keeps ownership of the parameters.
        rec.Params = ph.Params.get();
        // Several items can share one physical subscription, so the amount is asked for the
        // physical as a whole and not taken from one item.
        rec.HistoryAmount = subs.MaxHistoryAmount(p);
        // The answer is matched to the subscription by this id; AckRegister and
        // AckDispatchResponse look it up again.
        rec.RequestId = ph.RequestId;
        rec.QueryOnly = ph.QueryOnly;
        rec.LastSequenceNumber = ph.LastSequenceNumber;
        // The type is checked against the table size first; a type beyond it gets 120.
        rec.TimeOut =
            ph.SubscriptionType < PhysicalSubscriptionTypeCount ? FResponseTimeOuts[ph.SubscriptionType] : 120;
        rec.TimeZoneIndex = FStateMachine.ServiceTimeZoneIndex(ph.ServiceIdx);
        message.Registrations.push_back(std::move(rec));
    }
    FCommunicator.SendGatewayMessage(message);
}

void TFeedSvc_WendrixRaw::SendUnregistrations(const std::vector<int>& physicals)
{
    const auto& subs = FStateMachine.Subscriptions();
    TGatewayCommunicationMessage message;
    message.Kind = gcmUnregistrations;
    for (int p : physicals) {
        const auto& ph = subs.Physical(p);
        message.Unregistrations.push_back({ph.Address, ph.SubscriptionType, ph.RequestId, ph.LastSequenceNumber});
    }
    FCommunicator.SendGatewayMessage(message);
}

void TFeedSvc_WendrixRaw::QueueOfflineMessages(const std::vector<int>& logicals, double now)
{
    const auto& subs = FStateMachine.Subscriptions();
    for (int l : logicals) {
        const auto& rec = subs.Logical(l);
        // Definition can be null for a listed logical, so it is tested before the channel is read.
        // Items on dcSourceInfo follow a service's status and get no online-state message.
        if (!rec.Definition || rec.Definition->DataChannel == dcSourceInfo)
            continue;
        AddDataMessage(
            std::make_unique<TDataMessage_OnlineState>(rec.FeedSubscriptionNr, "", false, rec.DataItemId, now));
    }
}

// ---- received messages ----

void TFeedSvc_WendrixRaw::ProcessMessages(double now)
{
    // The batch is moved into a local list first, so the loop works on a fixed set of messages.
    TFeedSvc_Wendrix_Messages messages = FCommunicator.TakeMessages();
    for (auto& m : messages) {
        try {
            ProcessMessage(*m, now);
        } catch (const EAssertionFailed& e) {
            // An inconsistency ends the handling of this message, not the pass.
            Services().Log(lmtSevere, std::string("FeedSvc Wendrix: ") + e.what());
        }
    }
}

void TFeedSvc_WendrixRaw::ProcessMessage(TFeedSvc_Wendrix_Message& message, double now)
{
    switch (message.Kind) {
        case fmkRaw:
            Services().Log(lmtError, "FeedSvc Wendrix: Raw Message received in ProcessMessages: Ignored");
            return;
        case fmkUnregisterAck:
            FStateMachine.AckUnregister(static_cast<TFeedSvc_Wendrix_Message_DispatchAck&>(message).RequestId);
            return;
        case fmkRegisterAck: {
            // This kind carries two classes, and a failed production must be singled out before
            // the unchecked cast to the acknowledgement below.
            if (auto* failed = dynamic_cast<TFeedSvc_Wendrix_Message_ProductionFailed*>(&message)) {
                ProcessProductionFailed(*failed, now);
                return;
            }
            const auto& ack = static_cast<TFeedSvc_Wendrix_Message_RegisterAck&>(message);
            FStateMachine.AckRegister(ack.RequestId, ack.Sent);
            return;
        }
        case fmkGatewayConnectionStatusChange: {
            const auto& change = static_cast<TFeedSvc_Wendrix_Message_GatewayConnectionStatusChange&>(message);
            // A session id is valid only while the gateway is online; any other state resets it to
            // -1. It is set before the state machine learns of the change.
            Services().SetGatewaySessionId(change.Status == gsOnline ? change.SessionId : -1);
            FStateMachine.SetGatewayState(change.Status, now);
            return;
        }
        case fmkQryFailResponse:
            ProcessQryFailResponse(static_cast<TFeedSvc_Wendrix_Message_QueryResponse&>(message), now);
            return;
        case fmkMarketOnlineStatusResponse:
            ProcessMarketOnlineStatusResponse(
                static_cast<TFeedSvc_Wendrix_Message_MarketOnlineStatusResponse&>(message), now);
            return;
        case fmkMarketOnlineStatusUpdate:
            ProcessMarketOnlineStatusUpdate(static_cast<TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate&>(message),
                                            now);
            return;
        default: break;
    }
    if (ForwarderOf(message.Kind)) {
        // A query response is also a response message, so it must be tested first. The other way
        // round, part one of a multi-part answer would be treated as final.
        if (auto* query = dynamic_cast<TFeedSvc_Wendrix_Message_QueryResponse*>(&message)) {
            ProcessResponse(*query, query->IsLastPart(), now);
            return;
        }
        if (auto* response = dynamic_cast<TFeedSvc_Wendrix_Message_ResponseMessage*>(&message)) {
            ProcessResponse(*response, true, now); // action responses are always final
            return;
        }
        if (auto* update = dynamic_cast<TFeedSvc_Wendrix_Message_EventMessage*>(&message)) {
            ProcessUpdate(*update, now);
            return;
        }
    }
    Services().Log(lmtSevere, "FeedSvc Wendrix: Unprocessed FeedSvc_Wendrix_Message.  MessageType: " +
                                  std::to_string(message.Kind));
}

// Reports a response to the state machine and prepares the error for its items. errorCode is 0 for
// success; the result is false when no subscription belongs to the response, and then there is
// nobody to forward to.
bool TFeedSvc_WendrixRaw::AckResponse(const TFeedSvc_Wendrix_Message_ResponseMessage& response, bool final, double now,
                                      TFeedSvc_Wendrix_Subscriptions::TAckResult& ack, std::uint8_t& errorCode,
                                      std::string& text)
{
    ack = FStateMachine.AckDispatchResponse(response.TransactionId, response.SequenceNumber,
                                            response.ResultCode == ResultSuccess, final, response.ResultCode, now);
    errorCode = 0;
    text.clear();
    if (response.ResultCode != ResultSuccess) {
        errorCode = ErrorCodeWendrix;
        const std::string result = WendrixResultCodeText(response.ResultCode);
        // The suffix tells this path from the others: result code 3 gives "No data available
        // [Nou][InR]".
        text = result + "[InR]";
        const std::string head =
            "Response with ResultCode " + std::to_string(response.ResultCode) + " (" + result + ")";
        // The subscription may have lost its items since the request was sent. Without a logical
        // there is no definition to describe, and the entry is a mere warning.
        if (ack.Found && !ack.Logicals.empty())
            Services().Log(
                lmtError, "FeedSvc Wendrix: Received " + head + "  " +
                              FStateMachine.Subscriptions().Logical(ack.Logicals.front()).Definition->GetDescription());
        else
            Services().Log(lmtWarning, "FeedSvc Wendrix: Cannot forward " + head +
                                           " but not Logical found - probably unsubscribed");
    }
    return ack.Found;
}

void TFeedSvc_WendrixRaw::ProcessResponse(TFeedSvc_Wendrix_Message_ResponseMessage& response, bool final, double now)
{
    TFeedSvc_Wendrix_Subscriptions::TAckResult ack;
    std::uint8_t errorCode;
    std::string text;
    TDataMessagePtr message = response.TakeDataMessage();
    // AckResponse stands first in the test so that the response is acknowledged even when it
    // carries no data message. ForwarderOf cannot give null below, as ProcessMessage has checked
    // the kind.
    if (!AckResponse(response, final, now, ack, errorCode, text) || !message)
        return;
    Forward(*ForwarderOf(response.Kind), message, errorCode, ack.Logicals, text);
    // Comes after Forward, which still reads the records of these logicals.
    ReleaseAnsweredQueries(ack.Logicals);
}

void TFeedSvc_WendrixRaw::ProcessUpdate(TFeedSvc_Wendrix_Message_EventMessage& update, double now)
{
    TDataMessagePtr message = update.TakeDataMessage();
    if (!message)
        return;
    const TWendrixForwarder& forwarder = *ForwarderOf(update.Kind);
    // A price update also serves the security subscription of its address,
    // and a short-full book update the short book's as well as the full's.
    int also = -1;
    if (update.Kind == fmkSecurityDataUpdate && update.SubscriptionType == wyvstPrice)
        also = wyvstSecurity;
    else if (update.Kind == fmkBuySellOrdersUpdate &&
             static_cast<const TFeedSvc_Wendrix_Message_BuySellOrdersUpdate&>(update).ShortFull)
        also = wyvstOrderBookShort;
    std::vector<int> logicals;
    if (FStateMachine.FindUpdateSubscribers(update.Address, update.SubscriptionType, update.SequenceNumber, now,
                                            logicals)) {
        // Forward may give the message away, so the copy for the second group is made before.
        // Without a second group no copy is needed.
        TDataMessagePtr spare = also >= 0 ? message->CreateCopy() : nullptr;
        // Forward returns false when no item took the object, and then the original itself serves
        // the second group. Example: a price update with price and security subscribers gives the
        // original to the price items and the spare to the security items.
        if (Forward(forwarder, message, 0, logicals, ""))
            message = std::move(spare);
    }
    // Reached with the original when the first search found nobody, or with the spare when the
    // original was taken.
    if (also >= 0 && message &&
        FStateMachine.FindUpdateSubscribers(update.Address, also, update.SequenceNumber, now, logicals))
        Forward(forwarder, message, 0, logicals, "");
}

// Builds one message per logical and queues them together. Returns true when the received object
// was given away, after which message is empty; on false the caller still owns it. Example for the
// movers, with items on dcSecurityCodeList, 19 and 19: the first gets a new filled message, the
// second the object itself, the third a copy.
bool TFeedSvc_WendrixRaw::Forward(const TWendrixForwarder& forwarder, TDataMessagePtr& message, std::uint8_t errorCode,
                                  const std::vector<int>& logicals, const std::string& errorText)
{
    const auto& subs = FStateMachine.Subscriptions();
    // Recognised by the channel list, not by name.
    const bool security = forwarder.Channels == std::vector<std::uint8_t>{dcSecurity};
    std::uint8_t code = errorCode;
    std::string text = errorText;
    bool taken = false;
    // Stays valid during the loop: the object is owned by out, and growth of that list moves the
    // pointers, not the messages. They are handed on after the loop for the same reason.
    const TDataMessage* first = nullptr; // the forwarded message, once an item has it
    TDataMessages out;
    for (int l : logicals) {
        const auto& rec = subs.Logical(l);
        const std::uint8_t channel = rec.Definition->DataChannel;
        const bool listed =
            std::find(forwarder.Channels.begin(), forwarder.Channels.end(), channel) != forwarder.Channels.end();
        if (!listed) {
            if (std::find(forwarder.Quiet.begin(), forwarder.Quiet.end(), channel) != forwarder.Quiet.end())
                continue;
            Services().Log(lmtError, std::string("FeedSvc Wendrix: ") + forwarder.Name + " cannot process Channel: \"" +
                                         DataChannelIdToName(channel) + "\"");
            if (!security)
                continue;
            // The security forwarder still delivers, marked as an error from here on.
            if (code == 0) {
                code = ErrorCodeWendrix;
                text = "ForwardSecurityDataMessage cannot process channel";
            }
        }
        // The first item takes the message itself, every further one a copy:
        // no message object ever reaches two items.
        TDataMessagePtr m;
        if (forwarder.Fill && channel == forwarder.ConvertedChannel) {
            m = CreateChannelDataMessage(rec, Now());
            // With an error the new message stays empty and carries just the code and text. The
            // source is the received message until an item takes it, then that item's object.
            if (code == 0)
                // NOLINTNEXTLINE(bugprone-use-after-move): first is set once the message moved
                forwarder.Fill(*m, first ? *first : *message);
        } else {
            m = taken ? first->CreateCopy() : std::move(message);
            if (!taken)
                first = m.get();
            taken = true;
        }
        // A copy starts with the values of the first item, so the address fields and Preliminary
        // are written anew for each item.
        m->DataItemId = rec.DataItemId;
        m->FeedSubscriptionNr = rec.FeedSubscriptionNr;
        // Set before Extra is called, because TradesExtra reads it.
        m->Preliminary = !subs.IsComplete(l);
        if (forwarder.Extra)
            forwarder.Extra(*m, rec, rec.ResponseCount);
        if (code != 0)
            m->SetErrorCode(code, text, true);
        out.push_back(std::move(m));
    }
    AddDataMessages(std::move(out));
    return taken;
}

// Answers the items of a failed query. These messages are made by channel and do not go through
// Forward, because a failure brings no data message to pass on.
void TFeedSvc_WendrixRaw::ProcessQryFailResponse(const TFeedSvc_Wendrix_Message_QueryResponse& response, double now)
{
    const std::string text = WendrixResultCodeText(response.ResultCode);
    auto ack = FStateMachine.AckDispatchResponse(response.TransactionId, response.SequenceNumber, false, true,
                                                 response.ResultCode, now, true);
    const std::string head = "FeedSvc Wendrix: Received QryFail Response Response with ResultCode " +
                             std::to_string(response.ResultCode) + " (" + text + ")";
    if (!ack.Found) {
        Services().Log(lmtError, head);
        return;
    }
    if (ack.Logicals.empty()) {
        Services().Log(lmtError, head + " - no Logicals found");
        return;
    }
    // The items get no message here, so they do not see an error for a request that is still being
    // tried.
    if (response.ResultCode == ResultTimeOut)
        return; // requested again
    const auto& subs = FStateMachine.Subscriptions();
    // For these two types "no data" is a proper result: code 3 or 6 gives an empty message without
    // an error. With another type, code 3 gives the error "No data available [Nou][IQF]".
    const bool emptyIsAnswer =
        ack.SubscriptionType == wyvstEquityProperty || ack.SubscriptionType == wyvstBrokerRecommendation;
    const bool noData = response.ResultCode == 3 || response.ResultCode == 6;
    if (!(emptyIsAnswer && noData))
        Services().Log(lmtError, head + "  " + subs.Logical(ack.Logicals.front()).Definition->GetDescription());
    for (int l : ack.Logicals) {
        const auto& rec = subs.Logical(l);
        TDataMessagePtr m = CreateChannelDataMessage(rec, now);
        if (!m) {
            Services().Log(
                lmtError,
                "FeedSvc Wendrix: ProcessQryFailResponse cannot generate DataMessage.  Unsupported Channel: " +
                    DataChannelIdToName(rec.Definition->DataChannel));
            continue;
        }
        if (noData && emptyIsAnswer) {
            // Marked before IsComplete is asked, so that the empty answer counts towards
            // completeness.
            FStateMachine.MarkAnsweredEmpty(ack.Physical);
            m->Preliminary = !subs.IsComplete(l);
        } else {
            m->SetErrorCode(ErrorCodeWendrix, text + "[IQF]", true);
        }
        // The same rule as in SecurityExtra, repeated because this path bypasses the forwarders.
        if (rec.Definition->DataChannel == dcSecurity)
            m->ReplacementIncrement = rec.ResponseCount > 1;
        AddDataMessage(std::move(m));
    }
    ReleaseAnsweredQueries(ack.Logicals);
}

// A request that could not be built is never sent, so no answer would come
// before the time-out: its items are answered at once with the production
// error, and the subscription waits failed until it is released.
void TFeedSvc_WendrixRaw::ProcessProductionFailed(const TFeedSvc_Wendrix_Message_ProductionFailed& failed, double now)
{
    // The request id stands where a real answer gives its transaction id. Sequence number and
    // result code are 0 because nothing was received.
    auto ack = FStateMachine.AckDispatchResponse(failed.RequestId, 0, false, true, 0, now);
    if (!ack.Found)
        return;
    const auto& subs = FStateMachine.Subscriptions();
    for (int l : ack.Logicals) {
        TDataMessagePtr m = CreateChannelDataMessage(subs.Logical(l), now);
        if (!m)
            continue;
        m->SetErrorCode(ErrorCodeWendrix, failed.Error, true);
        AddDataMessage(std::move(m));
    }
    ReleaseAnsweredQueries(ack.Logicals);
}

// Gives each waiting item a time-out error of its own channel's class. Queries are then released,
// while standing subscriptions stay in place.
void TFeedSvc_WendrixRaw::ProcessLogicalsTimedOut(const std::vector<int>& logicals, double now)
{
    const auto& subs = FStateMachine.Subscriptions();
    // Ids are gathered and released after the loop, because Unsubscribe changes the records that
    // the loop is still reading through rec.
    std::vector<std::int64_t> queries;
    for (int l : logicals) {
        const auto& rec = subs.Logical(l);
        if (!rec.Definition)
            continue;
        Services().Log(lmtWarning, "FeedSvc Wendrix: Response Timed Out! " + rec.Definition->GetDescription());
        TDataMessagePtr m = CreateChannelDataMessage(rec, now);
        if (m) {
            m->SetErrorCode(ErrorCodeWendrix, "Response not on time, try again [NIR]", true);
            AddDataMessage(std::move(m));
        } else {
            Services().Log(lmtError, "FeedSvc Wendrix: ProcessLogicalsTimedOut cannot process Channel: \"" +
                                         DataChannelIdToName(rec.Definition->DataChannel) + "\"");
        }
        if (rec.QueryOnly)
            queries.push_back(rec.DataItemId);
    }
    for (std::int64_t id : queries)
        FStateMachine.Unsubscribe(id);
}

// Call this after the messages for these logicals have been built, since a released logical loses
// the data they are built from.
void TFeedSvc_WendrixRaw::ReleaseAnsweredQueries(const std::vector<int>& logicals)
{
    const auto& subs = FStateMachine.Subscriptions();
    for (auto it = logicals.rbegin(); it != logicals.rend(); ++it) {
        const auto& rec = subs.Logical(*it);
        // A query that still has a physical subscription is waiting for more of its answer and is
        // kept. Standing subscriptions are not touched.
        if (rec.Definition && rec.QueryOnly && rec.Physicals.empty())
            FStateMachine.Unsubscribe(rec.DataItemId);
    }
}

namespace {

// Shared by response and update. The two Has fields go along so that ApplyStatus can tell a value
// that was not sent from one that is false or 0.
TServiceStatusFields StatusFieldsOf(const TMarketOnlineStatusFields& m)
{
    TServiceStatusFields s;
    s.TimeZoneName = m.MarketTimeZoneId;
    s.ReceiveTime = m.ReceivedTime;
    s.ServerTime = m.MarketTime;
    s.Closed = m.MarketClosed;
    s.ClosedGiven = m.HasMarketClosed;
    s.OnlineStatus = m.MarketOnline;
    s.MarketState = m.MarketStatus;
    s.HasMarketState = m.HasMarketStatus;
    return s;
}

} // namespace

void TFeedSvc_WendrixRaw::ProcessMarketOnlineStatusResponse(
    TFeedSvc_Wendrix_Message_MarketOnlineStatusResponse& response, double now)
{
    TFeedSvc_Wendrix_Subscriptions::TAckResult ack;
    std::uint8_t errorCode;
    std::string text;
    if (!AckResponse(response, response.IsLastPart(), now, ack, errorCode, text))
        return;
    // A failed result marks the service invalid even if the status fields could be read. No data
    // message is forwarded here; the state goes to the state machine, and Exercise collects the
    // status messages from it.
    FStateMachine.AckMarketOnlineStatusResponse(ack.Logicals, response.Invalid || errorCode != 0,
                                                StatusFieldsOf(response));
    ReleaseAnsweredQueries(ack.Logicals);
}

void TFeedSvc_WendrixRaw::ProcessMarketOnlineStatusUpdate(TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate& update,
                                                          double now)
{
    std::vector<int> logicals;
    // An update from the session is not tied to a subscription, so the search is skipped and
    // logicals stays empty. Any other update without subscribers is dropped.
    if (!update.FromSession && !FStateMachine.FindUpdateSubscribers(update.Address, update.SubscriptionType,
                                                                    update.SequenceNumber, now, logicals))
        return;
    FStateMachine.NotifyMarketOnlineStatusUpdate(logicals, update.Invalid, StatusFieldsOf(update), update.FromSession);
}

} // namespace ulmar
