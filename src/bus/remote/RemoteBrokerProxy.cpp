/*
 * Ties one network link to the local message broker. Arrivals come in through onMessage, which
 * relays application messages and handles login control messages here; what goes to the peer
 * leaves by sendDirect or through the link's outbox. Logins are translated both ways between the
 * control messages of the link and the broker's login query and response. The link can be replaced
 * or dropped at any time, so methods take their own reference with getCurrentConnection and cope
 * with having none. onDisconnect gives up the link and takes back what its peer left in the
 * broker.
 */
#include "bus/remote/RemoteBrokerProxy.h"

#include "bus/broker/MessageBroker.h"
#include "bus/remote/BrokerProxyManager.h"
#include "da/message/CAllowedMarketsList.h"
#include "da/message/CConnectionClosed.h"
#include "da/message/CConnectionFailed.h"
#include "da/message/CConnectionOpened.h"
#include "da/message/CLoginQryReq.h"
#include "da/message/CLoginQryResp.h"
#include "da/message/CLogoutActionReq.h"
#include "da/message/CRegisterFixActionReq.h"
#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "sys/connection/FrameCheck.h"
#include "sys/connection/ReadPass.h"
#include "sys/message/ControlMessage.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/Version.h"
#include "sys/trace/TraceStream.h"

#include <arpa/inet.h>

namespace wyv {

namespace {

constexpr uint32_t AREA = 0x1;

CTraceStream& line(int32_t level, uint32_t area = AREA) { return traceStream().setArea(area).setLevel(level); }

// The cast is unchecked, so callers must pass a control message; onMessage sorts arrivals by
// FLAG_APPLICATION before one gets here.
const CControlMessage& control(const LMessagePtr<CWyvMessage>& message)
{
    return static_cast<const CControlMessage&>(*message);
}

CMessageBroker& broker() { return *CMessageBroker::instance(); }

// A template because the opened, failed and closed events share these setters. An empty pattern
// leaves the wildcard field unset instead of setting an empty text.
template <typename Event>
void fillLinkEvent(Event& event, const std::string& host, uint16_t port, const std::string& pattern, bool incoming)
{
    event.setRemoteHost(host.c_str());
    event.setRemotePort(port);
    if (!pattern.empty())
        event.setAddressWildcard(pattern.c_str());
    event.setIsIncoming(incoming);
}

} // namespace

// Reads the digits after the first colon: "host:5001" gives 5001. Text without a colon, such as
// the "Disconnected Server" placeholder, gives 0, and so does a colon with no number behind it.
uint16_t peerTextPort(const std::string& peerText)
{
    const size_t colon = peerText.find(':');
    if (colon == std::string::npos)
        return 0;
    return static_cast<uint16_t>(std::strtoul(peerText.c_str() + colon + 1, nullptr, 10));
}

// A null handler makes a proxy without a link, which adoptHandler can give one later. The plain
// address kept beside the pointer lets onMessage compare handlers without taking the lock.
CRemoteBrokerProxy::CRemoteBrokerProxy(const LSmartPointer<CBaseConnectionHandler>& handler)
    : m_link(handler), m_linkIdentity(handler.raw())
{
    if (handler) {
        // The handler's list takes the first reference; keep one meanwhile so
        // the constructor's own count never drops to zero.
        addRef();
        handler->addObserver(LSmartPointer<CConnectionObserver>(this), false);
        removeRef();
    }
}

CRemoteBrokerProxy::~CRemoteBrokerProxy() = default;

// This and the three getters below turn a member of this class into the general handler type. The
// cast drops the class from the type, so the result may only be called on an object that is a
// CRemoteBrokerProxy.
MessageHandler CRemoteBrokerProxy::forwardResponseHandler()
{
    return static_cast<MessageHandler>(&CRemoteBrokerProxy::forwardResponse);
}
MessageHandler CRemoteBrokerProxy::forwardUnchangedHandler()
{
    return static_cast<MessageHandler>(&CRemoteBrokerProxy::forwardUnchanged2);
}
MessageHandler CRemoteBrokerProxy::accountResponseHandler()
{
    return static_cast<MessageHandler>(&CRemoteBrokerProxy::onAccountResponse);
}
MessageHandler CRemoteBrokerProxy::accountUpdateHandler()
{
    return static_cast<MessageHandler>(&CRemoteBrokerProxy::onAccountUpdate);
}

// ---- the current link ------------------------------------------------------

void CRemoteBrokerProxy::setLink(const LSmartPointer<CBaseConnectionHandler>& link)
{
    // Callers hold m_linkLock, so that the pointer and its plain address change together. The
    // release store pairs with the acquire load in onMessage, which reads the address without the
    // lock.
    m_link = link;
    m_linkIdentity.store(link.raw(), std::memory_order_release);
}

// Copies the pointer under the lock; the copy keeps the handler alive after the lock is released,
// even if onDisconnect clears the link meanwhile. Call it once for an operation and work on the
// copy, since a second call may give another link or none.
LSmartPointer<CBaseConnectionHandler> CRemoteBrokerProxy::getCurrentConnection()
{
    SpinningLockGuard guard(m_linkLock);
    return m_link;
}

bool CRemoteBrokerProxy::isLinkAlive()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return link && !link->isBroken();
}

