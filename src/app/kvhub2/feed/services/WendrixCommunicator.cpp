/*
 * Carries traffic both ways between the session and the pump thread through one message list.
 * Session events append to it, and TakeMessages empties it and parses the raw entries.
 * SendGatewayMessage writes to the raw interface and puts its acknowledgements on the same list,
 * so they come back through a later TakeMessages. The interface pointer has a lock of its own;
 * session events only move a dropped interface to a retired list, which ReleaseRetiredInterfaces
 * must empty later.
 */
#include "app/kvhub2/feed/services/WendrixCommunicator.h"

#include <algorithm>

namespace ulmar {

namespace {
constexpr const char* WendrixCommunicatorUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixRaw";
}

// ---- the locked list ----

void TFeedSvc_Wendrix_ThreadedMessages::Add(TFeedSvc_Wendrix_MessagePtr message)
{
    wyv::LockGuard lock(FLock);
    FList.push_back(std::move(message));
}

// Swapping keeps the lock short, however long the list is, so event threads hardly wait. Messages
// stay in the order they were added.
TFeedSvc_Wendrix_Messages TFeedSvc_Wendrix_ThreadedMessages::TakeAll()
{
    wyv::LockGuard lock(FLock);
    TFeedSvc_Wendrix_Messages out;
    out.swap(FList);
    return out;
}

// Drops the unparsed messages only; status changes and acknowledgements stay, in their order.
void TFeedSvc_Wendrix_ThreadedMessages::DiscardRaw()
{
    wyv::LockGuard lock(FLock);
    FList.erase(std::remove_if(FList.begin(), FList.end(), [](const auto& m) { return m->Kind == fmkRaw; }),
                FList.end());
}

// ---- the communicator ----

TFeedSvc_Wendrix_GatewayCommunicator::TFeedSvc_Wendrix_GatewayCommunicator(TServices& services)
    : TServicedObject(services), FParser(services)
{
    FMessages.DiscardRaw();
}

TFeedSvc_Wendrix_GatewayCommunicator::~TFeedSvc_Wendrix_GatewayCommunicator()
{
    // The hooks capture this and must not outlive it. The host is not owned, yet it is written to
    // here, so it has to be still alive when the communicator is destroyed.
    if (FHost) {
        FHost->OnRawMessage = nullptr;
        FHost->OnConnectionStatus = nullptr;
        FHost->OnOmsStatusChanged = nullptr;
    }
}

void TFeedSvc_Wendrix_GatewayCommunicator::AttachApiFeedSvc(TWendrixSessionHost& host)
{
    // Set before the hooks, because the handlers read FHost as soon as an event arrives.
    FHost = &host;
    host.OnConnectionStatus = [this](int status, std::int64_t sessionId) { HandleConnectionStatus(status, sessionId); };
    host.OnRawMessage = [this](const TBytes& bytes) { HandleRawMessage(bytes); };
    host.OnOmsStatusChanged = [this](int status) { HandleOnlineStatus(status); };
}

// Hands out a shared copy, which keeps the interface alive for the caller after the lock is
// released, even if an event retires it meanwhile.
TRawMessageSenderPtr TFeedSvc_Wendrix_GatewayCommunicator::RawInterface() const
{
    wyv::LockGuard lock(FRawLock);
    return FRawInterface;
}

bool TFeedSvc_Wendrix_GatewayCommunicator::HasRawInterface() const { return RawInterface() != nullptr; }

void TFeedSvc_Wendrix_GatewayCommunicator::ReleaseRawInterface()
{
    // Released outside the lock: the last release of the interface runs the
    // thread's message loop, and a pass of the engine timer in it reads the
    // interface again.
    TRawMessageSenderPtr released;
    {
        wyv::LockGuard lock(FRawLock);
        released = std::move(FRawInterface);
        FRawInterface.reset();
    }
    released.reset();
    ReleaseRetiredInterfaces();
}

void TFeedSvc_Wendrix_GatewayCommunicator::ReleaseRetiredInterfaces()
{
    // Swapped out under the lock but destroyed after it, so a release that leads back into
    // RawInterface does not meet a lock that is already held.
    std::vector<TRawMessageSenderPtr> retired;
    {
        wyv::LockGuard lock(FRawLock);
        retired.swap(FRetired);
    }
    retired.clear();
}

void TFeedSvc_Wendrix_GatewayCommunicator::HandleConnectionStatus(int status, std::int64_t sessionId)
{
    switch (status) {
        case 0:
        case 1: {
            // Kept until the next pump pass: this event's thread cannot release it here.
            wyv::LockGuard lock(FRawLock);
            if (FRawInterface)
                FRetired.push_back(std::move(FRawInterface));
            FRawInterface.reset();
        }
            // With this one last error the interface is still retired, but no status change is
            // queued. Without a host the change is always queued.
            if (!FHost || FHost->GetLastError() != UserActionHandleDisconnectUnknownError)
                FMessages.Add(
                    std::make_unique<TFeedSvc_Wendrix_Message_GatewayConnectionStatusChange>(Services(), status, -1));
            return;
        case 2: {
            auto change =
                std::make_unique<TFeedSvc_Wendrix_Message_GatewayConnectionStatusChange>(Services(), 2, sessionId);
            TRawMessageSenderPtr raw;
            // A failed fetch does not stop the status change: it is reported, raw stays null, and
            // the swap below stores that null. Registrations are then acknowledged as not sent.
            try {
                if (FHost)
                    raw = FHost->GetRawMessageInterface();
                if (!raw)
                    ReportComError("Could not get RawMessageInterface");
            } catch (const EOleException& e) {
                ReportComError(std::string("Get RawMessage failed: ") + e.what());
            }
            {
                wyv::LockGuard lock(FRawLock);
                std::swap(FRawInterface, raw);
                if (raw)
                    FRetired.push_back(std::move(raw)); // a replaced one waits for the pump too
            }
            // Queued after the interface is stored, so a pump pass that takes this message can
            // already send.
            FMessages.Add(std::move(change));
            return;
        }
        default: ReportComError("Unknown WyvCom Connection Status: " + std::to_string(status));
    }
}

void TFeedSvc_Wendrix_GatewayCommunicator::HandleRawMessage(const TBytes& bytes)
{
    FMessages.Add(std::make_unique<TFeedSvc_Wendrix_Message_Raw>(Services(), bytes));
}

void TFeedSvc_Wendrix_GatewayCommunicator::HandleOnlineStatus(int status)
{
    // The session counts from 1 and MarketOnline from 0, so status 3 becomes 2. Values outside 1
    // to 5 are logged and queue nothing.
    if (status < 1 || status > 5) {
        Services().Log(lmtError, "Unknown OnlineStatus: " + std::to_string(status));
        return;
    }
    auto update = std::make_unique<TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate>(Services());
    update->FromSession = true;
    update->HasMarketOnline = true;
    update->MarketOnline = static_cast<std::uint8_t>(status - 1);
    update->Invalid = false;
    // The event carries no time, so the local clock fills both fields.
    update->ReceivedTime = update->MarketTime = NowDateTime();
    update->MarketTimeZoneId = TTimezones::GetDefaultTimezoneName();
    FMessages.Add(std::move(update));
}

// Parsing happens here, outside the list's lock, and the order of arrival is kept. A raw message
// that yields no object is left out, so the result may be shorter than what was taken.
TFeedSvc_Wendrix_Messages TFeedSvc_Wendrix_GatewayCommunicator::TakeMessages()
{
    TFeedSvc_Wendrix_Messages taken = FMessages.TakeAll();
    TFeedSvc_Wendrix_Messages out;
    out.reserve(taken.size());
    for (auto& m : taken) {
        if (m->Kind == fmkRaw) {
            auto parsed = ParseRawMessage(static_cast<TFeedSvc_Wendrix_Message_Raw&>(*m).Bytes);
            m.reset();
            if (parsed)
                out.push_back(std::move(parsed));
        } else {
            out.push_back(std::move(m));
        }
    }
    return out;
}

TFeedSvc_Wendrix_MessagePtr TFeedSvc_Wendrix_GatewayCommunicator::ParseRawMessage(const TBytes& bytes)
{
    if (Services().IsWendrixLogging())
        Services().Log(lmtInfo, "FeedSvc Wendrix: Parsing Message", lgWendrix);
    try {
        // A parse error costs just this message: it is logged and counted with the host, and
        // TakeMessages goes on with the next one.
        return FParser.CheckRawMessage(bytes);
    } catch (const EMessageParseError& e) {
        ReportBadMessage("Parse Error.  " + e.FullText());
        return nullptr;
    }
}

void TFeedSvc_Wendrix_GatewayCommunicator::SendGatewayMessage(const TGatewayCommunicationMessage& message)
{
    if (message.Kind == gcmRegistrations) {
        // Lower send priority first: status before securities before trades.
        std::vector<std::size_t> order(message.Registrations.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Sorts indexes, since the batch is const. Being stable, it keeps the batch order among
        // equals: priorities 2, 1, 2 give the order 1, 0, 2.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return TMessageParser::SendPriority(message.Registrations[a].SubscriptionType) <
                   TMessageParser::SendPriority(message.Registrations[b].SubscriptionType);
        });
        for (std::size_t i : order) {
            const auto& rec = message.Registrations[i];
            ULMAR_ASSERT(!rec.Address.empty(), WendrixCommunicatorUnit);
            std::string error;
            // Without an interface no stream is built, so error stays empty and the result is a
            // plain acknowledgement with sent false. Only a request that could not be built
            // becomes a ProductionFailed.
            const bool sent = HasRawInterface() && SendSubscribe(rec, error);
            if (!error.empty())
                FMessages.Add(std::make_unique<TFeedSvc_Wendrix_Message_ProductionFailed>(
                    Services(), rec.RequestId, rec.Address, rec.SubscriptionType, error));
            else
                FMessages.Add(std::make_unique<TFeedSvc_Wendrix_Message_RegisterAck>(
                    Services(), rec.RequestId, rec.Address, rec.SubscriptionType, sent));
        }
    } else if (message.Kind == gcmUnregistrations) {
        for (const auto& rec : message.Unregistrations) {
            ULMAR_ASSERT(!rec.Address.empty(), WendrixCommunicatorUnit);
            // The acknowledgement below follows whether or not anything was sent, so an
            // unregistration is also answered while disconnected.
            if (HasRawInterface())
                SendUnsubscribe(rec);
            FMessages.Add(std::make_unique<TFeedSvc_Wendrix_Message_UnregisterAck>(Services(), rec.RequestId,
                                                                                   rec.Address, rec.SubscriptionType));
        }
    } else {
        AssertionFailure(WendrixCommunicatorUnit, __LINE__);
    }
}

