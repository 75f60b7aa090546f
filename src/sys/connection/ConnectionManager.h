#pragma once
// CConnectionManager: owns every TCP link. It dials outgoing links (directly
// or through a proxy from its list), listens and accepts local clients, keeps
// the live links by peer text, equips each link with its filters and itself
// (rank 1), dials again a link that asks for it (state 1), and drives the
// keep-alive, idle and no-connection timers.
//
// Locks: the connection lock (recursive) before the settings lock, never the
// other way. The handler factory runs under the settings lock and must not
// call back into the manager. No timer is cancelled under either lock: a
// cancel waits for the timer's call in flight, which takes both. A link's
// state change clears the no-connection timer without waiting for its call
// (the host's stop), since the change's caller may hold a lock the stop
// wants. Connects and accepts complete on the I/O thread; timers fire on the
// timer thread the manager was given.

#include "platform/sync/Lockable.h"
#include "sys/connection/ConnTypes.h"
#include "sys/connection/LinkClock.h"
#include "sys/connection/ProxyDef.h"

#include <ace/Event_Handler.h>

#include <condition_variable>
#include <ctime>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wyv {

class CConnectionHandler;
class CWyvException;

// Where the manager's timers go (the shared timer thread by default).
class ITimerService {
public:
    virtual ~ITimerService() = default;
    // First expiry in seconds from now; interval 0 makes a one-shot. Returns
    // the timer id or -1.
    virtual long schedule(ACE_Event_Handler* handler, long token, int firstSeconds, int intervalSeconds) = 0;
    // Once it returns the timer's call is not running and never comes again:
    // it waits for a call under way (of any timer of the thread).
    virtual void cancel(long id) = 0;
    // The timer does not come again, but a call of it under way goes on, not
    // waited for: for callers that may hold a lock such a call takes.
    virtual void cancelNoWait(long id) = 0;
};
ITimerService& sharedTimerService();

class CConnectionManager : public ACE_Event_Handler, public CConnectionObserver {
public:
    using HandlerFactory = std::function<LSmartPointer<CBaseConnectionHandler>()>;
    using NoConnectionHandler = std::function<void()>;
    enum : long { TOKEN_KEEP_ALIVE = 1, TOKEN_IDLE = 2, TOKEN_NO_CONNECTION = 3, TOKEN_LOGIN = 4 };
    // A port that another program holds is often let go a moment later (a
    // gateway that is ending, a socket a test held): the first retries come
    // soon, the later ones less often, 35.5 s in all before it gives up.
    static constexpr int ACCEPT_RETRY_MS[] = {500, 1000, 2000, 4000, 8000, 10000, 10000};
    static constexpr int ACCEPT_ATTEMPTS = int(std::size(ACCEPT_RETRY_MS)) + 1;
    // Out of descriptors at an accept, this many of the links that have not
    // logged in, the oldest first, make room for the clients waiting.
    static constexpr size_t DROP_FOR_ROOM = 16;
    // The level of the "Connection failed to" line when nothing listens at the
    // peer (ECONNREFUSED), for every manager of the process; LOG_ERROR unless
    // set. A process whose only peer is a local program it starts itself
    // meets that before the program listens: there it is no error.
    static void setRefusedConnectLevel(int32_t level);

    // The clock goes to the links the manager dials, and paces its listen
    // retries; the factory's links take their own.
    explicit CConnectionManager(HandlerFactory factory = {}, ITimerService* timers = nullptr, CLinkClock clock = {});
    ~CConnectionManager() override;

    virtual void closeAllConnections() WYV_EXCLUDES(m_connectionLock, m_settingsLock);
    virtual bool validateIncoming(const sockaddr_in& remote, const sockaddr_in& local);
    virtual void onConnectionEstablished(const LSmartPointer<CBaseConnectionHandler>& handler);
    virtual void onConnectionClosed(const LSmartPointer<CBaseConnectionHandler>& handler, const CWyvException& e);