// A proxy without a link counts as outgoing, so true alone does not prove that there is a
// connection.
bool CRemoteBrokerProxy::isOutgoing()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return !link || link->getDirection() == DIRECTION_OUTGOING;
}

void CRemoteBrokerProxy::setPeerHostName(const std::string& name)
{
    if (LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection())
        link->setHostName(name);
}

std::string CRemoteBrokerProxy::getPeerHostName()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return link ? link->getHostName() : std::string("Disconnected Server");
}

// The placeholder is for log lines. Callers that need to know whether a link exists must ask
// getCurrentConnection or isLinkAlive, not compare texts.
std::string CRemoteBrokerProxy::getPeerText()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return link ? link->getPeerText() : std::string("Disconnected Server");
}

// Returns false, changing nothing, when the handler is the current link already. Another current
// link first goes through onDisconnect with its full clean-up and close event, so its
// subscriptions do not pass to the new peer. That call is made before the lock is taken, because
// onDisconnect takes m_linkLock itself.
bool CRemoteBrokerProxy::adoptHandler(CBaseConnectionHandler& handler)
{
    LSmartPointer<CBaseConnectionHandler> current = getCurrentConnection();
    if (current.raw() == &handler)
        return false;
    if (current)
        onDisconnect(0);
    SpinningLockGuard guard(m_linkLock);
    setLink(LSmartPointer<CBaseConnectionHandler>(&handler));
    // onDisconnect set this for the link before; with a new link in place there is somebody to
    // send to again.
    m_left.store(false);
    return true;
}

void CRemoteBrokerProxy::attachHandler(CBaseConnectionHandler& handler)
{
    // A newly attached link catches up with the state it is in already.
    if (adoptHandler(handler))
        onConnectionEvent(handler, handler.getGuardedValue(), 0, nullptr);
}

// ---- forwarders to the handler ---------------------------------------------

void CRemoteBrokerProxy::forceDisconnect()
{
    if (LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection())
        link->forceDisconnect();
}
// Zero stands for an idle link as well as for none, here and in the getters below; isLinkAlive
// tells the two apart.
int CRemoteBrokerProxy::getOutstandingWrites()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return link ? link->getOutstandingWrites() : 0;
}
int CRemoteBrokerProxy::getCompletionToken()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return link ? link->getCompletionToken() : 0;
}
sockaddr_in CRemoteBrokerProxy::getRemoteAddress()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return link ? link->getRemoteAddress() : sockaddr_in{};
}
// The limits belong to the link. Nothing is kept in the proxy, so a call without a link has no
// effect, and limits set on one link are not carried over to the next by adoptHandler.
void CRemoteBrokerProxy::setQueueLimits(unsigned soft, unsigned hard)
{
    if (LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection())
        link->setQueueLimits(soft, hard);
}
unsigned CRemoteBrokerProxy::getSoftLimit()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return link ? link->getSoftLimit() : 0;
}
unsigned CRemoteBrokerProxy::getHardLimit()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return link ? link->getHardLimit() : 0;
}
std::string CRemoteBrokerProxy::describe()
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    return link ? link->describe() : std::string("Disconnected Server");
}

// Empty when the description says no more than the peer text, so that a log line does not name the
// same peer twice. Without a link both texts are the same placeholder, which gives an empty suffix
// too.
std::string CRemoteBrokerProxy::describeSuffix()
{
    const std::string description = describe();
    return description == getPeerText() ? std::string() : " via " + description;
}

// Both values come out in host byte order, the form the route lists hold: a port stored as the
// bytes 0x1F 0x90 becomes 8080. Without a link both are 0.
void CRemoteBrokerProxy::remoteIpv4(uint32_t& address, uint16_t& port)
{
    const sockaddr_in remote = getRemoteAddress();
    address = ntohl(remote.sin_addr.s_addr);
    port = ntohs(remote.sin_port);
}

std::string CRemoteBrokerProxy::addressPattern() { return "*"; }

std::string CRemoteBrokerProxy::makeLoginReply()
{
    line(LOG_DEBUG) << "makeLoginReply()" << CTraceStream::endLine;
    return CVersion::instance()->allText();
}

// ---- sending ---------------------------------------------------------------

bool CRemoteBrokerProxy::sendDirect(const LMessagePtr<CWyvMessage>& message)
{
    // False means no link or no message; otherwise the result is the link's own. The message
    // pointer passed in is const, so send gets a local one to work on.
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    if (!link || !message)
        return false;
    LMessagePtr<CWyvMessage> copy = message;
    return link->send(copy);
}

