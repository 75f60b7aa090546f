#include "sys/connection/ConnectionManager.h"

#include "platform/text/ErrnoText.h"
#include "sys/connection/ConnectionHandler.h"
#include "sys/connection/IoService.h"
#include "sys/connection/LinkFilters.h"
#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/timer/TimerQueueAdapter.h"
#include "sys/trace/TraceStream.h"

#include <ace/Reactor.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace wyv {

namespace {

std::atomic<int32_t> g_refusedConnectLevel{LOG_ERROR};

CTraceStream& trace(uint32_t area, int32_t level) { return traceStream().setArea(area).setLevel(level); }

// "0.5 seconds", "1 second", "10 seconds".
std::string secondsText(int milliseconds)
{
    const std::string whole = std::to_string(milliseconds / 1000);
    if (milliseconds % 1000 != 0)
        return whole + "." + std::to_string(milliseconds % 1000 / 100) + " seconds";
    return whole + (milliseconds == 1000 ? " second" : " seconds");
}

class CSharedTimers : public ITimerService {
public:
    long schedule(ACE_Event_Handler* handler, long token, int first, int interval) override
    {
        const ACE_Time_Value at = ACE_OS::gettimeofday() + ACE_Time_Value(first);
        return timerQueueAdapterInstance()->schedule(handler, reinterpret_cast<const void*>(token), at,
                                                     ACE_Time_Value(interval));
    }
    void cancel(long id) override { timerQueueAdapterInstance()->cancel(id); }
    void cancelNoWait(long id) override { timerQueueAdapterInstance()->cancelNoWait(id); }
};

// The first IPv4 address of "host:port"; false with the resolver's reason.
bool resolve(const std::string& text, sockaddr_in& out, std::string* why = nullptr)
{
    const size_t colon = text.rfind(':');
    const std::string host = text.substr(0, colon);
    const std::string port = colon == std::string::npos ? "0" : text.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0 || !found) {
        if (why)
            *why = rc == EAI_SYSTEM ? errnoText(errno) : ::gai_strerror(rc);
        return false;
    }
    std::memcpy(&out, found->ai_addr, sizeof out);
    ::freeaddrinfo(found);
    return true;
}

void localAndRemote(int fd, sockaddr_in& remote, sockaddr_in& local)
{
    socklen_t n = sizeof remote;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &n);
    n = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n);
}

} // namespace

ITimerService& sharedTimerService()
{
    static CSharedTimers timers;
    return timers;
}

// ---- connector ---------------------------------------------------------------------

// One per destination, reused for every dial. A dial is a non-blocking
// connect watched by the reactor until the socket is writable.
class CConnectionManager::CConnectionConnector : public virtual CRefCounter {
public:
    void setPendingHandler(const LSmartPointer<CBaseConnectionHandler>& handler)
    {
        wyv::LockGuard guard(m_lock);
        m_pending = handler;
    }
    LSmartPointer<CBaseConnectionHandler> takePending()
    {
        wyv::LockGuard guard(m_lock);
        return std::exchange(m_pending, {});
    }
    bool hasPending()
    {
        wyv::LockGuard guard(m_lock);
        return static_cast<bool>(m_pending);
    }
    void start(const sockaddr_in& address);

private:
    class CDial : public ACE_Event_Handler {
    public:
        CDial(CConnectionConnector* owner, int fd) : m_owner(owner), m_fd(fd)
        {
            reference_counting_policy().value(Reference_Counting_Policy::ENABLED);
        }
        ACE_HANDLE get_handle() const override { return m_fd; }
        int handle_output(ACE_HANDLE) override
        {
            reactor()->remove_handler(this, ALL_EVENTS_MASK | DONT_CALL);
            int error = 0;
            socklen_t n = sizeof error;
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &n) != 0)
                error = errno;
            m_owner->completed(m_fd, error);
            return 0;
        }

    private:
        LSmartPointer<CConnectionConnector> m_owner;
        int m_fd;
    };
    void completed(int fd, int error);

    wyv::Mutex m_lock;
    LSmartPointer<CBaseConnectionHandler> m_pending WYV_GUARDED_BY(m_lock);
};

void CConnectionManager::CConnectionConnector::start(const sockaddr_in& address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // Should it fail, the connect binds by itself.
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = rc == 0 ? 0 : errno;
    if (rc != 0 && error != EINPROGRESS) {
        CIoService::instance().runSync([&] { completed(fd, error); });
        return;
    }
    auto* dial = new CDial(this, fd);
    // Our reference is dropped on the I/O thread too: the dial may complete
    // before runSync returns, and then its last release (and deletion) would
    // run here, beside the upcall, ordered only by ACE's reference count.
    CIoService::instance().runSync([&] {
        CIoService::instance().reactor()->register_handler(dial, ACE_Event_Handler::CONNECT_MASK);
        dial->remove_reference(); // the reactor holds it now
    });
}

