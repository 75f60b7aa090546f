#pragma once
// The local client's one link: it dials, logs in with the digest of the
// user's credentials, asks for the session's account, and once that is
// answered sends its subscriptions and queries, every request naming the
// session; every application message that arrives goes to the caller.
//
// Callbacks run on the I/O thread, one at a time.

#include "tools/common/Credentials.h"

#include "sys/connection/ConnTypes.h"
#include "sys/connection/ConnectionManager.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace wyv::cli {

struct CRequestSpec {
    uint16_t type = 0;
    std::string address;
    // Fixed-size fields to put, little-endian, by id ("NAME=VALUE" after the
    // address); once: a subscription kind sent without Subscribe.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> fields;
    bool once = false;
};

struct CCliOptions {
    std::string destination; // HOST:PORT
    bool secure = false;     // the key exchange and encrypted logins
    tools::CCredentials credentials;
    bool accountQuery = true;
    std::vector<CRequestSpec> subscriptions;
    std::vector<CRequestSpec> queries;
};

struct CCliEvents {
    std::function<void(bool ok, uint32_t code, uint64_t session, const std::string& host, const std::string& reply)>
        login;
    std::function<void(const CWyvMessage& message)> message;
    // opened: the link had come up (the dial had succeeded).
    std::function<void(int code, bool opened)> closed;
    // Every query has had its last answer part (or a refusal).
    std::function<void()> queriesAnswered;
};

class CCliSession : public CConnectionObserver {
public:
    CCliSession(CCliOptions options, CCliEvents events);
    // Dials; the outcome arrives through the callbacks.
    void start();
    void stop();

    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final) override;
    bool onConnectionEvent(CBaseConnectionHandler& handler, int state, int value, const char* text) override;

private:
    void sendLogin(CBaseConnectionHandler& handler);
    void onLoginReply(CBaseConnectionHandler& handler, const CWyvMessage& reply);
    // The request's transaction id.
    uint32_t sendRequest(CBaseConnectionHandler& handler, const CRequestSpec& spec, uint64_t session);
    // True when the message was the last answer to the last open query.
    bool lastQueryAnswered(const CWyvMessage& message);
    void sendRest(CBaseConnectionHandler& handler);
    bool isAccountAnswer(const CWyvMessage& message);

    CCliOptions m_options;
    CCliEvents m_events;
    LSmartPointer<CConnectionManager> m_manager;
    LSmartPointer<CBaseConnectionHandler> m_link;
    std::mutex m_lock;
    bool m_loginSent = false;
    bool m_loggedIn = false;
    bool m_closed = false;
    bool m_restSent = false;
    bool m_opened = false;
    uint64_t m_session = 0;
    std::set<uint32_t> m_openQueries; // transaction ids of queries still to be answered
};

} // namespace wyv::cli