bool CRemoteBrokerProxy::sendToConnection(const LMessagePtr<CWyvMessage>& message)
{
    // Behind the events appended before it: the send joins the outbox while
    // they wait there.
    return sendDirect(message);
}

void CRemoteBrokerProxy::forwardUnchanged2(const LMessagePtr<CWyvMessage>& message)
{
    // Joins the current delivery run, where forwardUnchanged sends at once.
    CDeliveryRun::append(*this, message);
}

// The result tells the caller what is left to do. Sent needs nothing more, also when there was no
// link or the link did not take the event into its outbox and it went by an ordinary send. Waits
// and WriteNow mean that the event is in the outbox and still needs a writeOut.
IBrokerLink::EAppended CRemoteBrokerProxy::appendEvent(const LMessagePtr<CWyvMessage>& event)
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    if (!link || !event)
        return EAppended::Sent; // nobody to send it to
    if (!link->append(event)) {
        sendToConnection(event);
        return EAppended::Sent;
    }
    // An event that came last in its read goes out on each link as it is
    // delivered, not after the whole run's deliveries: held, the last link
    // waited for every other link's delivery with no batch to gain.
    return CReadPass::lastFrame() ? EAppended::WriteNow : EAppended::Waits;
}

void CRemoteBrokerProxy::writeOut(CJoinedFrames& joined)
{
    // The link is looked up again, so if it was dropped after appendEvent nothing is written.
    if (LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection())
        link->writeOut(joined);
}

bool CRemoteBrokerProxy::sendAndQueryAccount(const LMessagePtr<CWyvMessage>& message)
{
    // Set before the send: the login reply may arrive on another thread before sendToConnection
    // returns, and openSession must find the flag then. openSession clears it as it reads it, so a
    // later log-in does not repeat the query unless this is called again.
    m_queryAccount = true;
    return sendToConnection(message);
}

void CRemoteBrokerProxy::forwardUnchanged(const LMessagePtr<CWyvMessage>& message) { sendToConnection(message); }

void CRemoteBrokerProxy::closeConnection(uint32_t code) { onDisconnect(code); }

// The state that spares the link is CONN_LOGGED_IN: a refused further login must not end a session
// that is already running. In other states the link is dropped with the code.
void CRemoteBrokerProxy::closeConnectionUnlessClosing(uint32_t code)
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    if (link && link->getGuardedValue() == CONN_LOGGED_IN)
        return;
    onDisconnect(code);
}

// ---- events of the link ----------------------------------------------------

bool CRemoteBrokerProxy::onConnectionEvent(CBaseConnectionHandler& handler, int state, int, const char*)
{
    // attachHandler calls this with the state a new link is in already, so a link adopted after
    // its log-in still gets its opened event.
    if (state == CONN_LOGGED_IN) {
        publishConnectionOpened(handler);
        return false;
    }
    // CONN_DISCONNECTED is an attempt that ended before its login, CONN_FAILED a link lost after
    // it. Both go to onDisconnect, which reads the state from the handler again to choose its
    // clean-up and its event.
    if (state == CONN_DISCONNECTED || state == CONN_FAILED) {
        onDisconnect(0);
        return true;
    }
    return false;
}

// Works on the handler that raised the event, not on the current link, so the event describes the
// connection that logged in even if the proxy has let go of it meanwhile.
void CRemoteBrokerProxy::publishConnectionOpened(CBaseConnectionHandler& handler)
{
    LMessagePtr<CConnectionOpened> event(CConnectionOpened::createFromAddressText("OPENED.NET.ADM", 1));
    fillLinkEvent(*event, handler.getHostName(), peerTextPort(handler.getPeerText()), addressPattern(),
                  handler.getDirection() != DIRECTION_OUTGOING);
    broker().publish(event);
}

// Only asks the link to cut itself off. The proxy keeps it as its current link, and the clean-up
// in the broker stays with onDisconnect.
void CRemoteBrokerProxy::cutOff(uint32_t code)
{
    if (LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection())
        link->cutOff(static_cast<int>(code));
}