void CConnectionManager::setRefusedConnectLevel(int32_t level) { g_refusedConnectLevel.store(level); }

void CConnectionManager::CConnectionConnector::completed(int fd, int error)
{
    bool accepted = false;
    const bool ok = runGuarded("Validate Connection failure.", LOG_ERROR, [&] {
        if (error == 0) {
            accepted = true;
            return;
        }
        if (auto pending = takePending()) {
            trace(CONNECTION_AREA, error == ECONNREFUSED ? g_refusedConnectLevel.load() : LOG_ERROR)
                << "Connection failed to " << pending->getPeerText() << ", error = " << errnoNumberText(error)
                << CTraceStream::endLine;
            pending->disconnect(static_cast<int>(DISC_IO_FAILURE), false);
        }
    });
    if (!ok || !accepted) {
        ::close(fd);
        return;
    }
    LSmartPointer<CBaseConnectionHandler> handler;
    runGuarded("Failed to create conn handler", LOG_ERROR, [&] { handler = takePending(); });
    auto* link = dynamic_cast<CConnectionHandler*>(handler.raw());
    if (!link) {
        ::close(fd);
        return;
    }
    sockaddr_in remote{}, local{};
    localAndRemote(fd, remote, local);
    link->setAddresses(remote, local);
    link->open(fd);
}

// ---- acceptor ------------------------------------------------------------------------

// Out of descriptors (or socket memory), an accept fails at once while the
// client still waits in the queue, and the reactor reports it ready again:
// the acceptor leaves the reactor for a moment instead of spinning.
class CConnectionManager::CConnectionAcceptor : public ACE_Event_Handler {
public:
    static constexpr int PAUSE_MS = 100;
    // Once links were dropped: their descriptors are free after the closes
    // this event started.
    static constexpr int ROOM_PAUSE_MS = 5;

    CConnectionAcceptor(CConnectionManager& manager, int fd) : m_manager(manager), m_fd(fd) {}
    ~CConnectionAcceptor() override
    {
        CIoService::instance().runSync([&] {
            ACE_Reactor* reactor = CIoService::instance().reactor();
            reactor->cancel_timer(this);
            reactor->remove_handler(this, ALL_EVENTS_MASK | DONT_CALL); // fails harmlessly while paused
        });
        ::close(m_fd);
    }
    ACE_HANDLE get_handle() const override { return m_fd; }
    int port() const
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    int handle_input(ACE_HANDLE) override
    {
        for (;;) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                if (error == EINTR)
                    continue;
                // Short of descriptors, links that never logged in make room:
                // the client waiting may be one that will.
                const bool dropped = (error == EMFILE || error == ENFILE) &&
                                     m_manager.dropAwaitingLogin(DROP_FOR_ROOM, "Out of descriptors") > 0;
                if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                    pause(error, dropped ? ROOM_PAUSE_MS : PAUSE_MS);
                return 0;
            }
            m_pauseLogged = false;
            sockaddr_in remote{}, local{};
            localAndRemote(fd, remote, local);
            bool valid = true; // an exception in the check keeps the link
            runGuarded("Validate (IN) Connection failure.", LOG_ERROR,
                       [&] { valid = m_manager.validateIncoming(remote, local); });
            if (!valid) {
                ::close(fd);
                continue;
            }
            LSmartPointer<CBaseConnectionHandler> handler;
            runGuarded("Failed to create accept handler", LOG_ERROR,
                       [&] { handler = m_manager.createAcceptedHandler(); });
            auto* link = dynamic_cast<CConnectionHandler*>(handler.raw());
            if (!link) {
                ::close(fd);
                continue;
            }
            link->setAddresses(remote, local);
            link->open(fd);
        }
    }
    // The pause is over: back in the reactor, which reports any client still waiting.
    int handle_timeout(const ACE_Time_Value&, const void*) override
    {
        CIoService::instance().reactor()->register_handler(this, ACCEPT_MASK);
        return 0;
    }

