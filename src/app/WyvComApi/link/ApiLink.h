#pragma once
// The library's side of the link machinery:
//
// - CApiRemBrProxConnHandler: the link to the gateway. It logs in as a local
//   client (transaction, digest, feed and proxy server, proxy credentials,
//   hardware id, host name, version, authentication id; never a clear user
//   name or password) and opens its session as soon as the login went out;
//   a refused login does not close the connection: the session object learns
//   of the refusal from the login answer and decides.
// - CApiFilteringStrategy: lets every request of a link through to the
//   broker; the gateway judges them.
// - CComConnectionHandler: a connection without a socket for a raw-message
//   object's link; what the bus delivers to that link is handed to the
//   object (IRawDelivery) instead of being written anywhere.

#include "bus/remote/FilteringStrategy.h"
#include "platform/sync/Lockable.h"
#include "bus/remote/RemoteBrokerProxyConnObj.h"
#include "sys/connection/ConnTypes.h"

#include <string>

namespace wyv {
class CControlMessage;
}

namespace wyv::comapi {

class CApiRemBrProxConnHandler : public CRemoteBrokerProxyConnObj {
public:
    // The link serves every address; its close events name that pattern, by
    // which the session tells its own link's loss from others.
    CApiRemBrProxConnHandler() : CRemoteBrokerProxyConnObj("*.*.*", std::string()) {}

    void closeConnection(uint32_t code) override;
    void closeConnectionUnlessClosing(uint32_t code) override;
    bool makeLoginRequest(const LMessagePtr<CWyvMessage>& request) override;
    // An event from the gateway is published with the reader's inline scope
    // open: the broker may process it at once on this (the I/O) thread, which
    // holds no lock here, instead of waking its own thread for it.
    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final) override;
    // Appends the login attributes the request carries, in the link's order.
    virtual void fillLoginAttributes(CControlMessage& login, const CWyvMessage& request);
};

// The link manager's factory (its arguments are not used).
LSmartPointer<CRemoteBrokerProxyConnObj> createApiLink(const std::string& userName, const std::string& password);

class CApiFilteringStrategy : public CMessageFilteringStrategy {
public:
    bool unsubscribe(const LMessagePtr<CWyvMessage>& unsubscription, CRemoteBrokerProxy& link) override;
    bool checkAction(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link) override;
    bool checkQuery(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link) override;
    bool checkSubscription(const LMessagePtr<CWyvMessage>& subscription, CRemoteBrokerProxy& link) override;
    bool addSession(uint64_t, const SessionRecord&) override { return true; }
    bool ensureSession(uint64_t, const SessionRecord&) override { return true; }
    bool addMessagePermissions(uint64_t, uint32_t, const CMessagePermissionRecord&) override { return true; }
    bool removeMessagePermissions(uint64_t) override { return true; }
    bool removeSession(uint64_t) override { return true; }
    bool removeSelectiveSession(uint64_t&) override { return false; }
    void eraseSessions() override {}
};

// What a raw-message object offers its connection handler. A delivery is
// bracketed by beginDelivery (taken under the handler's lock, so that it
// cannot start once disconnect returned) and endDelivery; the object waits
// for the deliveries in flight before it goes.
class IRawDelivery {
public:
    virtual void beginDelivery() = 0;
    virtual void endDelivery() = 0;
    // Runs on the delivering thread with no lock of the handler held.
    virtual void deliverToClient(const LMessagePtr<CWyvMessage>& message) = 0;

protected:
    ~IRawDelivery() = default;
};

class CComConnectionHandler : public CBaseConnectionHandler {
public:
    explicit CComConnectionHandler(IRawDelivery* owner) : m_owner(owner) {}

    // Always true; dropped unless logged in and an owner is set.
    bool send(LMessagePtr<CWyvMessage>& message) override WYV_EXCLUDES(m_ownerLock);
    // Forgets the owner and tells the observers the link closed.
    void disconnect(int code, bool reconnect = false) override WYV_EXCLUDES(m_ownerLock);
    void forceDisconnect() override { disconnect(0); }
    int getOutstandingWrites() override { return 0; }
    void checkIdle(int) override {}
    void checkKeepAlive(int) override {}
    sockaddr_in getRemoteAddress() override { return sockaddr_in{}; }
    sockaddr_in getLocalAddress() override { return sockaddr_in{}; }
    void setQueueLimits(unsigned, unsigned) override {}
    unsigned getSoftLimit() override { return 0; }
    unsigned getHardLimit() override { return 0; }
    std::string describe() override { return "COM client"; }

private:
    wyv::Mutex m_ownerLock;
    IRawDelivery* m_owner WYV_GUARDED_BY(m_ownerLock);
};

} // namespace wyv::comapi