// The link is taken out of the proxy first, so a call made from within the clean-up finds none and
// returns. The broker steps are guarded one by one, so that a failure in one does not keep the
// next from running. The code goes into the failed event and the log line; code 0 lowers that line
// to debug level.
void CRemoteBrokerProxy::onDisconnect(uint32_t code)
{
    // The handler's observer list holds a reference to this proxy, possibly the last one. This
    // reference keeps the object alive past removeObserver until the method returns.
    LSmartPointer<CRemoteBrokerProxy> self(this);
    LSmartPointer<CBaseConnectionHandler> handler = getCurrentConnection();
    if (!handler)
        return;
    {
        // The lock covers the swap alone. The steps below call into the broker and the handler and
        // use the local reference instead.
        SpinningLockGuard guard(m_linkLock);
        setLink(LSmartPointer<CBaseConnectionHandler>());
    }
    // Before its clean-up is queued: what it sent before is for nobody now.
    m_left.store(true);
    const int state = handler->getGuardedValue();
    const std::string peer = handler->getPeerText();
    const bool outgoing = handler->getDirection() == DIRECTION_OUTGOING;
    // Lost after its login, or cut off here while logged in (a session the
    // service closed, a client past the hard limit): what it held goes.
    if (state == CONN_FAILED || state == CONN_LOGGED_IN) {
        line(LOG_INFO) << "Unsubscribeall for " << peer << CTraceStream::endLine;
        runGuarded("in link clean-up", LOG_ERROR, [&] {
            broker().cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(this));
            broker().unsubscribeAll(LSmartPointer<IServiceRequestor>(this));
        });
    }
    // From here on the old handler's events no longer reach this proxy, which may be given a new
    // link.
    handler->removeObserver(this);
    // openSession sets this mark for incoming links only, so the gateway's own server links send
    // no logout. The route in the logout names the peer by address and port.
    if (handler->isUserSession()) {
        runGuarded("in link logout", LOG_ERROR, [&] {
            LMessagePtr<CLogoutActionReq> logout(CLogoutActionReq::createFromAddressText(LOGIN_ADDRESS, 0));
            const sockaddr_in remote = handler->getRemoteAddress();
            LSmartPointer<CRemoteIpAddrList> routes = logout->addClientRoute();
            LSmartPointer<CRemoteIpAddrItem> entry = routes->addEntry();
            entry->setRemoteAddr(ntohl(remote.sin_addr.s_addr));
            entry->setRemotePort(ntohs(remote.sin_port));
            entry->closeGroup();
            routes->closeGroup();
            // The manager is the requestor, not this proxy: the proxy is on its way out and need
            // not be there when the answer comes.
            broker().sendActionRequest(logout, LSmartPointer<IServiceRequestor>(&CBrokerProxyManager::instance()),
                                       CBrokerProxyManager::logoutResponseHandler(), EBrokerMode::Ordinary);
        });
    }
    const std::string pattern = addressPattern();
    runGuarded("in link close event", LOG_ERROR, [&] {
        // An attempt that never got through its login is announced as failed, with the code. Any
        // other state, including a logged-in link cut off here, is announced as closed, and that
        // event carries no code.
        if (state == CONN_DISCONNECTED) {
            LMessagePtr<CConnectionFailed> event(CConnectionFailed::createFromAddressText("STATUS.NET.ADM", 1));
            fillLinkEvent(*event, handler->getHostName(), peerTextPort(peer), pattern, !outgoing);
            event->setConnectionErrorCode(code);
            broker().publish(event);
        } else {
            LMessagePtr<CConnectionClosed> event(CConnectionClosed::createFromAddressText("CLOSED.NET.ADM", 1));
            fillLinkEvent(*event, handler->getHostName(), peerTextPort(peer), pattern, !outgoing);
            broker().publish(event);
        }
    });
    line(code != 0 ? LOG_INFO : LOG_DEBUG)
        << "Broker Proxy " << (state == CONN_FAILED ? "lost connection " : "failed to connect ")
        << (outgoing ? "to " : "from ") << peer << " (ba:" << pattern << ")"
        << ", code: " << code << CTraceStream::endLine;
}

// ---- arrivals --------------------------------------------------------------

bool CRemoteBrokerProxy::onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool)
{
    // The handler calling here lives: its address is all the test needs.
    if (m_linkIdentity.load(std::memory_order_acquire) != &handler || !message)
        return false;
    bool handled = false;
    try {
        // The flag parts the broker's traffic from the control messages about the link itself,
        // which are logins and keep-alives. The control branch casts without a check, so the flag
        // has to be tested first.
        if (message->getFlags() & CWyvMessage::FLAG_APPLICATION)
            handled = relayApplicationMessage(message);
        else
            handled = handleInternalMessage(message);
    } catch (const CWyvMessageHardLimitError&) {
        // The service's link carries every client's data: its message goes,
        // the link stays (one line for the first and each thousandth).
        if (handler.getDirection() == DIRECTION_OUTGOING) {
            // The counter is static and so shared by all proxies, not kept per link. The test logs
            // drops number 1, 1001, 2001 and so on, so that an overload does not flood the log.
            static std::atomic<uint64_t> dropped{0};
            if (const uint64_t n = dropped.fetch_add(1) + 1; n % 1000 == 1)
                line(LOG_ERROR) << "Hard limit error, dropping a message from " << getPeerText() << ", the link stays ("
                                << n << " dropped so far)" << CTraceStream::endLine;
            // True although the message was dropped: it is dealt with, and the link goes on.
            return true;
        }
        line(LOG_ERROR) << "Hard limit error, dropping connection" << CTraceStream::endLine;
        // An incoming link serves one peer, so it can be given up whole. onDisconnect also takes
        // back its subscriptions and outstanding requests, which a dropped message alone would
        // leave in place.
        onDisconnect(HARD_LIMIT_DROP_CODE);
        return false;
    } catch (...) {
        // Any other exception costs this message only; the link stays up. The dump is the masked
        // one because the message may be a login.
        logCaughtException("Message Discarded.", LOG_ERROR);
        line(LOG_ERROR) << "Exception in RemoteBrokerProxy "
                        << (isOutgoing() ? "(out) for " + addressPattern() : std::string("(in)")) << " host \""
                        << getPeerHostName() << "\" (" << getPeerText() << ")" << describeSuffix()
                        << CTraceStream::endLine;
        line(LOG_ERROR) << "during processing message:" << CTraceStream::endLine;
        traceMaskedDump(*message, LOG_INFO);
        return false;
    }
    return handled;
}