private:
    // On the I/O thread, inside handle_input.
    void pause(int error, int ms)
    {
        if (!m_pauseLogged) {
            m_pauseLogged = true; // once until an accept succeeds again
            sockaddr_in bound{};
            socklen_t n = sizeof bound;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &n);
            trace(CONNECTION_AREA, LOG_ERROR)
                << "Unable to accept connection on " << addressText(bound) << ", error = " << errnoNumberText(error)
                << ". Retrying in " << PAUSE_MS << " ms." << CTraceStream::endLine;
        }
        ACE_Reactor* reactor = CIoService::instance().reactor();
        reactor->remove_handler(this, ACCEPT_MASK | DONT_CALL);
        reactor->schedule_timer(this, nullptr, ACE_Time_Value(0, static_cast<suseconds_t>(ms) * 1000));
    }

    CConnectionManager& m_manager;
    int m_fd;
    bool m_pauseLogged = false; // I/O thread only
};

// ---- manager -------------------------------------------------------------------------

CConnectionManager::CConnectionManager(HandlerFactory factory, ITimerService* timers, CLinkClock clock)
    : m_timers(timers ? timers : &sharedTimerService()), m_clock(std::move(clock)), m_factory(std::move(factory))
{
}

CConnectionManager::~CConnectionManager() { CConnectionManager::closeAllConnections(); }

bool CConnectionManager::validateIncoming(const sockaddr_in&, const sockaddr_in&) { return true; }
void CConnectionManager::onConnectionEstablished(const LSmartPointer<CBaseConnectionHandler>&) {}
void CConnectionManager::onConnectionClosed(const LSmartPointer<CBaseConnectionHandler>&, const CWyvException&) {}

#define WYV_SETTING(expr)                          \
    wyv::RecursiveLockGuard guard(m_settingsLock); \
    expr

void CConnectionManager::setNoConnectionTimeout(int s) { WYV_SETTING(m_noConnectionTimeout = s;) }
void CConnectionManager::setQueueByteLimit(size_t bytes)
{
    WYV_SETTING(m_queueByteLimit = bytes; m_queueByteLimitSet = true;)
}
void CConnectionManager::setConflation(const IConflationPolicy* policy) { WYV_SETTING(m_conflation = policy;) }
void CConnectionManager::setNoConnectionHandler(NoConnectionHandler h)
{
    WYV_SETTING(m_noConnectionHandler = std::move(h);)
}
void CConnectionManager::setEncryption(bool on) { WYV_SETTING(m_encryption = on;) }
void CConnectionManager::setHandlerFactory(HandlerFactory f) { WYV_SETTING(m_factory = std::move(f);) }
void CConnectionManager::setCompression(int mode, int threshold)
{
    WYV_SETTING(m_compressionMode = mode; m_compressionThreshold = threshold;)
}
int CConnectionManager::getCompressionMode() { WYV_SETTING(return m_compressionMode;) }
int CConnectionManager::getCompressionThreshold() { WYV_SETTING(return m_compressionThreshold;) }
int CConnectionManager::getNoConnectionTimeout() { WYV_SETTING(return m_noConnectionTimeout;) }

void CConnectionManager::addProxy(const std::string& destination, const std::string& proxyAddress,
                                  const std::string& user, const std::string& password)
{
    WYV_SETTING(appendProxyDef(m_proxies, new CProxyDef(destination, proxyAddress, user, password));)
}

LSmartPointer<CProxyDef> CConnectionManager::findProxyFor(const std::string& destination)
{
    WYV_SETTING(return findProxyDef(m_proxies, destination);)
}

#undef WYV_SETTING

void CConnectionManager::restartTimer(long token, int seconds, const char* text)
{
    long old;
    {
        wyv::RecursiveLockGuard guard(m_settingsLock);
        long& id = token == TOKEN_KEEP_ALIVE ? m_keepAliveTimer : m_idleTimer;
        int& period = token == TOKEN_KEEP_ALIVE ? m_keepAlivePeriod : m_idlePeriod;
        old = std::exchange(id, -1);
        period = seconds;
        if (seconds != 0) {
            trace(CONNECTION_AREA, LOG_DEBUG) << text << seconds << CTraceStream::endLine;
            id = m_timers->schedule(this, token, seconds / 2, seconds / 2);
        }
    }
    if (old != -1)
        m_timers->cancel(old);
}

void CConnectionManager::setLoginTimeout(int seconds)
{
    long old;
    {
        wyv::RecursiveLockGuard guard(m_settingsLock);
        old = std::exchange(m_loginTimer, -1);
        m_loginTimeout = seconds;
        if (seconds > 0) {
            // Checked a few times within the time, so a link goes soon after it.
            const int every = std::max(1, seconds / 10);
            m_loginTimer = m_timers->schedule(this, TOKEN_LOGIN, every, every);
        }
    }
    if (old != -1)
        m_timers->cancel(old);
}

