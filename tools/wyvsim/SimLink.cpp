// One accepted link of the simulated service: the login, the account answer
// and the requests.
#include "tools/wyvsim/SimScenario.h"
#include "tools/wyvsim/SimState.h"

#include "tools/wyvsim/SimOrders.h"
#include "tools/wyvsim/SimTypes.h"

#include "da/message/CAllowedMarketsList.h"
#include "da/message/CRemoteIpAddrList.h"
#include "da/message/CSessionPermissionList.h"
#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CFailResponse.h"
#include "da/message/CSuccessResponse.h"
#include "sys/connection/ConnectionHandler.h"
#include "sys/error/WyvException.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/runtime/version/VersionData.h"

#include <arpa/inet.h>

#include <cstring>

namespace wyv::sim {

namespace {

constexpr uint32_t RESULT_BASE = 0x80860000;
constexpr uint8_t SUCCESS = 1, NOTFOUND = 7, DENIED = 8;
constexpr uint16_t FIELD_SESSION_ID = 79;

// The session a request names: its SessionId field, else the number in an
// address of the form "S<id>.AUTH.USR".
bool sessionNamed(const CWyvMessage& m, uint64_t& id)
{
    const CFieldValue v = m.findFieldValue(FIELD_SESSION_ID);
    if (v.data && v.length == 8) {
        std::memcpy(&id, v.data, 8);
        return true;
    }
    const char* address = m.hasField(CWyvMessage::FIELD_ADDRESS) ? m.getAddress() : "";
    if (address[0] != 'S')
        return false;
    char* end = nullptr;
    id = std::strtoull(address + 1, &end, 10);
    return end != address + 1 && *end == '.';
}

bool parseEntry(const std::string& text, uint32_t& address, uint16_t& port)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    in_addr a{};
    if (::inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) != 1)
        return false;
    char* end = nullptr;
    const unsigned long p = std::strtoul(text.c_str() + colon + 1, &end, 10);
    if (*end || p > 0xFFFF)
        return false;
    address = ntohl(a.s_addr); // first octet in the top byte
    port = static_cast<uint16_t>(p);
    return true;
}

} // namespace

CSimLink::CSimLink(CSimServer::CState& server, CConnectionHandler* handler) : m_server(server), m_handler(handler) {}

std::string CSimLink::describe()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handler ? addressText(m_handler->getRemoteAddress()) : std::string("closed");
}

bool CSimLink::send(Message message)
{
    if (m_server.silent)
        return true;
    LSmartPointer<CConnectionHandler> h;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        h = m_handler;
    }
    try {
        return h && h->send(message);
    } catch (const CWyvException&) {
        return false; // past the hard limit: the handler drops the link itself
    }
}

bool CSimLink::sendRaw(const std::vector<uint8_t>& bytes)
{
    LSmartPointer<CConnectionHandler> h;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        h = m_handler;
    }
    if (!h)
        return false;
    auto* block = new ACE_Message_Block(bytes.size());
    std::memcpy(block->wr_ptr(), bytes.data(), bytes.size());
    block->wr_ptr(bytes.size());
    try {
        return h->send(block);
    } catch (const CWyvException&) {
        return false;
    }
}

void CSimLink::close()
{
    LSmartPointer<CConnectionHandler> h;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        h = m_handler;
    }
    if (h)
        h->forceDisconnect();
}

std::vector<CSimSubscription> CSimLink::tick()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<CSimSubscription> due;
    for (auto& s : m_subscriptions)
        if (s.streaming)
            due.push_back(s);
    return due;
}

void CSimLink::delivered(const std::vector<std::pair<uint64_t, uint32_t>>& events)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Both in filing order; one let go since tick() is passed over.
    auto s = m_subscriptions.begin();
    for (const auto& [id, n] : events) {
        while (s != m_subscriptions.end() && s->id < id)
            ++s;
        if (s == m_subscriptions.end())
            break;
        if (s->id == id)
            s->sent = n;
    }
}

bool CSimLink::sendDueSnapshots()
{
    std::vector<CLagging> due;
    bool more = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_lagging.begin(); it != m_lagging.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            due.push_back(std::move(*it));
            it = m_lagging.erase(it);
        }
        more = !m_lagging.empty();
    }
    for (const CLagging& l : due) {
        // Answered even when it was ended meanwhile: the answer was on its way.
        const bool sent = sendSnapshot(*l.feed, l.request);
        const std::string address = l.request->getAddress();
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& s : m_subscriptions)
            if (s.address == address && s.feed == l.feed)
                s.streaming = s.streaming || sent;
    }
    return more;
}

