#pragma once
// The session filtering strategy: the gatekeeper between local clients and
// the message broker. It keeps the known sessions (session id -> user record)
// and their message permission records, judges every subscription, query and
// action request a local client sends, attaches the request filter a record
// asks for, and passes allowed requests to the broker with the client's link
// as requestor. Refused requests are answered DENIED (8) to the client.
//
// A session is bound to the link that opened it: a request of another link
// that names it is refused as if the session were unknown.
//
// A session enters with the placeholder record {-1, 0xFFFF} at login; until
// its user-account snapshot replaces it, only its UserAccQryReq subscription
// passes: other subscriptions are blocked unanswered, queries and actions are
// refused. Session 1 is never removed.
//
// A permission record's filter type names a filter of filterFactoryInstance().
// "None" and "EmptyFilter" mean no filter; a type the factory does not know
// refuses the request, so a misspelt or withdrawn filter never opens a hole.
//
// The checks release the strategy lock before they call the broker or answer
// the client, so any thread may call any operation.

#include "bus/remote/FilteringStrategy.h"
#include "sys/component/Component.h"
#include "sys/message/Address.h"
#include "sys/message/Filter.h"
#include "sys/overload/OverloadLimits.h"
#include "platform/sync/Lockable.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace wyv {

class CMessageBroker;

// What the session filter needs of a local client's link: the requestor the
// broker holds for it, the link's handlers, its answer path and the client's
// address for log lines. CProxySessionLink is this view of a link proxy.
class ISessionLink {
public:
    virtual ~ISessionLink();
    // The link's ISubscriber part; the broker keeps a counted reference.
    virtual ISubscriber* sessionRequestor() = 0;
    // Passes an event to the client unchanged.
    virtual MessageHandler forwardUnchangedHandler() = 0;
    // Gives a response the client's own transaction id back and sends it.
    virtual MessageHandler forwardResponseHandler() = 0;
    // The account snapshot (UserAccQryResp) and account updates (UserAccUpd).
    virtual MessageHandler updateSessionHandler() = 0;
    virtual MessageHandler sessionClosedHandler() = 0;
    // What the response handler does, called directly for refusals.
    virtual void forwardResponse(const LMessagePtr<CWyvMessage>& response) = 0;
    virtual sockaddr_in getRemoteAddress() = 0;
    // The link a session opened on this link is bound to (SessionRecord::link).
    virtual const CRemoteBrokerProxy* sessionOwner() = 0;
    // The link's requests that wait for their answers, the one in hand included.
    virtual size_t requestsInFlight() { return 0; }
};

// The view of a real link proxy.
class CProxySessionLink : public ISessionLink {
public:
    explicit CProxySessionLink(CRemoteBrokerProxy& proxy) : m_proxy(proxy) {}
    ISubscriber* sessionRequestor() override;
    MessageHandler forwardUnchangedHandler() override;
    MessageHandler forwardResponseHandler() override;
    MessageHandler updateSessionHandler() override;
    MessageHandler sessionClosedHandler() override;
    void forwardResponse(const LMessagePtr<CWyvMessage>& response) override;
    sockaddr_in getRemoteAddress() override;
    const CRemoteBrokerProxy* sessionOwner() override { return &m_proxy; }
    size_t requestsInFlight() override;

private:
    CRemoteBrokerProxy& m_proxy;
};

struct PermissionKey {
    uint64_t sessionId;
    uint32_t messageTypeId;
    friend bool operator==(const PermissionKey&, const PermissionKey&) = default;
};

struct PermissionKeyHash {
    size_t operator()(const PermissionKey& key) const
    {
        return std::hash<uint64_t>()(key.sessionId * 0x9E3779B97F4A7C15ull ^ key.messageTypeId);
    }
};

// The filter of a denied message type: refuses everything.
class CTotalFilter : public IFilter {
public:
    void setId(const void*, uint16_t) override {}
    void setParameter(std::string) override {}
    bool filterRequest(LMessagePtr<CWyvMessage>&) override { return false; }
    void filterResponse(LMessagePtr<CWyvMessage>&) override {}
    bool filterEvent(LMessagePtr<CWyvMessage>&) override { return false; }
    bool flag() override { return false; }
    std::string describe() override { return "TotalFilter"; }
};

