// The record, its registrations, the online-state machine, status updates and
// answers, publication and lost links. The source search is in
// MarketStatusSearch.cpp.
#include "dom/market/status/MarketOnlineStatus.h"

#include "da/message/CConnectionClosed.h"
#include "da/message/CConnectionClosedReq.h"
#include "da/message/CConnectionClosedResp.h"
#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CUnSubscription.h"
#include "dom/market/status/StatusTimers.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

#include <ace/OS_NS_unistd.h>

#include <sstream>

namespace wyv {

namespace {

// Goes into the texts of failed conditions together with the line numbers given there.
const char* const kSourceFile = ".\\Market\\MarketOnlineStatus";
constexpr uint32_t kArea = 0x2000000;

std::string localHostName()
{
    // Zero-filled and offered one byte short, so the name ends in a zero even if it fills the
    // space.
    char name[256] = {};
    if (ACE_OS::hostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

// 2 -> 0, 1 -> 1, 3 -> 2, 4 -> 3, 5 -> 4; -1 outside 1 to 5.
int32_t eventOfState(uint32_t state)
{
    // States and events are numbered differently, so a received state must pass through here
    // before it goes to processEvent.
    switch (state) {
        case ONLINE: return CMarketOnlineStatus::EVENT_ONLINE;
        case OFFLINE: return CMarketOnlineStatus::EVENT_OFFLINE;
        case RECOVERY: return CMarketOnlineStatus::EVENT_RECOVERY;
        case START_RECOVERY: return CMarketOnlineStatus::EVENT_START_RECOVERY;
        case DISCONNECTED: return CMarketOnlineStatus::EVENT_DISCONNECTED;
        // Callers test for a negative result and drop the message, so an unknown state does not
        // reach the transition table.
        default: return -1;
    }
}

} // namespace

CMessageBroker& CMarketOnlineStatus::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

// The object starts with one source and no timer; further sources are appended with
// addSourceAddress.
CMarketOnlineStatus::CMarketOnlineStatus(const LSmartPointer<CAddress>& primarySource,
                                         const LSmartPointer<CAddress>& heartbeat, uint32_t connectedDelay)
    : m_heartbeat(heartbeat), m_closedLink(new CAddress("CLOSED.NET.ADM")), m_connectedDelay(connectedDelay),
      m_hostName(localHostName()), m_timers(&sharedStatusTimers())
{
    // Checked before the next line uses the pointer. It also means m_sources has an entry at index
    // 0 from the start.
    precondition(static_cast<bool>(primarySource), 54);
    precondition(primarySource->isWellFormed(), 56);
    m_sources.push_back(primarySource);
    // Until a source reports a time, the local clock stands in for the market's. The moment of
    // storing is kept beside it because answers add the time passed since then.
    m_marketTimeStored = m_timers->now();
    m_marketTime = static_cast<int32_t>(m_marketTimeStored);
}

// A scheduled timer still points to this object, so it is cancelled before the members go.
CMarketOnlineStatus::~CMarketOnlineStatus()
{
    long timer;
    IStatusTimers* timers;
    {
        RecursiveLockGuard guard(m_guard);
        timer = m_timerId;
        m_timerId = -1;
        timers = m_timers;
    }
    // Outside the guard: the cancel waits for a running handle_timeout, which takes it.
    if (timer != -1)
        timers->cancel(timer);
}

// Call it before a timer is scheduled, because a timer id is cancelled through the timers stored
// last. Both times start again together; otherwise the difference between two clocks would be
// added to the market time.
void CMarketOnlineStatus::setTimers(IStatusTimers& timers)
{
    RecursiveLockGuard guard(m_guard);
    m_timers = &timers;
    m_marketTimeStored = m_timers->now();
    m_marketTime = static_cast<int32_t>(m_marketTimeStored);
}

void CMarketOnlineStatus::precondition(bool condition, int line) const
{
    wyvPrecondition(condition, kSourceFile, line);
}

void CMarketOnlineStatus::setRetryDelays(uint32_t connected, uint32_t unconnected)
{
    RecursiveLockGuard guard(m_guard);
    m_connectedDelay = connected;
    m_unconnectedDelay = unconnected;
}

void CMarketOnlineStatus::addSourceAddress(const LSmartPointer<CAddress>& source)
{
    RecursiveLockGuard guard(m_guard);
    // The order of adding is the order of the indices, and the primary stays first.
    m_sources.push_back(source);
}

std::string CMarketOnlineStatus::getName() const { return m_ownAddress ? m_ownAddress->text() : std::string(); }

void CMarketOnlineStatus::setName(const std::string& name)
{
    m_ownAddress = new CAddress(name);
    if (!m_ownAddress->isWellFormed()) {
        // The line number in the text is literal and does not follow this source.
        const std::string text = "Postcondition violated on line: 109 file: " + std::string(kSourceFile);
        WYV_TRACE(0, LOG_ERROR) << text << CTraceStream::endLine;
        throwLogicError(text);
    }
}

// ---- registration ----------------------------------------------------------

void CMarketOnlineStatus::provideStatusService()
{
    // This method and registerStatusPublisher call each other, so that entering by either one sets
    // up both. Each raises its flag before the call, which makes the nested call return at once.
    // Whichever is entered first, the publisher reaches the broker before the service.
    if (m_serviceProvided)
        return;
    m_serviceProvided = true;
    // The publisher goes first: the broker tells a publisher of the
    // subscribers it meets only at their subscription, so one that came
    // between the two would get its snapshot and never an update.
    registerStatusPublisher();
    broker().provideServiceComponent(m_ownAddress, CMarketOnlineStatusQryReq::getType(), this,
                                     static_cast<MessageHandler>(&CMarketOnlineStatus::marketOnlineStatusQryReq));
}

void CMarketOnlineStatus::registerStatusPublisher()
{
    if (m_publisherRegistered)
        return;
    m_publisherRegistered = true;
    broker().registerPublisherComponent(m_ownAddress, CMarketOnlineStatusUpd::getType(), this);
    // Does nothing when the call came from provideStatusService, whose flag is already up.
    provideStatusService();
}

// The counterpart pair works the same way: each lowers its flag, then calls the other. Entered
// here, the service is revoked first and the publisher removed after it.
void CMarketOnlineStatus::unregisterStatusPublisher()
{
    if (!m_publisherRegistered)
        return;
    m_publisherRegistered = false;
    revokeStatusService();
    broker().unregisterPublisherComponent(m_ownAddress, CMarketOnlineStatusUpd::getType(), this);
}

void CMarketOnlineStatus::revokeStatusService()
{
    if (!m_serviceProvided)
        return;
    m_serviceProvided = false;
    // Returns at once when called from unregisterStatusPublisher; entered directly, it removes the
    // publisher before the service.
    unregisterStatusPublisher();
    broker().revokeServiceComponent(m_ownAddress, CMarketOnlineStatusQryReq::getType(), this);
}

// Needs the name set, as both registrations use m_ownAddress. The own service is up before the
// source is asked, so a fast answer finds the publisher already registered.
void CMarketOnlineStatus::registerBroker()
{
    RecursiveLockGuard guard(m_guard);
    m_registered = true;
    provideStatusService();
    subscribeMarketStatus(true);
    LMessagePtr<CWyvMessage> closed(CConnectionClosedReq::createFromAddress(m_closedLink, 0));
    broker().addSubscriber(closed, this, static_cast<MessageHandler>(&CMarketOnlineStatus::onConnectionClosed),
                           static_cast<MessageHandler>(&CMarketOnlineStatus::onConnectionClosedResp), 0,
                           EBrokerMode::Ordinary);
}

void CMarketOnlineStatus::unregisterBroker()
{
    RecursiveLockGuard guard(m_guard);
    if (!m_registered)
        return;
    // Pending requests are cancelled before the registrations go, so that an answer does not start
    // a new step of the search while the object is being taken down.
    broker().cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(this));
    unregisterStatusPublisher();
    // The call above has normally revoked the service already; the flag then makes this one return
    // without a second revocation.
    revokeStatusService();
    unsubscribeMarketStatus();
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText("CLOSED.NET.ADM"));
    off->setSubsType(CConnectionClosed::getType());
    broker().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
}

void CMarketOnlineStatus::startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    // Only a subscriber to the status update switches publishing on. What changed before that
    // stays marked in m_changed and goes out with the first publication after it.
    if (type.getId() == CMarketOnlineStatusUpd::TYPE_ID) {
        RecursiveLockGuard guard(m_guard);
        m_publishing = true;
    }
}

