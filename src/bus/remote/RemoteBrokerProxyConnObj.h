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
// Threads: sends come from the broker threads, connection events from the
// I/O thread. The hold lock serialises holding and releasing, and a release
// sends while holding it, so a message held meanwhile is not overtaken.

#include "bus/remote/RemoteBrokerProxy.h"

#include <chrono>
#include <deque>

namespace wyv {

class CRemoteBrokerProxyConnObj : public CRemoteBrokerProxy {
public:
    static constexpr unsigned SOFT_LIMIT = 100000;
    static constexpr unsigned HARD_LIMIT = 1000000;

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
    void forwardAll(std::vector<LMessagePtr<CWyvMessage>>& messages, CJoinedFrames& joined) override
    {
        IBrokerLink::forwardAll(messages, joined);
    }
    void onDisconnect(uint32_t code) override;
    // The user name given at creation ("*" for the address-list links).
    std::string addressPattern() override;

    virtual bool sendNow(const LMessagePtr<CWyvMessage>& message);
    virtual void setCredentials(const std::string& userName, const std::string& password);
    virtual void sendHeldLogins(CBaseConnectionHandler& handler);
    virtual void flushHoldBuffer(CBaseConnectionHandler& handler);

    size_t heldCount();
    bool sendFailed() const { return m_sendFailed; }

private:
    struct CHoldEntry {
        LMessagePtr<CWyvMessage> message;
        Clock::time_point deadline;
    };
    uint16_t remainingSeconds(const CHoldEntry& entry) const;

    const ClockFunction m_clock;
    std::atomic<bool> m_sendFailed{false};
    Mutex m_credentialLock;
    std::string m_userName WYV_GUARDED_BY(m_credentialLock);
    std::string m_password WYV_GUARDED_BY(m_credentialLock);
    Mutex m_holdLock;
    std::deque<CHoldEntry> m_hold WYV_GUARDED_BY(m_holdLock);
    // The connection that had its login.
    const CBaseConnectionHandler* m_loginSentOn WYV_GUARDED_BY(m_holdLock) = nullptr;
};

} // namespace wyv
