/*
 * Runs one WyvCom session and turns its callbacks into queued data messages and hook calls. The
 * connection subscription creates the session and starts its login; other subscriptions wait in
 * FPreLogin until the status first becomes Online, and the next Exercise then makes them through
 * Dispatch. Session events enter through CSessionSink and go to the Handle methods, which update
 * the counters in FConnection. FLock guards FConnection and FSubscriptions and is left before
 * messages are queued, hooks run or the session is called. Resubscribe needs an existing session,
 * so the connection must have been subscribed first.
 */
#include "app/kvhub2/feed/session/WendrixApi.h"

#include <cstring>

#include "app/kvhub2/feed/session/WendrixApiSession.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Servers.h"
#include "app/kvhub2/model/WendrixApiConversions.h"
#include "sys/error/ResultCodes.h"

namespace ulmar {

using namespace wendrixcom;

namespace {

constexpr const char* WendrixApiUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixApi";
const char* const StatusNames[3] = {"Disconnected", "Offline", "Online"};

// A status outside 0 to 2 is shown as its number: 2 gives "Online", 3 gives "3".
std::string StatusName(int status) { return status >= 0 && status < 3 ? StatusNames[status] : std::to_string(status); }

// An action the session library may add later is named by its number.
std::string UserActionText(int action)
{
    try {
        return TWendrixApi::UserActionName(action);
    } catch (const EAssertionFailed&) {
        return std::to_string(action);
    }
}

// Anything but a variant holding a byte array gives an empty result. The length comes from the
// element count of the first dimension, so the array's lower bound does not matter: 5 elements
// give 5 bytes whether they are indexed from 0 or from 1.
TBytes BytesOf(const com::VARIANT& v)
{
    TBytes out;
    if (v.vt != (com::VT_ARRAY | com::VT_UI1) || !v.parray)
        return out;
    void* data = nullptr;
    if (com::SUCCEEDED(com::SafeArrayAccessData(v.parray, &data))) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out.assign(p, p + v.parray->rgsabound[0].cElements);
        com::SafeArrayUnaccessData(v.parray);
    }
    return out;
}

// Variant and string arguments are converted inside the lambdas, so that work runs under Guarded
// together with the handler and not before it.
class CSessionSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                     public com::IDispatchImpl<wyvcom::IWyvComEventsSink>,
                     public TSinkBase {
public:
    // The event interface id and plain IDispatch both lead to the same sink interface, so the
    // session can fire its events through either.
    BEGIN_COM_MAP(CSessionSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IWyvComEvents, wyvcom::IWyvComEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IWyvComEventsSink)
    END_COM_MAP()
    com::HRESULT OnConnectionStatus(com::LONG s) override
    {
        return Guarded(*this, "HandleConnectionStatus", [&](auto& o) { o.HandleConnectionStatus(s); });
    }
    com::HRESULT OnMessage(com::VARIANT v) override
    {
        return Guarded(*this, "HandleMessage", [&](auto& o) { o.HandleMessage(BytesOf(v)); });
    }
    com::HRESULT OnOMSStatusChanged(com::LONG s) override
    {
        return Guarded(*this, "HandleOmsStatusChanged", [&](auto& o) { o.HandleOmsStatusChanged(s); });
    }
    // Command errors come from the session and not from one view, so the handler gets the command
    // type and id to go by and no sender.
    com::HRESULT OnCommandError(com::LONG type, com::BSTR id, com::LONG code, com::BSTR text) override
    {
        return Guarded(*this, "HandleOrderViewCommandErrorEvent",
                       [&](auto& o) { o.HandleOrderViewCommandErrorEvent(type, ArgText(id), code, ArgText(text)); });
    }
};

// Takes over one reference to the raw interface: the constructor adds none and the destructor
// releases it. Whoever builds a sender must hand over a reference and not release it as well.
class TRawSender : public TRawMessageSender {
public:
    explicit TRawSender(wyvcom::IRawMessageI* raw) : FRaw(raw) {}
    ~TRawSender() override { FRaw->Release(); }
    void SendWyvMessage(const TBytes& bytes) override
    {
        // A one-dimensional byte array whose lower bound is 1.
        com::SAFEARRAYBOUND bound{static_cast<com::ULONG>(bytes.size()), 1};
        com::VARIANT v{};
        com::VariantInit(&v);
        v.vt = com::VT_ARRAY | com::VT_UI1;
        v.parray = com::SafeArrayCreate(com::VT_UI1, 1, &bound);
        void* data = nullptr;
        com::SafeArrayAccessData(v.parray, &data);
        // An empty vector may give a null data pointer, which memcpy must not get even for a
        // length of 0.
        if (!bytes.empty())
            std::memcpy(data, bytes.data(), bytes.size());
        com::SafeArrayUnaccessData(v.parray);
        const com::HRESULT hr = FRaw->SendWyvMessage(v);
        // The variant owns the array, so clearing it frees the bytes. This comes before the result
        // is tested, so a failed send does not leak them.
        com::VariantClear(&v);
        if (com::FAILED(hr))
            throw EOleException(LastErrorText(hr));
    }

private:
    wyvcom::IRawMessageI* FRaw;
};

} // namespace

