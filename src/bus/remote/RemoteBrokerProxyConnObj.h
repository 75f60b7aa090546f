#pragma once
// CRemoteBrokerProxyConnObj: the link proxy of a connection the gateway opens
// towards a server. Bus messages for the server arrive before the connection
// is up and logged in, so the link holds them, each with a deadline (its
// TimeOut, else the broker's default request timeout): the held logins go
// out as soon as the connection is up (state 4; one login per connection, as
// the link's key exchange lets only one through before the session is open),
// the rest in order once the login succeeded (state 5); what waited too long
// is dropped then (its requester is answered by the broker's request timer).
//
// After one failed send the link refuses every message for good.
//
// Sessions live as long as the connection whose login opened them: a request
// naming a session (SessionId above 1) that none of this link's logins opened
// is not sent, and is answered NOTFOUND at once; such a request was queued
// before the link it belonged to was lost. A login whose reply can no longer
// come (its connection went, or it reached a link already gone) is answered
// at once: with the connect's failure code when the connection never came
// up, else with RETRY_OPERATION, so that its client logs in again instead of
// waiting for the request's time-out.
//
// Threads: sends come from the broker threads, connection events from the
// I/O thread. The hold lock serialises holding and releasing, and a release
// sends while holding it, so a message held meanwhile is not overtaken.

#include "bus/remote/RemoteBrokerProxy.h"
#include "sys/overload/OverloadLimits.h"

#include <chrono>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wyv {

class CRemoteBrokerProxyConnObj : public CRemoteBrokerProxy {
public:
    // The link's message limits (sys/overload/OverloadLimits.h).
    static constexpr unsigned SOFT_LIMIT = overload::LINK_SOFT_LIMIT;
    static constexpr unsigned HARD_LIMIT = overload::LINK_HARD_LIMIT;

    // The held messages' deadlines are read on `clock` (the system's; tests give their own).
    using Clock = std::chrono::system_clock;
    using ClockFunction = Clock::time_point (*)();
    CRemoteBrokerProxyConnObj(const std::string& userName, const std::string& password,
                              ClockFunction clock = &Clock::now);
    ~CRemoteBrokerProxyConnObj() override;

    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final) override;
    bool onConnectionEvent(CBaseConnectionHandler& handler, int state, int value, const char* text) override;
    bool sendToConnection(const LMessagePtr<CWyvMessage>& message) override;
    // Through sendToConnection, one by one: its hold buffer decides each.
    EAppended appendEvent(const LMessagePtr<CWyvMessage>& event) override
    {
        sendToConnection(event);
        return EAppended::Sent;
    }
    void onDisconnect(uint32_t code) override;
    // Notes the session a successful reply opened, before its client hears of it.
    void forwardLoginReply(const LMessagePtr<CWyvMessage>& reply) override;
    // The user name given at creation ("*" for the address-list links).
    std::string addressPattern() override;

    virtual bool sendNow(const LMessagePtr<CWyvMessage>& message);
    virtual void setCredentials(const std::string& userName, const std::string& password);
    virtual void sendHeldLogins(CBaseConnectionHandler& handler);
    virtual void flushHoldBuffer(CBaseConnectionHandler& handler);

    size_t heldCount();
    // Its connection came up (it answers its own logins when it goes).
    bool hadConnection() const { return m_connected.load(); }
    bool sendFailed() const { return m_sendFailed; }

private:
    struct CHoldEntry {
        LMessagePtr<CWyvMessage> message;
        Clock::time_point deadline;
    };
    uint16_t remainingSeconds(const CHoldEntry& entry) const;
    // Whether the message names a session this link did not open.
    bool namesOtherSession(const CWyvMessage& message) WYV_EXCLUDES(m_sessionLock);
    // Answers a request of such a session NOTFOUND (other kinds go unanswered).
    void refuseEnded(const LMessagePtr<CWyvMessage>& message);
    // The hold buffer's release; what names an ended session goes to `ended`.
    void flushHeld(std::vector<LMessagePtr<CWyvMessage>>& ended) WYV_EXCLUDES(m_holdLock);
    // Answers every login still waiting for its reply, with this code.
    void answerWaitingLogins(uint32_t code) WYV_EXCLUDES(m_sessionLock);

    const ClockFunction m_clock;
    std::atomic<bool> m_sendFailed{false};
    Mutex m_credentialLock;
    std::string m_userName WYV_GUARDED_BY(m_credentialLock);
    std::string m_password WYV_GUARDED_BY(m_credentialLock);
    Mutex m_holdLock;
    std::deque<CHoldEntry> m_hold WYV_GUARDED_BY(m_holdLock);
    // The connection that had its login.
    const CBaseConnectionHandler* m_loginSentOn WYV_GUARDED_BY(m_holdLock) = nullptr;
    Mutex m_sessionLock;
    std::unordered_set<uint64_t> m_sessions WYV_GUARDED_BY(m_sessionLock);
    // The logins held or sent here without their reply yet, by transaction,
    // until their requests' time-out has answered them.
    std::unordered_map<uint32_t, CHoldEntry> m_waitingLogins WYV_GUARDED_BY(m_sessionLock);
    bool m_gone WYV_GUARDED_BY(m_sessionLock) = false;
    std::atomic<bool> m_connected{false};
};

} // namespace wyv
