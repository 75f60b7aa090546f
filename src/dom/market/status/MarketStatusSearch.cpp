// The source search of CMarketOnlineStatus: which (source, connection
// priority) pair it is subscribed to, the one-off queries of the other pairs
// while the state is not ideal, the switch to a better pair and the delayed
// retries. Pairs are walked as all sources at priority 1, then all at 2, ...
#include "dom/market/status/MarketOnlineStatus.h"

#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CUnSubscription.h"
#include "dom/market/status/StatusTimers.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr uint32_t kArea = 0x2000000;
}

// Steps m_candidate and m_searchPriority to the next pair to ask; it sends nothing. With two
// sources the walk is (0,1), (1,1), (0,2), (1,2) as (index, priority). On return m_restart set
// means the cycle is complete and the caller should wait, m_restarted set means this step began a
// new cycle.
void CMarketOnlineStatus::nextSource()
{
    RecursiveLockGuard guard(m_guard);
    m_restarted = false;
    // A pending restart already points at the first pair, so it is consumed without advancing;
    // advancing here would skip source 0 at priority 1.
    if (m_restart) {
        m_restarted = true;
        m_restart = false;
    } else {
        m_candidate = (m_candidate + 1) % static_cast<uint32_t>(m_sources.size());
        if (m_candidate == 0)
            ++m_searchPriority;
    }
    // Never true while unsubscribed, since m_connectedPriority is then 0. Subscribed to (1,2) and
    // ONLINE with two sources, a cycle asks (0,1) and (1,1); the next step wraps to priority 2 and
    // ends it.
    if (m_searchPriority == m_connectedPriority) {
        if (m_onlineStatus == ONLINE) {
            // Every pair over a preferred connection was asked: the cycle is
            // complete, the next one starts at priority 1 after a delay.
            m_searchPriority = 1;
            m_restart = true;
            m_candidate = 0;
        } else if (m_candidate == m_current) {
            // Not online: step over the pair subscribed to, and only that
            // one; another source over the same connection may be better.
            m_candidate = (m_candidate + 1) % static_cast<uint32_t>(m_sources.size());
            // With a single source the step wraps at once, so the walk moves on to the next
            // priority.
            if (m_candidate == 0)
                ++m_searchPriority;
        }
    }
}

// Subscribes to one pair. With first set it takes the candidate as it stands, otherwise it steps
// on with nextSource. The answer arrives in marketOnlineStatusQryResp, later changes in
// marketOnlineStatusUpd.
void CMarketOnlineStatus::subscribeMarketStatus(bool first)
{
    LSmartPointer<CAddress> at;
    uint8_t priority;
    {
        RecursiveLockGuard guard(m_guard);
        precondition(!m_queryOutstanding, 186);
        // Marked before the guard is released, so that a retry timer firing before the send finds
        // a request outstanding and backs off.
        m_queryOutstanding = true;
        if (!first)
            nextSource();
        // m_current stays on the subscribed source while later queries move m_candidate;
        // unsubscribeMarketStatus and nextSource rely on that difference.
        m_current = m_candidate;
        at = m_sources[m_current];
        priority = m_searchPriority;
    }
    LMessagePtr<CMarketOnlineStatusQryReq> request(CMarketOnlineStatusQryReq::createFromAddress(at, 0));
    request->setConnectionPriority(priority);
    field::set<uint16_t>(*request, CRequestMessage::FIELD_TIME_OUT, REQUEST_TIMEOUT);
    request->setSwitchConnection(true);
    // Called last, so an override sees the priority and timeout already set and can change them.
    prepareRequest(*request);
    WYV_TRACE(kArea, LOG_INFO) << "subs market status: " << at->text() << ", priority "
                               << static_cast<unsigned>(priority) << CTraceStream::endLine;
    // On the first broker thread: from the second, a source that no local
    // component provides would reach a server only for the server kinds.
    broker().addSubscriber(request, this, static_cast<MessageHandler>(&CMarketOnlineStatus::marketOnlineStatusUpd),
                           static_cast<MessageHandler>(&CMarketOnlineStatus::marketOnlineStatusQryResp), 0,
                           EBrokerMode::Ordinary);
}

void CMarketOnlineStatus::scheduleRetry()
{
    // At most one retry is pending. The delay is chosen when it is scheduled: a later change of
    // m_connectedPriority does not alter a timer already running.
    if (m_timerId == -1)
        m_timerId = m_timers->schedule(this, delayInForce(), 0);
}