// Leaves m_publishing set, so later changes are still handed to the broker after a subscriber has
// gone.
void CMarketOnlineStatus::stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) {}

// A hook for derived classes to add fields to the status query; CApiMarketOnlineStatus puts its
// session id in here.
void CMarketOnlineStatus::prepareRequest(CMarketOnlineStatusQryReq&) {}

// Decides what an online report does to an offline market in processEvent: with recovery required
// it goes to START_RECOVERY, else straight to ONLINE.
void CMarketOnlineStatus::setRecoveryRequired(bool required)
{
    RecursiveLockGuard guard(m_guard);
    m_recoveryRequired = required;
}

// ---- the state machine -----------------------------------------------------

std::string CMarketOnlineStatus::currentSourceNamespace() const { return source(m_current).lastPart(); }

// The place where reports, answers and lost links change the online state. A lost link is handled
// on its own, other events go through the table, and at the end a change is logged and published.
void CMarketOnlineStatus::processEvent(int32_t event)
{
    // The guard is recursive, which this needs: callers such as updateStatus already hold it, and
    // publishIfChanged takes it again.
    RecursiveLockGuard guard(m_guard);
    WYV_TRACE(kArea, LOG_DEBUG) << "ProcessEvent: [" << currentSourceNamespace()
                                << "] Current = " << onlineStatusToString(m_onlineStatus) << " Event =  " << event
                                << CTraceStream::endLine;
    const TMarketOnline before = m_onlineStatus;
    // A lost link applies from every state but DISCONNECTED itself. The market status goes back to
    // 0, since the source that reported it is out of reach.
    if (event == EVENT_DISCONNECT && m_onlineStatus != DISCONNECTED) {
        m_onlineStatus = DISCONNECTED;
        m_marketStatus = 0;
        unsubscribeMarketStatus();
        // An outstanding query or a scheduled timer means a search is already under way; a second
        // one is not started beside it.
        if (!m_queryOutstanding && m_timerId == -1)
            subscribeMarketStatus(true);
        m_changed = true;
    } else if (m_onlineStatus >= OFFLINE && m_onlineStatus <= DISCONNECTED && event >= 0 && event <= 6) {
        // The table of transitions: 0 stays, another state moves there, -1
        // logs the wrong response; row by state, column by event.
        constexpr int8_t STAY = 0, LOG = -1, ONLINE_OR_START = -2;
        // -2 stands for the one choice that depends on m_recoveryRequired. Among the reported
        // states, only RECOVERY moves a market out of START_RECOVERY: an online report before it
        // changes nothing.
        static const int8_t kTable[5][7] = {
            /* OFFLINE        */ {ONLINE_OR_START, STAY, RECOVERY, RECOVERY, STAY, LOG, STAY},
            /* ONLINE         */ {STAY, OFFLINE, RECOVERY, RECOVERY, OFFLINE, LOG, STAY},
            /* RECOVERY       */ {ONLINE, OFFLINE, STAY, STAY, OFFLINE, LOG, STAY},
            /* START_RECOVERY */ {STAY, STAY, RECOVERY, STAY, STAY, LOG, STAY},
            /* DISCONNECTED   */ {ONLINE, OFFLINE, RECOVERY, RECOVERY, OFFLINE, START_RECOVERY, STAY},
        };
        static const char* const kStateTexts[5] = {"OFFLINE", "ONLINE", "RECOVERY", "STARTREC", "DISCONNECTED"};
        // States count from 1 and rows from 0. ONLINE is 2, so an offline event, 1, reads row 1,
        // column 1 and gives OFFLINE. The range check above keeps both indices inside the table.
        int8_t cell = kTable[m_onlineStatus - 1][event];
        // Resolved before the tests below, which know only LOG, STAY and real states.
        if (cell == ONLINE_OR_START)
            cell = m_recoveryRequired ? START_RECOVERY : ONLINE;
        if (cell == LOG) {
            WYV_TRACE(kArea, LOG_INFO) << "Incorrect market state: " << kStateTexts[m_onlineStatus - 1] << " -> resp"
                                       << CTraceStream::endLine;
        } else if (cell != STAY) {
            // What is left is the number of a state, so the cast is exact.
            m_onlineStatus = static_cast<TMarketOnline>(cell);
            m_changed = true;
        }
        // A market that stops being online looks at its other sources.
        if (before == ONLINE && event != EVENT_ONLINE && !m_queryOutstanding && m_timerId == -1)
            requestMarketStatus();
    }
    // Compares with the state on entry, so an event that changes nothing leaves no line in the
    // log.
    if (m_onlineStatus != before) {
        WYV_TRACE(0, LOG_INFO) << "Online State changed: " << onlineStatusToString(m_onlineStatus)
                               << ", Market state: " << marketStatusToString(m_marketStatus) << " ("
                               << source(m_current).text() << ")" << CTraceStream::endLine;
    }
    // Called even when the state stayed the same: takeOverFields may have marked a new market
    // status, closed flag or time that still has to go out.
    publishIfChanged();
}

