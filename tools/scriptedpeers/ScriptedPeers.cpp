#include "tools/scriptedpeers/ScriptedPeers.h"

#include "da/message/CQrySuccessResponse.h"
#include "da/message/CRemoteIpAddrList.h"
#include "da/message/CSuccessResponse.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/SystemMessageSet.h"
#include "sys/connection/ConnectionHandler.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/TypedMessage.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace wyv::peers {

namespace {

constexpr uint16_t QUERY_REQUEST = 5;
constexpr uint16_t ACTION_REQUEST = 6;
constexpr uint16_t USER_ACC_QRY_REQ = 110;
constexpr uint32_t RESULT_CODE_BASE = 0x80860000;

bool isControl(const CWyvMessage& message) { return (message.getFlags() & CWyvMessage::FLAG_FAMILY_MASK) == 0; }
uint8_t kindOf(const CWyvMessage& message) { return static_cast<const CControlMessage&>(message).getKind(); }

bool sendCopy(CBaseConnectionHandler& handler, const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<CWyvMessage> copy = message.clone();
    return handler.send(copy);
}

} // namespace

// ---- inbox -----------------------------------------------------------------

void CInbox::add(const LMessagePtr<CWyvMessage>& message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.push_back(message);
    m_changed.notify_all();
}

Messages CInbox::all() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

Messages CInbox::ofType(uint16_t typeId) const
{
    Messages out;
    for (const auto& m : all())
        if (!isControl(*m) && (typeId == 0 || m->getTypeId() == typeId))
            out.push_back(m);
    return out;
}

Messages CInbox::ofKind(uint8_t kind) const
{
    Messages out;
    for (const auto& m : all())
        if (isControl(*m) && kindOf(*m) == kind)
            out.push_back(m);
    return out;
}

bool CInbox::waitFor(const std::function<bool(const Messages&)>& done, Timeout timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return done(m_messages); });
}

bool CInbox::waitForType(uint16_t typeId, size_t count, Timeout timeout) const
{
    return waitFor(
        [&](const Messages& all) {
            size_t n = 0;
            for (const auto& m : all)
                n += !isControl(*m) && (typeId == 0 || m->getTypeId() == typeId);
            return n >= count;
        },
        timeout);
}

bool CInbox::waitForKind(uint8_t kind, size_t count, Timeout timeout) const
{
    return waitFor(
        [&](const Messages& all) {
            size_t n = 0;
            for (const auto& m : all)
                n += isControl(*m) && kindOf(*m) == kind;
            return n >= count;
        },
        timeout);
}

void CInbox::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.clear();
}

// ---- server ----------------------------------------------------------------

class CScriptedServer::CServerLink : public CConnectionObserver {
public:
    explicit CServerLink(CScriptedServer& server) : m_server(server) {}
    int getRank() const override { return 2; }
    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool) override
    {
        if (!message)
            return true;
        m_server.m_inbox.add(message);
        if (isControl(*message)) {
            if (kindOf(*message) == CControlMessage::LOGIN_REQUEST)
                m_server.onLogin(handler, message);
        } else {
            m_server.onApplication(handler, message);
        }
        return true;
    }
    bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }

private:
    CScriptedServer& m_server;
};

CScriptedServer::CScriptedServer()
{
    systemMessageSetInstance();
    m_manager = new CConnectionManager([this] {
        LSmartPointer<CBaseConnectionHandler> handler(new CConnectionHandler);
        handler->addObserver(LSmartPointer<CConnectionObserver>(new CServerLink(*this)), false);
        std::lock_guard<std::mutex> guard(m_lock);
        m_links.push_back(handler);
        return handler;
    });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!m_manager->openAcceptor(address))
        throw std::runtime_error("scripted server: no listening socket");
    m_port = static_cast<uint16_t>(m_manager->acceptorPort(0));
}

CScriptedServer::~CScriptedServer()
{
    dropLinks();
    m_manager->closeAllConnections();
    m_manager = LSmartPointer<CConnectionManager>();
}

void CScriptedServer::addUser(const std::string& name, const CUser& user)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_users[name] = user;
}