void CConnectionManager::setKeepAlivePeriod(int seconds)
{
    restartTimer(TOKEN_KEEP_ALIVE, seconds, "Starting keepalive timer, m_KeepAlivePeriod = ");
}

void CConnectionManager::setIdleTimeoutPeriod(int seconds)
{
    restartTimer(TOKEN_IDLE, seconds, "Starting idle monitor timer, m_IdleTimeoutPeriod = ");
}

LSmartPointer<CBaseConnectionHandler> CConnectionManager::connect(const std::string& destination,
                                                                  const LSmartPointer<CConnectionObserver>& observer)
{
    trace(CONNECTION_AREA, LOG_INFO) << "Connecting to  " << destination << CTraceStream::endLine;
    LSmartPointer<CConnectionHandler> handler;
    {
        wyv::RecursiveLockGuard lock(m_connectionLock);
        auto found = m_connections.find(destination);
        if (found != m_connections.end()) {
            const LSmartPointer<CBaseConnectionHandler>& existing = found->second.handler;
            const int state = existing->getGuardedValue();
            if (state != CONN_DISCONNECTED && state != CONN_FAILED) {
                trace(CONNECTION_AREA, LOG_INFO)
                    << "Found existing conn: " << existing->getPeerText() << CTraceStream::endLine;
                if (observer) {
                    observer->attachHandler(*existing);
                    existing->addObserver(observer, false);
                }
                return existing;
            }
            trace(CONNECTION_AREA, LOG_ERROR) << "Found a connection to  " << destination
                                              << " in disconnected state. State = " << state << CTraceStream::endLine;
        }
        // The proxy list is read under the settings lock (connection lock first).
        LSmartPointer<CProxyDef> proxy = findProxyFor(destination);
        sockaddr_in resolved{};
        if (!proxy && resolve(destination, resolved)) {
            wyv::RecursiveLockGuard settings(m_settingsLock);
            proxy = findProxyDefForAddress(m_proxies, resolved);
        }
        if (proxy)
            trace(CONNECTION_AREA, LOG_INFO)
                << "Connecting to (proxy) " << proxy->getProxyAddress() << CTraceStream::endLine;
        else
            trace(CONNECTION_AREA, LOG_INFO) << "Connecting to (direct) " << destination << CTraceStream::endLine;
        handler = new CConnectionHandler(proxy, m_clock);
        handler->setPeerText(destination);
        handler->setDirection(DIRECTION_OUTGOING);
        bool encryption;
        int threshold;
        {
            wyv::RecursiveLockGuard settings(m_settingsLock);
            encryption = m_encryption;
            threshold = (m_compressionMode == 2 || m_compressionMode == 3) ? m_compressionThreshold : 0;
            if (m_queueByteLimitSet)
                handler->setByteLimit(m_queueByteLimit);
        }
        if (encryption)
            handler->addObserver(new CClientEncryptionFilter, false);
        handler->addObserver(new CConnectionZipFilter(threshold), false);
        handler->addObserver(this, false);
        if (observer) {
            observer->attachHandler(*handler);
            handler->addObserver(observer, false);
        }
        CLinkEntry& entry = m_connections[destination];
        forgetEntry(entry);
        entry = CLinkEntry{};
        entry.handler = handler.raw();
        trace(CONNECTION_AREA, LOG_INFO) << " About to add pending conn." << CTraceStream::endLine;
    }
    handler->setState(CONN_CONNECT_REQUESTED, 0, nullptr);
    return handler.raw();
}

bool CConnectionManager::onConnectionEvent(CBaseConnectionHandler& handler, int state, int value, const char* text)
{
    switch (state) {
        case CONN_CONNECT_REQUESTED: {
            {
                // A redial: the link is down until it opens again.
                wyv::RecursiveLockGuard lock(m_connectionLock);
                auto it = findEntry(handler);
                if (it != m_connections.end())
                    setLive(it->second, false);
            }
            startConnection(handler);
            return true;
        }
        case CONN_OPENED: registerLink(handler); return false;
        case CONN_LOGGED_IN: {
            wyv::RecursiveLockGuard lock(m_connectionLock);
            auto it = findEntry(handler);
            if (it != m_connections.end())
                stopAwaiting(it->second);
            return false;
        }
        case CONN_DISCONNECTED:
        case CONN_FAILED: {
            LSmartPointer<CBaseConnectionHandler> keep(&handler);
            onConnectionClosed(keep, CWyvException(text ? text : "", nullptr, value));
            {
                wyv::RecursiveLockGuard lock(m_connectionLock);
                auto it = findEntry(handler);
                if (it != m_connections.end()) {
                    forgetEntry(it->second);
                    m_connections.erase(it);
                }
            }
            updateNoConnectionTimer(handler);
            handler.removeObserver(this);
            return false;
        }
        default: return false;
    }
}

