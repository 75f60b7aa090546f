#pragma once
// The session filtering strategy: the gatekeeper between local clients and
// the message broker. It keeps the known sessions (session id -> user record)
// and their message permission records, judges every subscription, query and
// action request a local client sends, attaches the request filter a record
// asks for, and passes allowed requests to the broker with the client's link
// as requestor. Refused requests are answered DENIED (8) to the client.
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
// Every table access is under the strategy lock (recursive); the checks
// release it before they call the broker or answer the client, so any thread
// may call any operation.

#include "sys/EventServiceBroker/Address.h"
#include "sys/component/Component.h"
#include "sys/message/Filter.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"

#include <netinet/in.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wyv {

class CMessageBroker;

// What the session filter needs of a local client's link: the requestor the
// broker holds for it, the link's handlers, its answer path and the client's
// address for log lines. The link proxy of an accepted connection implements it.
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
};

// The user of a session: user id -1 until the account snapshot came.
struct SessionRecord {
    int32_t userId = -1;
    uint16_t brokerNumber = 0xFFFF;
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

// One permission of a session for one message type (and address pattern).
// The allowed-subscriptions count travels with the record; nothing checks it.
class CMessagePermissionRecord {
public:
    CMessagePermissionRecord() = default;
    CMessagePermissionRecord(bool allowed, uint32_t allowedSubscriptions, std::string filterType,
                             LSmartPointer<CAddress> address, std::string filterParams);
    CMessagePermissionRecord(const CMessagePermissionRecord&) = default;
    CMessagePermissionRecord& operator=(const CMessagePermissionRecord&) = default;
    virtual ~CMessagePermissionRecord();

    bool isAllowed() const { return m_allowed; }
    uint32_t allowedSubscriptions() const { return m_allowedSubscriptions; }
    const std::string& filterType() const { return m_filterType; }
    const std::string& filterParams() const { return m_filterParams; }
    // Empty: the record holds for every address.
    const LSmartPointer<CAddress>& address() const { return m_address; }

private:
    bool m_allowed = true;
    uint32_t m_allowedSubscriptions = 1;
    std::string m_filterType = "None";
    LSmartPointer<CAddress> m_address;
    std::string m_filterParams;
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

class CMessageFilteringStrategy : public CRefCounter {
public:
    ~CMessageFilteringStrategy() override;

    virtual void unsubscribe(const LMessagePtr<CWyvMessage>& unsubscription, ISessionLink& link) = 0;
    virtual void checkAction(const LMessagePtr<CWyvMessage>& request, ISessionLink& link) = 0;
    virtual void checkQuery(const LMessagePtr<CWyvMessage>& request, ISessionLink& link) = 0;
    virtual void checkSubscription(const LMessagePtr<CWyvMessage>& subscription, ISessionLink& link) = 0;

    virtual void addSession(uint64_t sessionId, const SessionRecord& record) = 0;
    virtual void ensureSession(uint64_t sessionId, const SessionRecord& record) = 0;
    virtual void addMessagePermissions(uint64_t sessionId, uint32_t messageTypeId,
                                       const CMessagePermissionRecord& record) = 0;
    virtual void removeMessagePermissions(uint64_t sessionId) = 0;
    virtual void removeSession(uint64_t sessionId) = 0;
    // Drops one session other than 1; false when none is left. out: the last
    // id looked at.
    virtual bool removeSelectiveSession(uint64_t& out) = 0;
    virtual void eraseSessions() = 0;

    virtual bool configure(int, int, int) { return true; }
    virtual void reservedHook(int, int, int) {}
};

class CClientFilteringStrategy : public CMessageFilteringStrategy {
public:
    // The broker the checks pass requests to; null: the process's broker.
    explicit CClientFilteringStrategy(CMessageBroker* broker = nullptr);
    ~CClientFilteringStrategy() override;

    void unsubscribe(const LMessagePtr<CWyvMessage>& unsubscription, ISessionLink& link) override;
    void checkAction(const LMessagePtr<CWyvMessage>& request, ISessionLink& link) override;
    void checkQuery(const LMessagePtr<CWyvMessage>& request, ISessionLink& link) override;
    void checkSubscription(const LMessagePtr<CWyvMessage>& subscription, ISessionLink& link) override;

    // For tests and dumps: a copy of the session's record, false when unknown.
    bool findSessionRecord(uint64_t sessionId, SessionRecord& out) const;
    size_t permissionCount(uint64_t sessionId) const;

    // The request's SessionId (field 79) as one 64-bit number, when present.
    static bool requestSessionId(const CWyvMessage& request, uint64_t& out);

protected:
    using SessionTable = std::unordered_map<uint64_t, SessionRecord>;
    using PermissionTable = std::unordered_multimap<PermissionKey, CMessagePermissionRecord, PermissionKeyHash>;

    // Callers hold the lock.
    SessionTable::iterator findSession(const CWyvMessage& request);
    LSmartPointer<IFilter> createFilter(SessionTable::iterator session, uint32_t messageTypeId, const char* address);

    CMessageBroker& broker() const;

    mutable std::recursive_mutex m_lock;
    SessionTable m_sessions;
    PermissionTable m_permissions;

private:
    void refuse(const LMessagePtr<CWyvMessage>& request, bool action, ISessionLink& link);

    CMessageBroker* m_broker;
};

class CUserFilteringStrategy : public CClientFilteringStrategy {
public:
    using CClientFilteringStrategy::CClientFilteringStrategy;

    void addSession(uint64_t sessionId, const SessionRecord& record) override;
    void ensureSession(uint64_t sessionId, const SessionRecord& record) override;
    void addMessagePermissions(uint64_t sessionId, uint32_t messageTypeId,
                               const CMessagePermissionRecord& record) override;
    void removeMessagePermissions(uint64_t sessionId) override;
    void removeSession(uint64_t sessionId) override;
    bool removeSelectiveSession(uint64_t& out) override;
    void eraseSessions() override;
};

// The text a type prints under in log lines: its name, ":0x" and its id in
// lower-case hex ("OrderBookShortQryReq:0x144").
std::string typeLabel(uint16_t typeId);

} // namespace wyv
