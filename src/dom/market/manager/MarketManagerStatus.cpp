// The market manager follows its feed's and history database's online
// status and the market's clear-market information; the retry of a failed
// clear-market subscription and the order sequence numbers.

#include "dom/market/manager/MarketManager.h"
#include "dom/market/manager/MarketManagerSupport.h"
#include "dom/orderbook/LiveDepth.h"

#include "da/message/CClearMarketData.h"
#include "da/message/CClearMarketInfoQryReq.h"
#include "da/message/CClearMarketInfoUpd.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CUnSubscription.h"
#include "sys/message/Address.h"

namespace wyv {

namespace {
constexpr uint8_t STATUS_OFFLINE = 1, STATUS_ONLINE = 2, STATUS_START_RECOVERY = 4, STATUS_DISCONNECTED = 5;
constexpr uint8_t TIMEOUT = 2;
} // namespace

// A subscription is identified by its address text and the type of its update message, not by the
// query that opened it, so callers pass the Upd type.
void CMarketManager::unsubscribe(const LSmartPointer<CAddress>& address, const CMessageTypeDef& updateType)
{
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(address->c_str()));
    off->setSubsType(updateType);
    cacheBroker().removeSubscriber(off.copyOut<CWyvMessage>(), subscriber(), 0, EBrokerMode::Ordinary);
}

void CMarketManager::onMarketOnlineStatusUpd(const LMessagePtr<CWyvMessage>& message)
{
    onMarketOnline(message_downcast<CMarketOnlineStatusUpd>(message)->getMarketOnline(), message->getAddress());
}

// The answer to the subscription also carries a status, so the state at the time of subscribing
// goes through the same onMarketOnline as later changes. After an error the known state stays as
// it is.
void CMarketManager::onMarketOnlineStatusQryResp(const LMessagePtr<CWyvMessage>& response)
{
    if (resultCodeOf(response) != 1) {
        traceStream().setLevel(LOG_WARN) << "MarketOnlineStatusQryResp request error: "
                                         << resultCodeName(resultCodeOf(response)) << " (" << ns() << ")"
                                         << CTraceStream::endLine;
        return;
    }
    onMarketOnline(message_downcast<CMarketOnlineStatusQryResp>(response)->getMarketOnline(), response->getAddress());
}

// Keeps two online flags, one for the feed and one for the history database, and decides from them
// when a recovery may start. Updates from both sources arrive here.
void CMarketManager::onMarketOnline(uint8_t value, const std::string& address)
{
    const size_t dot = address.rfind('.');
    const std::string last = dot == std::string::npos ? address : address.substr(dot + 1);
    // The source is told by the last part of the address: A.B.HIST is compared as HIST. Whatever
    // does not match the history address counts as the feed, as does everything when no history
    // address is set.
    const bool history = m_HistDbStatusAddress && last == m_HistDbStatusAddress->lastPart();
    switch (value) {
        case STATUS_START_RECOVERY: {
            traceStream().setLevel(LOG_INFO)
                << m_MarketAddress->text() << ":"
                << "Received START_RECOVERY for:" << address << ", HistDB is "
                << (m_HistDbOnline ? "ONLINE" : "OFFLINE") << ", Feed is " << (m_FeedOnline ? "ONLINE" : "OFFLINE")
                << ", " << (m_WaitingForHistory ? "" : "NOT") << " Waiting for history"
                << ", CMI " << (m_ClearMarketInfoSubscribed ? "IS" : "IS NOT") << " subs." << CTraceStream::endLine;
            // Kept because the test below must tell a feed that has just come up from one that was
            // up already.
            const bool feedBefore = m_FeedOnline;
            if (history)
                m_HistDbOnline = true;
            else
                m_FeedOnline = true;
            // Two ways to start. If both sources were down, whichever comes back second completes
            // the pair while m_WaitingForHistory is set. If only the feed was down, its return is
            // enough. A repeated START_RECOVERY with both up and nothing awaited starts nothing,
            // nor does the return of the history database alone while the feed stayed up.
            const bool start = (m_HistDbOnline && m_FeedOnline && m_WaitingForHistory) ||
                               (m_FeedOnline != feedBefore && m_HistDbOnline);
            if (!start)
                return;
            m_State = START_RECOVERY;
            m_WaitingForHistory = false;
            // An existing subscription is dropped first, so that the new one starts with a query
            // of its own.
            if (m_ClearMarketInfoSubscribed)
                unsubscribe(m_MarketAddress, CClearMarketInfoUpd::getType());
            subscribeClearMarketInfo();
            // Set when the request is sent, not when it is answered; unregisterBroker relies on it
            // to know that there is something to remove.
            m_ClearMarketInfoSubscribed = true;
            return;
        }
        case STATUS_OFFLINE:
        case STATUS_DISCONNECTED:
            if (history) {
                m_HistDbOnline = false;
                // Waiting begins only once both sources are down. Losing the history database
                // alone does not change m_State, whereas losing the feed does.
                if (!m_FeedOnline)
                    m_WaitingForHistory = true;
                return;
            }
            m_FeedOnline = false;
            if (!m_HistDbOnline)
                m_WaitingForHistory = true;
            m_State = OFFLINE_STATE;
            return;
        case STATUS_ONLINE:
            // Changes only m_State. The online flags are raised by START_RECOVERY, so this status
            // alone does not prepare a recovery.
            if (!history)
                m_State = ONLINE_STATE;
            return;
        default: return;
    }
}

