/*
 * Holds the gateway's one link to the servers and the state around it: the address list with its
 * current entry, the login waiting for the connection, and the session filter. A login arrives at
 * onLoginRequest, passes through manageProxies, which makes the link and dials the current address
 * when needed, and goes out on that link. When the connection closes, onConnectionClosed clears
 * the link, refuses a login that never got through and has the filter's sessions closed, so that
 * clients log in again. m_managerLock guards this state and is let go before messages are sent or
 * connections dialled.
 */
#include "bus/remote/BrokerProxyManager.h"

#include "bus/broker/MessageBroker.h"
#include "da/message/CConnectionClosed.h"
#include "da/message/CConnectionClosedReq.h"
#include "da/message/CConnectionClosedResp.h"
#include "da/message/CConnectionFailed.h"
#include "da/message/CConnectionFailedReq.h"
#include "da/message/CConnectionFailedResp.h"
#include "da/message/CConnectionOpened.h"
#include "da/message/CConnectionOpenedReq.h"
#include "da/message/CConnectionOpenedResp.h"
#include "da/message/CLoginQryReq.h"
#include "da/message/CLoginQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "sys/connection/ConnTypes.h"
#include "sys/connection/ConnectionHandler.h"
#include "sys/error/Assert.h"
#include "sys/message/MessageDump.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/runtime/Version.h"
#include "sys/trace/TraceStream.h"

#include <ace/OS_NS_unistd.h>
#include <arpa/inet.h>

