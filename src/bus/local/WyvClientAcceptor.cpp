/*
 * Carries one local client through login, session and account updates. A login is judged and then
 * either relayed or refused on the same link; openSession records the new session after closing
 * the one before it. Account messages then reach updateSession, for the answer to the account
 * query, and onSessionClosed, for later updates, and both rewrite the session's permissions in the
 * filter through the proxy manager. A cut ends in onDisconnect, which also takes this link's
 * sessions out of the filter. The atomic m_sessionId ties the steps together: lastWord and the
 * next openSession read it.
 */
#include "bus/local/WyvClientAcceptor.h"

#include "bus/broker/MessageBroker.h"
#include "bus/local/LocalLogin.h"
#include "bus/local/PeerUser.h"
#include "bus/local/SessionFilter.h"
#include "bus/remote/BrokerProxyManager.h"
#include "da/message/CLogoutActionReq.h"
#include "da/message/CSessionPermissionList.h"
#include "da/message/CUnSubscription.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "sys/connection/ConnectionHandler.h"
#include "sys/connection/ProxyDef.h"
#include "sys/message/ControlMessage.h"
#include "sys/runtime/Version.h"
#include "sys/trace/TraceStream.h"

#include <arpa/inet.h>

namespace wyv {

namespace {

constexpr uint32_t AREA_LINKS = 0x1;

CBrokerProxyManager& manager() { return CBrokerProxyManager::instance(); }

CTraceStream& putSessionId(CTraceStream& s, uint64_t id) { return s.putUInt64Hex(uint32_t(id), uint32_t(id >> 32)); }

// 0 is the start value of the ids read below, before a message has given one; 1 is the session the
// filter refuses to remove.
bool removable(uint64_t id) { return id != 0 && id != 1; }

} // namespace

CWyvClientAcceptor::CWyvClientAcceptor()
    : CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(new CConnectionHandler))
{
}

CWyvClientAcceptor::~CWyvClientAcceptor() = default;

LSmartPointer<CBaseConnectionHandler> createLocalClientLink()
{
    LSmartPointer<CWyvClientAcceptor> link(new CWyvClientAcceptor());
    return link->getCurrentConnection();
}

void CWyvClientAcceptor::validateLogin(const LMessagePtr<CWyvMessage>& request)
{
    const auto& login = static_cast<const CControlMessage&>(*request);
    LSmartPointer<CBaseConnectionHandler> handler = getCurrentConnection();
    // The lookup runs when judgeLocalLogin calls it, if it does. It holds the handler by value, so
    // the addresses stay readable until then.
    const PeerUidLookup peerUid = [handler]() -> std::optional<uid_t> {
        if (!handler)
            return std::nullopt;
        return loopbackPeerUid(handler->getLocalAddress(), handler->getRemoteAddress());
    };
    // proxy keeps the definition counted while judgeLocalLogin works on the raw pointer.
    LSmartPointer<CProxyDef> proxy = manager().findProxyFor("*.*.*.*");
    const CLoginVerdict verdict =
        judgeLocalLogin(login, CVersion::instance()->allText(), CAuthIdTable::instance(), peerUid, proxy.raw());
    if (verdict.forward) {
        forwardLogin(verdict.forward);
        return;
    }
    LMessagePtr<CWyvMessage> reply(createLoginReplyMessage(verdict.transactionId, CLoginVerdict::REFUSED_CODE, 0));
    sendToConnection(reply);
}

// A link holding session 7 that opens 9 sends a logout for 7 with the client's address and port,
// drops the subscription to "S7.AUTH.USR", forgets what was held for 7, removes it from the filter
// and then stores 9. With no earlier session it just stores the id.
void CWyvClientAcceptor::openSession(uint64_t sessionId)
{
    CRemoteBrokerProxy::openSession(sessionId);
    const uint64_t previous = m_sessionId.load();
    if (previous != NO_SESSION) {
        LMessagePtr<CLogoutActionReq> logout(CLogoutActionReq::createFromAddressText(LOGIN_ADDRESS, 0));
        uint32_t address = 0;
        uint16_t port = 0;
        remoteIpv4(address, port);
        LSmartPointer<CRemoteIpAddrList> routes = logout->addClientRoute();
        LSmartPointer<CRemoteIpAddrItem> entry = routes->addEntry();
        entry->setRemoteAddr(address);
        entry->setRemotePort(port);
        entry->closeGroup();
        routes->closeGroup();
        CMessageBroker::instance()->sendActionRequest(
            logout, LSmartPointer<IServiceRequestor>(static_cast<ISubscriber*>(this)),
            static_cast<MessageHandler>(&CWyvClientAcceptor::onLogoutResponse), EBrokerMode::Ordinary);
        putSessionId(traceStream().setArea(0).setLevel(LOG_INFO) << "Previous session ", previous)
            << " closed" << CTraceStream::endLine;
        endAccountSubscription(previous);
        forgetHeldOfSession(previous);
        if (removable(previous))
            manager().removeSession(previous);
        m_sessionId.store(NO_SESSION);
    }
    m_sessionId.store(sessionId);
}

