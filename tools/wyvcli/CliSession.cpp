#include "tools/wyvcli/CliSession.h"

#include "tools/common/CodeTexts.h"
#include "tools/wyvsim/SimUsers.h"

#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/TypedMessage.h"

#include <unistd.h>

#include <chrono>

namespace wyv::cli {

CCliSession::CCliSession(CCliOptions options, CCliEvents events)
    : m_options(std::move(options)), m_events(std::move(events))
{
}

void CCliSession::start()
{
    m_manager = new CConnectionManager();
    m_manager->setEncryption(m_options.secure);
    m_manager->setKeepAlivePeriod(20);
    m_link = m_manager->connect(m_options.destination, this);
}

CCliSession::~CCliSession()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_retryWake.notify_all();
    if (m_retry.joinable()) {
        if (m_retry.get_id() == std::this_thread::get_id())
            m_retry.detach();
        else
            m_retry.join();
    }
}

void CCliSession::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_retryWake.notify_all();
    if (m_retry.joinable() && m_retry.get_id() != std::this_thread::get_id())
        m_retry.join();
    if (m_manager)
        m_manager->closeAllConnections();
    // The link holds this session as its observer: held here too, the two
    // would keep each other for good.
    std::lock_guard<std::mutex> guard(m_lock);
    m_link = LSmartPointer<CBaseConnectionHandler>();
}

bool CCliSession::loginSent()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loginSent;
}

bool CCliSession::onConnectionEvent(CBaseConnectionHandler& handler, int state, int value, const char*)
{
    if (state == CONN_CONNECTED_NO_LOGIN) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_opened = true;
        if (m_loginSent)
            return false;
        m_loginSent = true;
        lock.unlock();
        sendLogin(handler);
    } else if (state == CONN_DISCONNECTED || state == CONN_FAILED) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_closed)
            return false;
        m_closed = true;
        const bool opened = m_opened;
        lock.unlock();
        if (m_events.closed)
            m_events.closed(value, opened);
    }
    return false;
}

void CCliSession::sendLogin(CBaseConnectionHandler& handler)
{
    LMessagePtr<CWyvMessage> login(createLoginRequestMessage());
    auto* c = static_cast<CControlMessage*>(login.buffer());
    c->setTransactionId(1);
    // The digest stands for the password; the password itself never travels.
    const sim::Digest digest = sim::loginDigest(m_options.credentials.user, m_options.credentials.password);
    c->setUserMD5Hash(digest.data());
    c->setUserName(m_options.credentials.user.c_str());
    char host[256] = "localhost";
    ::gethostname(host, sizeof host - 1);
    c->setHostName(host);
    c->setVersionInfo("wyvcli=1");
    c->seal();
    handler.send(login);
}

bool CCliSession::onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool)
{
    if ((message->getFlags() & CWyvMessage::FLAG_FAMILY_MASK) == 0) {
        if (static_cast<const CControlMessage&>(*message).getKind() == CControlMessage::LOGIN_REPLY)
            onLoginReply(handler, *message);
        return true;
    }
    if (m_events.message)
        m_events.message(*message);
    if (message->getTypeId() == CUserAccUpd::TYPE_ID) {
        onSessionUpdate(handler, *message);
        return true;
    }
    // Any answer to the account query, a refusal included, lets the rest go:
    // what the gateway thinks of them then shows on their own answers.
    if (isAccountAnswer(*message))
        sendRest(handler);
    else if (lastQueryAnswered(*message) && m_events.queriesAnswered)
        m_events.queriesAnswered();
    return true;
}

bool CCliSession::lastQueryAnswered(const CWyvMessage& message)
{
    const CMessageTypeDef* type = CMessageTypeRegistry::instance()->findType(message.getTypeId());
    if (!type || !type->isKindOf(CResponseMessage::getType().getId()) ||
        !message.hasField(CWyvMessage::FIELD_TRANSACTION_ID))
        return false;
    const auto& response = static_cast<const CQueryResponse&>(message);
    // A part that is not the last (PartialResponse 0 or 1) leaves the query open.
    if (response.isSuccess() && response.hasPartialResponse() && response.getPartialResponse() != 2)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_openQueries.erase(message.getTransactionId()) == 1 && m_openQueries.empty();
}

void CCliSession::onSessionUpdate(CBaseConnectionHandler& handler, const CWyvMessage& message)
{
    const auto& update = static_cast<const CUserAccUpd&>(message);
    bool closed = false;
    uint64_t session = 0;
    if (!update.tryGetSessionClosed(closed) || !closed ||
        !field::tryGet(message, CResponseMessage::FIELD_SESSION_ID, session))
        return;
    uint32_t code = 0;
    update.tryGetSessionClosedErrCode(code);
    bool again = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (session != m_session || !m_loggedIn)
            return;
        // Another login took it over: the gateway cuts this link off.
        again = code != TAKEN_OVER_CODE && !m_stopping;
        if (again) {
            m_loggedIn = false;
            m_restSent = false;
            m_relogin = true;
        }
    }
    if (m_events.sessionClosed)
        m_events.sessionClosed(session, code, again);
    if (again)
        sendLogin(handler);
}

