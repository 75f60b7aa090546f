#include "bus/remote/RemoteBrokerProxyConnObj.h"

#include "bus/broker/BrokerMessages.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CLoginQryReq.h"
#include "sys/trace/TraceStream.h"

#include <atomic>
#include <string_view>

namespace wyv {

namespace {

constexpr uint16_t LOGIN_QRY_REQ = 151;
constexpr uint16_t REQUEST_MESSAGE = 3;
constexpr uint16_t UNSUBSCRIPTION = 10;
constexpr uint16_t UNSUBSCRIPTION_ALL = 16;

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

bool CRemoteBrokerProxyConnObj::sendToConnection(const LMessagePtr<CWyvMessage>& message)
{
    if (CDeliveryRun::held() != 0)
        CDeliveryRun::flush(); // before the hold lock: the flush may send on this link
    if (m_sendFailed || !message)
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
        return sendNow(message); // the flush has run: nothing held can be overtaken
    if (state == CONN_CONNECTED_NO_LOGIN && isLogin(*message) && m_loginSentOn != link.raw()) {
        m_loginSentOn = link.raw();
        return sendNow(message);
    }
    int timeout = CMessageBroker::instance()->getDefaultRequestTimeout();
    uint16_t seconds = 0;
    if (isApplication(*message) && heldTimeOut(*message, seconds))
        timeout = seconds;
    m_hold.push_back(CHoldEntry{message, m_clock() + std::chrono::seconds(timeout)});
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
    adoptHandler(handler);
    switch (state) {
        case CONN_CONNECTED_NO_LOGIN: sendHeldLogins(handler); return false;
        case CONN_LOGGED_IN:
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

void CRemoteBrokerProxyConnObj::onDisconnect(uint32_t code)
{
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