void CScriptedServer::setRefusalCode(uint8_t code) { setRefusal(RESULT_CODE_BASE + code); }

void CScriptedServer::setRefusal(uint32_t code)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_refusal = code;
}

void CScriptedServer::setPushedRoutes(const std::vector<std::pair<uint32_t, uint16_t>>& routes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_routes = routes;
}

void CScriptedServer::setAnswerer(Answerer answerer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answerer = std::move(answerer);
}

size_t CScriptedServer::linkCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (const auto& link : m_links)
        n += !link->isBroken();
    return n;
}

void CScriptedServer::publish(const LMessagePtr<CWyvMessage>& event)
{
    std::vector<LSmartPointer<CBaseConnectionHandler>> links;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        links = m_links;
    }
    for (auto& link : links)
        if (link->getGuardedValue() == CONN_LOGGED_IN)
            sendCopy(*link, event);
}

void CScriptedServer::dropLinks()
{
    std::vector<LSmartPointer<CBaseConnectionHandler>> links;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        links.swap(m_links);
    }
    for (auto& link : links)
        link->disconnect(static_cast<int>(DISC_IO_FAILURE));
}

LMessagePtr<CWyvMessage> CScriptedServer::successAnswer(const LMessagePtr<CWyvMessage>& request, int part)
{
    LMessagePtr<CQueryResponse> answer(CQrySuccessResponse::createResponseTo(request, 0));
    if (part >= 0)
        answer->setPartialResponse(static_cast<uint8_t>(part), false);
    return answer;
}

void CScriptedServer::onLogin(CBaseConnectionHandler& handler, const LMessagePtr<CWyvMessage>& request)
{
    const auto& login = static_cast<const CControlMessage&>(*request);
    const char* name = login.getUserName();
    const char* password = login.getPassword();
    bool accepted = false;
    CUser user;
    uint32_t refusal = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = name ? m_users.find(name) : m_users.end();
        accepted = it != m_users.end() && password && it->second.password == password;
        if (accepted)
            user = it->second;
        refusal = m_refusal;
    }
    LMessagePtr<CWyvMessage> reply(createLoginReplyMessage(login.getTransactionId(), accepted ? 0 : refusal, accepted));
    auto& out = static_cast<CControlMessage&>(*reply);
    if (accepted) {
        out.setSessionId(user.sessionId);
        out.setHostName("scripted-server");
        out.setPassword("IFVer=2.1"); // the reply's Reply text
    }
    handler.send(reply);
    if (accepted) {
        ++m_logins;
        if (handler.getGuardedValue() != CONN_LOGGED_IN)
            handler.setState(CONN_LOGGED_IN, 0, nullptr);
    }
}

void CScriptedServer::answerAccount(CBaseConnectionHandler& handler, const LMessagePtr<CWyvMessage>& request)
{
    uint64_t session = 0;
    field::tryGet(*request, 79, session);
    CUser user;
    std::vector<std::pair<uint32_t, uint16_t>> routes;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [name, known] : m_users)
            if (known.sessionId == session)
                user = known;
        routes = m_routes;
    }
    LMessagePtr<CUserAccQryResp> answer(CUserAccQryResp::createResponseTo(request, 1));
    field::set<uint64_t>(*answer, 79, session);
    answer->setWyvUserId(user.userId);
    answer->setGroupId(user.brokerNumber);
    answer->setBrokerNumber(user.brokerNumber);
    answer->setFeatureMask(0);
    if (!routes.empty()) {
        LSmartPointer<CRemoteIpAddrList> list = answer->addClientRoute();
        for (const auto& [address, port] : routes) {
            LSmartPointer<CRemoteIpAddrItem> item = list->addEntry();
            item->setRemoteAddr(address);
            item->setRemotePort(port);
            item->closeGroup();
        }
        list->closeGroup();
    }
    LMessagePtr<CWyvMessage> out(answer.block());
    handler.send(out);
}