bool CSimLink::closeSession(uint64_t session, uint32_t code)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_sessions.erase(session))
            return false;
    }
    const std::string address = "S" + std::to_string(session) + ".AUTH.USR";
    LMessagePtr<CUserAccUpd> update(CUserAccUpd::createFromAddressText(address.c_str(), 1));
    update->setSessionId(TSessionId(static_cast<uint32_t>(session), static_cast<uint16_t>(session >> 32)));
    update->setSessionClosed(true);
    update->setSessionClosedErrCode(code);
    update->seal();
    return send(Message(update));
}

void CSimLink::lastSent(const std::string& prefix, std::vector<std::pair<std::string, uint32_t>>& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& s : m_subscriptions)
        if (s.address.rfind(prefix, 0) == 0)
            out.emplace_back(s.address, s.sent);
}

size_t CSimLink::subscriptions()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_subscriptions.size();
}

bool CSimLink::onConnectionEvent(CBaseConnectionHandler&, int state, int, const char*)
{
    if (state == CONN_DISCONNECTED || state == CONN_FAILED) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_handler = nullptr;
            m_subscriptions.clear();
        }
        m_server.dropLink(this);
    }
    return false;
}

bool CSimLink::onMessage(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& message, bool)
{
    if (!message)
        return true;
    if (const int ms = m_server.slowMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if ((message->getFlags() & CWyvMessage::FLAG_FAMILY_MASK) == 0) {
        const auto& control = static_cast<const CControlMessage&>(*message);
        if (control.getKind() == CControlMessage::LOGIN_REQUEST)
            onLogin(control);
        return true; // keep-alives need no answer
    }
    // A request the service cannot read is dropped, as a server would.
    try {
        onApplication(message);
    } catch (const CWyvException& e) {
        m_server.logRequest("Unreadable", e.text());
    } catch (const std::exception& e) {
        m_server.logRequest("Unreadable", e.what());
    }
    return true;
}

void CSimLink::onLogin(const CWyvMessage& message)
{
    const auto& request = static_cast<const CControlMessage&>(message);
    const char* name = request.getUserName();
    const char* password = request.getPassword();
    m_server.logRequest("LoginRequest", name ? name : "-");
    const CSimUser* user = nullptr;
    if (request.hasUserMD5Hash()) {
        Digest d{};
        request.getUserMD5Hash(d.data());
        user = name ? m_server.options.users.find(name, d) : m_server.options.users.findByDigest(d);
    } else if (name && password) {
        user = m_server.options.users.find(name, loginDigest(name, password));
    }
    const uint32_t transaction = request.getTransactionId();
    const uint8_t refusal = user ? user->refuseCode : DENIED;
    if (refusal) {
        const uint32_t code = user && user->refuseAuthCode ? user->refuseAuthCode : RESULT_BASE + refusal;
        LMessagePtr<CWyvMessage> reply(createLoginReplyMessage(transaction, code, 0));
        static_cast<CControlMessage*>(reply.buffer())->setPassword("Login refused");
        send(reply);
        return;
    }
    uint64_t session;
    {
        std::lock_guard<std::mutex> guard(m_server.lock);
        session = ++m_server.nextSession;
    }
    LSmartPointer<CConnectionHandler> h;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sessions[session] = user;
        h = m_handler;
    }
    // Logged in before the reply leaves, so the client's first request after
    // it is never dropped as early.
    if (h && h->getGuardedValue() != CONN_LOGGED_IN)
        h->setState(CONN_LOGGED_IN, 0, nullptr);
    LMessagePtr<CWyvMessage> reply(createLoginReplyMessage(transaction, 0, 1));
    auto* r = static_cast<CControlMessage*>(reply.buffer());
    // The reply carries the service's version, which clients show as the
    // host's.
    const CVersionData* version = programVersionData();
    r->setPassword(("wyvsim " + std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                    std::to_string(version->build) + "." + std::to_string(version->revision))
                       .c_str());
    r->setHostName(m_server.options.hostName.c_str());
    r->setSessionId(session);
    send(reply);
}