// The waiting flag ends up true in both cases. Passing false also marks the history database as
// online, so the feed's START_RECOVERY finds both up and starts the recovery without any word from
// the history database.
void CMarketManager::setWaitForHistory(bool wait)
{
    m_WaitingForHistory = wait;
    if (!wait) {
        m_HistDbOnline = true;
        m_WaitingForHistory = true;
    }
}

void CMarketManager::subscribeClearMarketInfo()
{
    LMessagePtr<CClearMarketInfoQryReq> request(CClearMarketInfoQryReq::createFromAddress(m_MarketAddress, 0));
    cacheBroker().addSubscriber(request.copyOut<CWyvMessage>(), subscriber(),
                                handler(&CMarketManager::onClearMarketInfoUpd),
                                handler(&CMarketManager::onClearMarketInfoQryResp), 0, EBrokerMode::Ordinary);
}

void CMarketManager::onClearMarketInfoUpd(const LMessagePtr<CWyvMessage>& message)
{
    const uint8_t state = message_downcast<CClearMarketInfoUpd>(message)->getClearMarketState();
    // Translates the market's clear-market states into signals of the manager. State 5 is the
    // exception: it configures the components directly and sends no signal.
    switch (state) {
        case 1: processSignal(RECOVERY_START); return;
        case 2: processSignal(RECOVERY_READY); return;
        case 3: processSignal(RECOVERY_START_INIT); return;
        case 4: processSignal(RECOVERY_FINISH); return;
        case 5: configureComponents(CClearMarketData::createFromAddressText("", 1)); return;
        case 6: processSignal(RECOVERY_START_LOAD); return;
        default:
            traceStream().setLevel(LOG_ERROR) << "Invalid data in ClearmarketInfoUpd message (" << ns()
                                              << "), state:" << static_cast<char>(state) << CTraceStream::endLine;
    }
}

