#pragma once
// What the proxy manager needs of the session filter: the checks a local
// client's requests pass before they reach the broker, and the tables of
// sessions and their message permissions. The local-sessions layer supplies
// the implementation and installs it with
// CBrokerProxyManager::setFilteringStrategy.
//
// The checks are called on the link's I/O thread with a request already
// mapped to a gateway transaction id. An implementation hands an allowed
// request to the broker with the link as requestor (its response handler
// CRemoteBrokerProxy::forwardResponseHandler(), its event handler
// CRemoteBrokerProxy::forwardUnchangedHandler()), answers a refused one with
// DENIED, and answers whether it passed. It must not call the broker while
// holding its own lock.

#include "sys/message/Address.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <string>

namespace wyv {

class CRemoteBrokerProxy;

// A session as the filter knows it; a session belongs to the link that
// opened it (null: none known yet).
struct SessionRecord {
    int32_t userId = -1; // -1 until the session's account snapshot arrived
    uint16_t brokerNumber = 0xFFFF;
    const CRemoteBrokerProxy* link = nullptr;
    // Its account answer came over the server link: its client will follow
    // the account's updates, whatever the session table knows of it yet.
    bool accountCame = false;
};

// One permission of a session for one message type.
class CMessagePermissionRecord {
public:
    CMessagePermissionRecord() = default;
    CMessagePermissionRecord(bool allowed, uint32_t allowedSubscriptions, std::string filterType,
                             LSmartPointer<CAddress> address, std::string filterParams)
        : m_allowed(allowed), m_allowedSubscriptions(allowedSubscriptions), m_filterType(std::move(filterType)),
          m_address(std::move(address)), m_filterParams(std::move(filterParams))
    {
    }
    virtual ~CMessagePermissionRecord() = default;
    CMessagePermissionRecord(const CMessagePermissionRecord&) = default;
    CMessagePermissionRecord& operator=(const CMessagePermissionRecord&) = default;

    bool isAllowed() const { return m_allowed; }
    uint32_t allowedSubscriptions() const { return m_allowedSubscriptions; }
    const std::string& filterType() const { return m_filterType; }
    const std::string& filterParams() const { return m_filterParams; }
    const LSmartPointer<CAddress>& addressPattern() const { return m_address; }

private:
    bool m_allowed = true;
    uint32_t m_allowedSubscriptions = 1;
    std::string m_filterType = "None";
    LSmartPointer<CAddress> m_address;
    std::string m_filterParams;
};

class CMessageFilteringStrategy : public CRefCounter {
public:
    ~CMessageFilteringStrategy() override;

    virtual bool unsubscribe(const LMessagePtr<CWyvMessage>& unsubscription, CRemoteBrokerProxy& link) = 0;
    virtual bool checkAction(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link) = 0;
    virtual bool checkQuery(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link) = 0;
    virtual bool checkSubscription(const LMessagePtr<CWyvMessage>& subscription, CRemoteBrokerProxy& link) = 0;
    virtual bool addSession(uint64_t sessionId, const SessionRecord& record) = 0;
    virtual bool ensureSession(uint64_t sessionId, const SessionRecord& record) = 0;
    virtual bool addMessagePermissions(uint64_t sessionId, uint32_t messageTypeId,
                                       const CMessagePermissionRecord& record) = 0;
    virtual bool removeMessagePermissions(uint64_t sessionId) = 0;
    virtual bool removeSession(uint64_t sessionId) = 0;
    // The next session the filter dropped; false when none is left.
    virtual bool removeSelectiveSession(uint64_t& sessionId) = 0;
    // The session's account answer came over the server link.
    virtual void noteAccountAnswered(uint64_t) {}
    // As removeSelectiveSession; `unheard` is the link of a session whose
    // account answer never came (its client does not follow the account's
    // updates, so a notice of the session's end published there never
    // reaches it), else null. Only compared with live links, never followed.
    virtual bool removeDroppedSession(uint64_t& sessionId, const CRemoteBrokerProxy*& unheard)
    {
        unheard = nullptr;
        return removeSelectiveSession(sessionId);
    }
    // The link has gone: the sessions bound to it go too, none can be used
    // again.
    virtual void removeSessionsOf(const CRemoteBrokerProxy*) {}
    virtual void eraseSessions() = 0;
    virtual bool configure(int, int, int) { return true; }
};

} // namespace wyv