bool CRemoteBrokerProxy::handleInternalMessage(const LMessagePtr<CWyvMessage>& message)
{
    // Set only after a handler has returned, so a message whose handler throws counts as unhandled
    // and is dumped below, like one of an unknown kind.
    bool handled = false;
    runGuarded("Exception in dispatch of incoming login message", LOG_ERROR, [&] {
        switch (control(message).getKind()) {
            case CControlMessage::LOGIN_REQUEST:
                onLoginRequest(message);
                handled = true;
                break;
            case CControlMessage::LOGIN_REPLY:
                onLoginReply(message);
                handled = true;
                break;
            // Nothing to do, but it must count as handled, or each keep-alive would be dumped as
            // an error.
            case CControlMessage::KEEP_ALIVE: handled = true; break;
            default:
                traceStream().setLevel(LOG_DEBUG) << "Unknown internal message received. " << CTraceStream::endLine;
        }
    });
    if (!handled) {
        line(LOG_ERROR) << "Failed message is: " << CTraceStream::endLine;
        traceMaskedDump(*message, LOG_ERROR);
    }
    return handled;
}

// ---- login -----------------------------------------------------------------

void CRemoteBrokerProxy::onLoginRequest(const LMessagePtr<CWyvMessage>& request)
{
    const CControlMessage& login = control(request);
    const char* host = login.getHostName();
    // Stored before the login is judged, so that the events published when it is refused already
    // carry the name. It is what the peer says of itself, not a name looked up here.
    setPeerHostName(host ? host : "<unknown>");
    validateLogin(request);
}

// Refuses whatever login it is given: the peer gets a failure reply, and a link not logged in yet
// is dropped. forwardLogin is the way that lets the broker's login service decide.
void CRemoteBrokerProxy::validateLogin(const LMessagePtr<CWyvMessage>& request)
{
    const CControlMessage& login = control(request);
    const char* name = login.getUserName();
    const std::string user = name ? name : "";
    line(LOG_DEBUG) << "validateLogin(" << user << ")" << CTraceStream::endLine;
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    line(LOG_WARN) << "Failed to authenticate login from " << (link ? link->getPeerText() : "disconnected")
                   << ", subject = " << user << CTraceStream::endLine;
    if (!link)
        return;
    link->setLastFailureCode(static_cast<int>(LOGIN_FAILURE_CODE));
    // Read back from the link, so that the peer is told the same code the link reports.
    const auto code = static_cast<uint32_t>(link->getLastFailureCode());
    LMessagePtr<CWyvMessage> reply(createLoginReplyMessage(login.getTransactionId(), code, 0));
    // Has to come before onDisconnect, after which there is no link to send on. The qualified name
    // runs this class's sendDirect even if a subclass has its own.
    CRemoteBrokerProxy::sendDirect(reply);
    if (link->getGuardedValue() != CONN_LOGGED_IN)
        onDisconnect(code);
}

