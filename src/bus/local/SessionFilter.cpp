// The three checks of the session filter; the session maintenance is in
// SessionTable.cpp.
#include "bus/local/SessionFilter.h"

#include "da/message/MessageHandles.h"

#include "bus/broker/MessageBroker.h"
#include "bus/remote/RemoteBrokerProxy.h"
#include "da/message/CFailResponse.h"
#include "da/message/CQryFailResponse.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/TypedMessage.h"
#include "sys/trace/TraceStream.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace wyv {

namespace {

constexpr uint32_t AREA_LINKS = 0x1;
constexpr uint8_t RESULT_DENIED = 8;
constexpr uint16_t FIELD_SESSION_ID = 79;
// This type is treated apart throughout: it is exempt from the in-flight limit, may name only its
// own session's address when subscribed to, and has its answers routed to the account handlers
// when no filter applies.
constexpr uint16_t TYPE_USER_ACC_QRY_REQ = 110;
constexpr uint16_t TYPE_ORDER_BOOK_SHORT_QRY_REQ = 324;

// A message without an address field gives an empty text, not null, so the result can go straight
// to strcasecmp, the pattern match and the log.
const char* addressOf(const CWyvMessage& message)
{
    const CFieldValue at = message.findFieldValue(CWyvMessage::FIELD_ADDRESS);
    return at.data ? reinterpret_cast<const char*>(at.data) : "";
}

std::string dumpOf(const CWyvMessage& message)
{
    // The dump serves a log line only, so a standard exception from it is swallowed here and does
    // not escape from a check that has already answered the client.
    try {
        return message.dump(0);
    } catch (const std::exception&) {
        return "<no dump>";
    }
}

// "Bad sessionID ..." lines: the client's IPv4 address in hex or decimal.
std::string clientText(ISessionLink& link, bool hex)
{
    const sockaddr_in remote = link.getRemoteAddress();
    char text[32];
    const uint32_t address = ntohl(remote.sin_addr.s_addr);
    std::snprintf(text, sizeof text, hex ? "%x:%u" : "%u:%u", address, unsigned(ntohs(remote.sin_port)));
    return text;
}

// "127.0.0.1:40001": the client as a person reads it.
std::string peerText(ISessionLink& link)
{
    const sockaddr_in remote = link.getRemoteAddress();
    char address[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &remote.sin_addr, address, sizeof address);
    return std::string(address) + ":" + std::to_string(ntohs(remote.sin_port));
}

bool isNoFilterName(const std::string& type) { return type == "None" || type == "EmptyFilter"; }

} // namespace

ISessionLink::~ISessionLink() = default;

ISubscriber* CProxySessionLink::sessionRequestor() { return &m_proxy; }
MessageHandler CProxySessionLink::forwardUnchangedHandler() { return CRemoteBrokerProxy::forwardUnchangedHandler(); }
MessageHandler CProxySessionLink::forwardResponseHandler() { return CRemoteBrokerProxy::forwardResponseHandler(); }
// The names differ across this pair: updateSessionHandler is the proxy's account response handler,
// and sessionClosedHandler is its account update handler. Swapping them would send the snapshot
// and the later updates to each other's code.
MessageHandler CProxySessionLink::updateSessionHandler() { return CRemoteBrokerProxy::accountResponseHandler(); }
MessageHandler CProxySessionLink::sessionClosedHandler() { return CRemoteBrokerProxy::accountUpdateHandler(); }
void CProxySessionLink::forwardResponse(const LMessagePtr<CWyvMessage>& response) { m_proxy.forwardResponse(response); }
sockaddr_in CProxySessionLink::getRemoteAddress() { return m_proxy.getRemoteAddress(); }
size_t CProxySessionLink::requestsInFlight() { return m_proxy.requestsInFlight(); }

CClientFilteringStrategy::CClientFilteringStrategy(CMessageBroker* broker) : m_broker(broker) {}

CClientFilteringStrategy::~CClientFilteringStrategy() = default;