TFeedSvc_WendrixApi::TFeedSvc_WendrixApi(TServices& services) : TFeedSvc(services, FeedSvcIdWendrixApi) {}

TFeedSvc_WendrixApi::~TFeedSvc_WendrixApi()
{
    // The session and its event connection go first, so the session's sink can no longer call this
    // object while the subscriptions are being destroyed.
    ReleaseWendrixCom();
    FSubscriptions.clear();
}

void TFeedSvc_WendrixApi::Log(int type, const std::string& text, int group)
{
    Services().Log(type, "FeedSvc WendrixApi: " + text, group);
}

// Builds the session in a local and stores it in FSession as the last step. If a step throws, the
// half-made session is destroyed and FSession stays null, which lets the next connection
// subscription try again.
void TFeedSvc_WendrixApi::CreateWendrixCom()
{
    auto session = std::make_unique<TSession>();
    com::CLSID clsid{};
    // Only what this creation reports names its failure.
    com::SetErrorInfo(0, nullptr);
    com::HRESULT hr = com::CLSIDFromProgID(u"WyvComApi.WyvCom", &clsid);
    // A failed program id lookup skips the creation and keeps its own code. The test below thus
    // covers both an unknown program id and a class id without a registered server.
    if (com::SUCCEEDED(hr))
        hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, wyvcom::IID_IWyvCom,
                                   reinterpret_cast<void**>(&session->Com));
    if (hr == com::CO_E_CLASSSTRING || hr == com::REGDB_E_CLASSNOTREG)
        throw EOleException(
            "Could not create WyvCom: WyvComApi.WyvCom is not registered (register libWyvComApi.so "
            "with comreg register)");
    // A creation that reports success but gives no object counts as a failure too, since later
    // code calls through Com whenever FSession is set.
    if (com::FAILED(hr) || !session->Com)
        throw EOleException("Could not create WyvCom: " + LastErrorText(hr));
    session->Sink.Advise<CSessionSink>(session->Com, wyvcom::DIID__IWyvComEvents, this, session->Com);
    FSession = std::move(session);
}

void TFeedSvc_WendrixApi::ReleaseWendrixCom()
{
    FSession.reset(); // drops the event connection, then the session
}

void TFeedSvc_WendrixApi::Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, std::uint8_t,
                                    const std::string&, std::uint8_t, bool, std::int64_t dataItemId)
{
    // The connection passes at once because its login is what leads to the Online status the
    // others wait for. The rest are queued until stRunning, also during stOnlinePending, and keep
    // a clone because the definition is only lent for this call.
    if (FState != stRunning && definition.DataChannel != dcWendrixExtConnection) {
        FPreLogin.push_back({feedSubscriptionNr, definition.Clone(), dataItemId});
        return;
    }
    Dispatch(feedSubscriptionNr, definition, dataItemId);
}