void CConnectionManager::startConnection(CBaseConnectionHandler& handler)
{
    const std::string peer = handler.getPeerText();
    trace(CONNECTION_AREA, LOG_INFO) << "Re-Connecting to  " << peer << CTraceStream::endLine;
    auto* link = dynamic_cast<CConnectionHandler*>(&handler);
    LSmartPointer<CProxyDef> proxy = link ? link->getProxyDef() : LSmartPointer<CProxyDef>();
    std::string dial = peer;
    if (proxy) {
        dial = proxy->getProxyAddress();
        trace(CONNECTION_AREA, LOG_INFO) << "Connecting to (proxy) " << dial << CTraceStream::endLine;
    } else {
        trace(CONNECTION_AREA, LOG_INFO) << "Connecting to (direct) " << peer << CTraceStream::endLine;
    }
    sockaddr_in address{};
    std::string why;
    if (!resolve(dial, address, &why)) {
        trace(CONNECTION_AREA, LOG_ERROR)
            << "Cannot resolve address: " << dial << " (" << why << ")" << CTraceStream::endLine;
        // Unreachable as a refused connect is: a login waiting on the link
        // is answered that no server could be reached.
        handler.disconnect(static_cast<int>(DISC_IO_FAILURE), false);
        return;
    }
    LSmartPointer<CConnectionConnector> connector;
    {
        wyv::RecursiveLockGuard lock(m_connectionLock);
        auto& slot = m_connectors[peer];
        if (!slot)
            slot = new CConnectionConnector;
        connector = slot;
    }
    trace(CONNECTION_AREA, LOG_INFO) << " Calling ACE connect to " << addressText(address) << CTraceStream::endLine;
    connector->setPendingHandler(&handler);
    connector->start(address);
}

void CConnectionManager::registerLink(CBaseConnectionHandler& handler)
{
    LSmartPointer<CBaseConnectionHandler> keep(&handler);
    const bool outgoing = handler.isOutgoing();
    const int state = handler.getGuardedValue();
    {
        wyv::RecursiveLockGuard lock(m_connectionLock);
        const std::string key = handler.getPeerText();
        auto found = m_connections.find(key);
        if (found != m_connections.end() && found->second.handler.raw() != &handler &&
            !found->second.handler->isClosed())
            wyvAssert(false, "Replacing existing connection", "Message\\ConnectionManager", 270);
        CLinkEntry& entry = m_connections[key];
        if (entry.handler.raw() != &handler) {
            forgetEntry(entry);
            entry = CLinkEntry{};
            entry.handler = keep;
        }
        if (state != CONN_DISCONNECTED && state != CONN_FAILED) {
            entry.outgoing = outgoing;
            setLive(entry, true);
        }
        if (!outgoing && state < CONN_LOGGED_IN && !entry.awaiting) {
            entry.place = m_awaitingLogin.insert(m_awaitingLogin.end(), CAwaiting{&handler, m_clock.seconds()});
            entry.awaiting = true;
        }
    }
    onConnectionEstablished(keep);
    updateNoConnectionTimer(handler);
}

CConnectionManager::CLinkMap::iterator CConnectionManager::findEntry(CBaseConnectionHandler& handler)
{
    auto it = m_connections.find(handler.getPeerText());
    if (it != m_connections.end() && it->second.handler.raw() == &handler)
        return it;
    // Not under its peer text (a text changed after it was registered): the
    // rare case is looked for the slow way.
    for (it = m_connections.begin(); it != m_connections.end(); ++it)
        if (it->second.handler.raw() == &handler)
            return it;
    return it;
}

void CConnectionManager::setLive(CLinkEntry& entry, bool live)
{
    if (entry.live == live)
        return;
    entry.live = live;
    m_live[entry.outgoing ? 1 : 0] += live ? 1 : -1;
}

void CConnectionManager::stopAwaiting(CLinkEntry& entry)
{
    if (!entry.awaiting)
        return;
    m_awaitingLogin.erase(entry.place);
    entry.awaiting = false;
}