class CClientFilteringStrategy : public CMessageFilteringStrategy {
public:
    // Requests of one link that may wait for their answers at once. Past it
    // a request is refused RETRY_OPERATION (15), its WyvErrorMsg saying why;
    // the account query of a session always passes (sys/overload/OverloadLimits.h).
    static constexpr size_t MAX_REQUESTS_IN_FLIGHT = overload::LINK_REQUESTS_IN_FLIGHT;
    static constexpr uint8_t RESULT_RETRY_OPERATION = 15;
    static constexpr uint16_t FIELD_WYV_ERROR_MSG = 194;

    // The broker the checks pass requests to; null: the process's broker.
    explicit CClientFilteringStrategy(CMessageBroker* broker = nullptr);
    ~CClientFilteringStrategy() override;

    // The checks of a local client's link; true when the request passed.
    bool unsubscribe(const LMessagePtr<CWyvMessage>& unsubscription, CRemoteBrokerProxy& link) override;
    bool checkAction(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link) override;
    bool checkQuery(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link) override;
    bool checkSubscription(const LMessagePtr<CWyvMessage>& subscription, CRemoteBrokerProxy& link) override;
    // The same over the narrow view of a link.
    bool unsubscribeFor(const LMessagePtr<CWyvMessage>& unsubscription, ISessionLink& link);
    bool checkActionFor(const LMessagePtr<CWyvMessage>& request, ISessionLink& link);
    bool checkQueryFor(const LMessagePtr<CWyvMessage>& request, ISessionLink& link);
    bool checkSubscriptionFor(const LMessagePtr<CWyvMessage>& subscription, ISessionLink& link);

    // For tests and dumps: a copy of the session's record, false when unknown.
    bool findSessionRecord(uint64_t sessionId, SessionRecord& out) const;
    size_t permissionCount(uint64_t sessionId) const;

    // The request's SessionId (field 79) as one 64-bit number, when present.
    static bool requestSessionId(const CWyvMessage& request, uint64_t& out);

protected:
    using SessionTable = std::unordered_map<uint64_t, SessionRecord>;
    using PermissionTable = std::unordered_multimap<PermissionKey, CMessagePermissionRecord, PermissionKeyHash>;

    // A session bound to another link counts as unknown.
    SessionTable::iterator findSession(const CWyvMessage& request, ISessionLink& link) WYV_REQUIRES(m_lock);
    LSmartPointer<IFilter> createFilter(SessionTable::iterator session, uint32_t messageTypeId, const char* address)
        WYV_REQUIRES(m_lock);

    CMessageBroker& broker() const;

    // recursive: the session calls re-enter it, addSession, removeSession and
    // removeSelectiveSession through removeMessagePermissions, removeSessionsOf
    // through removeSession
    mutable RecursiveMutex m_lock;
    SessionTable m_sessions WYV_GUARDED_BY(m_lock);
    PermissionTable m_permissions WYV_GUARDED_BY(m_lock);

private:
    bool admitRequest(const LMessagePtr<CWyvMessage>& request, bool action, ISessionLink& link,
                      LSmartPointer<IFilter>& filter);
    void refuse(const LMessagePtr<CWyvMessage>& request, bool action, ISessionLink& link);
    // True when the link has too many requests in flight: the request is refused.
    bool refusedAsBusy(const LMessagePtr<CWyvMessage>& request, bool action, ISessionLink& link);

    CMessageBroker* m_broker;
    std::atomic<uint64_t> m_busyRefusals{0};
};

class CUserFilteringStrategy : public CClientFilteringStrategy {
public:
    using CClientFilteringStrategy::CClientFilteringStrategy;

    bool addSession(uint64_t sessionId, const SessionRecord& record) override;
    // Replaces user id and broker number; the link the session is bound to stays.
    bool ensureSession(uint64_t sessionId, const SessionRecord& record) override;
    bool addMessagePermissions(uint64_t sessionId, uint32_t messageTypeId,
                               const CMessagePermissionRecord& record) override;
    bool removeMessagePermissions(uint64_t sessionId) override;
    bool removeSession(uint64_t sessionId) override;
    bool removeSelectiveSession(uint64_t& out) override;
    bool removeDroppedSession(uint64_t& out, const CRemoteBrokerProxy*& unheard) override;
    void noteAccountAnswered(uint64_t sessionId) override;
    // Each as removeSession; sessions 0 and 1 stay.
    void removeSessionsOf(const CRemoteBrokerProxy* link) override;
    void eraseSessions() override;
};

// The text a type prints under in log lines: its name, ":0x" and its id in
// lower-case hex ("OrderBookShortQryReq:0x144").
std::string typeLabel(uint16_t typeId);

} // namespace wyv
