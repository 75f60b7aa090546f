/*
 * Keeps one health flag for the feed and publishes it periodically. The flag is fed from three
 * sides: beats of the source, the answer to the subscription, and the time-out check in
 * heartBeatSend, and changeHealth is where these meet. The link events and followSource decide
 * when the source is subscribed again, with m_resubscribe marking a subscription that is due. The
 * order of use is setBroker and setTimers, then registerBroker, then start; stop ends the timer
 * and unregisterBroker the subscriptions. Calls to the broker are made with the guard free, since
 * the handlers take it too.
 */
#include "dom/market/status/Heartbeat.h"

#include "da/message/CConnectionClosed.h"
#include "da/message/CConnectionClosedReq.h"
#include "da/message/CConnectionOpened.h"
#include "da/message/CConnectionOpenedReq.h"
#include "da/message/CHeartBeatQryReq.h"
#include "da/message/CHeartBeatQryResp.h"
#include "da/message/CHeartBeatUpd.h"
#include "da/message/CUnSubscription.h"
#include "dom/market/status/StatusTimers.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"
#include "sys/message/FieldValues.h"
#include "sys/message/TypedMessage.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

namespace wyv {

namespace {
constexpr uint32_t kArea = 0x200000;
// Where the links say that one has opened.
constexpr const char* OPENED_LINK = "OPENED.NET.ADM";
constexpr uint16_t kFieldSessionId = 79;
} // namespace

CMessageBroker& CHeartbeat::bus() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

// Whether a source is given settles the mode for good: with none, no beats are expected and the
// time-out is not applied.
CHeartbeat::CHeartbeat(const LSmartPointer<CAddress>& receivingFrom, const LSmartPointer<CAddress>& publishingOn,
                       const LSmartPointer<CAddress>& closedLink, int64_t timeoutIncoming, int64_t timeoutOutgoing)
    : m_expectMessages(static_cast<bool>(receivingFrom)), m_receivingFrom(receivingFrom), m_publishingOn(publishingOn),
      m_closedLink(closedLink), m_timeoutIncoming(timeoutIncoming), m_timeoutOutgoing(timeoutOutgoing),
      m_timers(&sharedStatusTimers())
{
    // The address is required because the service, the publisher and each beat sent use it without
    // a further check.
    if (!publishingOn) {
        wyvPrecondition(false, ".\\Heartbeat\\Heartbeat", 32);
    }
    // The silence is counted from construction, so a source that has not sent yet gets a whole
    // incoming time-out before it is counted lost.
    m_timeOfLastIncoming = m_timers->now();
    m_initialised = true;
}

// The timer holds a pointer to this object, so it has to be cancelled before the members go.
CHeartbeat::~CHeartbeat() { stop(); }

// Call it before start: a timer id belongs to the timers that issued it, and stop cancels through
// the ones stored last.
void CHeartbeat::setTimers(IStatusTimers& timers)
{
    LockGuard guard(m_guard);
    m_timers = &timers;
    m_timeOfLastIncoming = m_timers->now();
}

// The own service and publisher come first, then the source, then the link events. Until the
// source has reported, queries are answered with offline.
void CHeartbeat::registerBroker()
{
    if (!m_initialised)
        throw CWyvException("CHeartbeat::registerBroker - called before init()");
    bus().provideServiceComponent(m_publishingOn, CHeartBeatQryReq::getType(), this,
                                  static_cast<MessageHandler>(&CHeartbeat::receiveHeartBeatQryReq));
    bus().registerPublisherComponent(m_publishingOn, CHeartBeatUpd::getType(), this);
    if (m_receivingFrom) {
        {
            LockGuard guard(m_guard);
            m_health = false;
            m_expectMessages = true;
            // When the owner decides the moment, the first subscription is marked as due and waits
            // for followSource; otherwise it is made just below and nothing is due.
            m_resubscribe = m_whenAsked;
        }
        // Outside the block above, because subscribeHeartBeat takes the guard itself.
        if (!m_whenAsked)
            subscribeHeartBeat();
        LMessagePtr<CWyvMessage> closed(CConnectionClosedReq::createFromAddress(m_closedLink, 0));
        bus().addSubscriber(closed, this, static_cast<MessageHandler>(&CHeartbeat::onConnectionClosed),
                            static_cast<MessageHandler>(&CHeartbeat::onConnectionClosedResp), 0, EBrokerMode::Ordinary);
        LMessagePtr<CWyvMessage> opened(CConnectionOpenedReq::createFromAddressText(OPENED_LINK, 0));
        bus().addSubscriber(opened, this, static_cast<MessageHandler>(&CHeartbeat::onConnectionOpened),
                            static_cast<MessageHandler>(&CHeartbeat::onConnectionClosedResp), 0, EBrokerMode::Ordinary);
    } else {
        LockGuard guard(m_guard);
        // Without a source nothing changes this again: heartBeatSend skips the time-out check
        // while no messages are expected, and there is no subscription to answer.
        m_health = true;
        m_expectMessages = false;
    }
}

// Takes back what registerBroker set up. The periodic timer is not touched here; stop ends it.
void CHeartbeat::unregisterBroker()
{
    bus().revokeServiceComponent(m_publishingOn, CHeartBeatQryReq::getType(), this);
    bus().unregisterPublisherComponent(m_publishingOn, CHeartBeatUpd::getType(), this);
    if (m_receivingFrom) {
        unsubscribeSource();
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText("CLOSED.NET.ADM"));
        off->setSubsType(CConnectionClosed::getType());
        bus().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
        LMessagePtr<CUnSubscription> opened(CUnSubscription::createFromAddressText(OPENED_LINK));
        opened->setSubsType(CConnectionOpened::getType());
        bus().removeSubscriber(opened, this, 0, EBrokerMode::Ordinary);
    }
}