// The id is written in decimal, as in the address lastWord uses: session 42 gives "S42.AUTH.USR",
// whereas the log lines show it in hex.
void CWyvClientAcceptor::endAccountSubscription(uint64_t sessionId)
{
    const std::string address = "S" + std::to_string(sessionId) + ".AUTH.USR";
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(address.c_str()));
    off->setSubsType(CUserAccUpd::getType());
    // The session's end ended it at the service too: nothing goes there.
    CMessageBroker::instance()->unsubscribeEnded(off, LSmartPointer<IServiceRequestor>(static_cast<ISubscriber*>(this)),
                                                 EBrokerMode::SecondTask);
}

void CWyvClientAcceptor::onDisconnect(uint32_t code)
{
    // Read first, because the base's clean-up may let the connection go; a repeated call that
    // finds none attached then skips the removal.
    const bool attached = static_cast<bool>(getCurrentConnection());
    CRemoteBrokerProxy::onDisconnect(code);
    // Bound to this link, they could only be named from it; and a new link
    // may be made where this one was.
    if (attached)
        manager().removeSessionsOf(this);
}

LMessagePtr<CWyvMessage> CWyvClientAcceptor::lastWord(CBaseConnectionHandler&, int code)
{
    const uint64_t session = m_sessionId.load();
    if (session == NO_SESSION)
        return {};
    const std::string address = "S" + std::to_string(session) + ".AUTH.USR";
    LMessagePtr<CUserAccUpd> update(CUserAccUpd::createFromAddressText(address.c_str(), 0));
    field::set<uint64_t>(*update, CResponseMessage::FIELD_SESSION_ID, session);
    update->setSessionClosed(true);
    update->setSessionClosedErrCode(static_cast<uint32_t>(code));
    return update;
}

// A failed logout is just logged: openSession lets go of the old session whatever the answer.
void CWyvClientAcceptor::onLogoutResponse(const LMessagePtr<CWyvMessage>& response)
{
    if (!static_cast<const CResponseMessage&>(*response).isSuccess() && CTraceStream::isEnabled(AREA_LINKS, LOG_INFO))
        traceStream().setArea(AREA_LINKS).setLevel(LOG_INFO) << "Logout failed" << CTraceStream::endLine;
}

void CWyvClientAcceptor::closeConnectionUnlessClosing(uint32_t code)
{
    // A logged-in link stays whatever the code. Otherwise the code decides: 0x8007052E cuts the
    // client off, while 0x80070539 leaves the link open for another try.
    LSmartPointer<CBaseConnectionHandler> handler = getCurrentConnection();
    if (handler && handler->getGuardedValue() == CONN_LOGGED_IN)
        return;
    if (code == PROXY_REFUSED_CODE || code == LOGON_FAILURE_CODE || code == ACCOUNT_DISABLED_CODE)
        onDisconnect(code);
}

bool CWyvClientAcceptor::applyPermissions(uint64_t sessionId, CSessionPermissionList& list)
{
    return applySessionPermissions(sessionId, list);
}