void CSimLink::onApplication(const Message& message)
{
    const uint16_t type = message->getTypeId();
    const std::string address = message->hasField(CWyvMessage::FIELD_ADDRESS) ? message->getAddress() : "";
    // A request naming a session this link never opened (one of a link gone
    // since, say) is logged on a line of its own: a real service refuses it.
    if (uint64_t session = 0; sessionNamed(*message, session) && session > 1) {
        std::unique_lock<std::mutex> guard(m_lock);
        const bool ours = m_sessions.count(session) != 0;
        guard.unlock();
        if (!ours)
            m_server.logRequest("ForeignSession", std::to_string(session) + " " + typeNameOf(type) + " " + address);
    }
    if (m_server.symbols.handle(*this, message, m_server))
        return;
    m_server.logRequest(typeNameOf(type), address);
    if (const std::string note = requestNote(*message); !note.empty())
        m_server.logRequest(typeNameOf(type), note);
    if (type == CUserAccQryReq::TYPE_ID) {
        onAccountQuery(message);
        return;
    }
    if (isKindOf(type, TYPE_UNSUBSCRIPTION_ALL)) {
        m_server.status->unsubscribe(*this, "");
        std::lock_guard<std::mutex> guard(m_lock);
        m_subscriptions.clear();
        return;
    }
    if (isKindOf(type, TYPE_UNSUBSCRIPTION)) {
        m_server.status->unsubscribe(*this, address);
        std::lock_guard<std::mutex> guard(m_lock);
        std::erase_if(m_subscriptions, [&](const CSimSubscription& s) { return s.address == address; });
        return;
    }
    if (!message->hasField(CWyvMessage::FIELD_TRANSACTION_ID))
        return; // events and responses from a client are not the service's business
    if (const uint8_t failure = m_server.omsViews.failureFor(*message)) {
        answerGeneric(message, failure);
        return;
    }
    if (Message answer = m_server.omsViews.answer(message)) {
        send(answer);
        return;
    }
    if (m_server.status->handle(*this, message))
        return;
    if (m_server.oms->handle(*this, message))
        return;
    if (isKindOf(type, TYPE_SUBSCRIPTION)) {
        const CSimFeed* feed = scenarioFeed(type, findFeed(type, m_server.options.brokerBooks));
        if (!feed) {
            answerGeneric(message, NOTFOUND);
            return;
        }
        // Without Subscribe set a subscription is a one-off query: the
        // snapshot alone.
        bool subscribe = false;
        const CFieldValue flag = message->findFieldValue(CSubscription::FIELD_SUBSCRIBE);
        if (flag.data && flag.length == 1)
            subscribe = flag.data[0] != 0;
        if (!subscribe) {
            sendSnapshot(*feed, message);
            return;
        }
        // An address no event can carry is refused before the stream starts
        // (the builder throws, and onMessage answers nothing).
        feed->event(address, 0);
        // Filed before the snapshot leaves (so it counts at once), streamed
        // only after it, so no event overtakes the snapshot.
        bool filed = false;
        const int lag = m_server.lagMs.load();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (std::none_of(m_subscriptions.begin(), m_subscriptions.end(),
                             [&](const CSimSubscription& s) { return s.address == address && s.feed == feed; })) {
                m_subscriptions.push_back({address, feed, 0, false, m_nextId++});
                filed = true;
            }
            if (lag > 0) {
                m_lagging.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(lag), feed, message});
                return;
            }
        }
        const bool sent = sendSnapshot(*feed, message);
        if (filed) {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto it = m_subscriptions.begin(); it != m_subscriptions.end(); ++it)
                if (it->address == address && it->feed == feed) {
                    if (sent)
                        it->streaming = true;
                    else
                        m_subscriptions.erase(it);
                    break;
                }
        }
        return;
    }
    if (isKindOf(type, TYPE_QUERY)) {
        if (const CSimQuery* query = scenarioQuery(type, findQuery(type))) {
            int parts, rows;
            {
                std::lock_guard<std::mutex> guard(m_server.lock);
                parts = std::max(1, m_server.options.parts);
                rows = std::max(0, m_server.options.rows);
            }
            for (int p = 0; p < parts; ++p)
                send(query->answer(*message, p, parts, rows));
            return;
        }
        answerGeneric(message, NOTFOUND);
        return;
    }
    if (isKindOf(type, TYPE_ACTION))
        answerGeneric(message, SUCCESS); // logouts, registrations: acknowledged
}

