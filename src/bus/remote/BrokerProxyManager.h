#pragma once
// CBrokerProxyManager: the gateway's one owner of network links. On top of
// the connection manager it
//   - routes every login request ("USER.AUTH.USR") to the one server link,
//     which it creates on the first login and connects to the current entry
//     of the server address list, the login being the link's first message;
//   - moves the list on when a link attempt fails (fail-over at the pace of
//     the logins: no timer, no count), and takes over lists servers push;
//   - listens for local clients on its ports;
//   - answers the connection queries and publishes the link events;
//   - forwards session checks to the installed session filter and announces
//     the sessions it drops (UserAccUpd, SessionClosedErrCode 13131313);
//   - is the broker's link manager (manageProxies).
//
// Locks: the manager lock is not re-entrant; nothing is called with it held.
// Callers: the broker threads, the I/O thread (link events, the links'
// switchToNextIP and setNewIPList) and the host's thread at start-up.
//
// The process's one is the manager of the installed context (BusContext.h),
// else a default one made on first use that lives until the process ends.
// Counted: the links, the broker's tables and the handlers hold it.

#include "bus/broker/BrokerLinks.h"
#include "bus/remote/FilteringStrategy.h"
#include "bus/remote/IPList.h"
#include "bus/remote/RemoteBrokerProxyConnObj.h"
#include "sys/component/Component.h"
#include "sys/component/Installed.h"
#include "sys/connection/ConnectionManager.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wyv {

class CMessageBroker;