void CCliSession::scheduleLogin()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping || m_closed)
        return;
    m_loginDue = true;
    if (!m_retry.joinable())
        m_retry = std::thread([this] { retryLoop(); });
    m_retryWake.notify_all();
}

void CCliSession::retryLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        if (!m_loginDue) {
            m_retryWake.wait(lock);
            continue;
        }
        if (m_retryWake.wait_for(lock, std::chrono::milliseconds(RELOGIN_PAUSE_MS), [this] { return m_stopping; }))
            break;
        m_loginDue = false;
        if (m_closed || !m_link)
            continue;
        LSmartPointer<CBaseConnectionHandler> link = m_link;
        lock.unlock();
        sendLogin(*link);
        lock.lock();
    }
}

void CCliSession::onLoginReply(CBaseConnectionHandler& handler, const CWyvMessage& message)
{
    const auto& reply = static_cast<const CControlMessage&>(message);
    const bool ok = reply.getAuthenticated() != 0;
    const uint64_t session = reply.getSessionId();
    const char* host = reply.getHostName();
    const char* text = reply.getPassword(); // the reply's tag 2 is its Reply text
    bool relogin = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_loggedIn)
            return;
        m_loggedIn = ok;
        relogin = m_relogin;
    }
    // A repeated login the gateway could not take to the service (a time-out,
    // the service down) is tried again; a refusal of the user ends the run.
    if (!ok && relogin && tools::exitStatusFor(tools::ECodeSeen::LoginAnswer, reply.getAuthResultCode()) != 3) {
        if (m_events.retrying)
            m_events.retrying(reply.getAuthResultCode());
        scheduleLogin();
        return;
    }
    if (m_events.login)
        m_events.login(ok, reply.getAuthResultCode(), session, host ? host : "", text ? text : "");
    if (!ok) {
        handler.disconnect(0);
        return;
    }
    // Application messages flow only on a logged-in link.
    if (handler.getGuardedValue() != CONN_LOGGED_IN)
        handler.setState(CONN_LOGGED_IN, 0, nullptr);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_session = session;
    }
    if (m_options.accountQuery)
        sendRequest(handler, {CUserAccQryReq::TYPE_ID, "S" + std::to_string(session) + ".AUTH.USR", {}, false},
                    session);
    else
        sendRest(handler);
}

bool CCliSession::isAccountAnswer(const CWyvMessage& message)
{
    const CMessageTypeDef* type = CMessageTypeRegistry::instance()->findType(message.getTypeId());
    if (!type || !type->isKindOf(CResponseMessage::getType().getId()) || !message.hasField(CWyvMessage::FIELD_ADDRESS))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    // A session that ended may still be answered (its account query failed
    // with it) while the next login is on its way: that lets nothing go.
    return m_loggedIn && message.getAddress() == "S" + std::to_string(m_session) + ".AUTH.USR";
}

// A gateway takes other requests of a session only once its account is known.
void CCliSession::sendRest(CBaseConnectionHandler& handler)
{
    uint64_t session;
    std::vector<size_t> queries;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_restSent)
            return;
        m_restSent = true;
        session = m_session;
        // After a repeated login, the queries still unanswered go again.
        if (m_relogin) {
            for (const auto& [id, index] : m_openQueries)
                queries.push_back(index);
            m_openQueries.clear();
            m_relogin = false;
        } else {
            for (size_t i = 0; i < m_options.queries.size(); ++i)
                queries.push_back(i);
        }
    }
    for (const auto& s : m_options.subscriptions)
        sendRequest(handler, s, session);
    for (const size_t index : queries) {
        // Noted before it goes, so that its answer always finds it.
        std::unique_lock<std::mutex> lock(m_lock);
        const uint32_t id = sendRequest(handler, m_options.queries[index], session);
        m_openQueries.emplace(id, index);
    }
}

uint32_t CCliSession::sendRequest(CBaseConnectionHandler& handler, const CRequestSpec& spec, uint64_t session)
{
    const CMessageTypeDef& type = CMessageTypeRegistry::instance()->getType(spec.type);
    LMessagePtr<CRequestMessage> request(
        buildMessage<CRequestMessage>(512, [&](CRequestMessage* m) { m->initText(type, spec.address.c_str(), 0); }));
    // The gateway judges every request by the session it names.
    request->putField(CResponseMessage::FIELD_SESSION_ID, &session);
    for (const auto& [id, value] : spec.fields)
        request->putField(id, value.data());
    // A subscription without Subscribe set is a one-off query.
    if (type.isKindOf(CSubscription::getType().getId()) && !spec.once) {
        const bool on = true;
        request->putField(CSubscription::FIELD_SUBSCRIBE, &on);
    }
    request->seal();
    const uint32_t id = request->getTransactionId();
    LMessagePtr<CWyvMessage> m(request);
    handler.send(m);
    return id;
}

} // namespace wyv::cli