void CConnectionManager::forgetEntry(CLinkEntry& entry)
{
    setLive(entry, false);
    stopAwaiting(entry);
}

void CConnectionManager::countLiveConnections(int& incoming, int& outgoing)
{
    wyv::RecursiveLockGuard lock(m_connectionLock);
    incoming = m_live[0];
    outgoing = m_live[1];
}

size_t CConnectionManager::awaitingLoginCount()
{
    wyv::RecursiveLockGuard lock(m_connectionLock);
    return m_awaitingLogin.size();
}

size_t CConnectionManager::dropAwaitingLogin(size_t most, const char* why)
{
    std::vector<LSmartPointer<CBaseConnectionHandler>> dropped;
    {
        wyv::RecursiveLockGuard lock(m_connectionLock);
        // The newer half stays: the newest may be the client the room is
        // for, its login on its way.
        most = std::min(most, m_awaitingLogin.size() / 2);
        while (dropped.size() < most && !m_awaitingLogin.empty()) {
            CBaseConnectionHandler* handler = m_awaitingLogin.front().handler;
            auto it = findEntry(*handler);
            if (it == m_connections.end()) {
                m_awaitingLogin.pop_front(); // never left there: its entry is gone
                continue;
            }
            stopAwaiting(it->second);
            dropped.push_back(it->second.handler);
        }
    }
    if (dropped.empty())
        return 0;
    trace(0, LOG_WARN) << why << ": dropping " << dropped.size() << " link(s) not logged in, the oldest first, from "
                       << dropped.front()->getPeerText() << CTraceStream::endLine;
    for (auto& handler : dropped)
        handler->disconnect(static_cast<int>(DISC_LIMIT));
    return dropped.size();
}

void CConnectionManager::checkLogins()
{
    int seconds;
    {
        wyv::RecursiveLockGuard guard(m_settingsLock);
        seconds = m_loginTimeout;
    }
    if (seconds <= 0)
        return;
    const time_t now = m_clock.seconds();
    std::vector<std::pair<LSmartPointer<CBaseConnectionHandler>, time_t>> expired, unfinished;
    {
        wyv::RecursiveLockGuard lock(m_connectionLock);
        // A logged-in client that began a frame and has not finished it in
        // the same time goes as a silent newcomer does: what trickles in
        // never makes a frame to read.
        for (const auto& [peer, entry] : m_connections) {
            if (!entry.live || entry.outgoing || entry.awaiting)
                continue;
            const time_t since = entry.handler->getUnfinishedSince();
            if (since != 0 && now - since >= seconds)
                unfinished.emplace_back(entry.handler, now - since);
        }
        // Oldest first: the walk stops at the first link still within its time.
        while (!m_awaitingLogin.empty() && now - m_awaitingLogin.front().since >= seconds) {
            CAwaiting& first = m_awaitingLogin.front();
            const time_t heard = first.handler->getLastReceiveTime();
            if (heard > first.since && now - heard < seconds) {
                // Its peer spoke meanwhile (a login under way): its time runs
                // from then, in its place by that time.
                first.since = heard;
                auto to = m_awaitingLogin.end();
                while (std::prev(to) != m_awaitingLogin.begin() && std::prev(to)->since > heard)
                    --to;
                m_awaitingLogin.splice(to, m_awaitingLogin, m_awaitingLogin.begin());
                continue;
            }
            auto it = findEntry(*first.handler);
            if (it == m_connections.end()) {
                m_awaitingLogin.pop_front();
                continue;
            }
            expired.emplace_back(it->second.handler, now - first.since);
            stopAwaiting(it->second);
        }
    }
    for (auto& [handler, silent] : expired) {
        trace(0, LOG_WARN) << "No login from " << handler->getPeerText() << " in " << silent
                           << " seconds: the link is dropped." << CTraceStream::endLine;
        handler->disconnect(static_cast<int>(DISC_LIMIT));
    }
    for (auto& [handler, began] : unfinished) {
        trace(0, LOG_WARN) << "No whole frame from " << handler->getPeerText() << " in the " << began
                           << " seconds since it began one: the link is dropped." << CTraceStream::endLine;
        handler->disconnect(static_cast<int>(DISC_LIMIT));
    }
}

std::vector<LSmartPointer<CBaseConnectionHandler>> CConnectionManager::userLinks()
{
    std::vector<LSmartPointer<CBaseConnectionHandler>> links;
    wyv::RecursiveLockGuard lock(m_connectionLock);
    for (const auto& [peer, entry] : m_connections)
        if (entry.live && !entry.outgoing && entry.handler->isUserSession() &&
            entry.handler->getGuardedValue() == CONN_LOGGED_IN)
            links.push_back(entry.handler);
    return links;
}