void CMarketManager::onClearMarketInfoQryResp(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t code = resultCodeOf(response);
    if (code == 1)
        return;
    traceStream().setLevel(LOG_WARN) << "ClearMarketInfoQryResp request error: " << resultCodeName(code) << " (" << ns()
                                     << ")"
                                     << ", retrying..." << CTraceStream::endLine;
    // A timeout is repeated at once. Other errors wait for the timer, so that a request which is
    // refused straight away is not sent again in a tight loop.
    if (code == TIMEOUT) {
        subscribeClearMarketInfo();
        return;
    }
    // At most one retry is pending: -2 reserves the slot while it is filed.
    long none = -1;
    // The slot holds -1 when free, -2 while a timer is being scheduled, and otherwise the timer's
    // id. Whoever finds it taken leaves, since a retry is already on its way.
    if (!m_RetryTimerId.compare_exchange_strong(none, -2))
        return;
    const long id = m_Timers->schedule(this, RETRY_SECONDS, 0);
    long reserved = -2;
    // Stores the id only if the slot is still reserved. Should the timer fire before this line,
    // handle_timeout has already set -1, the exchange fails, and the slot stays free instead of
    // keeping the id of a spent timer. An id of -1 from schedule also leaves it free.
    m_RetryTimerId.compare_exchange_strong(reserved, id);
}

// Runs when the delayed retry is due: it sends the subscription again and gives the slot back for
// a later failure. In ACE a return of 0 means success, while -1 would ask for the handler to be
// removed.
int CMarketManager::handle_timeout(const ACE_Time_Value&, const void*)
{
    subscribeClearMarketInfo();
    m_RetryTimerId.store(-1);
    return 0;
}

// Shared by the answers that need no more than a log line: a failure is reported, but nothing is
// repeated and no state changes.
void CMarketManager::logActionFailure(const char* text, const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t code = resultCodeOf(response);
    if (code != 1)
        traceStream().setLevel(LOG_WARN) << text << resultCodeName(code) << " (" << ns() << ")"
                                         << CTraceStream::endLine;
}

void CMarketManager::onRTDBisSubscribingResp(const LMessagePtr<CWyvMessage>& r)
{
    logActionFailure("RTDBisSubscribingResp request error: ", r);
}
void CMarketManager::onRTDBisReadyForRecoveryResp(const LMessagePtr<CWyvMessage>& r)
{
    logActionFailure("RTDBisReadyForRecoveryResp request error: ", r);
}
void CMarketManager::onRTDBisClearedResp(const LMessagePtr<CWyvMessage>& r)
{
    logActionFailure("RTDBisClearedResp request error: ", r);
}
void CMarketManager::onRetrieveMarketDataResp(const LMessagePtr<CWyvMessage>& r)
{
    logActionFailure("RetrieveMarketDataQryResp request error: ", r);
}
void CMarketManager::onStartTradingResp(const LMessagePtr<CWyvMessage>& r)
{
    logActionFailure("StartTradingQryResp request error: ", r);
}

// ---- order sequence numbers ----

void CMarketManager::resetOrderSequenceNumbers()
{
    // All counters go back together. Afterwards nextOrderSequenceNumber returns 1, and the next
    // list of properties is published with number 1.
    setOrderSeqNumber(0);
    m_OrderSeqNo.store(0);
    m_PropertyUpdateSeqNo = 0;
    m_CombinationSymbols.m_PrevUpdSeqNo = 0;
    m_CombinationSymbols.m_UpdSeqNo = 0;
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_WARN) << "resetting order sequence numbers" << CTraceStream::endLine;
}

// fetch_add returns the value before the addition, hence the + 1: a stored 41 becomes 42, and 42
// is returned. Being one atomic step, it gives concurrent callers different numbers.
uint32_t CMarketManager::nextOrderSequenceNumber() { return m_OrderSeqNo.fetch_add(1) + 1; }

void CMarketManager::setOrderSequenceNumber(uint32_t value)
{
    // The new value is taken in any case; a lower one only adds a warning. It counts as already
    // used, so after setting 500 the next number is 501. The exchange yields the old value in the
    // same step, so no number drawn in between is missed by the comparison.
    const uint32_t old = m_OrderSeqNo.exchange(value);
    if (value < old)
        traceStream().setLevel(LOG_WARN) << "incorrect new order sequence number:" << value << " old number:" << old
                                         << CTraceStream::endLine;
}

} // namespace wyv