// The fallback is resolved on each call, not in the constructor, so a strategy built with null
// does not hold on to a broker instance.
CMessageBroker& CClientFilteringStrategy::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

std::string typeLabel(uint16_t typeId)
{
    std::ostringstream label;
    // A type whose definition lookup throws still gets a usable label: the name becomes a question
    // mark and the id follows, as in "?:0x144" for 324.
    try {
        label << typeDefinition(typeId).getName();
    } catch (const std::exception&) {
        label << '?';
    }
    label << ":0x" << std::hex << typeId;
    return label.str();
}

bool CClientFilteringStrategy::requestSessionId(const CWyvMessage& request, uint64_t& out)
{
    // A value shorter than 8 bytes counts as absent and leaves out untouched; of a longer one the
    // first 8 bytes are taken. The copy goes through memcpy because the field's bytes need not be
    // aligned for a 64-bit read.
    const CFieldValue value = request.findFieldValue(FIELD_SESSION_ID);
    if (!value.data || value.length < sizeof out)
        return false;
    std::memcpy(&out, value.data, sizeof out);
    return true;
}

CClientFilteringStrategy::SessionTable::iterator CClientFilteringStrategy::findSession(const CWyvMessage& request,
                                                                                       ISessionLink& link)
{
    // A missing id, an unknown id and a session bound to another link all give end(), so callers
    // cannot tell them apart and refuse them alike. The iterator may be used only while m_lock is
    // held, since another thread could otherwise change the table.
    uint64_t id = 0;
    if (!requestSessionId(request, id))
        return m_sessions.end();
    auto it = m_sessions.find(id);
    if (it != m_sessions.end() && it->second.link && it->second.link != link.sessionOwner())
        return m_sessions.end(); // another link's session
    return it;
}

LSmartPointer<IFilter> CClientFilteringStrategy::createFilter(SessionTable::iterator session, uint32_t messageTypeId,
                                                              const char* address)
{
    // The first record whose address pattern matches decides, and later ones are not consulted; a
    // record without a pattern matches every address. A null result means that no filter applies,
    // either because no record matched or because the matching one names no filter.
    auto [begin, end] = m_permissions.equal_range(PermissionKey{session->first, messageTypeId});
    for (auto it = begin; it != end; ++it) {
        const CMessagePermissionRecord& record = it->second;
        if (record.addressPattern() && !record.addressPattern()->matchesText(address))
            continue;
        // A denial is returned as a filter that rejects everything, so callers need no separate
        // case: their filterRequest call fails and they refuse the request.
        if (!record.isAllowed())
            return LSmartPointer<IFilter>(new CTotalFilter());
        LSmartPointer<IFilter> filter = filterFactoryInstance()->create(record.filterType());
        if (!filter) {
            // A permission that names no filter passes as it is; a name the
            // factory does not know is an error and refuses the request.
            if (isNoFilterName(record.filterType()))
                return LSmartPointer<IFilter>();
            traceStream().setArea(AREA_LINKS).setLevel(LOG_ERROR)
                << "Illegal user filter type: " << record.filterType() << CTraceStream::endLine;
            return LSmartPointer<IFilter>(new CTotalFilter());
        }
        // userId is a local copy, so the address given to setId is valid only until this function
        // returns.
        const int32_t userId = session->second.userId;
        filter->setId(&userId, session->second.brokerNumber);
        filter->setParameter(record.filterParams());
        return filter;
    }
    return LSmartPointer<IFilter>();
}

void CClientFilteringStrategy::refuse(const LMessagePtr<CWyvMessage>& request, bool action, ISessionLink& link)
{
    // The flag picks the failure type that fits the request: CFailResponse for actions,
    // CQryFailResponse for queries and also for subscriptions, which pass false.
    LMessagePtr<CWyvMessage> answer(action ? CFailResponse::createResponseTo(request, RESULT_DENIED, 0)
                                           : CQryFailResponse::createResponseTo(request, RESULT_DENIED, 0));
    link.forwardResponse(answer);
}