// Turns the broker's login query into the control message a server expects. Only fields present in
// the query are set, so an absent one stays absent instead of arriving empty. The transaction id
// is carried over, so that the server's reply can be matched to the query in forwardLoginReply.
bool CRemoteBrokerProxy::makeLoginRequest(const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<CLoginQryReq> request = message_downcast<CLoginQryReq>(message);
    LMessagePtr<CWyvMessage> login(createLoginRequestMessage());
    auto& out = static_cast<CControlMessage&>(*login);
    out.setTransactionId(request->getTransactionId());
    const char* text = nullptr;
    if (request->tryGetProxyUser(text))
        out.setProxyUser(text);
    if (request->tryGetProxyPass(text))
        out.setProxyPass(text);
    if (request->tryGetUserName(text))
        out.setUserName(text);
    if (request->tryGetPassword(text))
        out.setPassword(text);
    uint64_t number = 0;
    if (request->tryGetWinAuthId(number))
        out.setWinAuthId(number);
    TUserMD5Hash hash;
    if (request->tryGetUserMD5Hash(hash))
        out.setUserMD5Hash(hash.bytes.data());
    if (request->tryGetHardwareId(number))
        out.setHardwareId(number);
    if (request->tryGetHostName(text))
        out.setHostName(text);
    if (request->tryGetVersionInfo(text))
        out.setVersionInfo(text);
    LSmartPointer<CRemoteIpAddrList> routes;
    if (request->tryGetClientRoute(routes)) {
        while (LSmartPointer<CRemoteIpAddrItem> item = routes->nextEntry()) {
            uint32_t address = 0;
            uint16_t port = 0;
            // A route entry that lacks its address or its port is left out; the others still go.
            if (!item->tryGetRemoteAddr(address) || !item->tryGetRemotePort(port))
                continue;
            sockaddr_in entry{};
            entry.sin_family = AF_INET;
            // The list holds host byte order and a sockaddr_in network byte order, the reverse of
            // the step in remoteIpv4.
            entry.sin_addr.s_addr = htonl(address);
            entry.sin_port = htons(port);
            out.addRouteEntry(entry); // a sixth and later entries find no room
        }
    }
    return CRemoteBrokerProxy::sendDirect(login);
}

void CRemoteBrokerProxy::onLoginReply(const LMessagePtr<CWyvMessage>& reply)
{
    LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
    // On a link that is logged in already the reply answers a further login sent over it. It is
    // only passed on: opening the session again would repeat the log-in, and a refusal must not
    // close a link that is in use.
    if (link && link->getGuardedValue() == CONN_LOGGED_IN) {
        forwardLoginReply(reply);
        return;
    }
    const CControlMessage& answer = control(reply);
    if (answer.getAuthenticated()) {
        const char* host = answer.getHostName();
        line(LOG_INFO, 0) << "Logged in to server: " << (host ? host : "Unidentified") << CTraceStream::endLine;
        if (host)
            setPeerHostName(host);
        // The link's own log-in first: its opened event sets up what the
        // gateway routes to a server, and the client the answer goes to asks
        // for its account at once; ahead of that set-up, the account query
        // found no route and the client's session got no permissions.
        openSession(answer.hasSessionId() ? answer.getSessionId() : 0);
        forwardLoginReply(reply);
    } else {
        // Passed on before the close, so that the asker gets the server's answer ahead of the
        // events of the closing link.
        forwardLoginReply(reply);
        // A gateway refuses so a login that brings no credentials: kvhub2's
        // first, which then asks its host for them. No fault of anyone's.
        constexpr uint32_t CREDENTIALS_NEEDED = 0x80070539;
        line(answer.getAuthResultCode() == CREDENTIALS_NEEDED ? LOG_INFO : LOG_WARN, 2)
            << "Failed login, error code = " << std::hex << answer.getAuthResultCode() << std::dec
            << CTraceStream::endLine;
        // A virtual call: the link with several addresses also moves to its next one here.
        closeConnection(answer.getAuthResultCode());
    }
}

void CRemoteBrokerProxy::forwardLoginReply(const LMessagePtr<CWyvMessage>& reply)
{
    const CControlMessage& answer = control(reply);
    const uint32_t code = answer.getAuthResultCode();
    // Undoes the packing done in onLoginQryResp, where a result code is added to RESULT_CODE_BASE:
    // base + 5 comes out as result 5. A code outside the base's 256 values becomes result 1, and
    // the code itself then travels in the response with the other fields.
    const uint8_t result = (code & 0xFFFFFF00u) == RESULT_CODE_BASE ? static_cast<uint8_t>(code & 0xFF) : 1;
    LMessagePtr<CLoginQryResp> response(
        CLoginQryResp::createFromAddressText(answer.getReplyTransactionId(), LOGIN_ADDRESS, result, 0));
    if (result == 1) {
        response->setAuthenticated(answer.getAuthenticated() != 0);
        response->setAuthResultCode(code);
        if (answer.hasSessionId()) {
            const uint64_t session = answer.getSessionId();
            field::set<uint64_t>(*response, CResponseMessage::FIELD_SESSION_ID, session);
        }
        if (const char* host = answer.getHostName())
            response->setHostName(host);
        if (const char* text = answer.getPassword()) // the reply's Reply text shares tag 2
            response->setReply(text);
        if (const char* url = answer.getAppDownloadURL())
            response->setAppDownloadURL(url);
        if (const char* url = answer.getAppWhatsNewURL())
            response->setAppWhatsNewURL(url);
    }
    broker().sendQueryResponse(response);
}

