#include "bus/remote/RemoteBrokerProxyConnObj.h"

#include "bus/broker/BrokerMessages.h"
#include "bus/broker/MessageBroker.h"
#include "bus/remote/BrokerProxyManager.h"
#include "da/message/CFailResponse.h"
#include "da/message/CLoginQryReq.h"
#include "da/message/CQryFailResponse.h"
#include "sys/connection/ConnTypes.h"
#include "sys/error/ResultCodes.h"
#include "sys/message/ControlMessage.h"
#include "sys/trace/TraceStream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace wyv {

namespace {

constexpr uint16_t LOGIN_QRY_REQ = 151;
constexpr uint16_t REQUEST_MESSAGE = 3;
constexpr uint16_t UNSUBSCRIPTION = 10;
constexpr uint16_t UNSUBSCRIPTION_ALL = 16;
constexpr uint8_t NOTFOUND = 7;
constexpr uint8_t RETRY_OPERATION = 15;

CTraceStream& line(int32_t level) { return traceStream().setArea(0x1).setLevel(level); }

bool isApplication(const CWyvMessage& message) { return (message.getFlags() & CWyvMessage::FLAG_FAMILY_MASK) != 0; }

bool isLogin(const CWyvMessage& message) { return isApplication(message) && message.getTypeId() == LOGIN_QRY_REQ; }

// The TimeOut a held message carries, of whichever kind it is.
bool heldTimeOut(const CWyvMessage& message, uint16_t& seconds)
{
    const CMessageTypeDef& type = message.getMessageType();
    if (type.isKindOf(REQUEST_MESSAGE) || type.isKindOf(UNSUBSCRIPTION))
        return field::tryGet(message, CRequestMessage::FIELD_TIME_OUT, seconds);
    if (type.isKindOf(UNSUBSCRIPTION_ALL))
        return static_cast<const CUnSubscriptionAll&>(message).tryGetTimeOut(seconds);
    return false;
}

// How long a held message may wait: its TimeOut, else the broker's default.
std::chrono::seconds timeOutOf(const CWyvMessage& message)
{
    uint16_t seconds = 0;
    if (isApplication(message) && heldTimeOut(message, seconds))
        return std::chrono::seconds(seconds);
    return std::chrono::seconds(CMessageBroker::instance()->getDefaultRequestTimeout());
}

void updateHeldTimeOut(CWyvMessage& message, uint16_t seconds)
{
    if (message.getMessageType().isKindOf(UNSUBSCRIPTION_ALL))
        static_cast<CUnSubscriptionAll&>(message).updateTimeOut(seconds);
    else
        field::update<uint16_t>(message, CRequestMessage::FIELD_TIME_OUT, seconds);
    if (message.isSealed()) {
        const uint16_t length = message.getLength();
        putByteBefore(message.bytes(), length, computeMessageChecksum(message.bytes(), length));
    }
}

const char* addressOf(const CWyvMessage& message)
{
    if (message.getMessageType().isKindOf(UNSUBSCRIPTION_ALL))
        return static_cast<const CUnSubscriptionAll&>(message).getAddress();
    return message.getAddress();
}

// The session a message names, by its SessionId or an "S<id>." address, as
// the service reads it.
bool sessionNamed(const CWyvMessage& message, uint64_t& session)
{
    const CFieldValue value = message.findFieldValue(CResponseMessage::FIELD_SESSION_ID);
    if (value.data && value.length == sizeof session) {
        std::memcpy(&session, value.data, sizeof session);
        return true;
    }
    const CFieldValue at = message.findFieldValue(CWyvMessage::FIELD_ADDRESS);
    const char* address = at.data ? reinterpret_cast<const char*>(at.data) : "";
    if (address[0] != 'S')
        return false;
    char* end = nullptr;
    session = std::strtoull(address + 1, &end, 10);
    return end != address + 1 && *end == '.';
}

} // namespace

CRemoteBrokerProxyConnObj::CRemoteBrokerProxyConnObj(const std::string& userName, const std::string& password,
                                                     ClockFunction clock)
    : m_clock(clock ? clock : &Clock::now), m_userName(userName), m_password(password)
{
}

CRemoteBrokerProxyConnObj::~CRemoteBrokerProxyConnObj() = default;

std::string CRemoteBrokerProxyConnObj::addressPattern()
{
    LockGuard guard(m_credentialLock);
    return m_userName;
}

void CRemoteBrokerProxyConnObj::setCredentials(const std::string& userName, const std::string& password)
{
    LockGuard guard(m_credentialLock);
    m_userName = userName;
    m_password = password;
}

size_t CRemoteBrokerProxyConnObj::heldCount()
{
    LockGuard guard(m_holdLock);
    return m_hold.size();
}

uint16_t CRemoteBrokerProxyConnObj::remainingSeconds(const CHoldEntry& entry) const
{
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(entry.deadline - m_clock()).count();
    if (left <= 0)
        return 0;
    return left > 65535 ? 65535 : static_cast<uint16_t>(left);
}