namespace wyv {

namespace {

constexpr uint32_t AREA = 0x1;

CTraceStream& line(int32_t level, uint32_t area = AREA) { return traceStream().setArea(area).setLevel(level); }

LSmartPointer<CAddress> addressOf(const char* text) { return LSmartPointer<CAddress>(new CAddress(text)); }

// The connection queries, each answered at once with its bare response.
struct CConnectionRow {
    const char* address;
    uint16_t requestType;
    uint16_t eventType;
};
// registerBroker walks the rows forward and unregisterBroker backward from index 2, so a row added
// here needs that start raised with it.
constexpr CConnectionRow CONNECTION_ROWS[] = {
    {"CLOSED.NET.ADM", CConnectionClosedReq::TYPE_ID, CConnectionClosed::TYPE_ID},
    {"OPENED.NET.ADM", CConnectionOpenedReq::TYPE_ID, CConnectionOpened::TYPE_ID},
    {"STATUS.NET.ADM", CConnectionFailedReq::TYPE_ID, CConnectionFailed::TYPE_ID},
};

std::string localHostName()
{
    char name[257] = {};
    // The size passed is one less than the buffer, so the last zero byte stays and a name of 256
    // characters is still terminated. A failure gives an empty name.
    if (ACE_OS::hostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

LSmartPointer<CBaseConnectionHandler> createPlainAcceptedLink()
{
    LSmartPointer<CBaseConnectionHandler> handler(new CConnectionHandler);
    new CRemoteBrokerProxy(handler); // held by the handler's observer list
    return handler;
}

} // namespace

CMessageFilteringStrategy::~CMessageFilteringStrategy() = default;

// A function-local static is made at first use, so the slot is ready whatever the order in which
// other static objects start.
LInstalled<CBrokerProxyManager>& CBrokerProxyManager::installed()
{
    static LInstalled<CBrokerProxyManager> slot;
    return slot;
}

CBrokerProxyManager& CBrokerProxyManager::instance()
{
    if (CBrokerProxyManager* manager = installed().get())
        return *manager;
    // Never released: links, the broker's tables and the handlers hold it
    // through counted pointers until the very end of the process.
    static CBrokerProxyManager* const manager = [] {
        auto* m = new CBrokerProxyManager;
        m->addRef();
        return m;
    }();
    return *manager;
}

CBrokerProxyManager::CBrokerProxyManager(CMessageBroker* broker)
    : CConnectionManager(&createPlainAcceptedLink), m_broker(broker)
{
}

// Without a broker given at construction, the global one is looked up at each call instead of
// being stored.
CMessageBroker& CBrokerProxyManager::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

CBrokerProxyManager::~CBrokerProxyManager() = default;

MessageHandler CBrokerProxyManager::logoutResponseHandler()
{
    return static_cast<MessageHandler>(&CBrokerProxyManager::onLogoutResponse);
}

// ---- address list ----------------------------------------------------------

void CBrokerProxyManager::connectFirstIP(const std::string& fileName)
{
    // Nothing is dialled here: the method loads the list and puts it at its first entry, and
    // manageProxies connects when a login comes. The file is read before the lock is taken, so
    // other users of the list are not held up by it.
    LSmartPointer<CIPList> list(new CIPList);
    const bool loaded = list->readXML(fileName);
    LSmartPointer<CIPInfo> first;
    if (loaded) {
        list->reset();
        list->getCurrent(first);
    }
    const std::string path = makeDataPath(fileName);
    // Each reason ends with what to do, for the line of every login that
    // finds no server.
    const std::string why =
        !loaded && list->fileMissing()
            ? "No address list: " + path +
                  " does not exist; write the servers to reach there (<route><entry ipaddr=\"HOST\" "
                  "port=\"PORT\"/></route>, chmod 600) and log in again."
        : !loaded ? "The address list " + path + " cannot be used (the lines before say why); mend it and log in again."
                  : "The address list " + path +
                        " names no server that can be reached; name one (<route><entry ipaddr=\"HOST\" "
                        "port=\"PORT\"/></route>) and log in again.";
    {
        // The list goes in even when it could not be loaded, with m_noAddressList cleared. A login
        // that then finds no current entry logs m_noServerWhy and is refused, whereas with
        // m_noAddressList set onLoginRequest sends no refusal.
        LockGuard guard(m_managerLock);
        m_noAddressList = false;
        m_addressListFile = fileName;
        m_addressList = list;
        m_noServerWhy = why;
    }
    if (!loaded && list->fileMissing())
        line(LOG_ERROR) << "Failed to load IP list. Cannot connect. No address list: " << path
                        << " does not exist; write the servers to reach there, in a file only you may write (chmod "
                           "600): <route><entry ipaddr=\"HOST\" port=\"PORT\"/></route>"
                        << CTraceStream::endLine;
    else if (!loaded)
        line(LOG_ERROR) << "Failed to load IP list. Cannot connect. " << why << CTraceStream::endLine;
    else if (first)
        line(LOG_INFO) << "Connecting to " << first->toString() << " on first attempt." << CTraceStream::endLine;
    else
        line(LOG_ERROR) << "Failed to get first IP to connect to." << CTraceStream::endLine;
}

void CBrokerProxyManager::setRemoteServerIPSingle(const std::string& address)
{
    // An address that does not parse still replaces the old list, so logins report the bad setting
    // instead of going on to the server set before.
    LSmartPointer<CIPList> list(new CIPList);
    const bool ok = list->setSingle(address);
    if (ok)
        list->reset();
    {
        LockGuard guard(m_managerLock);
        m_noAddressList = false;
        m_addressList = list;
        m_noServerWhy = "The server address \"" + address + "\" is not HOST:PORT; give it so and log in again.";
    }
    if (!ok)
        line(LOG_ERROR) << "setRemoteServerIPSingle: tried setting invalid IP \"" << address << "\""
                        << CTraceStream::endLine;
}

bool CBrokerProxyManager::getCurrentIP(CIPInfo& out)
{
    LockGuard guard(m_managerLock);
    LSmartPointer<CIPInfo> current;
    if (!m_addressList || !m_addressList->getCurrent(current))
        return false;
    out = *current;
    return true;
}

std::string CBrokerProxyManager::addressListFile()
{
    LockGuard guard(m_managerLock);
    return m_addressListFile;
}

bool CBrokerProxyManager::setNewIPList(const LSmartPointer<CIPList>& list)
{
    // False means that the list was replaced and the address in use before is unknown or not in
    // the new one. With A current in the list A, B, a new list B, C gives false and A, C gives
    // true; a list that is ignored also gives true.
    std::string current;
    std::string fileName;
    {
        LockGuard guard(m_managerLock);
        if (m_noAddressList || !m_addressList)
            return true;
        if (m_addressList->isReadOnly()) {
            line(LOG_INFO) << "Got new IP list from server, but ignoring because local IP list file was read only."
                           << CTraceStream::endLine;
            return true;
        }
        LSmartPointer<CIPInfo> entry;
        if (m_addressList->getCurrent(entry))
            current = entry->toString();
        m_addressList = list;
        fileName = m_addressListFile;
    }
    if (current.empty())
        line(LOG_ERROR) << "Failed to get current IP." << CTraceStream::endLine;
    if (fileName.empty()) {
        line(LOG_INFO) << "Not saving IP list, no list name defined." << CTraceStream::endLine;
    } else {
        line(LOG_INFO) << "Saving new IP list: " << list->size() << " ips." << CTraceStream::endLine;
        list->writeXML(fileName); // the list is not shared with any link: it is only read here
    }
    bool found = false;
    {
        // The list has been shared through m_addressList since the replacement, so the search in
        // it needs the lock again.
        LockGuard guard(m_managerLock);
        found = !current.empty() && list->locate(current);
    }
    if (!found)
        line(LOG_INFO) << "Currently not connected to an IP in the list." << CTraceStream::endLine;
    return found;
}

void CBrokerProxyManager::switchToNextIP()
{
    // unregisterBroker sets m_stopping, after which this method no longer moves the list on.
    if (m_stopping)
        return;
    bool listSet = false;
    {
        LockGuard guard(m_managerLock);
        listSet = m_addressList.raw() != nullptr;
    }
    if (listSet)
        connectNextIP();
}

void CBrokerProxyManager::connectNextIP()
{
    bool next = false;
    LSmartPointer<CIPInfo> current;
    {
        LockGuard guard(m_managerLock);
        if (!m_addressList)
            return;
        // moveNext fails at the end of the list and reset goes back to the start: with three
        // entries, the third is followed by the first. Only the position changes; the next login
        // that needs a connection dials.
        next = m_addressList->moveNext();
        if (!next)
            m_addressList->reset();
        m_addressList->getCurrent(current);
    }
    line(LOG_INFO) << (next ? "Trying next IP in list..." : "Trying first IP in list...") << CTraceStream::endLine;
    if (current)
        line(LOG_INFO) << "Connecting to " << current->toString() << " on next attempt." << CTraceStream::endLine;
    else
        line(LOG_ERROR) << "Failed to get IP to connect to." << CTraceStream::endLine;
}

// ---- listening -------------------------------------------------------------

void CBrokerProxyManager::addServerPort(uint16_t port)
{
    LockGuard guard(m_managerLock);
    m_ports.push_back(port);
}

bool CBrokerProxyManager::startListening(bool loopbackOnly)
{
    std::vector<uint16_t> ports;
    {
        LockGuard guard(m_managerLock);
        // Working on a copy keeps the lock from being held while the ports are opened. A port
        // added later waits for another call.
        ports = m_ports;
    }
    bool result = true;
    for (uint16_t port : ports) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
        line(LOG_INFO, 0) << "Listening on address: " << addressText(address) << CTraceStream::endLine;
        // openAcceptor stands first so that it runs even after an earlier port has failed: if the
        // first of three fails, the other two are still tried and the result is false. With no
        // ports the result is true.
        result = openAcceptor(address) && result;
    }
    return result;
}

// ---- links -----------------------------------------------------------------

void CBrokerProxyManager::setConnectionHandlerFactory(ServerLinkFactory factory)
{
    LockGuard guard(m_managerLock);
    m_linkFactory = factory;
}

void CBrokerProxyManager::setFilteringStrategy(const LSmartPointer<CMessageFilteringStrategy>& filter)
{
    LockGuard guard(m_managerLock);
    m_filter = filter;
}

LSmartPointer<CMessageFilteringStrategy> CBrokerProxyManager::getFilteringStrategy()
{
    LockGuard guard(m_managerLock);
    // The counted copy keeps the filter alive for the caller even if setFilteringStrategy replaces
    // it meanwhile.
    return m_filter;
}

LSmartPointer<CRemoteBrokerProxyConnObj> CBrokerProxyManager::createServerLink(const std::string& userName,
                                                                               const std::string& password)
{
    // The factory is copied under the lock but called outside it, so it may use the manager
    // itself. Without one the standard link is made.
    ServerLinkFactory factory = nullptr;
    {
        LockGuard guard(m_managerLock);
        factory = m_linkFactory;
    }
    if (factory)
        return factory(userName, password);
    return LSmartPointer<CRemoteBrokerProxyConnObj>(new CRemoteBrokerProxyConnObj(userName, password));
}

LSmartPointer<CRemoteBrokerProxyConnObj> CBrokerProxyManager::getSingleLink()
{
    LockGuard guard(m_managerLock);
    return m_singleLink;
}

// Two uses share this method. A lookup, without create or without a message, returns the present
// link or null and changes nothing. With both, the message is a login to be sent: the link is made
// if there is none, the first login starts the connection and later ones join it. Either way null
// comes back when there is no address list, no current entry or a priority of 2 or more, so a
// backup priority never gets a link.
LSmartPointer<IBrokerLink> CBrokerProxyManager::manageProxies(const LSmartPointer<CAddress>& address, bool create, bool,
                                                              uint8_t priority, const LMessagePtr<CWyvMessage>& message)
{
    const char* feed = address ? address->lastPart() : "";
    if (priority != 0)
        line(LOG_INFO) << "check alternate server address " << feed << " at priority " << int(priority)
                       << CTraceStream::endLine;
    // The current entry's text only where a connection may be made: a
    // request routed to the link only asks whether there is one.
    const bool connecting = create && message && priority < 2;
    bool haveCurrent = false;
    std::string current, noServerWhy;
    // The link a plain lookup answers, read in the same hold of the lock.
    LSmartPointer<CRemoteBrokerProxyConnObj> single;
    {
        LockGuard guard(m_managerLock);
        if (m_noAddressList) {
            if (create) {
                if (priority <= 1) {
                    if (*feed == '\0')
                        line(LOG_ERROR) << "DIR IPs not configured" << CTraceStream::endLine;
                    else
                        line(LOG_ERROR) << "No Priority 1 connection or no Server Directory configured for " << feed
                                        << CTraceStream::endLine;
                } else {
                    line(LOG_INFO) << "Trying backup server" << CTraceStream::endLine;
                    line(LOG_WARN) << "Back up server not found at logical priority :" << int(priority)
                                   << CTraceStream::endLine;
                }
            }
            return LSmartPointer<IBrokerLink>();
        }
        LSmartPointer<CIPInfo> entry;
        if (m_addressList && m_addressList->getCurrent(entry)) {
            haveCurrent = true;
            if (connecting)
                current = entry->toString();
        }
        if (!(create && message))
            single = m_singleLink;
        else if (!haveCurrent)
            noServerWhy = m_noServerWhy;
    }
    // Once for each login that finds no server, with the reason; a request
    // that only asks whether there is a link says nothing.
    if (!haveCurrent && create && message)
        line(LOG_ERROR) << "Cannot connect, failed to get current IP. " << noServerWhy << CTraceStream::endLine;
    if (!haveCurrent || priority >= 2)
        return LSmartPointer<IBrokerLink>();
    if (create && message) {
        bool connectDue = false;
        bool created = false;
        LSmartPointer<CRemoteBrokerProxyConnObj> link;
        {
            UniqueLock guard(m_managerLock);
            if (!m_singleLink) {
                // The lock is open while the link is made, so another thread may have put one in
                // place by the time it is taken again. The second check then keeps that one, made
                // is dropped, and both logins use the same link.
                guard.unlock();
                LSmartPointer<CRemoteBrokerProxyConnObj> made = createServerLink("*", std::string());
                guard.lock();
                if (!m_singleLink) {
                    m_singleLink = made;
                    created = true;
                }
            }
            link = m_singleLink;
            // m_loginForwarded lets one caller through to dial. With two logins at once, the first
            // sets it and connects, while the second finds it set and just sends its message on
            // the link. The close of the connection clears it again.
            if (!m_loginForwarded) {
                if (!link) {
                    guard.unlock();
                    wyvAssert(false, "Proxy is null", "EventServiceBroker\\BrokerProxyManager", __LINE__);
                    return LSmartPointer<IBrokerLink>(); // not reached: the assertion throws
                }
                // Kept so that onConnectionClosed can refuse this login if the connection never
                // comes up.
                m_pendingLogin = message;
                m_loginForwarded = true;
                // Marks the time until connect has returned its handler, during which
                // onConnectionClosed cannot tell by m_singleHandler that a closing connection is
                // this one.
                m_connecting = true;
                connectDue = true;
            }
        }
        if (created)
            line(LOG_INFO) << "Direct connecting to : " << current << CTraceStream::endLine;
        if (connectDue) {
            // The login is handed over before the connection is dialled; the link holds it until
            // the connection is up.
            link->sendToConnection(message);
            LSmartPointer<CBaseConnectionHandler> handler =
                connect(current, LSmartPointer<CConnectionObserver>(link.raw()));
            std::optional<CWyvException> early;
            {
                LockGuard guard(m_managerLock);
                m_connecting = false;
                // The link may have been dropped or replaced while connect ran; its handler must
                // not then be filed as that of another link.
                if (m_singleLink == link)
                    m_singleHandler = handler;
                // A close that came during connect was set aside rather than handled; it counts if
                // it was for the handler just returned.
                if (handler && m_earlyClosed.raw() == handler.raw())
                    early = m_earlyFailure;
                m_earlyClosed = LSmartPointer<CBaseConnectionHandler>();
                m_earlyFailure.reset();
            }
            // Handled now, outside the lock, which onConnectionClosed takes itself. With
            // m_singleHandler set the close is recognised as this link's, and the pending login
            // can be refused.
            if (early)
                onConnectionClosed(handler, *early);
        } else if (link) {
            link->sendToConnection(message);
        }
        return LSmartPointer<IBrokerLink>(link.raw());
    }
    return LSmartPointer<IBrokerLink>(single.raw());
}

void CBrokerProxyManager::onConnectionEstablished(const LSmartPointer<CBaseConnectionHandler>& handler)
{
    const std::string description = handler->describe();
    const std::string peer = handler->getPeerText();
    line(LOG_INFO) << "Broker Proxy Connection (" << (handler->isOutgoing() ? "out" : "in")
                   << ") established with: " << description
                   << (peer != description ? " connecting " + peer : std::string()) << CTraceStream::endLine;
}

// Ends the single link once its connection has gone: the state is cleared under the lock, and
// then, outside it, a login that never got through is refused and the sessions are closed. If
// there is no single link by now, as after closeAllConnections, the check for whose connection it
// was is skipped and the sessions are still closed.
void CBrokerProxyManager::onConnectionClosed(const LSmartPointer<CBaseConnectionHandler>& handler,
                                             const CWyvException& failure)
{
    // Only the server link's own connection concerns the single link: a
    // local client that leaves early must not cancel the pending login.
    if (!handler->isOutgoing())
        return;
    // Nor does a late close of a connection of a link already replaced.
    CObserverList observers;
    handler->getObservers(observers);
    LMessagePtr<CWyvMessage> pending;
    {
        LockGuard guard(m_managerLock);
        if (m_noAddressList)
            return;
        if (m_singleLink) {
            // The link leaves the handler's observers when it drops the
            // connection itself; the handler it was given is known then.
            bool ours = handler.raw() == m_singleHandler.raw();
            for (const auto& observer : observers)
                ours = ours || observer.raw() == static_cast<CConnectionObserver*>(m_singleLink.raw());
            // connect has not returned yet and the link is not among the observers, so the handler
            // may or may not be this link's. The close is set aside for manageProxies, which
            // compares it with the handler it gets.
            if (!ours && m_connecting && !m_singleHandler) {
                m_earlyClosed = handler;
                m_earlyFailure = failure;
                return;
            }
            if (!ours)
                return;
        }
        // A link whose connection came up answers its logins itself.
        const bool answered = m_singleLink && m_singleLink->hadConnection();
        // With link and flag both cleared, the next login makes a new link and dials again.
        m_singleLink = LSmartPointer<CRemoteBrokerProxyConnObj>();
        m_singleHandler = LSmartPointer<CBaseConnectionHandler>();
        m_loginForwarded = false;
        // For a link that had its connection, a refusal from here would be a second answer to the
        // same login.
        if (handler->getGuardedValue() == CONN_DISCONNECTED && !answered)
            pending = m_pendingLogin;
        m_pendingLogin = LMessagePtr<CWyvMessage>();
    }
    if (pending)
        refuseLogin(pending, static_cast<uint32_t>(failure.value()));
    publishRemovedSessions();
}

void CBrokerProxyManager::closeAllConnections()
{
    {
        // Cleared before the connections close, so a close reported during the base call finds no
        // pending login to refuse.
        LockGuard guard(m_managerLock);
        m_singleLink = LSmartPointer<CRemoteBrokerProxyConnObj>();
        m_singleHandler = LSmartPointer<CBaseConnectionHandler>();
        m_loginForwarded = false;
        m_pendingLogin = LMessagePtr<CWyvMessage>();
    }
    CConnectionManager::closeAllConnections();
}

// ---- bus -------------------------------------------------------------------

void CBrokerProxyManager::registerBroker()
{
    m_stopping = false;
    for (const CConnectionRow& row : CONNECTION_ROWS) {
        broker().provideServiceComponent(addressOf(row.address), typeDefinition(row.requestType), this,
                                         static_cast<MessageHandler>(&CBrokerProxyManager::onConnectionQuery));
        broker().registerPublisherComponent(addressOf(row.address), typeDefinition(row.eventType), this);
    }
    broker().provideServiceComponent(addressOf(CRemoteBrokerProxy::LOGIN_ADDRESS), CLoginQryReq::getType(), this,
                                     static_cast<MessageHandler>(&CBrokerProxyManager::onLoginRequest));
}

void CBrokerProxyManager::unregisterBroker()
{
    // Set before anything is withdrawn, so that switchToNextIP stops moving the address list
    // first; the rest is undone in the reverse of registerBroker's order.
    m_stopping = true;
    broker().revokeServiceComponent(addressOf(CRemoteBrokerProxy::LOGIN_ADDRESS), CLoginQryReq::getType(), this);
    for (int i = 2; i >= 0; --i) {
        const CConnectionRow& row = CONNECTION_ROWS[i];
        broker().unregisterPublisherComponent(addressOf(row.address), typeDefinition(row.eventType), this);
        broker().revokeServiceComponent(addressOf(row.address), typeDefinition(row.requestType), this);
    }
}

void CBrokerProxyManager::onConnectionQuery(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CWyvMessage> answer;
    switch (request->getTypeId()) {
        case CConnectionClosedReq::TYPE_ID: answer = CConnectionClosedResp::createResponseTo(request, 1); break;
        case CConnectionOpenedReq::TYPE_ID: answer = CConnectionOpenedResp::createResponseTo(request, 1); break;
        default: answer = CConnectionFailedResp::createResponseTo(request, 1); break;
    }
    uint64_t session = 0;
    // The request's session id, if it has one, is carried over to the answer.
    if (field::tryGet(*request, CResponseMessage::FIELD_SESSION_ID, session))
        field::set<uint64_t>(*answer, CResponseMessage::FIELD_SESSION_ID, session);
    broker().sendQueryResponse(answer);
}

// A login goes out on the present link if an earlier one has already started its connection.
// Otherwise manageProxies makes the link and dials with this login as the first. If that gives
// null although an address list is set, the client is refused at once.
void CBrokerProxyManager::onLoginRequest(const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<CLoginQryReq> request = message_downcast<CLoginQryReq>(message);
    LSmartPointer<CAddress> address(new CAddress(request->getAddress()));
    LSmartPointer<IBrokerLink> link = manageProxies(address, false, false, 0, LMessagePtr<CWyvMessage>());
    if (link) {
        // A link exists: it holds the login until its connection is up.
        LSmartPointer<CRemoteBrokerProxyConnObj> server = getSingleLink();
        bool forwarded = false;
        {
            LockGuard guard(m_managerLock);
            // The connection may close between the lookup and these reads, so link and flag are
            // both checked again. A login that finds either gone goes on to manageProxies, which
            // makes a new link.
            forwarded = m_loginForwarded;
        }
        if (server && forwarded) {
            server->sendToConnection(message);
            return;
        }
    }
    // With an address list but no entry to dial there is no server to reach:
    // the client hears so now rather than at the request's time-out.
    if (!manageProxies(address, true, false, 0, message)) {
        bool listSet = false;
        {
            LockGuard guard(m_managerLock);
            listSet = !m_noAddressList;
        }
        if (listSet)
            refuseLogin(message, static_cast<uint32_t>(DISC_IO_FAILURE));
    }
}

// Answers the login in the servers' place, not authenticated and with code as the reason, by way
// of the broker that brought the request.
void CBrokerProxyManager::refuseLogin(const LMessagePtr<CWyvMessage>& request, uint32_t code)
{
    LMessagePtr<CLoginQryResp> reply(CLoginQryResp::createResponseTo(request, 1));
    reply->setAuthenticated(false);
    reply->setAuthResultCode(code);
    reply->setReply(CVersion::instance()->allText().c_str());
    reply->setHostName(localHostName().c_str());
    broker().sendQueryResponse(reply);
}

void CBrokerProxyManager::onLogoutResponse(const LMessagePtr<CWyvMessage>& response)
{
    const auto& answer = static_cast<const CResponseMessage&>(*response);
    if (!answer.isSuccess())
        line(LOG_INFO) << "Logout Action Request -  failed code:" << resultCodeName(answer.getResultCode())
                       << CTraceStream::endLine;
}

// Takes the sessions one by one until the filter has none left to give, so this loop holds no lock
// while clients are told. Each notice carries SESSION_CLOSED_CODE, by which
// CWyvClientAcceptor::onSessionClosed tells an ordinary recovery from an error.
void CBrokerProxyManager::publishRemovedSessions()
{
    LSmartPointer<CMessageFilteringStrategy> filter = getFilteringStrategy();
    if (!filter)
        return;
    uint64_t session = 0;
    const CRemoteBrokerProxy* unheard = nullptr;
    while (filter->removeDroppedSession(session, unheard)) {
        // The log shows the id in hex, the address in decimal: session 42 is logged as 2a and told
        // at "S42.AUTH.USR".
        line(LOG_INFO) << "The following session has been removed - Session ID: " << std::hex << session << std::dec
                       << CTraceStream::endLine;
        const std::string address = "S" + std::to_string(session) + ".AUTH.USR";
        LMessagePtr<CUserAccUpd> update(CUserAccUpd::createFromAddressText(address.c_str(), 0));
        field::set<uint64_t>(*update, CResponseMessage::FIELD_SESSION_ID, session);
        update->setSessionClosed(true);
        update->setSessionClosedErrCode(SESSION_CLOSED_CODE);
        broker().publish(update);
        // A client still waiting for its account follows none of its
        // updates: it is told on its own link, or it would wait for an answer
        // the lost link took with it and never log in again.
        if (unheard)
            tellUnheard(*unheard, update);
    }
}

// link serves only for its address, to be compared with the proxies found; if none matches, nobody
// is told.
void CBrokerProxyManager::tellUnheard(const CRemoteBrokerProxy& link, const LMessagePtr<CWyvMessage>& update)
{
    // Found among the live links, so it is held while it is told.
    for (const LSmartPointer<CBaseConnectionHandler>& handler : userLinks())
        for (const LSmartPointer<CConnectionObserver>& observer : *handler->observerSnapshot())
            if (auto* proxy = dynamic_cast<CRemoteBrokerProxy*>(observer.raw()); proxy == &link) {
                proxy->sendToConnection(update);
                return;
            }
}

// ---- session forwarders ----------------------------------------------------

#define WYV_FORWARD(call)                                                     \
    LSmartPointer<CMessageFilteringStrategy> filter = getFilteringStrategy(); \
    return filter ? filter->call : false;

// With no filter set, this and the other forwarders that return bool answer false. The filter is
// held by a counted pointer through the call, and the manager's lock is free by then.
bool CBrokerProxyManager::checkSubscription(const LMessagePtr<CWyvMessage>& m, CRemoteBrokerProxy& link)
{
    WYV_FORWARD(checkSubscription(m, link))
}
bool CBrokerProxyManager::checkQuery(const LMessagePtr<CWyvMessage>& m, CRemoteBrokerProxy& link)
{
    WYV_FORWARD(checkQuery(m, link))
}
bool CBrokerProxyManager::checkAction(const LMessagePtr<CWyvMessage>& m, CRemoteBrokerProxy& link)
{
    WYV_FORWARD(checkAction(m, link))
}
bool CBrokerProxyManager::unsubscribe(const LMessagePtr<CWyvMessage>& m, CRemoteBrokerProxy& link)
{
    WYV_FORWARD(unsubscribe(m, link))
}
bool CBrokerProxyManager::addSession(uint64_t id, const SessionRecord& record) { WYV_FORWARD(addSession(id, record)) }
bool CBrokerProxyManager::ensureSession(uint64_t id, const SessionRecord& record)
{
    WYV_FORWARD(ensureSession(id, record))
}
bool CBrokerProxyManager::addMessagePermissions(uint64_t id, uint32_t type, const CMessagePermissionRecord& record)
{
    WYV_FORWARD(addMessagePermissions(id, type, record))
}
bool CBrokerProxyManager::removeMessagePermissions(uint64_t id) { WYV_FORWARD(removeMessagePermissions(id)) }
bool CBrokerProxyManager::removeSession(uint64_t id) { WYV_FORWARD(removeSession(id)) }
// Returns nothing, so it cannot use WYV_FORWARD; without a filter it does nothing, and the same
// goes for removeSessionsOf.
void CBrokerProxyManager::noteAccountAnswered(uint64_t sessionId)
{
    if (LSmartPointer<CMessageFilteringStrategy> filter = getFilteringStrategy())
        filter->noteAccountAnswered(sessionId);
}

void CBrokerProxyManager::removeSessionsOf(const CRemoteBrokerProxy* link)
{
    if (LSmartPointer<CMessageFilteringStrategy> filter = getFilteringStrategy())
        filter->removeSessionsOf(link);
}

#undef WYV_FORWARD

} // namespace wyv