std::vector<LSmartPointer<CBaseConnectionHandler>> CConnectionManager::dialledLinks()
{
    std::vector<LSmartPointer<CBaseConnectionHandler>> links;
    wyv::RecursiveLockGuard lock(m_connectionLock);
    for (const auto& [peer, entry] : m_connections)
        if (entry.live && entry.outgoing)
            links.push_back(entry.handler);
    return links;
}

size_t CConnectionManager::connectionCount()
{
    wyv::RecursiveLockGuard lock(m_connectionLock);
    return m_connections.size();
}

void CConnectionManager::updateNoConnectionTimer(CBaseConnectionHandler& handler)
{
    int incoming, outgoing;
    countLiveConnections(incoming, outgoing);
    long old = -1;
    {
        wyv::RecursiveLockGuard guard(m_settingsLock);
        if (m_noConnectionTimeout == 0)
            return;
        if (handler.isOutgoing() || incoming > 0) {
            if (m_noConnectionArmed) {
                trace(CONNECTION_AREA, LOG_DEBUG) << "Clearing no connection timeout." << CTraceStream::endLine;
                old = std::exchange(m_noConnectionTimer, -1);
                m_noConnectionCleared = old;
                m_noConnectionArmed = false;
                // A server link's event with no local client left starts the
                // time again, not never: the last client has gone all the same.
                if (incoming == 0) {
                    trace(CONNECTION_AREA, LOG_DEBUG) << "Setting no connection timeout." << CTraceStream::endLine;
                    m_noConnectionArmed = true;
                    m_noConnectionTimer = m_timers->schedule(this, TOKEN_NO_CONNECTION, m_noConnectionTimeout, 0);
                }
            }
        } else if (!m_noConnectionArmed) {
            trace(CONNECTION_AREA, LOG_DEBUG) << "Setting no connection timeout." << CTraceStream::endLine;
            m_noConnectionArmed = true;
            m_noConnectionTimer = m_timers->schedule(this, TOKEN_NO_CONNECTION, m_noConnectionTimeout, 0);
        }
    }
    // The caller (a link's state change) may hold a lock the host's stop
    // wants: a cancel that waited for the stop under way would never return.
    if (old != -1)
        m_timers->cancelNoWait(old);
}

int CConnectionManager::handle_timeout(const ACE_Time_Value&, const void* token)
{
    const auto which = reinterpret_cast<long>(token);
    if (which == TOKEN_NO_CONNECTION) {
        NoConnectionHandler handler;
        {
            wyv::RecursiveLockGuard guard(m_settingsLock);
            if (!m_noConnectionArmed)
                return 1; // a link came as the timer was being called
            handler = m_noConnectionHandler;
        }
        if (handler)
            runGuarded("No connection handler", LOG_ERROR, handler);
        return 1;
    }
    if (which == TOKEN_LOGIN) {
        checkLogins();
        return 1;
    }
    std::vector<LSmartPointer<CBaseConnectionHandler>> handlers;
    {
        wyv::RecursiveLockGuard lock(m_connectionLock);
        handlers.reserve(m_connections.size());
        for (auto& [key, entry] : m_connections)
            handlers.push_back(entry.handler);
    }
    int keepAlive, idle;
    {
        wyv::RecursiveLockGuard guard(m_settingsLock);
        keepAlive = m_keepAlivePeriod;
        idle = m_idlePeriod;
    }
    for (auto& handler : handlers) {
        if (which == TOKEN_KEEP_ALIVE && keepAlive != 0)
            runGuarded("checkKeepAlive", LOG_ERROR, [&] { handler->checkKeepAlive(keepAlive); });
        if (which == TOKEN_IDLE && idle != 0)
            runGuarded("checkIdle", LOG_ERROR, [&] { handler->checkIdle(idle); });
    }
    return 1;
}

LSmartPointer<CBaseConnectionHandler> CConnectionManager::createAcceptedHandler()
{
    LSmartPointer<CBaseConnectionHandler> handler;
    int threshold;
    {
        wyv::RecursiveLockGuard guard(m_settingsLock);
        if (!m_factory)
            return {};
        handler = m_factory();
        threshold = (m_compressionMode == 1 || m_compressionMode == 3) ? m_compressionThreshold : 0;
        if (handler && m_queueByteLimitSet)
            handler->setByteLimit(m_queueByteLimit);
        if (handler)
            handler->setConflation(m_conflation);
    }
    if (!handler)
        return {};
    handler->setDirection(DIRECTION_ACCEPTED);
    handler->addObserver(new CServerEncryptionFilter, false);
    handler->addObserver(new CConnectionZipFilter(threshold), false);
    handler->addObserver(this, false);
    return handler;
}