bool CRemoteBrokerProxyConnObj::namesOtherSession(const CWyvMessage& message)
{
    uint64_t session = 0;
    if (!isApplication(message) || !sessionNamed(message, session) || session <= 1)
        return false;
    LockGuard guard(m_sessionLock);
    return m_sessions.count(session) == 0;
}

void CRemoteBrokerProxyConnObj::answerWaitingLogins(uint32_t code)
{
    std::unordered_map<uint32_t, CHoldEntry> waiting;
    {
        LockGuard guard(m_sessionLock);
        m_gone = true;
        waiting.swap(m_waitingLogins);
    }
    if (!waiting.empty())
        line(LOG_INFO) << "Logins answered " << loginCodeText(code) << " as their server link went: " << waiting.size()
                       << CTraceStream::endLine;
    for (const auto& [id, login] : waiting)
        CBrokerProxyManager::instance().refuseLogin(login.message, code);
}

void CRemoteBrokerProxyConnObj::refuseEnded(const LMessagePtr<CWyvMessage>& message)
{
    static std::atomic<uint64_t> refused{0};
    if (const uint64_t n = refused.fetch_add(1) + 1; n % 1000 == 1)
        line(LOG_INFO) << "Request of a session that ended with its server link, not sent: "
                       << message->getMessageType().getName() << " " << addressOf(*message) << " (" << n << " so far)"
                       << CTraceStream::endLine;
    const CMessageTypeDef& type = message->getMessageType();
    if (type.isA(CActionRequest::getType()))
        CMessageBroker::instance()->sendActionResponse(
            LMessagePtr<CWyvMessage>(CFailResponse::createResponseTo(message, NOTFOUND, 0)));
    else if (type.isKindOf(REQUEST_MESSAGE))
        CMessageBroker::instance()->sendQueryResponse(
            LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(message, NOTFOUND, 0)));
}

bool CRemoteBrokerProxyConnObj::sendToConnection(const LMessagePtr<CWyvMessage>& message)
{
    if (!message)
        return false;
    if (isLogin(*message)) {
        bool gone = m_sendFailed;
        {
            LockGuard guard(m_sessionLock);
            gone = gone || m_gone;
            if (!gone) {
                const Clock::time_point now = m_clock();
                std::erase_if(m_waitingLogins, [&](const auto& waiting) { return waiting.second.deadline < now; });
                m_waitingLogins[message->getTransactionId()] = CHoldEntry{message, now + timeOutOf(*message)};
            }
        }
        // Its reply would never come: the client hears so now.
        if (gone) {
            CBrokerProxyManager::instance().refuseLogin(message, LOGIN_RESULT_BASE + RETRY_OPERATION);
            return true;
        }
    } else if (namesOtherSession(*message)) {
        refuseEnded(message);
        return true;
    }
    if (m_sendFailed)
        return false;
    // Until the login succeeded the link filters pass one login request and
    // nothing else, so everything else waits here.
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    if (link && link->getGuardedValue() == CONN_LOGGED_IN)
        return sendNow(message);
    LockGuard guard(m_holdLock);
    link = getCurrentConnection();
    const int state = link ? link->getGuardedValue() : CONN_CREATED;
    if (state == CONN_LOGGED_IN)
        return sendNow(message); // its events wait in no run: nothing of it is passed
    if (state == CONN_CONNECTED_NO_LOGIN && isLogin(*message) && m_loginSentOn != link.raw()) {
        m_loginSentOn = link.raw();
        return sendNow(message);
    }
    m_hold.push_back(CHoldEntry{message, m_clock() + timeOutOf(*message)});
    return true;
}

bool CRemoteBrokerProxyConnObj::sendNow(const LMessagePtr<CWyvMessage>& message)
{
    bool result = false;
    try {
        result = isLogin(*message) ? makeLoginRequest(message) : CRemoteBrokerProxy::sendToConnection(message);
    } catch (...) {
        result = false;
    }
    if (!result) {
        m_sendFailed = true;
        if (isLinkAlive())
            onDisconnect(0);
    }
    return result;
}

bool CRemoteBrokerProxyConnObj::onConnectionEvent(CBaseConnectionHandler& handler, int state, int value,
                                                  const char* text)
{
    (void)text;
    if (adoptHandler(handler)) {
        // A new connection opens sessions of its own.
        LockGuard guard(m_sessionLock);
        m_gone = false;
        m_sessions.clear();
        m_connected.store(false);
    }
    switch (state) {
        case CONN_CONNECTED_NO_LOGIN:
            m_connected.store(true);
            sendHeldLogins(handler);
            return false;
        case CONN_LOGGED_IN:
            m_connected.store(true);
            publishConnectionOpened(handler);
            flushHoldBuffer(handler);
            return false;
        case CONN_DISCONNECTED:
        case CONN_FAILED: onDisconnect(static_cast<uint32_t>(value)); return true;
        default: return false;
    }
}