void CHeartbeat::unsubscribeSource()
{
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddress(m_receivingFrom));
    // The subscription was made with the query request, but it is removed by the type of the
    // updates it delivers.
    off->setSubsType(CHeartBeatUpd::getType());
    bus().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
}

void CHeartbeat::start()
{
    LockGuard guard(m_guard);
    if (m_running)
        throw CWyvException("CHeartbeat::start - already running");
    m_running = true;
    // A negative time-out becomes 0 before the cast; -1 would otherwise turn into a period of
    // 4294967295.
    const auto period = static_cast<uint32_t>(std::max<int64_t>(m_timeoutOutgoing, 0));
    // Scheduled under the guard, so that a stop on another thread cannot see the heartbeat running
    // without its timer id.
    m_timerId = m_timers->schedule(this, period, period);
}

// May be called repeatedly, and the destructor does call it again: the id is taken out under the
// guard, so a second call finds -1 and cancels nothing.
void CHeartbeat::stop()
{
    long timer;
    IStatusTimers* timers;
    {
        LockGuard guard(m_guard);
        m_running = false;
        timer = m_timerId;
        m_timerId = -1;
        timers = m_timers;
    }
    // Outside the guard: the cancel waits for a running heartBeatSend, which takes it.
    if (timer != -1)
        timers->cancel(timer);
}

int CHeartbeat::handle_timeout(const ACE_Time_Value&, const void*)
{
    heartBeatSend();
    // 0 keeps the handler registered; in ACE a return of -1 asks for its removal.
    return 0;
}

// The time-out is checked before the health is copied, so the beat that finds the source silent
// already reports offline.
void CHeartbeat::heartBeatSend()
{
    bool health;
    {
        LockGuard guard(m_guard);
        // The comparison is strict: with a last beat at 100 and a time-out of 15 the source still
        // counts as alive at 115 and is lost at 116.
        if (m_expectMessages && m_timeOfLastIncoming + m_timeoutIncoming < m_timers->now())
            changeHealth(false);
        health = m_health;
    }
    LMessagePtr<CHeartBeatUpd> beat(CHeartBeatUpd::createFromAddress(m_publishingOn, 1));
    beat->setHealthIndicator(health);
    // Sent with the guard free, from the copy taken above.
    bus().publish(beat);
}