// Asks the next pair once, leaving the present subscription in place. It throws if a request is
// still outstanding, so callers clear or check m_queryOutstanding first.
void CMarketOnlineStatus::requestMarketStatus()
{
    RecursiveLockGuard guard(m_guard);
    precondition(!m_queryOutstanding, 229);
    if (m_connectedPriority == 1 && m_onlineStatus == ONLINE) {
        WYV_TRACE(kArea, LOG_INFO) << "found ideal state, while rerequesting, stop searching: "
                                   << source(m_candidate).text() << CTraceStream::endLine;
        return;
    }
    // Both flags are set when, for example, the first pair of a new cycle was answered with result
    // 7. The search then stops without a timer; m_restart stays set, so a later call begins at the
    // first pair.
    if (m_restarted && m_restart) {
        m_restarted = false;
        WYV_TRACE(kArea, LOG_INFO) << "no alternatives to check for, while rerequesting, stop searching: "
                                   << source(m_candidate).text() << CTraceStream::endLine;
        return;
    }
    nextSource();
    const CAddress& at = source(m_candidate);
    // nextSource has just completed a cycle and reset the pair to source 0, priority 1. Nothing is
    // sent now; when the timer fires, the next call consumes m_restart and asks that pair.
    if (m_restart) {
        if (m_timerId == -1) {
            WYV_TRACE(kArea, LOG_INFO) << "delay req market :" << at.text() << ", priority "
                                       << static_cast<unsigned>(m_searchPriority) << CTraceStream::endLine;
            scheduleRetry();
        } else {
            WYV_TRACE(kArea, LOG_INFO) << "delay req market - already scheduled :" << at.text() << ", priority "
                                       << static_cast<unsigned>(m_searchPriority) << CTraceStream::endLine;
        }
        return;
    }
    m_queryOutstanding = true;
    LMessagePtr<CMarketOnlineStatusQryReq> request(
        CMarketOnlineStatusQryReq::createFromAddress(m_sources[m_candidate], 0));
    request->setConnectionPriority(m_searchPriority);
    field::set<uint16_t>(*request, CRequestMessage::FIELD_TIME_OUT, REQUEST_TIMEOUT);
    WYV_TRACE(kArea, LOG_INFO) << "req market status: " << at.text() << ", priority "
                               << static_cast<unsigned>(m_searchPriority) << CTraceStream::endLine;
    broker().sendQueryRequestByValue(request, this,
                                     static_cast<MessageHandler>(&CMarketOnlineStatus::marketOnlineStatusQryResp),
                                     EBrokerMode::Ordinary);
}

// Ends the subscription to m_current, if there is one. Clearing m_connectedPriority under the
// guard makes a repeated call do nothing, and makes the next successful answer count as a first
// response.
void CMarketOnlineStatus::unsubscribeMarketStatus()
{
    LSmartPointer<CAddress> remembered;
    {
        RecursiveLockGuard guard(m_guard);
        if (m_connectedPriority != 0) {
            remembered = m_sources[m_current];
            m_connectedPriority = 0;
        }
    }
    if (!remembered)
        return;
    WYV_TRACE(kArea, LOG_INFO) << "unsubs market status: " << remembered->text() << CTraceStream::endLine;
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddress(remembered));
    off->setSubsType(CMarketOnlineStatusUpd::getType());
    broker().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
}

// ONLINE ranks above every other state whatever its number; among the rest the lower number is
// better. If neither is ONLINE, 3 offered against a current 4 gives 1, and 4 against 3 gives -1.
int16_t CMarketOnlineStatus::compareOnlineState(TMarketOnline state) const
{
    RecursiveLockGuard guard(m_guard);
    const TMarketOnline current = m_onlineStatus;
    if (current == ONLINE && state != ONLINE)
        return -1;
    if (state == ONLINE && current != ONLINE)
        return 1;
    if (state < current)
        return 1;
    if (state > current)
        return -1;
    return 0;
}