void CWyvClientAcceptor::updateSession(const LMessagePtr<CWyvMessage>& message)
{
    const auto& response = static_cast<const CResponseMessage&>(*message);
    const uint8_t result = response.getResultCode();
    if (result == 1 || result == 8) {
        LMessagePtr<CUserAccQryResp> account = message_downcast<CUserAccQryResp>(message);
        uint64_t sessionId = 0;
        uint32_t userId = 0;
        uint16_t brokerNumber = 0;
        // Session, user and group id must all be there. A broker number, if present, then replaces
        // the group id: group 12 with broker number 30 is recorded as 30.
        const bool valid = CClientFilteringStrategy::requestSessionId(*account, sessionId) &&
                           account->tryGetWyvUserId(userId) && account->tryGetGroupId(brokerNumber);
        account->tryGetBrokerNumber(brokerNumber);
        if (CTraceStream::isEnabled(AREA_LINKS, LOG_DEBUG)) {
            CTraceStream& s = traceStream().setArea(AREA_LINKS).setLevel(LOG_DEBUG);
            s << "Message permission record header:"
              << " WyvUserId = " << static_cast<int32_t>(userId) << " SessionId = ";
            putSessionId(s, sessionId) << " BrokerNumber = " << brokerNumber << CTraceStream::endLine;
        }
        bool applied = false;
        LSmartPointer<CSessionPermissionList> permissions;
        if (valid && account->tryGetSessionPermission(permissions)) {
            // The order matters: addMessagePermissions rejects an unknown session, and the old
            // permissions go before the new list comes in, so that a type missing from it loses
            // its entry.
            manager().ensureSession(sessionId, SessionRecord{static_cast<int32_t>(userId), brokerNumber, this});
            manager().removeMessagePermissions(sessionId);
            applied = applyPermissions(sessionId, *permissions);
        }
        // A session with a missing field or a bad list entry is removed whole, so it cannot go on
        // with part of its permissions.
        if (!applied) {
            CTraceStream& s = traceStream().setArea(AREA_LINKS).setLevel(LOG_ERROR);
            putSessionId(s << "Session cannot be updated for SessionId = ", sessionId);
            if (removable(sessionId)) {
                manager().removeSession(sessionId);
                s << ", removing";
            }
            s << CTraceStream::endLine;
        }
    }
    // The base sees the message before result 8 cuts the link; that result has passed through the
    // same update as result 1.
    CRemoteBrokerProxy::updateSession(message);
    if (result == 8)
        onDisconnect(ACCOUNT_DENIED_CODE);
}

// Serves ordinary account updates as well as closing ones. A closing update's permission list is
// ignored; an open session's list replaces the old one whole, and an update without a list leaves
// the permissions as they are, since applied starts out true.
void CWyvClientAcceptor::onSessionClosed(const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<CUserAccUpd> update = message_downcast<CUserAccUpd>(message);
    bool closed = false;
    update->tryGetSessionClosed(closed);
    uint64_t sessionId = 0;
    CClientFilteringStrategy::requestSessionId(*update, sessionId);
    bool applied = true;
    LSmartPointer<CSessionPermissionList> permissions;
    if (!closed && update->tryGetSessionPermission(permissions)) {
        manager().removeMessagePermissions(sessionId);
        applied = applyPermissions(sessionId, *permissions);
    }
    uint32_t code = 0;
    update->tryGetSessionClosedErrCode(code);
    // The proxy manager's own notice of a session it dropped with its lost
    // link: an ordinary recovery, which it has logged; the client logs in again.
    const bool droppedWithLink = closed && code == CBrokerProxyManager::SESSION_CLOSED_CODE;
    if (droppedWithLink) {
        // Nothing may be left to remove, as the manager takes the session out of the filter before
        // it publishes this notice; removing an unknown id is no error.
        if (removable(sessionId))
            manager().removeSession(sessionId);
    } else if (closed || !applied) {
        CTraceStream& s = traceStream().setArea(AREA_LINKS).setLevel(LOG_ERROR);
        putSessionId(s << "Session ", sessionId) << (closed ? " closed" : " incompletely updated");
        if (removable(sessionId)) {
            manager().removeSession(sessionId);
            s << ", removing";
        }
        s << CTraceStream::endLine;
    }
    // Ahead of the client's next login and its new account subscription.
    if (closed) {
        endAccountSubscription(sessionId);
        forgetHeldOfSession(sessionId);
    }
    CRemoteBrokerProxy::onSessionClosed(message);
    if (closed && code == ACCOUNT_DENIED_CODE) {
        traceStream().setArea(AREA_LINKS).setLevel(LOG_ERROR)
            << "Session closed while sending UserAccQryReq: " << std::hex << code << std::dec << CTraceStream::endLine;
        onDisconnect(ACCOUNT_DENIED_CODE);
    }
}

} // namespace wyv