class CBrokerProxyManager : public CConnectionManager,
                            public IServiceRequestor,
                            public IPublisher,
                            public IBrokerLinkManager {
public:
    using ServerLinkFactory = LSmartPointer<CRemoteBrokerProxyConnObj> (*)(const std::string& userName,
                                                                           const std::string& password);
    static constexpr uint32_t SESSION_CLOSED_CODE = 13131313;

    // The installed manager, else the default one.
    static CBrokerProxyManager& instance();
    // What instance() hands out before its default: a context installs here.
    static LInstalled<CBrokerProxyManager>& installed();

    // Its bus requests and events go to `broker`, else to the process's.
    explicit CBrokerProxyManager(CMessageBroker* broker = nullptr);
    ~CBrokerProxyManager() override;

    // ---- address list ----
    // Reads the list from the data folder's file; no connect happens here.
    void connectFirstIP(const std::string& fileName);
    void setRemoteServerIPSingle(const std::string& address);
    bool getCurrentIP(CIPInfo& out);
    // A list a server pushed; false when the entry in use is not in it (the
    // list is taken over all the same and stands on its first entry).
    bool setNewIPList(const LSmartPointer<CIPList>& list);
    // The links' fail-over step: connectNextIP unless the manager stops or
    // no list is set.
    void switchToNextIP();
    void connectNextIP();
    std::string addressListFile();

    // ---- listening ----
    void addServerPort(uint16_t port);
    bool startListening(bool loopbackOnly);

    // ---- links ----
    void setConnectionHandlerFactory(ServerLinkFactory factory);
    void setFilteringStrategy(const LSmartPointer<CMessageFilteringStrategy>& filter);
    LSmartPointer<CMessageFilteringStrategy> getFilteringStrategy();
    LSmartPointer<IBrokerLink> manageProxies(const LSmartPointer<CAddress>& address, bool create, bool alternate,
                                             uint8_t priority, const LMessagePtr<CWyvMessage>& message) override;
    virtual LSmartPointer<CRemoteBrokerProxyConnObj> createServerLink(const std::string& userName,
                                                                      const std::string& password);
    LSmartPointer<CRemoteBrokerProxyConnObj> getSingleLink();
    void onConnectionEstablished(const LSmartPointer<CBaseConnectionHandler>& handler) override;
    void onConnectionClosed(const LSmartPointer<CBaseConnectionHandler>& handler, const CWyvException& e) override;
    // Also forgets the single link and the pending login.
    void closeAllConnections() override;

    // ---- bus ----
    void registerBroker() override;
    // Also marks the manager as stopping: lost links start no new attempts.
    void unregisterBroker() override;
    bool isStopping() const { return m_stopping.load(); }
    std::string getName() const override { return std::string(); }
    void setName(const std::string&) override {}
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void publishRemovedSessions();
    void onLoginRequest(const LMessagePtr<CWyvMessage>& request);
    void onConnectionQuery(const LMessagePtr<CWyvMessage>& request);
    // Sends a dropped session's notice to its own link, if still there.
    void tellUnheard(const CRemoteBrokerProxy& link, const LMessagePtr<CWyvMessage>& update);
    void onLogoutResponse(const LMessagePtr<CWyvMessage>& response);
    static MessageHandler logoutResponseHandler();
    // Answers a login at once with a refusal of this code (AuthResultCode).
    void refuseLogin(const LMessagePtr<CWyvMessage>& request, uint32_t code);

    // ---- session forwarders (false without a filter) ----
    bool checkSubscription(const LMessagePtr<CWyvMessage>& message, CRemoteBrokerProxy& link);
    bool checkQuery(const LMessagePtr<CWyvMessage>& message, CRemoteBrokerProxy& link);
    bool checkAction(const LMessagePtr<CWyvMessage>& message, CRemoteBrokerProxy& link);
    bool unsubscribe(const LMessagePtr<CWyvMessage>& message, CRemoteBrokerProxy& link);
    bool addSession(uint64_t sessionId, const SessionRecord& record);
    bool ensureSession(uint64_t sessionId, const SessionRecord& record);
    bool addMessagePermissions(uint64_t sessionId, uint32_t messageTypeId, const CMessagePermissionRecord& record);
    bool removeMessagePermissions(uint64_t sessionId);
    bool removeSession(uint64_t sessionId);
    void removeSessionsOf(const CRemoteBrokerProxy* link);
    void noteAccountAnswered(uint64_t sessionId);

private:
    CMessageBroker& broker() const;

    CMessageBroker* const m_broker;
    Mutex m_managerLock;
    bool m_noAddressList WYV_GUARDED_BY(m_managerLock) = true;
    LSmartPointer<CRemoteBrokerProxyConnObj> m_singleLink WYV_GUARDED_BY(m_managerLock);
    LSmartPointer<CBaseConnectionHandler> m_singleHandler
        WYV_GUARDED_BY(m_managerLock); // its connection, once connect returned
    // While connect runs: an outgoing close that can't be told apart yet (a
    // refused connect closes before connect returns and before the handler
    // is known); it is judged once the handler is.
    bool m_connecting WYV_GUARDED_BY(m_managerLock) = false;
    LSmartPointer<CBaseConnectionHandler> m_earlyClosed WYV_GUARDED_BY(m_managerLock);
    std::optional<CWyvException> m_earlyFailure WYV_GUARDED_BY(m_managerLock);
    bool m_loginForwarded WYV_GUARDED_BY(m_managerLock) = false;
    LMessagePtr<CWyvMessage> m_pendingLogin WYV_GUARDED_BY(m_managerLock);
    std::vector<uint16_t> m_ports WYV_GUARDED_BY(m_managerLock);
    LSmartPointer<CIPList> m_addressList WYV_GUARDED_BY(m_managerLock);
    std::string m_addressListFile WYV_GUARDED_BY(m_managerLock);
    // Why the list has no server to dial, for the line of each login that
    // finds none.
    std::string m_noServerWhy WYV_GUARDED_BY(m_managerLock);
    ServerLinkFactory m_linkFactory WYV_GUARDED_BY(m_managerLock) = nullptr;
    LSmartPointer<CMessageFilteringStrategy> m_filter WYV_GUARDED_BY(m_managerLock);
    std::atomic<bool> m_stopping{false};
};

// The session permission list of an account message applied to the session
// filter through the manager: one record per entry; false at the first entry
// without MessageId, MessageAllowedStatus, MessageAllowedSubscriptions or
// MessageFilterType (the entries before it stay applied).
class CSessionPermissionList;
bool applySessionPermissions(uint64_t sessionId, CSessionPermissionList& list);

} // namespace wyv