// Used for the first subscription and for each later one, so the session id is read anew every
// time and a changed one goes with the next request.
void CHeartbeat::subscribeHeartBeat()
{
    LMessagePtr<CWyvMessage> request(CHeartBeatQryReq::createFromAddress(m_receivingFrom, 0));
    uint64_t sessionId = 0;
    {
        LockGuard guard(m_guard);
        sessionId = m_sessionId;
    }
    if (sessionId != 0) {
        // The little-endian number of the eight bytes: the id, then the instance.
        const TSessionId session(static_cast<uint32_t>(sessionId), static_cast<uint16_t>(sessionId >> 32));
        // For 0x0000000200000007 the id is 7 and the instance 2.
        field::set<TSessionId>(*request, kFieldSessionId, session);
    }
    bus().addSubscriber(request, this, static_cast<MessageHandler>(&CHeartbeat::receiveHeartBeatUpd),
                        static_cast<MessageHandler>(&CHeartbeat::receiveHeartBeatQryResp), 0, EBrokerMode::Ordinary);
}

void CHeartbeat::receiveHeartBeatUpd(const LMessagePtr<CWyvMessage>& event)
{
    LockGuard guard(m_guard);
    // Beats are expected only when a source was given; the exception releases the guard on its way
    // out.
    if (!m_expectMessages)
        throw CWyvException("CHeartbeat::heartBeatHandler - unexpected heartbeat message");
    LMessagePtr<CHeartBeatUpd> beat = message_downcast<CHeartBeatUpd>(event);
    bool health = false;
    // A beat without the indicator leaves the health as it was, yet it still proves the source
    // alive, so the time below is renewed in both cases.
    if (beat->tryGetHealthIndicator(health)) {
        changeHealth(health);
    } else {
        WYV_TRACE(kArea, LOG_ERROR) << m_receivingFrom->text() << " missing heart beat indicator"
                                    << CTraceStream::endLine;
    }
    m_timeOfLastIncoming = m_timers->now();
}

void CHeartbeat::changeHealth(bool health)
{
    // Whichever way it changes, and whatever changed it (a beat, the time-out
    // of a silent source, the subscription's answer), the log says so once.
    if (health != m_health && m_receivingFrom) {
        // The source's address is needed for the text, hence the check for a source above.
        WYV_TRACE(kArea, LOG_INFO) << m_receivingFrom->text() << " health changed: " << (health ? "online" : "offline")
                                   << CTraceStream::endLine;
    }
    m_health = health;
}

// Works from registerBroker on, whether or not the timer runs. The health is copied under the
// guard and the answer sent after it is released.
void CHeartbeat::receiveHeartBeatQryReq(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CHeartBeatQryResp> answer(CHeartBeatQryResp::createResponseTo(request, 1));
    {
        LockGuard guard(m_guard);
        answer->setHealthIndicator(m_health);
    }
    bus().sendQueryResponse(answer);
}

void CHeartbeat::receiveHeartBeatQryResp(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = static_cast<const CResponseMessage&>(*response).getResultCode();
    {
        LockGuard guard(m_guard);
        // Any result but 1 takes the health offline at once, without waiting for the time-out.
        changeHealth(result == 1);
        // The source answered: a sign of life. Its last beat may be from
        // before a loss, and the next period would count it silent since.
        if (result == 1)
            m_timeOfLastIncoming = m_timers->now();
    }
    if (result == 1)
        return;
    // A time-out is asked again straight away, with the guard free because subscribeHeartBeat
    // takes it. Other failures only mark the subscription as due.
    if (result == 2) {
        subscribeHeartBeat();
    } else {
        // No link took it (none is up yet, or one is being lost): the next
        // link that opens asks again, or the source would stay silent for
        // good; asking each period would only fail and say so each time.
        LockGuard guard(m_guard);
        // If the owner decides the moment, an opening link is ignored and the mark waits for
        // followSource.
        m_resubscribe = true;
    }
    WYV_TRACE(kArea, LOG_INFO) << "Heartbeat subscription failed"
                               << "(" << response->getAddress() << ")" << CTraceStream::endLine;
}