bool CClientFilteringStrategy::refusedAsBusy(const LMessagePtr<CWyvMessage>& request, bool action, ISessionLink& link)
{
    // The count includes the request in hand. With a limit of 100, a request that finds 99 others
    // waiting makes 100 and passes; one that finds 100 waiting makes 101 and is refused. A link
    // that keeps the default count of 0 is never busy.
    const size_t inFlight = link.requestsInFlight();
    if (inFlight <= MAX_REQUESTS_IN_FLIGHT || request->getTypeId() == TYPE_USER_ACC_QRY_REQ)
        return false;
    static const std::string text = "Too many requests in flight: " + std::to_string(MAX_REQUESTS_IN_FLIGHT) +
                                    " of this link wait for their answers; send it again once answers have come";
    // This answer is built here and not through refuse because it carries an explanatory text
    // field besides its result code. The client can tell it from a denial and send the request
    // again.
    LMessagePtr<CWyvMessage> answer(
        action ? buildMessage<CFailResponse>(256,
                                             [&](CFailResponse* m) {
                                                 m->initResponseTo(CFailResponse::getType(), *request, 0,
                                                                   RESULT_RETRY_OPERATION);
                                                 m->putField(FIELD_WYV_ERROR_MSG, text.c_str());
                                             })
               : buildMessage<CQryFailResponse>(256, [&](CQryFailResponse* m) {
                     m->initResponseTo(CQryFailResponse::getType(), *request, 0, RESULT_RETRY_OPERATION);
                     m->putField(FIELD_WYV_ERROR_MSG, text.c_str());
                 }));
    link.forwardResponse(answer);
    // One line for the first refusal and one for each thousand after it.
    const uint64_t refused = m_busyRefusals.fetch_add(1) + 1;
    // Refusals 1, 1001, 2001 and so on are logged. The counter belongs to the strategy and sums
    // over its links, while the number of waiting requests in the line is this link's alone, less
    // the request in hand.
    if (refused % 1000 == 1)
        traceStream().setArea(AREA_LINKS).setLevel(LOG_WARN)
            << "Request refused (RETRY_OPERATION) from " << peerText(link) << ": " << inFlight - 1
            << " of its requests wait for their answers, at most " << MAX_REQUESTS_IN_FLIGHT << " may; " << refused
            << " refused so far" << CTraceStream::endLine;
    return true;
}

