#pragma once
// A connection handler without a socket for the link-proxy tests: it records
// what is sent, can be told to refuse sends, and moves through the states as
// a real link does, telling its observers. Its outbox keeps what is appended
// until writeOut, and a send behind it while anything waits, as a real
// link's does.

#include "sys/connection/ConnTypes.h"

#include <arpa/inet.h>

#include <mutex>
#include <vector>

namespace wyv::test {

class CFakeHandler : public CBaseConnectionHandler {
public:
    explicit CFakeHandler(int direction, const std::string& peer = "127.0.0.1:4000")
    {
        setDirection(direction);
        setPeerText(peer);
    }
    bool send(LMessagePtr<CWyvMessage>& message) override
    {
        if (isBroken() || !acceptSends)
            return false;
        message->seal();
        std::lock_guard<std::mutex> guard(m_sentLock);
        (m_waiting.empty() ? m_sent : m_waiting).push_back(message);
        return true;
    }
    bool append(const LMessagePtr<CWyvMessage>& message) override
    {
        if (!acceptSends)
            return false;
        if (isBroken())
            return true;
        message->seal();
        std::lock_guard<std::mutex> guard(m_sentLock);
        m_waiting.push_back(message);
        return true;
    }
    void writeOut(CJoinedFrames&) override
    {
        std::lock_guard<std::mutex> guard(m_sentLock);
        m_sent.insert(m_sent.end(), m_waiting.begin(), m_waiting.end());
        m_waiting.clear();
    }
    void disconnect(int code, bool = false) override
    {
        if (isBroken())
            return;
        setState(getGuardedValue() == CONN_LOGGED_IN ? CONN_FAILED : CONN_DISCONNECTED, code, "disconnected");
    }
    void forceDisconnect() override { setState(CONN_FAILED, static_cast<int>(DISC_FORCED), "forced"); }
    int getOutstandingWrites() override { return 0; }
    void checkIdle(int) override {}
    void checkKeepAlive(int) override {}
    sockaddr_in getRemoteAddress() override
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F000001);
        a.sin_port = htons(4000);
        return a;
    }
    sockaddr_in getLocalAddress() override { return getRemoteAddress(); }
    void setQueueLimits(unsigned soft, unsigned hard) override
    {
        m_soft = soft;
        m_hard = hard;
    }
    unsigned getSoftLimit() override { return m_soft; }
    unsigned getHardLimit() override { return m_hard; }
    std::string describe() override { return getPeerText(); }

    std::vector<LMessagePtr<CWyvMessage>> sent()
    {
        std::lock_guard<std::mutex> guard(m_sentLock);
        return m_sent;
    }
    void clearSent()
    {
        std::lock_guard<std::mutex> guard(m_sentLock);
        m_sent.clear();
    }

    bool acceptSends = true;

private:
    std::mutex m_sentLock;
    std::vector<LMessagePtr<CWyvMessage>> m_sent;
    std::vector<LMessagePtr<CWyvMessage>> m_waiting; // the outbox
    unsigned m_soft = 10;
    unsigned m_hard = 20;
};

} // namespace wyv::test