void CHeartbeat::onConnectionClosed(const LMessagePtr<CWyvMessage>& event)
{
    LMessagePtr<CConnectionClosed> closed = message_downcast<CConnectionClosed>(event);
    // An event that does not say its direction counts as incoming and is ignored.
    bool incoming = true;
    closed->tryGetIsIncoming(incoming);
    if (incoming || !closed->hasAddressWildcard() || !m_receivingFrom)
        return;
    const std::string wildcard = closed->getAddressWildcard();
    const std::string space = m_receivingFrom->lastPart();
    const std::string all = "*.*.*";
    const size_t length = std::min<size_t>(wildcard.size(), 5);
    // Two ways to match: the wildcard starts with the last part of the source's address, or its
    // first five characters, or fewer if it is shorter, are the start of "*.*.*". For a source
    // ending in "SFE", "SFE", "*" and "*.*" match; "*.MKTST" does not, since "*.MKT" differs from
    // "*.*.*".
    const bool concerns = wildcard.compare(0, space.size(), space) == 0 ||
                          (!wildcard.empty() && wildcard.compare(0, length, all, 0, length) == 0);
    if (!concerns)
        return;
    // Over another link; the health falls through the time-out if no beat comes.
    unsubscribeSource();
    if (m_whenAsked) {
        // The owner asks again once the source can answer.
        LockGuard guard(m_guard);
        m_resubscribe = true;
        return;
    }
    subscribeHeartBeat();
}

void CHeartbeat::onConnectionOpened(const LMessagePtr<CWyvMessage>& event)
{
    LMessagePtr<CConnectionOpened> opened = message_downcast<CConnectionOpened>(event);
    bool incoming = true;
    opened->tryGetIsIncoming(incoming);
    // Only outgoing links lead to a source; with an owner that decides the moment, the opening
    // alone says nothing about whether the source can answer.
    if (incoming || !m_receivingFrom || m_whenAsked)
        return;
    followSource();
}

void CHeartbeat::followSource(uint64_t sessionId)
{
    bool again = false;
    {
        LockGuard guard(m_guard);
        // 0 leaves an earlier id in place, so the call from onConnectionOpened does not wipe the
        // session.
        if (sessionId != 0)
            m_sessionId = sessionId;
        // Reading and clearing in one step under the guard means that of two callers at once only
        // one subscribes, and that an opening link with nothing due does nothing.
        again = std::exchange(m_resubscribe, false);
    }
    if (again && m_receivingFrom)
        subscribeHeartBeat();
}

void CHeartbeat::onConnectionClosedResp(const LMessagePtr<CWyvMessage>&) {}

std::string CHeartbeat::dump() const
{
    // Held over the whole text so that the values belong to one moment.
    LockGuard guard(m_guard);
    std::ostringstream text;
    text << "Heartbeat status - ReceivingFrom:" << (m_receivingFrom ? m_receivingFrom->text() : std::string())
         << " HealthIndicator:" << (m_health ? 1 : 0) << " PublishingOn:" << m_publishingOn->text()
         << " ExpectMessages:" << (m_expectMessages ? 1 : 0) << " TimeOfLastIncoming:" << m_timeOfLastIncoming
         << " TimeoutIncoming:" << m_timeoutIncoming << " TimeoutOutgoing:" << m_timeoutOutgoing
         << " Running:" << (m_running ? 1 : 0);
    return text.str();
}

bool CHeartbeat::health() const
{
    LockGuard guard(m_guard);
    return m_health;
}

bool CHeartbeat::isRunning() const
{
    LockGuard guard(m_guard);
    return m_running;
}

} // namespace wyv