    // The link to "host:port", made and started when none is live; the
    // observer (may be null) is attached either way.
    LSmartPointer<CBaseConnectionHandler> connect(const std::string& destination,
                                                  const LSmartPointer<CConnectionObserver>& observer);
    // Listens on one local address: up to ACCEPT_ATTEMPTS attempts, the
    // pauses of ACCEPT_RETRY_MS between them; false
    // at once, without a further attempt, once stopWaiting() was called.
    bool openAcceptor(const sockaddr_in& address);
    // Ends the waits between listen attempts, now and later: a stop does not
    // wait out a retry. Any thread.
    void stopWaiting();
    // The port an acceptor listens on (tests bind port 0); 0 when none.
    int acceptorPort(size_t index);

    void setKeepAlivePeriod(int seconds) WYV_EXCLUDES(m_connectionLock, m_settingsLock);
    void setIdleTimeoutPeriod(int seconds) WYV_EXCLUDES(m_connectionLock, m_settingsLock);
    void setNoConnectionTimeout(int seconds);
    // An accepted link that has not logged in is dropped once its peer has
    // sent nothing for this long (0, the default: never).
    void setLoginTimeout(int seconds) WYV_EXCLUDES(m_connectionLock, m_settingsLock);
    // The bytes each link the manager makes may hold for its peer (0: no
    // bound; the links' own default until set).
    void setQueueByteLimit(size_t bytes);
    // The conflation of the links it accepts (setConflation of a link).
    void setConflation(const IConflationPolicy* policy);
    void setNoConnectionHandler(NoConnectionHandler handler);
    void setEncryption(bool on);
    void setHandlerFactory(HandlerFactory factory);
    void setCompression(int mode, int threshold);
    int getCompressionMode();
    int getCompressionThreshold();
    int getNoConnectionTimeout();
    void addProxy(const std::string& destination, const std::string& proxyAddress, const std::string& user,
                  const std::string& password);
    LSmartPointer<CProxyDef> findProxyFor(const std::string& destination);
    // Kept as the links change, not counted over them.
    void countLiveConnections(int& incoming, int& outgoing);
    // The accepted links that serve a logged-in user session now, and the
    // live links the manager dialled (to the service).
    std::vector<LSmartPointer<CBaseConnectionHandler>> userLinks();
    std::vector<LSmartPointer<CBaseConnectionHandler>> dialledLinks();
    size_t connectionCount();
    // The accepted links that have not logged in yet.
    size_t awaitingLoginCount();
    // Drops up to `most` accepted links that have not logged in, the oldest
    // first and never the newer half of them; how many.
    size_t dropAwaitingLogin(size_t most, const char* why);

    int getRank() const override { return 1; }
    bool onConnectionEvent(CBaseConnectionHandler& handler, int state, int value, const char* text) override;
    // Leaves every message as it is, and final: the sends pass it by, so a
    // subclass's hook would never run.
    bool onSend(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message) final
    {
        return CConnectionObserver::onSend(handler, message);
    }
    bool hooksSends() const override { return false; }
    int handle_timeout(const ACE_Time_Value& now, const void* token) override;

    class CConnectionConnector;
    class CConnectionAcceptor;

private:
    // An accepted link not logged in yet, and since when its peer was heard.
    struct CAwaiting {
        CBaseConnectionHandler* handler;
        time_t since;
    };
    using CAwaitingList = std::list<CAwaiting>;
    // A link in the registry, and how the counts take it.
    struct CLinkEntry {
        LSmartPointer<CBaseConnectionHandler> handler;
        bool live = false;     // counted in m_live[outgoing]
        bool outgoing = false; // as it was counted
        bool awaiting = false; // in m_awaitingLogin at `place`
        CAwaitingList::iterator place{};
    };
    using CLinkMap = std::map<std::string, CLinkEntry>;