bool TFeedSvc_Wendrix_GatewayCommunicator::SendSubscribe(const TFeedSvc_Wendrix_GatewayRegistrationRec& rec,
                                                         std::string& error)
{
    std::optional<TBytes> stream;
    try {
        stream = FParser.CreateSubscriptionStream(rec.RequestId, rec.Address, rec.SubscriptionType, rec.Params,
                                                  rec.TimeZoneIndex, rec.HistoryAmount, !rec.QueryOnly,
                                                  rec.LastSequenceNumber, rec.TimeOut);
    } catch (const EMessageParseError& e) {
        error = e.FullText();
    } catch (const EUlmarConnectionException& e) {
        error = e.what();
    }
    if (!error.empty()) {
        Services().Log(lmtError, "FeedSvc Wendrix: ProduceSubscribe Error: " + error);
        return false;
    }
    // An empty stream without an error counts as not sent. A refusal by the session also returns
    // false and leaves error empty, as only build errors fill it.
    return stream && SendRawMessage(*stream);
}

bool TFeedSvc_Wendrix_GatewayCommunicator::SendUnsubscribe(const TFeedSvc_Wendrix_GatewayUnregistrationRec& rec)
{
    std::optional<TBytes> stream;
    try {
        stream = FParser.CreateUnsubscriptionStream(rec.LastSequenceNumber, rec.Address, rec.SubscriptionType);
    } catch (const EMessageParseError& e) {
        Services().Log(lmtError, "FeedSvc Wendrix: ProduceUnregistrations Error: " + e.FullText());
        return false;
    }
    return stream && SendRawMessage(*stream);
}

bool TFeedSvc_Wendrix_GatewayCommunicator::SendRawMessage(const TBytes& stream)
{
    // One copy serves both the test and the call, because an event may retire the interface after
    // HasRawInterface has answered. No lock is held during the send.
    const TRawMessageSenderPtr raw = RawInterface();
    if (!raw)
        return false;
    try {
        raw->SendWyvMessage(stream);
        return true;
    } catch (const EOleException& e) {
        ReportComError(e.what());
        return false;
    }
}

void TFeedSvc_Wendrix_GatewayCommunicator::ReportComError(const std::string& text)
{
    Services().Log(lmtError, "FeedSvc Wendrix: WyvCom Error: " + text);
    // Failed COM calls go into the same host count as unreadable messages; only the log text tells
    // them apart.
    if (FHost)
        FHost->NoteBadMessage();
}

void TFeedSvc_Wendrix_GatewayCommunicator::ReportBadMessage(const std::string& text)
{
    Services().Log(lmtError, "FeedSvc Wendrix: Bad Recv Message: " + text);
    if (FHost)
        FHost->NoteBadMessage();
}

} // namespace ulmar