void CConnectionManager::stopWaiting()
{
    {
        LockGuard hold(m_waitLock);
        m_stopWaiting = true;
    }
    m_waitEnded.notify_all();
}

bool CConnectionManager::openAcceptor(const sockaddr_in& address)
{
    // False when the wait was ended by stopWaiting().
    const auto pause = [this](int milliseconds) {
        UniqueLock hold(m_waitLock);
        if (m_clock.sleep) {
            hold.unlock();
            m_clock.pause(milliseconds);
            hold.lock();
        } else {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            while (!m_stopWaiting && m_waitEnded.wait_until(hold.native(), until) != std::cv_status::timeout) {}
        }
        return !m_stopWaiting;
    };
    for (int attempt = 1; attempt <= ACCEPT_ATTEMPTS; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The queue holds a burst of clients dialling at once while the I/O
        // thread takes them one after the other: a short one drops them.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, SOMAXCONN) == 0) {
            auto acceptor = std::make_unique<CConnectionAcceptor>(*this, fd);
            CIoService::instance().runSync([&] {
                CIoService::instance().reactor()->register_handler(acceptor.get(), ACE_Event_Handler::ACCEPT_MASK);
            });
            wyv::RecursiveLockGuard lock(m_connectionLock);
            m_acceptors.push_back(std::move(acceptor));
            return true;
        }
        const int error = errno;
        ::close(fd);
        const bool last = attempt == ACCEPT_ATTEMPTS;
        const int wait = last ? 0 : ACCEPT_RETRY_MS[attempt - 1];
        // The first failure and the last are errors; the retries between
        // them only repeat the first.
        trace(CONNECTION_AREA, attempt == 1 || last ? LOG_ERROR : LOG_WARN)
            << "Unable to accept connection on " << addressText(address) << ", error = " << errnoNumberText(error)
            << (last ? ". Giving up." : ". Retrying in " + secondsText(wait) + ".") << CTraceStream::endLine;
        if (last)
            break;
        if (!pause(wait)) {
            trace(CONNECTION_AREA, LOG_INFO) << "No further attempt to accept connections on " << addressText(address)
                                             << ": the process is stopping." << CTraceStream::endLine;
            break;
        }
    }
    return false;
}

int CConnectionManager::acceptorPort(size_t index)
{
    wyv::RecursiveLockGuard lock(m_connectionLock);
    return index < m_acceptors.size() ? m_acceptors[index]->port() : 0;
}

void CConnectionManager::closeAllConnections()
{
    setKeepAlivePeriod(0);
    setIdleTimeoutPeriod(0);
    setLoginTimeout(0);
    long noConnection, cleared;
    {
        wyv::RecursiveLockGuard guard(m_settingsLock);
        noConnection = std::exchange(m_noConnectionTimer, -1);
        cleared = std::exchange(m_noConnectionCleared, -1);
    }
    for (long id : {noConnection, cleared})
        if (id != -1)
            m_timers->cancel(id); // also waits for its call under way
    // Acceptors leave the reactor on the I/O thread, which may be waiting for
    // the connection lock: they are destroyed after it is released.
    std::vector<std::unique_ptr<CConnectionAcceptor>> acceptors;
    std::vector<LSmartPointer<CBaseConnectionHandler>> links;
    {
        wyv::RecursiveLockGuard lock(m_connectionLock);
        acceptors.swap(m_acceptors);
        for (auto& [key, entry] : m_connections)
            links.push_back(entry.handler);
    }
    // Not under the connection lock: a link that fails a write disconnects
    // with its handler lock held and then takes the connection lock to leave
    // the registry, so holding it here while forcing would deadlock.
    for (auto& link : links)
        link->forceDisconnect();
    // A link whose manager observer already went is forgotten here.
    wyv::RecursiveLockGuard lock(m_connectionLock);
    std::sort(links.begin(), links.end(), [](const auto& x, const auto& y) { return x.raw() < y.raw(); });
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        const bool forced = std::binary_search(links.begin(), links.end(), it->second.handler,
                                               [](const auto& x, const auto& y) { return x.raw() < y.raw(); });
        if (forced)
            forgetEntry(it->second);
        it = forced ? m_connections.erase(it) : std::next(it);
    }
}

} // namespace wyv
