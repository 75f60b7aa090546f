#pragma once
// The local client's one link: it dials, logs in with the digest of the
// user's credentials, asks for the session's account, and once that is
// answered sends its subscriptions and queries, every request naming the
// session; every application message that arrives goes to the caller.
// When the gateway ends the session for any reason but another login taking
// it over (its service link was lost, say), it logs in again on the same
// link, every RELOGIN_PAUSE_MS while the gateway cannot reach the service,
// and sends its subscriptions and unanswered queries again under the new
// session.
//
// Callbacks run on the I/O thread, one at a time (a repeated login from a
// thread of the session's own).

#include "tools/common/Credentials.h"

#include "sys/connection/ConnTypes.h"
#include "sys/connection/ConnectionManager.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <map>
#include <thread>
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
    // The gateway ended the session (SessionClosedErrCode); again: a login
    // follows.
    std::function<void(uint64_t session, uint32_t code, bool again)> sessionClosed;
    // A repeated login was not answered with a session for want of the
    // service (a refusal of the user ends it through login instead); the
    // next try follows after the pause.
    std::function<void(uint32_t code)> retrying;
};

class CCliSession : public CConnectionObserver {
public:
    static constexpr int RELOGIN_PAUSE_MS = 2000;
    // The code of a session another login took over: no login follows.
    static constexpr uint32_t TAKEN_OVER_CODE = 0x4000002;

    CCliSession(CCliOptions options, CCliEvents events);
    ~CCliSession() override;
    // Dials; the outcome arrives through the callbacks.
    void start();
    void stop();
    // Whether the link came up and the login went out.
    bool loginSent();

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
    // A UserAccUpd that ends this session: a login follows unless another
    // login took it over.
    void onSessionUpdate(CBaseConnectionHandler& handler, const CWyvMessage& message);
    // The next login after the pause, on the retry thread.
    void scheduleLogin();
    void retryLoop();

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
    // Transaction ids of queries still to be answered, with their index in
    // the options' queries.
    std::map<uint32_t, size_t> m_openQueries;
    bool m_relogin = false; // the login under way follows an ended session
    // The retry thread: it sends a login once due, until stopped.
    std::thread m_retry;
    std::condition_variable m_retryWake;
    bool m_loginDue = false;
    bool m_stopping = false;
};

} // namespace wyv::cli