void CRemoteBrokerProxy::forwardLogin(const LMessagePtr<CWyvMessage>& message)
{
    const CControlMessage& login = control(message);
    LMessagePtr<CLoginQryReq> request(CLoginQryReq::createFromAddressText(LOGIN_ADDRESS, 0));
    request->setTransactionIdInPlace(login.getTransactionId());
    // Gives the request an id of this side's own, as ids chosen by different peers may be equal.
    // The peer's id has to be in the request before this call, and mapRemoteTransaction gives it
    // back when the answer comes.
    mapToNewTransaction(request);
    if (login.hasHardwareId())
        request->setHardwareId(login.getHardwareId());
    if (const char* text = login.getHostName())
        request->setHostName(text);
    if (const char* text = login.getProxyUser())
        request->setProxyUser(text);
    if (const char* text = login.getProxyPass())
        request->setProxyPass(text);
    if (const char* text = login.getUserName())
        request->setUserName(text);
    if (const char* text = login.getPassword())
        request->setPassword(text);
    if (login.hasUserMD5Hash()) {
        TUserMD5Hash hash;
        login.getUserMD5Hash(hash.bytes.data());
        request->setUserMD5Hash(hash);
    }
    if (const char* text = login.getVersionInfo())
        request->setVersionInfo(text);
    LSmartPointer<CRemoteIpAddrList> routes = request->addClientRoute();
    // Unused slots are skipped, so the entries need not be contiguous; the ones in use keep their
    // order.
    for (int i = 0; i < CControlMessage::MAX_ROUTES; ++i) {
        if (!login.hasRouteEntry(i))
            continue;
        LSmartPointer<CRemoteIpAddrItem> entry = routes->addEntry();
        entry->setRemoteAddr(login.getRouteAddress(i));
        entry->setRemotePort(login.getRoutePort(i));
        entry->closeGroup();
    }
    uint32_t address = 0;
    uint16_t port = 0;
    // The peer's address as seen on this link goes last, behind the hops the login brought: a
    // login with two route entries leaves here with three. Without a link the added entry holds
    // zeros.
    remoteIpv4(address, port);
    LSmartPointer<CRemoteIpAddrItem> last = routes->addEntry();
    last->setRemoteAddr(address);
    last->setRemotePort(port);
    last->closeGroup();
    routes->closeGroup();
    broker().sendQueryRequest(request, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(this),
                              static_cast<MessageHandler>(&CRemoteBrokerProxy::onLoginQryResp),
                              EBrokerMode::SecondTask);
}

void CRemoteBrokerProxy::onLoginQryResp(const LMessagePtr<CWyvMessage>& message)
{
    // Needed whatever the outcome: the reply must carry the id the peer used, not the one
    // forwardLogin put in its place.
    const uint32_t remote = mapRemoteTransaction(message);
    LMessagePtr<CLoginQryResp> response = message_downcast<CLoginQryResp>(message);
    LMessagePtr<CWyvMessage> reply(createLoginReplyMessage(remote, 0, 0));
    auto& out = static_cast<CControlMessage&>(*reply);
    bool authenticated = false;
    // Result 1 says only that the login was answered. Whether it was accepted is in the
    // authenticated flag, and a missing flag counts as a refusal.
    if (response->getResultCode() == 1) {
        uint32_t code = 0;
        response->tryGetAuthResultCode(code);
        bool flag = false;
        response->tryGetAuthenticated(flag);
        authenticated = flag;
        out.setAuthResultCode(code);
        out.setAuthenticated(flag ? 1 : 0);
        const char* text = nullptr;
        if (response->tryGetAppDownloadURL(text))
            out.setAppDownloadURL(text);
        if (response->tryGetAppWhatsNewURL(text))
            out.setAppWhatsNewURL(text);
        // Host name, reply text and session id go to an accepted peer only; a refused one gets the
        // code, the flag and the two URLs.
        if (authenticated) {
            if (response->tryGetHostName(text))
                out.setHostName(text);
            if (response->tryGetReply(text))
                out.setPassword(text); // Reply travels under tag 2
            uint64_t session = 0;
            field::tryGet(*response, CResponseMessage::FIELD_SESSION_ID, session);
            out.setSessionId(session);
            // Ids 0 and 1 are not registered with the manager. The others are registered before
            // openSession, so that whoever reacts to the log-in finds the session there.
            if (session != 0 && session != 1)
                CBrokerProxyManager::instance().addSession(session, SessionRecord{-1, 0xFFFF, this});
            LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection();
            // A further login on a link that is logged in registers its session above but must not
            // run openSession again, which would set the link's user mark and state anew.
            if (!link || link->getGuardedValue() != CONN_LOGGED_IN)
                openSession(session);
        }
    } else {
        // Result 5, for example, travels as base + 5, and a receiving gateway's forwardLoginReply
        // makes it 5 again.
        out.setAuthResultCode(RESULT_CODE_BASE + response->getResultCode());
    }
    // Sent ahead of the close below, which would leave no link to send on. A refusal on a link
    // already logged in ends here, as that link is kept.
    CRemoteBrokerProxy::sendDirect(reply);
    if (!authenticated)
        closeConnectionUnlessClosing(out.getAuthResultCode());
}

