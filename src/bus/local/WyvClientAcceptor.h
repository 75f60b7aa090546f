#pragma once
// CWyvClientAcceptor: the link of one local client program connected to the
// gateway's listening port. On top of the link proxy it
//   - judges the client's login before relaying it to the servers
//     (LocalLogin.h), refusing it with 0x80070539 and keeping the link open;
//   - opens the client's session, logging out the session it replaces;
//   - lets go of a session's account subscription once the session has
//     ended, so that the account of a later one, even of the same number,
//     is asked for once;
//   - fills the session's user record and permissions into the session
//     filter from the account snapshot and its updates, and cuts the client
//     off when the account service denies it (0x4000002);
//   - cuts a client off after a refused login only for a proxy refusal, a
//     logon failure or a disabled account; other refusals leave it to retry;
//   - ends the sessions bound to it when it goes.
//
// Threads: validateLogin on the I/O thread; openSession and
// closeConnectionUnlessClosing where the login answer is handled, and
// updateSession and onSessionClosed where account messages are delivered
// (the broker threads). The session id is atomic; everything else is the
// base's.

#include "bus/broker/LinkLoad.h"
#include "bus/remote/RemoteBrokerProxy.h"
#include "sys/overload/OverloadLimits.h"

#include <atomic>
#include <cstdint>

namespace wyv {

class CSessionPermissionList;

class CWyvClientAcceptor : public CRemoteBrokerProxy, public ILinkLoad {
public:
    // A client holding fewer subscriptions than this, with fewer requests
    // waiting for their answers, has a light load: its requests and their
    // answers go ahead of a crowd's backlog (sys/overload/OverloadLimits.h).
    static constexpr size_t LIGHT_SUBSCRIPTIONS = overload::LIGHT_SUBSCRIPTIONS;
    static constexpr size_t LIGHT_REQUESTS = overload::LIGHT_REQUESTS;
    static constexpr uint64_t NO_SESSION = 0xFFFFFFFFFFFFFFFFull;
    static constexpr uint32_t ACCOUNT_DENIED_CODE = 0x4000002;
    static constexpr uint32_t PROXY_REFUSED_CODE = 0x80950002;
    static constexpr uint32_t LOGON_FAILURE_CODE = 0x8007052E;
    static constexpr uint32_t ACCOUNT_DISABLED_CODE = 0x80070533;

    // Makes the link's connection handler and attaches to it.
    CWyvClientAcceptor();
    ~CWyvClientAcceptor() override;

    void validateLogin(const LMessagePtr<CWyvMessage>& request) override;
    void openSession(uint64_t sessionId) override;
    void closeConnectionUnlessClosing(uint32_t code) override;
    void onSessionClosed(const LMessagePtr<CWyvMessage>& update) override;
    void updateSession(const LMessagePtr<CWyvMessage>& response) override;
    // The base's clean-up (it logs the user out), then the sessions of this
    // link leave the session filter.
    void onDisconnect(uint32_t code) override;
    // What a cut tells the client (the link's own limits or the gateway's
    // bounds): its session's account update closing the session with the
    // code, as an ended session's is, so that it logs in again (and gets
    // fresh snapshots). Null without a session.
    LMessagePtr<CWyvMessage> lastWord(CBaseConnectionHandler& handler, int code) override;

    bool lightLoad() const override
    {
        return subscriptionsAsked() < LIGHT_SUBSCRIPTIONS && requestsInFlight() < LIGHT_REQUESTS;
    }

    void onLogoutResponse(const LMessagePtr<CWyvMessage>& response);

    uint64_t sessionId() const { return m_sessionId.load(); }

private:
    // Records of the list through the proxy manager; false at a bad entry.
    bool applyPermissions(uint64_t sessionId, CSessionPermissionList& list);
    // Unsubscribes this link from the session's account ("S<id>.AUTH.USR").
    void endAccountSubscription(uint64_t sessionId);

    std::atomic<uint64_t> m_sessionId{NO_SESSION};
};

// The connection manager's factory of accepted connections: a new acceptor,
// which its connection handler keeps; returns that handler.
LSmartPointer<CBaseConnectionHandler> createLocalClientLink();

} // namespace wyv