void CRemoteBrokerProxyConnObj::sendHeldLogins(CBaseConnectionHandler& handler)
{
    adoptHandler(handler);
    LockGuard guard(m_holdLock);
    for (auto it = m_hold.begin(); it != m_hold.end();) {
        if (!isLogin(*it->message)) {
            ++it;
            continue;
        }
        const uint16_t left = remainingSeconds(*it);
        if (left == 0) {
            line(LOG_DEBUG) << "RB discarding login" << CTraceStream::endLine;
            ++it;
            continue;
        }
        if (m_loginSentOn == &handler)
            break; // one login per connection before its session is open; the flush sends the others
        m_loginSentOn = &handler;
        LMessagePtr<CWyvMessage> message = it->message;
        it = m_hold.erase(it);
        updateHeldTimeOut(*message, left);
        sendNow(message);
    }
}

void CRemoteBrokerProxyConnObj::flushHoldBuffer(CBaseConnectionHandler& handler)
{
    adoptHandler(handler);
    handler.setQueueLimits(SOFT_LIMIT, HARD_LIMIT);
    // Answered once the hold lock is let go.
    std::vector<LMessagePtr<CWyvMessage>> ended;
    flushHeld(ended);
    for (const LMessagePtr<CWyvMessage>& message : ended)
        refuseEnded(message);
}

void CRemoteBrokerProxyConnObj::flushHeld(std::vector<LMessagePtr<CWyvMessage>>& ended)
{
    LockGuard guard(m_holdLock);
    if (!m_hold.empty())
        line(LOG_DEBUG) << "clearing hold buffer" << CTraceStream::endLine;
    while (!m_hold.empty()) {
        CHoldEntry entry = m_hold.front();
        m_hold.pop_front();
        const CWyvMessage& message = *entry.message;
        if (!isApplication(message)) {
            sendNow(entry.message);
            continue;
        }
        // Held for a connection of this link that went since.
        if (!isLogin(message) && namesOtherSession(message)) {
            ended.push_back(entry.message);
            continue;
        }
        const CMessageTypeDef& type = message.getMessageType();
        const bool request = type.isKindOf(REQUEST_MESSAGE);
        if (request || type.isKindOf(UNSUBSCRIPTION) || type.isKindOf(UNSUBSCRIPTION_ALL)) {
            const uint16_t left = remainingSeconds(entry);
            if (left == 0) {
                line(LOG_DEBUG) << (request ? "RB discarding messagetype = " : "RB discarding unsubs type = ")
                                << type.getName() << CTraceStream::endLine;
                continue;
            }
            updateHeldTimeOut(*entry.message, left);
        }
        sendNow(entry.message);
    }
}

bool CRemoteBrokerProxyConnObj::onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message,
                                          bool final)
{
    if (final || !message || !isApplication(*message))
        return CRemoteBrokerProxy::onMessage(handler, message, final);
    // Every frame of the link passes here: the namespace is compared in
    // place, without copies of the address or of the user name.
    const char* text = nullptr;
    try {
        text = addressOf(*message);
    } catch (...) {
        return false;
    }
    if (!text)
        return false;
    const std::string_view address(text);
    const size_t dot = address.rfind('.');
    const std::string_view ns = dot == std::string_view::npos ? address : address.substr(dot + 1);
    bool ours = false;
    {
        LockGuard guard(m_credentialLock);
        ours = ns == m_userName;
    }
    if (ours)
        return CRemoteBrokerProxy::onMessage(handler, message, final);
    return false;
}

void CRemoteBrokerProxyConnObj::forwardLoginReply(const LMessagePtr<CWyvMessage>& reply)
{
    const auto& answer = static_cast<const CControlMessage&>(*reply);
    {
        LockGuard guard(m_sessionLock);
        m_waitingLogins.erase(answer.getReplyTransactionId());
        if (answer.getAuthenticated() && answer.hasSessionId())
            m_sessions.insert(answer.getSessionId());
    }
    CRemoteBrokerProxy::forwardLoginReply(reply);
}

void CRemoteBrokerProxyConnObj::onDisconnect(uint32_t code)
{
    // A connection that never came up answers its logins with its failure,
    // as the proxy manager answers the first; one that came up asks them to
    // log in again.
    answerWaitingLogins(!m_connected.load() && code != 0 ? code : LOGIN_RESULT_BASE + RETRY_OPERATION);
    if (getCurrentConnection()) {
        const std::string address = "*.*." + addressPattern();
        LMessagePtr<CWyvMessage> all(CUnSubscriptionAll::createForLink(address.c_str()));
        line(LOG_INFO) << "Sending unsubscribeall for " << address << " to " << getPeerHostName() << "("
                       << getPeerText() << ")" << CTraceStream::endLine;
        try {
            CRemoteBrokerProxy::sendToConnection(all);
        } catch (...) {
            // a link past its limits takes nothing more
        }
        line(LOG_DEBUG) << "ConnObj, disconnect for " << addressPattern() << " from " << getPeerHostName() << "("
                        << getPeerText() << ")" << CTraceStream::endLine;
    }
    CRemoteBrokerProxy::onDisconnect(code);
}

} // namespace wyv