bool CClientFilteringStrategy::checkSubscriptionFor(const LMessagePtr<CWyvMessage>& subscription, ISessionLink& link)
{
    // The load test comes first, before the session lookup, so a busy link is turned away without
    // taking the lock. refusedAsBusy has then already answered the client, and nothing more may be
    // sent for this request.
    if (refusedAsBusy(subscription, false, link))
        return false;
    const CWyvMessage& message = *subscription;
    const uint16_t typeId = message.getTypeId();
    const char* address = addressOf(message);
    bool accepted = false;
    LSmartPointer<IFilter> filter;
    // The user id and the filter are carried out of the locked block in locals, because the
    // session iterator must not be used after the lock is released.
    int32_t userId = -1;
    {
        RecursiveLockGuard guard(m_lock);
        auto session = findSession(message, link);
        accepted = session != m_sessions.end();
        if (accepted) {
            userId = session->second.userId;
            filter = createFilter(session, typeId, address);
        }
        // A session's account is at "S" + its id + ".AUTH.USR": a link may
        // follow its own session's account, never another's.
        if (accepted && typeId == TYPE_USER_ACC_QRY_REQ &&
            ::strcasecmp(address, ("S" + std::to_string(session->first) + ".AUTH.USR").c_str()) != 0) {
            // Session 42 may name only S42.AUTH.USR, in upper or lower case; S43.AUTH.USR from it
            // ends here and is answered as denied below.
            CTraceStream& line = traceStream().setArea(AREA_LINKS).setLevel(LOG_WARN);
            line << "Account subscription for another session's address " << address << " from session: ";
            line.putUInt64Hex(uint32_t(session->first), uint32_t(session->first >> 32)) << CTraceStream::endLine;
            accepted = false;
        }
        if (typeId == TYPE_ORDER_BOOK_SHORT_QRY_REQ && CAddress("*.EQ.ASX").matchesText(address)) {
            uint64_t id = 0;
            // The result is not tested because this branch also runs for requests without a known
            // session; a missing id is simply logged as 0.
            requestSessionId(message, id);
            CTraceStream& line = traceStream().setArea(AREA_LINKS).setLevel(LOG_WARN);
            line << "Illegal message request from session: ";
            line.putUInt64Hex(uint32_t(id), uint32_t(id >> 32)) << CTraceStream::endLine;
            accepted = false;
        }
    }
    if (!accepted) {
        refuse(subscription, false, link);
        traceStream().setArea(AREA_LINKS).setLevel(LOG_DEBUG)
            << "Bad sessionID for request " << dumpOf(message) << " from : " << clientText(link, true)
            << CTraceStream::endLine;
        return false;
    }
    ISubscriber* requestor = link.sessionRequestor();
    if (filter) {
        // filterRequest takes the pointer by reference and may put another message in it. Working
        // on a second pointer keeps the original at hand, so that a refusal answers the request
        // the client sent.
        LMessagePtr<CWyvMessage> passed = subscription;
        if (!filter->filterRequest(passed)) {
            refuse(subscription, false, link);
            return false;
        }
        broker().subscribeFiltered(passed, requestor, filter, link.forwardUnchangedHandler(),
                                   link.forwardResponseHandler(), 0, EBrokerMode::SecondTask);
        return true;
    }
    // This test must stay ahead of the placeholder test below: the account subscription is what a
    // new session sends while its user id is still -1. Its events go to sessionClosedHandler and
    // its response to updateSessionHandler, in the same argument order as the plain subscription
    // at the end.
    if (typeId == TYPE_USER_ACC_QRY_REQ) {
        broker().addSubscriber(subscription, requestor, link.sessionClosedHandler(), link.updateSessionHandler(), 0,
                               EBrokerMode::SecondTask);
        return true;
    }
    // An id of -1 here means the session is known but its account snapshot has not replaced the
    // placeholder yet.
    if (userId == -1) {
        traceStream().setArea(AREA_LINKS).setLevel(LOG_ERROR)
            << "Invalid subscription, blocked : " << typeLabel(typeId) << CTraceStream::endLine;
        return false;
    }
    broker().addSubscriber(subscription, requestor, link.forwardUnchangedHandler(), link.forwardResponseHandler(), 0,
                           EBrokerMode::SecondTask);
    return true;
}

// Queries and actions: only a session whose account snapshot has come.
bool CClientFilteringStrategy::admitRequest(const LMessagePtr<CWyvMessage>& request, bool action, ISessionLink& link,
                                            LSmartPointer<IFilter>& filter)
{
    // Returning false means the client has already been answered, so callers just return.
    // Returning true leaves in filter what createFilter chose, where null means that the request
    // goes on unfiltered.
    if (refusedAsBusy(request, action, link))
        return false;
    const CWyvMessage& message = *request;
    bool accepted = false;
    {
        RecursiveLockGuard guard(m_lock);
        auto session = findSession(message, link);
        // Requests that mean something inside this process only are never a client's.
        accepted =
            session != m_sessions.end() && session->second.userId != -1 && !isProcessLocalType(message.getTypeId());
        // The filter is created under the lock because it is configured from the session and
        // permission records; the caller applies it after the lock is released.
        if (accepted)
            filter = createFilter(session, message.getTypeId(), addressOf(message));
    }
    if (accepted)
        return true;
    refuse(request, action, link);
    traceStream().setArea(AREA_LINKS).setLevel(LOG_DEBUG)
        << "Bad sessionID for request or blocked request " << dumpOf(message) << " from : " << clientText(link, false)
        << CTraceStream::endLine;
    return false;
}