// A field the message lacks keeps its old value, and one that repeats the known value does not
// count as a change. That keeps repeated reports from being published again.
void CMarketOnlineStatus::takeOverFields(const CWyvMessage& message)
{
    // The answer and the update share the field ids.
    const auto& fields = static_cast<const CMarketOnlineStatusUpd&>(message);
    uint8_t status = 0;
    if (fields.tryGetMarketStatus(status) && status != m_marketStatus) {
        m_marketStatus = status;
        m_changed = true;
    }
    bool closed = false;
    if (fields.tryGetMarketClosed(closed) && closed != m_marketClosed) {
        m_marketClosed = closed;
        m_changed = true;
    }
    TTime time;
    if (fields.tryGetMarketTime(time) && time.getCount() != m_marketTime) {
        m_marketTime = time.getCount();
        m_changed = true;
        // The moment is renewed only together with a new market time, so the two always describe
        // the same report.
        m_marketTimeStored = m_timers->now();
    }
    // The zone's id and offset do not mark a change by themselves; they go out with the next
    // publication.
    if (fields.hasMarketTimeZoneId())
        m_timeZoneId = fields.getMarketTimeZoneId();
    int16_t offset = 0;
    if (fields.tryGetMarketTimeZoneOffset(offset))
        m_timeZoneOffset = offset;
}