bool CSimLink::sendSnapshot(const CSimFeed& feed, const Message& request)
{
    if (!feed.parts)
        return send(feed.snapshot(*request));
    bool sent = true;
    for (const Message& part : feed.parts(*request))
        sent = send(part) && sent;
    return sent;
}

void CSimLink::answerGeneric(const Message& request, uint8_t resultCode)
{
    const CMessageTypeRegistry* registry = CMessageTypeRegistry::instance();
    const uint16_t type = request->getTypeId();
    Message answer;
    try {
        const CMessageTypeDef& responseType = registry->getResponseType(type);
        if (responseType.getId() != 0)
            answer = Message(registry->getResponseFactory(responseType.getId())(request->getTransactionId(),
                                                                                request->getAddress(), resultCode, 0));
    } catch (const CWyvException&) {
        // no response type filed: the generic failure answers below
    }
    if (!answer) {
        if (isKindOf(type, TYPE_ACTION) && resultCode == SUCCESS)
            answer = Message(CSuccessResponse::createResponseTo(request)); // a failure reply cannot say success
        else if (isKindOf(type, TYPE_ACTION))
            answer = Message(CFailResponse::createResponseTo(request, resultCode));
        else
            answer = Message(CQryFailResponse::createResponseTo(request, resultCode));
    }
    answer->seal();
    send(answer);
}

void CSimLink::onAccountQuery(const Message& request)
{
    uint64_t session = 0;
    const CSimUser* user = nullptr;
    if (sessionNamed(*request, session)) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_sessions.find(session);
        if (it != m_sessions.end())
            user = it->second;
    }
    // A session is answered only on the link that opened it.
    LMessagePtr<CUserAccQryResp> r(CUserAccQryResp::createResponseTo(request, user ? SUCCESS : DENIED));
    if (!user) {
        r->seal();
        send(Message(r));
        return;
    }
    r->setSessionId(TSessionId(static_cast<uint32_t>(session), static_cast<uint16_t>(session >> 32)));
    r->setWyvUserId(user->userId);
    r->setGroupId(user->groupId);
    r->setBrokerNumber(user->brokerNumber);
    r->setFeatureMask(user->featureMask);
    r->setFeatureMask2(user->featureMask2);
    r->setUserName(user->name.c_str());
    if (!user->markets.empty()) {
        auto markets = r->addAllowedMarkets();
        for (const auto& m : user->markets) {
            auto item = markets->addEntry();
            item->setConfigAddress(m.c_str());
            item->setBrokerNumber(user->brokerNumber);
            item->closeGroup();
        }
        markets->closeGroup();
    }
    auto permissions = r->addSessionPermission();
    for (const auto& p : user->permissions) {
        auto item = permissions->addEntry();
        item->setMessageId(p.messageId);
        item->setMessageAllowedStatus(p.allowed);
        item->setMessageAllowedSubscriptions(p.subscriptions);
        item->setMessageFilterType(p.filterType.c_str());
        if (!p.address.empty())
            item->setMessageAddress(p.address.c_str());
        if (!p.params.empty())
            item->setFilterParams(p.params.c_str());
        item->closeGroup();
    }
    permissions->closeGroup();
    std::vector<std::pair<uint32_t, uint16_t>> entries;
    {
        std::lock_guard<std::mutex> guard(m_server.lock);
        if (!m_server.options.pushNothing) {
            std::vector<std::string> texts = m_server.options.push;
            if (texts.empty())
                for (int port : m_server.ports)
                    texts.push_back("127.0.0.1:" + std::to_string(port));
            for (const auto& t : texts) {
                uint32_t a;
                uint16_t p;
                if (parseEntry(t, a, p))
                    entries.emplace_back(a, p);
            }
        }
    }
    if (!entries.empty()) {
        auto routes = r->addClientRoute();
        for (const auto& [a, p] : entries) {
            auto item = routes->addEntry();
            item->setRemoteAddr(a);
            item->setRemotePort(p);
            item->closeGroup();
        }
        routes->closeGroup();
    }
    r->seal();
    send(Message(r));
}

} // namespace wyv::sim