bool CClientFilteringStrategy::checkQueryFor(const LMessagePtr<CWyvMessage>& request, ISessionLink& link)
{
    LSmartPointer<IFilter> filter;
    if (!admitRequest(request, false, link, filter))
        return false;
    ISubscriber* requestor = link.sessionRequestor();
    if (filter) {
        // As with subscriptions, the filter works on its own pointer. The filter is also handed to
        // the broker along with the query.
        LMessagePtr<CWyvMessage> passed = request;
        if (!filter->filterRequest(passed)) {
            refuse(request, false, link);
            return false;
        }
        broker().sendQueryRequestFiltered(passed, requestor, filter, link.forwardResponseHandler(),
                                          EBrokerMode::SecondTask);
        return true;
    }
    // admitRequest lets only sessions with a real user id through, so an account query here asks
    // again for an account already known; the first snapshot comes through the subscription path.
    const MessageHandler handler =
        request->getTypeId() == TYPE_USER_ACC_QRY_REQ ? link.updateSessionHandler() : link.forwardResponseHandler();
    broker().sendQueryRequest(request, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(requestor), handler,
                              EBrokerMode::SecondTask);
    return true;
}

bool CClientFilteringStrategy::checkActionFor(const LMessagePtr<CWyvMessage>& request, ISessionLink& link)
{
    LSmartPointer<IFilter> filter;
    if (!admitRequest(request, true, link, filter))
        return false;
    LMessagePtr<CWyvMessage> passed = request;
    // The filter judges, and may replace, only the outgoing request. It is not given to the
    // broker, so the answer to an action goes to the client's handler without passing through it.
    if (filter && !filter->filterRequest(passed)) {
        refuse(request, true, link);
        return false;
    }
    broker().sendActionRequest(passed, LSmartPointer<IServiceRequestor>(link.sessionRequestor()),
                               link.forwardResponseHandler(), EBrokerMode::SecondTask);
    return true;
}

bool CClientFilteringStrategy::unsubscribeFor(const LMessagePtr<CWyvMessage>& unsubscription, ISessionLink& link)
{
    // No session, filter or load test applies here, so a link can withdraw a subscription even
    // after its session is gone or while it is at its request limit. The requestor pointer tells
    // the broker whose subscription is meant, and the result is always true.
    broker().removeSubscriber(unsubscription, link.sessionRequestor(), 0, EBrokerMode::SecondTask);
    return true;
}

bool CClientFilteringStrategy::checkSubscription(const LMessagePtr<CWyvMessage>& subscription, CRemoteBrokerProxy& link)
{
    // The view lives only for this call. That is enough because the broker is given the proxy
    // itself as requestor, not the view, and session ownership is compared by the proxy's address,
    // which is the same for each view made of it.
    CProxySessionLink view(link);
    return checkSubscriptionFor(subscription, view);
}

bool CClientFilteringStrategy::checkQuery(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link)
{
    CProxySessionLink view(link);
    return checkQueryFor(request, view);
}

bool CClientFilteringStrategy::checkAction(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link)
{
    CProxySessionLink view(link);
    return checkActionFor(request, view);
}

bool CClientFilteringStrategy::unsubscribe(const LMessagePtr<CWyvMessage>& unsubscription, CRemoteBrokerProxy& link)
{
    // The requestor must be the same proxy that checkSubscription registered, and a fresh view of
    // the same link yields it.
    CProxySessionLink view(link);
    return unsubscribeFor(unsubscription, view);
}

bool CClientFilteringStrategy::findSessionRecord(uint64_t sessionId, SessionRecord& out) const
{
    RecursiveLockGuard guard(m_lock);
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return false;
    // The record is copied while the lock is held, so the caller's copy stays usable when the
    // session is changed or removed later. For an unknown session out keeps its old content.
    out = it->second;
    return true;
}

size_t CClientFilteringStrategy::permissionCount(uint64_t sessionId) const
{
    RecursiveLockGuard guard(m_lock);
    size_t n = 0;
    // The table is hashed by session and message type together, so one session's records can be
    // found only by walking all of them. Each record counts: two for one type and one for another
    // give 3.
    for (const auto& entry : m_permissions)
        n += entry.first.sessionId == sessionId;
    return n;
}

} // namespace wyv