void CMarketOnlineStatus::marketOnlineStatusUpd(const LMessagePtr<CWyvMessage>& event)
{
    LMessagePtr<CMarketOnlineStatusUpd> update = message_downcast<CMarketOnlineStatusUpd>(event);
    RecursiveLockGuard guard(m_guard);
    // Host and address must both agree to drop the update: the same address published from another
    // host is a real source. This comes before takeOverFields, so an echo cannot touch the record.
    if (update->hasHostName() && m_ownAddress) {
        // Our own publication coming back through a source that is ourselves.
        const std::string host = update->getHostName();
        if (host.compare(0, m_hostName.size(), m_hostName) == 0 && m_ownAddress->text() == update->getAddress())
            return;
    }
    // Taken over before the state is handled, so that the log line and the publication made by
    // processEvent carry the new values.
    takeOverFields(*update);
    uint8_t state = 0;
    if (!update->tryGetMarketOnline(state))
        return;
    const int32_t which = eventOfState(state);
    // The invalid state is dropped, but the other fields of the update have been taken over by
    // then.
    if (which < 0) {
        WYV_TRACE(kArea, LOG_WARN) << "Invalid market state received, ignore" << CTraceStream::endLine;
        return;
    }
    processEvent(which);
}

// Takes the answer to a status query, while marketOnlineStatusUpd takes the updates; both end in
// processEvent.
void CMarketOnlineStatus::updateStatus(TMarketOnline state, const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_guard);
    WYV_TRACE(kArea, LOG_DEBUG) << "UpdateStatus: " << response->getAddress()
                                << " Current = " << onlineStatusToString(m_onlineStatus)
                                << " New = " << onlineStatusToString(state)
                                << " ConnectedLogicalConnPriority = " << static_cast<unsigned>(m_connectedPriority)
                                << CTraceStream::endLine;
    takeOverFields(*response);
    int32_t event;
    // With recovery required and a connected priority of 0, the state in the answer is not used:
    // the answer itself is the event, and the table decides from the current state.
    if (m_recoveryRequired && m_connectedPriority == 0) {
        event = EVENT_FIRST_RESPONSE_RECOVERY;
    } else {
        event = eventOfState(state);
        if (event < 0) {
            WYV_TRACE(kArea, LOG_DEBUG) << "Invalid market state responded, ignore" << CTraceStream::endLine;
            return;
        }
    }
    processEvent(event);
}

// Answers from the record without asking the source. The time is extrapolated: a market time of
// 1000 stored at 500 is answered as 1030 when the clock shows 530.
void CMarketOnlineStatus::marketOnlineStatusQryReq(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CMarketOnlineStatusQryResp> answer(CMarketOnlineStatusQryResp::createResponseTo(request, 1));
    {
        RecursiveLockGuard guard(m_guard);
        answer->setMarketStatus(static_cast<uint8_t>(m_marketStatus));
        answer->setMarketClosed(m_marketClosed);
        answer->setMarketOnline(m_onlineStatus);
        // The market's clock, moved on by the time since it was reported.
        answer->setMarketTime(TTime(static_cast<int32_t>(m_marketTime + (m_timers->now() - m_marketTimeStored))));
        // The id is left out until a source has given one; the offset is sent either way.
        if (!m_timeZoneId.empty())
            answer->setMarketTimeZoneId(m_timeZoneId.c_str());
        answer->setMarketTimeZoneOffset(m_timeZoneOffset);
    }
    // Sent after the guard is released; the answer already holds its own values.
    broker().sendQueryResponse(answer);
}