// Handles answers to both subscriptions and one-off queries; m_connectedPriority being 0 tells
// that no subscription has been confirmed yet. Each result code decides whether to switch, ask the
// next pair at once or wait for the timer.
void CMarketOnlineStatus::marketOnlineStatusQryResp(const LMessagePtr<CWyvMessage>& response)
{
    // Under the lock: the object's release revokes the service under it.
    RecursiveLockGuard guard(m_guard);
    if (!m_serviceProvided)
        return;
    const auto& answer = static_cast<const CResponseMessage&>(*response);
    const uint8_t result = answer.getResultCode();
    WYV_TRACE(kArea, LOG_INFO) << "MarketOnlineStatus response for (" << response->getAddress()
                               << "): " << resultCodeName(result) << CTraceStream::endLine;
    precondition(m_queryOutstanding, 651);
    // Cleared before the switch, because the branches below call subscribeMarketStatus and
    // requestMarketStatus, which throw while it is set.
    m_queryOutstanding = false;
    switch (result) {
        case 1: {
            LMessagePtr<CMarketOnlineStatusQryResp> status = message_downcast<CMarketOnlineStatusQryResp>(response);
            uint8_t state = 0;
            status->tryGetMarketOnline(state);
            if (status->hasMarketTimeZoneId())
                m_timeZoneId = status->getMarketTimeZoneId();
            int16_t offset = 0;
            if (status->tryGetMarketTimeZoneOffset(offset))
                m_timeZoneOffset = offset;
            if (m_connectedPriority == 0) {
                WYV_TRACE(kArea, LOG_INFO)
                    << "first response: " << response->getAddress() << ", updating" << CTraceStream::endLine;
                updateStatus(state, response);
                // The subscription was sent at the search priority, so that becomes the connected
                // one; from now on answers are compared instead of taken over.
                m_connectedPriority = m_searchPriority;
            } else {
                const int16_t rank = compareOnlineState(state);
                if (rank == 1) {
                    WYV_TRACE(kArea, LOG_INFO) << "found better online state " << onlineStatusToString(state)
                                               << ", disconnect" << CTraceStream::endLine;
                    processEvent(EVENT_DISCONNECT);
                } else if (rank == 0 && m_searchPriority < m_connectedPriority) {
                    WYV_TRACE(kArea, LOG_INFO)
                        << "found same online state from different source " << onlineStatusToString(state)
                        << ", disconnect" << CTraceStream::endLine;
                    processEvent(EVENT_DISCONNECT);
                }
            }
            // A switch started by processEvent may already have sent a new subscription; asking
            // for another pair then would break the precondition of requestMarketStatus.
            if (!m_queryOutstanding) {
                if (m_connectedPriority == 1 && (m_onlineStatus == ONLINE || m_onlineStatus == START_RECOVERY)) {
                    WYV_TRACE(kArea, LOG_INFO) << "ideal state " << onlineStatusToString(m_onlineStatus)
                                               << ", stop searching" << CTraceStream::endLine;
                } else {
                    WYV_TRACE(kArea, LOG_INFO) << "not ideal state " << onlineStatusToString(m_onlineStatus)
                                               << ", remote state: " << onlineStatusToString(state)
                                               << ", keep searching" << CTraceStream::endLine;
                    requestMarketStatus();
                }
            }
            break;
        }
        case 7:
            WYV_TRACE(kArea, LOG_INFO) << "not found: " << response->getAddress() << ", priority (resetting) to 1 from "
                                       << static_cast<unsigned>(m_searchPriority) << CTraceStream::endLine;
            // nextSource sets no upper limit on the priority, so this answer is what brings a walk
            // above the connected priority back to the start. m_restart makes the retry use source
            // 0 itself instead of stepping to source 1.
            m_restart = true;
            m_searchPriority = 1;
            m_candidate = 0;
            scheduleRetry();
            break;
        case 2:
            // This result moves on to the next pair without a delay: as a query while a
            // subscription exists, otherwise as a new subscription attempt.
            if (m_connectedPriority != 0) {
                WYV_TRACE(kArea, LOG_INFO) << "error: " << resultCodeName(result) << ", rereq" << CTraceStream::endLine;
                requestMarketStatus();
            } else {
                WYV_TRACE(kArea, LOG_INFO)
                    << "error: " << resultCodeName(result) << ", resubs" << CTraceStream::endLine;
                subscribeMarketStatus(false);
            }
            break;
        // Other results wait for the retry delay and leave the pair alone, so the retry steps on
        // from it.
        default: scheduleRetry(); break;
    }
}

int CMarketOnlineStatus::handle_timeout(const ACE_Time_Value&, const void*)
{
    RecursiveLockGuard guard(m_guard);
    // The timer has fired, so its id is dropped first; otherwise scheduleRetry, reached through
    // the calls below, would take it as still pending and schedule nothing.
    m_timerId = -1;
    // A request sent meanwhile answers first; its answer schedules again.
    if (m_queryOutstanding)
        return 0;
    if (m_connectedPriority == 0)
        subscribeMarketStatus(false);
    else
        requestMarketStatus();
    return 0;
}

} // namespace wyv