void CScriptedServer::onApplication(CBaseConnectionHandler& handler, const LMessagePtr<CWyvMessage>& message)
{
    const CMessageTypeDef& type = message->getMessageType();
    if (type.getId() == USER_ACC_QRY_REQ) {
        answerAccount(handler, message);
        return;
    }
    Answerer answerer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        answerer = m_answerer;
    }
    Messages answers;
    if (answerer)
        answers = answerer(message);
    else if (type.isKindOf(QUERY_REQUEST))
        answers.push_back(successAnswer(message));
    else if (type.isKindOf(ACTION_REQUEST))
        answers.push_back(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(message)));
    for (const auto& answer : answers)
        sendCopy(handler, answer);
}

// ---- client ----------------------------------------------------------------

class CScriptedClient::CClientLink : public CConnectionObserver {
public:
    CClientLink(CScriptedClient& client, LMessagePtr<CWyvMessage> login) : m_client(client), m_login(std::move(login))
    {
    }
    int getRank() const override { return 2; }
    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool) override
    {
        if (!message)
            return true;
        m_client.m_inbox.add(message);
        if (isControl(*message) && kindOf(*message) == CControlMessage::LOGIN_REPLY &&
            static_cast<const CControlMessage&>(*message).getAuthenticated() &&
            handler.getGuardedValue() != CONN_LOGGED_IN)
            handler.setState(CONN_LOGGED_IN, 0, nullptr);
        return true;
    }
    bool onConnectionEvent(CBaseConnectionHandler& handler, int state, int, const char*) override
    {
        if (state == CONN_CONNECTED_NO_LOGIN) {
            std::unique_lock<std::mutex> guard(m_lock);
            LMessagePtr<CWyvMessage> login = std::move(m_login);
            guard.unlock();
            if (login)
                handler.send(login);
        }
        return false;
    }

private:
    CScriptedClient& m_client;
    std::mutex m_lock;
    LMessagePtr<CWyvMessage> m_login;
};

CScriptedClient::CScriptedClient()
{
    systemMessageSetInstance();
    m_manager = new CConnectionManager();
    m_manager->setEncryption(true);
}

CScriptedClient::~CScriptedClient()
{
    close();
    m_manager->closeAllConnections();
    m_manager = LSmartPointer<CConnectionManager>();
    // A delivery the I/O thread is making writes into the inbox, which goes
    // with this object: wait until the closes are handled and it is done.
    CIoService::instance().runSync([] {});
}

void CScriptedClient::login(const std::string& destination, const std::string& user, const std::string& password,
                            uint32_t transactionId)
{
    LMessagePtr<CWyvMessage> login(createLoginRequestMessage());
    auto& out = static_cast<CControlMessage&>(*login);
    out.setTransactionId(transactionId);
    out.setUserName(user.c_str());
    out.setPassword(password.c_str());
    out.setHostName("scripted-client");
    LSmartPointer<CConnectionObserver> link(new CClientLink(*this, login));
    LSmartPointer<CBaseConnectionHandler> handler = m_manager->connect(destination, link);
    std::lock_guard<std::mutex> guard(m_lock);
    m_handler = handler;
}

bool CScriptedClient::waitForLogin(bool& authenticated, uint32_t& code, Timeout timeout)
{
    if (!m_inbox.waitForKind(CControlMessage::LOGIN_REPLY, 1, timeout))
        return false;
    const auto& reply = static_cast<const CControlMessage&>(*m_inbox.ofKind(CControlMessage::LOGIN_REPLY).front());
    authenticated = reply.getAuthenticated() != 0;
    code = reply.getAuthResultCode();
    return true;
}

bool CScriptedClient::send(const LMessagePtr<CWyvMessage>& message)
{
    LSmartPointer<CBaseConnectionHandler> handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        handler = m_handler;
    }
    if (!handler)
        return false;
    LMessagePtr<CWyvMessage> copy = message.clone();
    return handler->send(copy);
}

void CScriptedClient::close()
{
    LSmartPointer<CBaseConnectionHandler> handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        handler = m_handler;
        m_handler = LSmartPointer<CBaseConnectionHandler>();
    }
    if (handler)
        handler->disconnect(0);
}

bool CScriptedClient::isOpen()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handler && !m_handler->isBroken();
}

} // namespace wyv::peers
