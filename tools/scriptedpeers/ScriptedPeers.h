#pragma once
// Two small peers of the gateway's wire protocol for in-process tests, both
// built on the connection layer over real loopback sockets:
//
//   CScriptedServer  the server end: listens on 127.0.0.1 (ephemeral port),
//                    answers the key exchange, checks logins against its
//                    users (login reply with SessionId, HostName and Reply,
//                    or a refusal 0x808600NN), answers UserAccQryReq with a
//                    UserAccQryResp (permissions, ids, an optional pushed
//                    address list), answers queries and subscriptions (whole
//                    or in parts) and actions, publishes events to its
//                    logged-in links, and drops its links on demand.
//   CScriptedClient  a local client: connects to the gateway's port with the
//                    key exchange, logs in, sends requests with the
//                    transaction ids it is given and records what arrives.
//
// Every received message is kept; waitFor* wait on a condition with a
// timeout, never a fixed sleep. Callbacks and recording run on the I/O
// thread; the accessors may be called from any thread.

#include "sys/connection/ConnectionManager.h"
#include "sys/message/MessagePtr.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wyv::peers {

using Messages = std::vector<LMessagePtr<CWyvMessage>>;
using Timeout = std::chrono::milliseconds;
constexpr Timeout DEFAULT_WAIT = std::chrono::seconds(10);

// What both peers keep of the messages they receive.
class CInbox {
public:
    void add(const LMessagePtr<CWyvMessage>& message);
    Messages all() const;
    // Application messages of the type (0: any), in arrival order.
    Messages ofType(uint16_t typeId) const;
    // Control messages of the kind (1 login request, 2 login reply).
    Messages ofKind(uint8_t kind) const;
    bool waitFor(const std::function<bool(const Messages&)>& done, Timeout timeout = DEFAULT_WAIT) const;
    bool waitForType(uint16_t typeId, size_t count, Timeout timeout = DEFAULT_WAIT) const;
    bool waitForKind(uint8_t kind, size_t count, Timeout timeout = DEFAULT_WAIT) const;
    void clear();

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Messages m_messages;
};

class CScriptedServer {
public:
    struct CUser {
        std::string password;
        uint64_t sessionId = 0;
        uint32_t userId = 0;
        uint16_t brokerNumber = 0;
    };
    // Answers a request; the messages go back in order. Empty: no answer.
    using Answerer = std::function<Messages(const LMessagePtr<CWyvMessage>& request)>;

    CScriptedServer();
    ~CScriptedServer();
    CScriptedServer(const CScriptedServer&) = delete;
    CScriptedServer& operator=(const CScriptedServer&) = delete;

    uint16_t port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    void addUser(const std::string& name, const CUser& user);
    // A login that no user matches is refused with 0x80860000 + this code,
    // or with the whole code given to setRefusal.
    void setRefusalCode(uint8_t code);
    void setRefusal(uint32_t code);
    // Entries {address, port} of the ClientRoute list in account replies.
    void setPushedRoutes(const std::vector<std::pair<uint32_t, uint16_t>>& routes);
    // Replaces the default answers (a whole success answer to every query,
    // a success to every action, none to anything else).
    void setAnswerer(Answerer answerer);
    // Publishes the event on every logged-in link.
    void publish(const LMessagePtr<CWyvMessage>& event);
    // Closes every link at once, as a failing server does.
    void dropLinks();
    size_t linkCount();
    size_t loginCount() const { return m_logins.load(); }

    const CInbox& inbox() const { return m_inbox; }
    CInbox& inbox() { return m_inbox; }

    // A whole success answer to a query (with the part number when 0..2).
    static LMessagePtr<CWyvMessage> successAnswer(const LMessagePtr<CWyvMessage>& request, int part = -1);

    class CServerLink;

private:
    void onLogin(CBaseConnectionHandler& handler, const LMessagePtr<CWyvMessage>& request);
    void onApplication(CBaseConnectionHandler& handler, const LMessagePtr<CWyvMessage>& message);
    void answerAccount(CBaseConnectionHandler& handler, const LMessagePtr<CWyvMessage>& request);

    LSmartPointer<CConnectionManager> m_manager; // counted: its links hold it too
    uint16_t m_port = 0;
    mutable std::mutex m_lock;
    std::map<std::string, CUser> m_users;
    uint32_t m_refusal = 0x80860008;
    std::vector<std::pair<uint32_t, uint16_t>> m_routes;
    Answerer m_answerer;
    std::vector<LSmartPointer<CBaseConnectionHandler>> m_links;
    std::atomic<size_t> m_logins{0};
    CInbox m_inbox;
};

class CScriptedClient {
public:
    CScriptedClient();
    ~CScriptedClient();
    CScriptedClient(const CScriptedClient&) = delete;
    CScriptedClient& operator=(const CScriptedClient&) = delete;

    // Connects to "host:port" and sends a login request with the credentials
    // and transaction id; the key exchange runs first.
    void login(const std::string& destination, const std::string& user, const std::string& password,
               uint32_t transactionId);
    // Waits for the login reply; false on a timeout. authenticated tells the
    // reply's flag, code its AuthResultCode.
    bool waitForLogin(bool& authenticated, uint32_t& code, Timeout timeout = DEFAULT_WAIT);
    // Sends an application message as it is (its transaction id untouched).
    bool send(const LMessagePtr<CWyvMessage>& message);
    void close();
    bool isOpen();

    const CInbox& inbox() const { return m_inbox; }
    CInbox& inbox() { return m_inbox; }

    class CClientLink;

private:
    LSmartPointer<CConnectionManager> m_manager; // counted: its links hold it too
    std::mutex m_lock;
    LSmartPointer<CBaseConnectionHandler> m_handler;
    CInbox m_inbox;
};

} // namespace wyv::peers