void TFeedSvc_WendrixApi::Dispatch(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId)
{
    // Supported channels return from their case, so only an unsupported one reaches the error line
    // at the end. It is logged and gets no message here.
    switch (definition.DataChannel) {
        case dcWendrixExtConnection: {
            // The pointer form of the cast gives null on a mismatch, so a definition whose class
            // does not fit its channel stops at the assertion before it is used.
            const auto* connection = dynamic_cast<const TDataDefinition_WendrixExtConnection*>(&definition);
            ULMAR_ASSERT(connection != nullptr, WendrixApiUnit);
            SubscribeConnection(nr, *connection, dataItemId);
            return;
        }
        case dcSourceInfo:
            ULMAR_ASSERT(dynamic_cast<const TDataDefinition_WendrixServiceStatus*>(&definition) != nullptr,
                         WendrixApiUnit);
            SubscribeWendrixServiceStatus(nr, dataItemId);
            return;
        case dcHoldings: SubscribeHoldings(nr, definition, dataItemId); return;
        case dcOrderCommand: SubscribeOrderCommand(nr, definition, dataItemId); return;
        case dcOrderExecReport: SubscribeOrderExecReport(nr, definition, dataItemId); return;
        case dcOrderAudit: SubscribeOrderAudit(nr, definition, dataItemId); return;
        case dcAccountLinkedOrders: SubscribeLinkedOrders(nr, definition, dataItemId); return;
        case dcFillHist: SubscribeFillHistory(nr, definition, dataItemId); return;
        case dcOrderAuthorisationView: SubscribeAuthorisationView(nr, definition, dataItemId); return;
        case dcBrokerageSchedule: SubscribeBrokerageSchedules(nr, dataItemId); return;
        case dcAdviserOrders: SubscribeAdviserOrders(nr, definition, dataItemId); return;
    }
    Log(lmtError, "Channel not supported: " + DataChannelIdToName(definition.DataChannel));
}

// Makes the session if there is none, registers the connection, then does the first Login and
// Init. An existing session is used again, as Unsubscribe drops the connection record but not the
// session.
void TFeedSvc_WendrixApi::SubscribeConnection(std::int32_t nr, const TDataDefinition_WendrixExtConnection& definition,
                                              std::int64_t dataItemId)
{
    Log(lmtInfo, "Subscribing to WendrixConnection", lgExtended);
    // A session that cannot be made leaves no connection behind: its error
    // is the subscription's answer, and a later subscription tries afresh.
    if (!FSession)
        CreateWendrixCom();
    {
        // The record is in place before Login and Init because a status event raised by them needs
        // it to address its message. The lock ends before those calls, as the event handlers take
        // it too. Only one connection may exist at a time.
        wyv::LockGuard lock(FLock);
        ULMAR_ASSERT(!FConnection, WendrixApiUnit);
        FConnection = std::make_unique<TConnection>();
        FConnection->FeedSubscriptionNr = nr;
        FConnection->DataItemId = dataItemId;
    }
    if (Services().IsWendrixLogging())
        Log(lmtInfo, "Initialising WyvCom:  Override IPFileListName: \"" + definition.IpListFileName + "\"");
    Log(lmtInfo,
        "WendrixConnection Init Login UserName: Id: " + definition.ApplicationId + " Version: " + definition.Version);
    // User name, password and both proxy values are empty here; only the application id and
    // version are given. Resubscribe supplies the credentials.
    TBstr none(""), app(definition.ApplicationId), version(definition.Version);
    FSession->Com->Login(none.B, none.B, app.B, version.B, none.B, none.B);
    Log(lmtInfo, "WendrixConnection Init UserName: " + definition.UserName + " Version: " + definition.Version +
                     " ProxyUserName: " + definition.ProxyUserName);
    com::VARIANT list{};
    com::VariantInit(&list);
    list.vt = com::VT_BSTR;
    list.bstrVal = com::bstrFrom(com::ansiToWide(definition.IpListFileName.c_str()));
    const com::HRESULT hr = FSession->Com->Init(list);
    // Frees the string held by the variant. The result of Init is already kept in hr, so the
    // failure below does not leak it.
    com::VariantClear(&list);
    if (com::FAILED(hr))
        throw EOleException("Init: " + LastErrorText(hr));
}