void CRemoteBrokerProxy::openSession(uint64_t sessionId)
{
    if (LSmartPointer<CBaseConnectionHandler> link = getCurrentConnection()) {
        const bool outgoing = link->getDirection() == DIRECTION_OUTGOING;
        const std::string description = link->describe();
        const std::string peer = link->getPeerText();
        line(LOG_INFO, 0x800) << "loginComplete() " << (outgoing ? "to" : "from") << " broker @" << link->getHostName()
                              << "(" << peer << ")" << (description == peer ? std::string() : " via " + description)
                              << CTraceStream::endLine;
        // An incoming link is a user session unless its id has all 64 bits set; an outgoing one
        // never is. onDisconnect sends a logout by this mark. It is set before the state, so that
        // whoever reacts to the log-in reads the right value.
        link->setUserSession(outgoing ? false : sessionId != 0xFFFFFFFFFFFFFFFFull);
        link->setState(CONN_LOGGED_IN, 0, nullptr);
    }
    // Reads and clears the flag in one step, so two log-ins cannot both send the query for one
    // sendAndQueryAccount. Session 42 asks under "S42.AUTH.USR". The query follows setState, when
    // the link is logged in.
    if (m_queryAccount.exchange(false)) {
        const std::string address = "S" + std::to_string(sessionId) + ".AUTH.USR";
        LMessagePtr<CUserAccQryReq> query(CUserAccQryReq::createFromAddressText(address.c_str(), 0));
        field::set<uint64_t>(*query, CResponseMessage::FIELD_SESSION_ID, sessionId);
        field::set<uint16_t>(*query, CRequestMessage::FIELD_TIME_OUT, ACCOUNT_QUERY_TIMEOUT);
        sendToConnection(query);
    }
}

// ---- the account -----------------------------------------------------------

void CRemoteBrokerProxy::onUserAccQryResp(const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<CUserAccQryResp> response = message_downcast<CUserAccQryResp>(message);
    if (response->getResultCode() == 1) {
        uint16_t number = 0;
        bool found = response->tryGetBrokerNumber(number);
        // Either the broker number or, failing that, the group id is enough to go on. With
        // neither, no registration is sent and the response is just passed on.
        if (!found) {
            line(LOG_INFO) << "RemoteBrokerProxy got UserAccQryResp, no BrokerNumber found, using GroupId..."
                           << CTraceStream::endLine;
            found = response->tryGetGroupId(number);
        }
        LSmartPointer<CAllowedMarketsList> markets;
        if (found && response->tryGetAllowedMarkets(markets)) {
            while (LSmartPointer<CAllowedMarketItem> item = markets->nextEntry()) {
                const char* config = nullptr;
                // A market without a config address has nothing to register and is skipped; the
                // rest of the list is still worked through.
                if (!item->tryGetConfigAddress(config))
                    continue;
                LMessagePtr<CRegisterFixActionReq> request(
                    CRegisterFixActionReq::createFromAddressText("FIXSTATUS.MNGR.ADM", 0));
                request->setAddressWildcard(config);
                line(LOG_INFO) << "Sending RegisterFixActionReq for " << config << CTraceStream::endLine;
                broker().sendActionRequest(request, LSmartPointer<IServiceRequestor>(this), nullptr,
                                           EBrokerMode::Ordinary);
            }
        }
    }
    // Passed on whatever the result code, so the asker gets an answer to a refused query as well.
    broker().sendQueryResponse(message);
}

void CRemoteBrokerProxy::updateSession(const LMessagePtr<CWyvMessage>& message)
{
    const auto& response = static_cast<const CResponseMessage&>(*message);
    if (response.getResultCode() == 1) {
        uint32_t value = 0;
        // Field 195 counts only when 197 is absent: a 197 without the top bit is not overruled by
        // a 195 that has it.
        const bool present = field::tryGet(*message, 197, value) || field::tryGet(*message, 195, value);
        if (present && (value & 0x80000000u)) {
            const char* user = nullptr;
            field::tryGet(*message, 91, user);
            line(LOG_INFO) << "Increasing limits for server connection to " << 10 * getHardLimit()
                           << " for userid: " << (user ? user : "") << CTraceStream::endLine;
            // Both limits are raised by the same factor, so their ratio stays: 100 and 500 become
            // 1000 and 5000. This comes before the send below, so the response already goes out
            // under the new limits.
            setQueueLimits(10 * getSoftLimit(), 10 * getHardLimit());
        }
    }
    sendToConnection(makePeerResponse(message));
}

// Only sends the update to the peer; the link is not closed here.
void CRemoteBrokerProxy::onSessionClosed(const LMessagePtr<CWyvMessage>& update) { sendToConnection(update); }

} // namespace wyv