    // The registry's entry of the handler (by its peer text), or end().
    CLinkMap::iterator findEntry(CBaseConnectionHandler& handler) WYV_REQUIRES(m_connectionLock);
    void setLive(CLinkEntry& entry, bool live) WYV_REQUIRES(m_connectionLock);
    void stopAwaiting(CLinkEntry& entry) WYV_REQUIRES(m_connectionLock);
    // Takes the entry out of the counts, before it goes or is replaced.
    void forgetEntry(CLinkEntry& entry) WYV_REQUIRES(m_connectionLock);
    void checkLogins();
    void startConnection(CBaseConnectionHandler& handler);
    void registerLink(CBaseConnectionHandler& handler);
    void updateNoConnectionTimer(CBaseConnectionHandler& handler);
    LSmartPointer<CBaseConnectionHandler> createAcceptedHandler();
    // Replaces the keep-alive or the idle timer (by its token).
    void restartTimer(long token, int seconds, const char* text) WYV_EXCLUDES(m_connectionLock, m_settingsLock);
    friend class CConnectionAcceptor;

    ITimerService* m_timers;
    const CLinkClock m_clock;
    // Kept recursive: connect() runs the observer's attachHandler under it,
    // and an observer that dials from there would take it again.
    wyv::RecursiveMutex m_connectionLock;
    // Kept recursive: the handler factory runs under it, and one that read a
    // setting back would take it again.
    wyv::RecursiveMutex m_settingsLock WYV_ACQUIRED_AFTER(m_connectionLock);
    bool m_encryption WYV_GUARDED_BY(m_settingsLock) = false;
    int m_compressionMode WYV_GUARDED_BY(m_settingsLock) = 0;
    int m_compressionThreshold WYV_GUARDED_BY(m_settingsLock) = 5000;
    int m_noConnectionTimeout WYV_GUARDED_BY(m_settingsLock) = 0;
    int m_keepAlivePeriod WYV_GUARDED_BY(m_settingsLock) = 0;
    int m_idlePeriod WYV_GUARDED_BY(m_settingsLock) = 0;
    CProxyList m_proxies WYV_GUARDED_BY(m_settingsLock);
    HandlerFactory m_factory WYV_GUARDED_BY(m_settingsLock);
    long m_keepAliveTimer WYV_GUARDED_BY(m_settingsLock) = -1;
    long m_idleTimer WYV_GUARDED_BY(m_settingsLock) = -1;
    std::map<std::string, LSmartPointer<CConnectionConnector>> m_connectors WYV_GUARDED_BY(m_connectionLock);
    CLinkMap m_connections WYV_GUARDED_BY(m_connectionLock);
    // Live links (states 2 to 5) by direction: incoming, outgoing.
    int m_live[2] WYV_GUARDED_BY(m_connectionLock) = {0, 0};
    // Oldest first.
    CAwaitingList m_awaitingLogin WYV_GUARDED_BY(m_connectionLock);
    int m_loginTimeout WYV_GUARDED_BY(m_settingsLock) = 0;
    long m_loginTimer WYV_GUARDED_BY(m_settingsLock) = -1;
    size_t m_queueByteLimit WYV_GUARDED_BY(m_settingsLock) = 0;
    bool m_queueByteLimitSet WYV_GUARDED_BY(m_settingsLock) = false;
    const IConflationPolicy* m_conflation WYV_GUARDED_BY(m_settingsLock) = nullptr;
    std::vector<std::unique_ptr<CConnectionAcceptor>> m_acceptors WYV_GUARDED_BY(m_connectionLock);
    bool m_noConnectionArmed WYV_GUARDED_BY(m_settingsLock) = false;
    long m_noConnectionTimer WYV_GUARDED_BY(m_settingsLock) = -1;
    // Cleared without waiting: its call may still run, and closing waits for it.
    long m_noConnectionCleared WYV_GUARDED_BY(m_settingsLock) = -1;
    // The listen retries' wait, which stopWaiting() ends.
    Mutex m_waitLock;
    std::condition_variable m_waitEnded;
    bool m_stopWaiting WYV_GUARDED_BY(m_waitLock) = false;
    NoConnectionHandler m_noConnectionHandler WYV_GUARDED_BY(m_settingsLock);
};

} // namespace wyv
