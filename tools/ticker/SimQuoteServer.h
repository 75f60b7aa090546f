#pragma once
// A simulated quote server on several loopback addresses (127.0.0.1, .2, ...)
// sharing one port, so that a client can fail over from one to the next. It
// logs clients in by challenge, which proves the password, unless told to ask
// for the plain login (which carries the user name only, so any password
// passes), refuses on the hosts told to, sends
// data (plain or compressed), keep-alives, handshake and re-activation requests
// and files, and records what its clients send.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ticker/FeedMessages.h"
#include "tools/ticker/SimPeer.h"

namespace wyv::tools::ticker {

class CSimQuoteServer final : public CSimTcpPeer {
public:
    struct CHost {
        bool absent = false; // nothing listens: connecting is refused
        bool silent = false; // accepts but never asks for a login
        bool refuse = false;
        uint8_t refuseResult = 20;
        std::string refuseText;
    };
    struct COptions {
        std::vector<CHost> hosts{CHost{}};
        std::string user = "trader";
        std::string password = "s3cret";
        // A peer that took a wrong password would hide a client's fault.
        bool challenge = true;
        uint32_t challengeWord = 0x01234567;
        uint8_t acceptResult = 21;
        int16_t sessionId = 42;
    };

    explicit CSimQuoteServer(const COptions& options);
    ~CSimQuoteServer();

    uint16_t port() const { return m_port; }
    std::string address(size_t host) const;
    // The comma-separated address list of every host, absent ones included.
    std::string hostList() const;

    // To every logged-in client.
    void sendData(const Bytes& raw, bool compressed = false);
    // One message (its L word is filled in), optionally compressed from offset 6.
    void sendMessage(const Bytes& message, bool compressed = false);
    // Bytes exactly as given, to every logged-in client: broken frames.
    void sendWire(const Bytes& bytes);
    void sendKeepAlive();
    void sendHandshakeRequest(uint16_t number);
    void sendReactivationRequest();
    void sendFile(uint32_t number, const std::string& target, const Bytes& content, size_t chunkSize);

    size_t logins(size_t host) const { return locked(m_logins).at(host); }
    size_t loggedIn() const;
    size_t hellos() const { return locked(m_hellos); }
    size_t keepAlivesReceived() const { return locked(m_keepAlives); }
    size_t keepAliveReplies() const { return locked(m_keepAliveReplies); }
    std::vector<std::string> commands() const { return locked(m_commands); }
    std::vector<Bytes> controlData() const { return locked(m_control); }
    Bytes lastLoginFrame() const { return locked(m_lastLogin); }

private:
    void onInput(CClient& c) override;
    void handle(CClient& c, const uint8_t* m, size_t n);
    void reply(CClient& c, bool accept);
    void sendTo(CClient& c, const Bytes& message, bool compressed);
    void broadcast(const Bytes& message, bool compressed);

    COptions m_options;
    std::vector<std::string> m_addresses;
    uint16_t m_port = 0;
    std::vector<size_t> m_logins;
    size_t m_hellos = 0, m_keepAlives = 0, m_keepAliveReplies = 0;
    std::vector<std::string> m_commands;
    std::vector<Bytes> m_control;
    Bytes m_lastLogin;
};

} // namespace wyv::tools::ticker