// Logs in with the user's credentials on the session that SubscribeConnection made. A wrong
// channel, a missing session or a refused login is only logged, so the caller gets no exception
// for these.
void TFeedSvc_WendrixApi::Resubscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition,
                                      const std::string&, std::uint8_t, std::int64_t dataItemId)
{
    if (definition.DataChannel != dcWendrixExtConnection) {
        Log(lmtError, "ForceOffline Channel not supported: " + DataChannelIdToName(definition.DataChannel));
        return;
    }
    if (!FSession) {
        Log(lmtError, "Resubscribe Login while WendrixCom not assigned");
        return;
    }
    // The reference form of the cast throws std::bad_cast if the definition is of another class.
    const auto& d = dynamic_cast<const TDataDefinition_WendrixExtConnection&>(definition);
    {
        wyv::LockGuard lock(FLock);
        // The connection keeps its data item but gets the new subscription number, which later
        // status and statistics messages then carry. Without a connection record the login still
        // goes ahead.
        if (FConnection) {
            ULMAR_ASSERT(FConnection->DataItemId == dataItemId, WendrixApiUnit);
            FConnection->FeedSubscriptionNr = feedSubscriptionNr;
        }
    }
    // The passwords go to the session only, never to a log line.
    Log(lmtInfo, "WendrixConnection Resubscribe Login: UserName: " + d.UserName + " Version: " + d.Version +
                     " ProxyUserName: " + d.ProxyUserName);
    TBstr user(d.UserName), password(d.Password), app(d.ApplicationId), version(d.Version), proxyUser(d.ProxyUserName),
        proxyPassword(d.ProxyPassword);
    const com::HRESULT hr = FSession->Com->Login(user.B, password.B, app.B, version.B, proxyUser.B, proxyPassword.B);
    if (com::FAILED(hr))
        Log(lmtError, "Resubscribe Login failed: " + LastErrorText(hr));
}

// Looks for the connection first and then searches the list by data item id. An id found in
// neither is logged and changes nothing.
void TFeedSvc_WendrixApi::Unsubscribe(std::int64_t dataItemId)
{
    std::unique_ptr<TDataSubscription> found;
    bool connection = false;
    std::size_t left = 0;
    {
        wyv::LockGuard lock(FLock);
        if (FConnection && FConnection->DataItemId == dataItemId) {
            FConnection.reset();
            connection = true;
        } else {
            for (auto it = FSubscriptions.begin(); it != FSubscriptions.end(); ++it)
                if ((*it)->DataItemId == dataItemId) {
                    // Ownership moves to the local so that the subscription is destroyed when the
                    // method returns, after the lock is left. Destroying it under FLock would make
                    // calls into its object while event handlers may be waiting for that lock.
                    found = std::move(*it);
                    FSubscriptions.erase(it);
                    break;
                }
        }
        left = FSubscriptions.size();
    }
    if (!connection && !found) {
        Log(lmtError, "Could not find subscription in UnSubscribe.  DataItemId: " + std::to_string(dataItemId));
        return;
    }
    if (connection && left > 0)
        Services().Log(lmtError,
                       "WendrixCom is freed while subscriptions still exist.  Count: " + std::to_string(left));
    // Freeing the subscription detaches its sink and lets its object go.
}