void CMarketOnlineStatus::publishIfChanged()
{
    RecursiveLockGuard guard(m_guard);
    // Returning here leaves m_changed set, so the change is not lost but waits for a later call.
    if (!m_publishing || !m_changed || !m_ownAddress)
        return;
    LMessagePtr<CMarketOnlineStatusUpd> update(CMarketOnlineStatusUpd::createFromAddress(m_ownAddress, 1));
    update->setMarketStatus(static_cast<uint8_t>(m_marketStatus));
    update->setMarketOnline(m_onlineStatus);
    update->setMarketClosed(m_marketClosed);
    // The time goes out as it was last reported; only the answer to a query moves it on.
    update->setMarketTime(TTime(m_marketTime));
    if (!m_timeZoneId.empty())
        update->setMarketTimeZoneId(m_timeZoneId.c_str());
    update->setMarketTimeZoneOffset(m_timeZoneOffset);
    // Lets marketOnlineStatusUpd recognise this publication if it comes back through a source.
    update->setHostName(m_hostName.c_str());
    broker().publish(update);
    // Cleared only after the publication, so that the mark survives if publishing throws.
    m_changed = false;
}

void CMarketOnlineStatus::onConnectionClosed(const LMessagePtr<CWyvMessage>& event)
{
    LMessagePtr<CConnectionClosed> closed = message_downcast<CConnectionClosed>(event);
    // An event without a direction counts as incoming and is ignored; sources are reached over
    // outgoing links.
    bool incoming = true;
    closed->tryGetIsIncoming(incoming);
    if (incoming || !closed->hasAddressWildcard())
        return;
    const std::string wildcard = closed->getAddressWildcard();
    RecursiveLockGuard guard(m_guard);
    // Only the loss of the current source matters, not that of another one in the list. For
    // "P.MKTST.SFE" the wildcard "SFE" matches exactly and "SFE.X" does not; anything that begins
    // with "*" matches.
    if (wildcard == currentSourceNamespace() || (!wildcard.empty() && wildcard[0] == '*'))
        processEvent(EVENT_DISCONNECT);
}

void CMarketOnlineStatus::onConnectionClosedResp(const LMessagePtr<CWyvMessage>&) {}

std::string CMarketOnlineStatus::dump() const
{
    // One guard over the whole text, so the three values fit together.
    RecursiveLockGuard guard(m_guard);
    std::ostringstream text;
    text << "MarketOnlineStatus:"
         << " MarketStatus: " << m_marketStatus << " MarketClosed: " << (m_marketClosed ? 1 : 0)
         << " OnlineStatus: " << onlineStatusToString(m_onlineStatus);
    return text.str();
}

// This and the getters below return a copy taken under the guard; two calls in a row may therefore
// see different moments.
TMarketOnline CMarketOnlineStatus::onlineStatus() const
{
    RecursiveLockGuard guard(m_guard);
    return m_onlineStatus;
}
uint16_t CMarketOnlineStatus::marketStatus() const
{
    RecursiveLockGuard guard(m_guard);
    return m_marketStatus;
}
uint8_t CMarketOnlineStatus::connectedPriority() const
{
    RecursiveLockGuard guard(m_guard);
    return m_connectedPriority;
}
uint8_t CMarketOnlineStatus::searchPriority() const
{
    RecursiveLockGuard guard(m_guard);
    return m_searchPriority;
}
uint32_t CMarketOnlineStatus::candidateIndex() const
{
    RecursiveLockGuard guard(m_guard);
    return m_candidate;
}
bool CMarketOnlineStatus::queryOutstanding() const
{
    RecursiveLockGuard guard(m_guard);
    return m_queryOutstanding;
}
bool CMarketOnlineStatus::timerScheduled() const
{
    RecursiveLockGuard guard(m_guard);
    // -1 marks that no timer is scheduled, the same test processEvent makes before it starts a
    // search.
    return m_timerId != -1;
}

} // namespace wyv