// Works by state: stIdle only runs the base class, stOnlinePending makes the waiting
// subscriptions, and stRunning adds statistics before running the base class.
TDataMessages TFeedSvc_WendrixApi::Exercise(double now)
{
    switch (FState) {
        case stIdle: return TFeedSvc::Exercise(now);
        case stOnlinePending: {
            // Each waiting entry leaves the list as it is made, so a failure
            // part-way never makes the earlier ones again; the failing one is
            // answered with an error and its exception passes on.
            while (!FPreLogin.empty()) {
                // The entry is moved out before the erase because the error answer below still
                // needs its definition and ids. With three waiting and the second failing, the
                // first is made, the second is answered with an error and the exception ends this
                // call; the state stays stOnlinePending, so the next call makes the third.
                TPreLogin entry = std::move(FPreLogin.front());
                FPreLogin.erase(FPreLogin.begin());
                try {
                    Dispatch(entry.FeedSubscriptionNr, *entry.Definition, entry.DataItemId);
                } catch (const std::exception& e) {
                    TDataMessagePtr m = ChannelMessage(entry.Definition->DataChannel, NowDateTime());
                    m->FeedSubscriptionNr = entry.FeedSubscriptionNr;
                    m->DataItemId = entry.DataItemId;
                    m->SetError(e.what());
                    AddDataMessage(std::move(m));
                    throw;
                }
            }
            // Reached only once the list is empty, so later subscriptions go straight to Dispatch
            // and cannot overtake waiting ones.
            FState = stRunning;
            return {};
        }
        case stRunning: {
            std::unique_ptr<TDataMessage_WendrixExtConnectionStatistics> statistics;
            {
                wyv::LockGuard lock(FLock);
                // Sends at most one statistics message per call, however many events came in: 50
                // raw messages between two calls give one message with MessageCount 50 higher.
                // Changed is cleared under the same lock as the copy, so an event arriving
                // afterwards is reported by the next call.
                if (FConnection && FConnection->Changed) {
                    statistics = std::make_unique<TDataMessage_WendrixExtConnectionStatistics>(now);
                    statistics->FeedSubscriptionNr = FConnection->FeedSubscriptionNr;
                    statistics->DataItemId = FConnection->DataItemId;
                    statistics->LastEventKind = FConnection->LastEventKind;
                    statistics->EventCount = FConnection->EventCount;
                    statistics->MessageCount = FConnection->MessageCount;
                    statistics->LastEventTime = FConnection->LastEventTime;
                    FConnection->Changed = false;
                }
            }
            if (statistics)
                AddDataMessage(std::move(statistics));
            return TFeedSvc::Exercise(now);
        }
    }
    // Each state above returns or throws, so only a value outside the enumeration gets here.
    AssertionFailure(WendrixApiUnit, __LINE__);
}

bool TFeedSvc_WendrixApi::Finalise()
{
    // The flag is set before the release so that it already holds for events that arrive while the
    // session is being taken down.
    SetFinalising();
    ReleaseWendrixCom();
    return true;
}

int TFeedSvc_WendrixApi::GetLastError()
{
    // Stays wyvgaNone when there is no session to ask.
    wyvcom::eUserAction action = wyvcom::wyvgaNone;
    if (FSession)
        FSession->Com->get_LastError(&action);
    return static_cast<int>(action);
}

// Gives null when there is no session or the session has no raw interface, and throws when the
// call itself fails. The reference obtained passes to the TRawSender, which releases it.
TRawMessageSenderPtr TFeedSvc_WendrixApi::GetRawMessageInterface()
{
    if (!FSession)
        return nullptr;
    wyvcom::IRawMessageI* raw = nullptr;
    const com::HRESULT hr = FSession->Com->get_RawMessageInterface(&raw);
    if (com::FAILED(hr))
        throw EOleException(LastErrorText(hr));
    return raw ? std::make_shared<TRawSender>(raw) : nullptr;
}

// Counts in two places: BadMessageCount and, through kind 2, EventCount. A bad message that came
// in through HandleMessage has raised MessageCount as well, so it adds one to each of the three.
void TFeedSvc_WendrixApi::NoteBadMessage()
{
    wyv::LockGuard lock(FLock);
    if (FConnection)
        ++FConnection->BadMessageCount;
    CountEvent(2, NowDateTime());
}

// Kind 1 is a raw message; the other kinds, here 0 for a connection status and 2 for a bad
// message, share EventCount. Without a connection nothing is counted. Setting Changed is what
// makes the next running Exercise send statistics.
void TFeedSvc_WendrixApi::CountEvent(int kind, double time)
{
    if (!FConnection)
        return;
    if (kind == 1)
        ++FConnection->MessageCount;
    else
        ++FConnection->EventCount;
    FConnection->LastEventKind = kind;
    FConnection->LastEventTime = time;
    FConnection->Changed = true;
}

std::size_t TFeedSvc_WendrixApi::SubscriptionCount() const
{
    wyv::LockGuard lock(FLock);
    return FSubscriptions.size();
}

// The count lives in the connection record, so it is 0 without a connection and starts again with
// a new one.
int TFeedSvc_WendrixApi::BadMessages() const
{
    wyv::LockGuard lock(FLock);
    return FConnection ? FConnection->BadMessageCount : 0;
}

void TFeedSvc_WendrixApi::HandleConnectionStatus(int status)
{
    Log(lmtInfo, "Received ConnectionStatus.  Status: " + StatusName(status), lgWendrix);
    // Only the first Online, status 2, moves the state on; a later drop and return leave it at
    // stRunning, and the waiting list is not used again. The subscriptions are made by the next
    // Exercise, not inside this event.
    if (FState == stIdle && status == 2)
        FState = stOnlinePending;
    wyvcom::eUserAction action = wyvcom::wyvgaNone;
    com::LONG answered = 0;
    std::int64_t sessionId = 0;
    com::LONG userId = 0;
    std::int16_t brokerId = 0;
    com::LONG features = 0, features2 = 0;
    com::BSTR user = nullptr, host = nullptr;
    // The values are read before the lock is taken, so no session call is made while holding it.
    // Without a session the defaults above stand.
    if (FSession) {
        FSession->Com->get_LastError(&action);
        FSession->Com->get_LastErrorCode(&answered);
        FSession->Com->get_SessionID(&sessionId);
        FSession->Com->get_UserId(&userId);
        FSession->Com->get_BrokerId(&brokerId);
        FSession->Com->get_FeatureMask(&features);
        FSession->Com->get_FeatureMask2(&features2);
        FSession->Com->get_UserName(&user);
        FSession->Com->get_HostName(&host);
    }
    // The hook runs for each status, even when no connection record exists to receive a message,
    // and before that message is queued.
    if (OnConnectionStatus)
        OnConnectionStatus(status, sessionId);
    std::unique_ptr<TDataMessage_WendrixExtConnectionStatus> message;
    {
        // The number and data item id are copied under the lock because Unsubscribe may drop the
        // record. The rest of the message is filled in after the lock is left.
        wyv::LockGuard lock(FLock);
        if (FConnection) {
            CountEvent(0, NowDateTime());
            message = std::make_unique<TDataMessage_WendrixExtConnectionStatus>(NowDateTime());
            message->FeedSubscriptionNr = FConnection->FeedSubscriptionNr;
            message->DataItemId = FConnection->DataItemId;
        }
    }
    // The getters hand their strings over to the caller, so both are taken even when no message
    // will carry them.
    const std::string userName = TakeText(user), hostName = TakeText(host);
    if (message) {
        message->Status = status;
        message->UserAction = static_cast<int>(action);
        message->SessionId = sessionId;
        message->UserId = userId;
        message->BrokerId = brokerId;
        message->UserName = userName;
        message->HostName = hostName;
        // The signed masks are carried over bit for bit: -1 becomes 4294967295, with all 32 bits
        // set.
        message->FeatureMask = static_cast<std::uint32_t>(features);
        message->FeatureMask2 = static_cast<std::uint32_t>(features2);
        message->ResultCode = static_cast<std::uint32_t>(answered);
        // Must come before AddDataMessage, which takes the message away while this line still
        // reads its ResultCode. A result code of 0 is left out of the line.
        Log(lmtInfo,
            "Process ConnectionStatus.  Status: " + StatusName(status) + " UserAction: " + UserActionText(action) +
                (answered == 0 ? std::string() : " ResultCode: " + wyv::loginCodeText(message->ResultCode)),
            lgWendrix);
        AddDataMessage(std::move(message));
    }
}

void TFeedSvc_WendrixApi::HandleMessage(const TBytes& bytes)
{
    {
        // The lock covers only the counting. It is left before the hook runs because the receiver
        // may call NoteBadMessage, which takes the same lock.
        wyv::LockGuard lock(FLock);
        CountEvent(1, NowDateTime());
    }
    if (OnRawMessage)
        OnRawMessage(bytes);
}

// Passes the status to the hook without touching the connection's counters, so this event alone
// causes no statistics message.
void TFeedSvc_WendrixApi::HandleOmsStatusChanged(int status)
{
    Log(lmtInfo, "Received OmsStatusChanged.  Status: " + std::to_string(status), lgWendrix);
    if (OnOmsStatusChanged)
        OnOmsStatusChanged(status);
}

} // namespace ulmar
