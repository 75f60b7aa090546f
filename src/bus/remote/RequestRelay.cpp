// The request relay of a link: every application message a peer sends goes
// to the bus, requests with a gateway transaction id whose way back to the
// peer's own id the link remembers; answers get the peer's id back.
#include "bus/broker/BrokerLinks.h"
#include "bus/broker/BrokerMessages.h"
#include "bus/broker/MessageBroker.h"
#include "bus/broker/SpareNode.h"
#include "bus/remote/BrokerProxyManager.h"
#include "bus/remote/RemoteBrokerProxy.h"
#include "da/message/CAuthenticateQryReq.h"
#include "da/message/CLogoutActionReq.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CUnSubscription.h"
#include "da/message/CUserAccQryResp.h"
#include "sys/connection/FrameCheck.h"
#include "sys/connection/ReadPass.h"
#include "sys/message/TransactionManager.h"
#include "sys/trace/TraceStream.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

namespace wyv {

namespace {

constexpr uint16_t EVENT = 2;
constexpr uint16_t QUERY_REQUEST = 5;
constexpr uint16_t ACTION_REQUEST = 6;
constexpr uint16_t QUERY_RESPONSE = 7;
constexpr uint16_t ACTION_RESPONSE = 8;
constexpr uint16_t SUBSCRIPTION = 9;
constexpr uint16_t UNSUBSCRIPTION = 10;
constexpr uint16_t UNSUBSCRIPTION_ALL = 16;
constexpr uint16_t USER_ACC_QRY_RESP = 111;
constexpr uint16_t AUTHENTICATE_QRY_REQ = 149;
constexpr uint16_t LOGOUT_ACTION_REQ = 153;
// The text a client shows with a failure answer.
constexpr uint16_t FIELD_ERROR_TEXT = 194;

CMessageBroker& broker() { return *CMessageBroker::instance(); }

void reseal(const LMessagePtr<CWyvMessage>& message)
{
    if (message->isSealed()) {
        const uint16_t length = message->getLength();
        putByteBefore(message->bytes(), length, computeMessageChecksum(message->bytes(), length));
    }
}

// Copies the request's routes and adds this link's own entry.
template <typename Target>
void copyRoutes(const CWyvMessage& from, Target& to, uint32_t address, uint16_t port)
{
    LSmartPointer<CRemoteIpAddrList> routes;
    if (!field::tryGetRecord(from, 76, routes))
        return;
    LSmartPointer<CRemoteIpAddrList> out = to.addClientRoute();
    while (LSmartPointer<CRemoteIpAddrItem> item = routes->nextEntry()) {
        LSmartPointer<CRemoteIpAddrItem> entry = out->addEntry();
        uint32_t a = 0;
        uint16_t p = 0;
        if (item->tryGetRemoteAddr(a))
            entry->setRemoteAddr(a);
        if (item->tryGetRemotePort(p))
            entry->setRemotePort(p);
        entry->closeGroup();
    }
    LSmartPointer<CRemoteIpAddrItem> own = out->addEntry();
    own->setRemoteAddr(address);
    own->setRemotePort(port);
    own->closeGroup();
    out->closeGroup();
}

} // namespace

bool CRemoteBrokerProxy::relayApplicationMessage(const LMessagePtr<CWyvMessage>& message)
{
    const CMessageTypeDef& type = message->getMessageType();
    if (type.isKindOf(EVENT))
        onEvent(message);
    else if (type.isKindOf(SUBSCRIPTION))
        onSubscription(message);
    else if (type.getId() == UNSUBSCRIPTION)
        onUnsubscription(message);
    else if (type.isKindOf(QUERY_REQUEST))
        onQueryRequest(message);
    else if (type.getId() == USER_ACC_QRY_RESP) {
        // Noted before anything it carries (a pushed list) may drop the link.
        if (uint64_t session = 0; field::tryGet(*message, CResponseMessage::FIELD_SESSION_ID, session))
            CBrokerProxyManager::instance().noteAccountAnswered(session);
        onUserAccQryResp(message);
    } else if (type.isKindOf(QUERY_RESPONSE))
        onQueryResponse(message);
    else if (type.isKindOf(ACTION_REQUEST))
        onActionRequest(message);
    else if (type.isKindOf(ACTION_RESPONSE))
        onActionResponse(message);
    else if (type.isKindOf(UNSUBSCRIPTION_ALL))
        onUnsubscribeAll(message);
    else {
        traceStream().setArea(0x1).setLevel(LOG_ERROR)
            << "Unknown da message type received by remote broker proxy, discarded." << CTraceStream::endLine;
        traceMaskedDump(*message, LOG_INFO);
        return false;
    }
    return true;
}

void CRemoteBrokerProxy::onEvent(const LMessagePtr<CWyvMessage>& message)
{
    // Frames come here from the I/O thread with none of the link's locks
    // held, so a task that allows it may route the event on this thread.
    // The events that a read's frames deliver here go out at the pass's end
    // (or its step), one write per link for them all, not one per frame.
    // Those not processed inline go to each broker task at the pass's end,
    // in one insertion.
    if (CReadPass::open()) {
        if (CDeliveryRun::openDetached())
            CReadPass::defer(&CDeliveryRun::closeDetached);
        if (CBrokerTask::openHeld())
            CReadPass::atEnd(&CBrokerTask::closeHeld);
    }
    CBrokerTask::CInlineScope scope;
    broker().publish(message);
}

void CRemoteBrokerProxy::onSubscription(const LMessagePtr<CWyvMessage>& message)
{
    bool subscribe = false;
    if (field::tryGet(*message, CSubscription::FIELD_SUBSCRIBE, subscribe) && subscribe) {
        mapToNewTransaction(message);
        holdSubscription(*message);
        if (CBrokerProxyManager::instance().checkSubscription(message, *this))
            m_subscriptions.fetch_add(1, std::memory_order_relaxed);
    } else {
        onQueryRequest(message);
    }
}

void CRemoteBrokerProxy::onUnsubscription(const LMessagePtr<CWyvMessage>& message)
{
    {
        const auto& unsubscription = static_cast<const CUnSubscription&>(*message);
        const std::string address = unsubscription.hasSubsAddress() ? unsubscription.getSubsAddress<CAddress>()->text()
                                                                    : std::string(unsubscription.getAddress());
        const uint16_t type = unsubscription.getSubsType().getId();
        LockGuard guard(m_transactionLock);
        if (unsubscription.hasField(CResponseMessage::FIELD_SESSION_ID)) {
            forgetHeld(heldKeyOf(*message, type, address));
        } else {
            // Of no session: the link's subscription goes at the broker, every session's with it.
            const std::string subject = std::to_string(type) + ' ' + address;
            for (auto it = m_held.begin(); it != m_held.end();) {
                if (it->second.subject != subject) {
                    ++it;
                    continue;
                }
                m_heldByKey.erase(it->second.key);
                it = m_held.erase(it);
            }
        }
    }
    CBrokerProxyManager::instance().unsubscribe(message, *this);
    releaseSubscriptionCount();
}

void CRemoteBrokerProxy::releaseSubscriptionCount()
{
    for (size_t held = m_subscriptions.load(); held != 0 && !m_subscriptions.compare_exchange_weak(held, held - 1);) {}
}

void CRemoteBrokerProxy::onUnsubscribeAll(const LMessagePtr<CWyvMessage>& message)
{
    const auto& all = static_cast<const CUnSubscriptionAll&>(*message);
    m_subscriptions.store(0);
    {
        const CAddress pattern(all.getAddress());
        LockGuard guard(m_transactionLock);
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (pattern.matchesText(it->second.address.c_str())) {
                m_heldByKey.erase(it->second.key);
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
    }
    broker().unsubscribeAllAt(LSmartPointer<CAddress>(new CAddress(all.getAddress())),
                              LSmartPointer<IServiceRequestor>(this));
}

void CRemoteBrokerProxy::onQueryRequest(const LMessagePtr<CWyvMessage>& message)
{
    if (message->getMessageType().isKindOf(AUTHENTICATE_QRY_REQ)) {
        const auto& from = static_cast<const CAuthenticateQryReq&>(*message);
        LMessagePtr<CAuthenticateQryReq> request(CAuthenticateQryReq::createFromAddressText(from.getAddress(), 0));
        TUserMD5Hash hash;
        if (from.tryGetUserMD5Hash(hash))
            request->setUserMD5Hash(hash);
        const char* text = nullptr;
        if (from.tryGetHostName(text))
            request->setHostName(text);
        uint64_t hardware = 0;
        if (from.tryGetHardwareId(hardware))
            request->setHardwareId(hardware);
        if (from.tryGetVersionInfo(text))
            request->setVersionInfo(text);
        uint32_t original = 0;
        if (field::tryGet(from, 55, original))
            field::set<uint32_t>(*request, 55, original);
        if (from.tryGetUserName(text))
            request->setUserName(text);
        if (from.tryGetPassword(text))
            request->setPassword(text);
        uint32_t address = 0;
        uint16_t port = 0;
        remoteIpv4(address, port);
        copyRoutes(from, *request, address, 0);
        mapRequestTransaction(message, request->getTransactionId());
        broker().sendQueryRequest(request, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(this),
                                  forwardResponseHandler(), EBrokerMode::SecondTask);
        return;
    }
    mapToNewTransaction(message);
    std::optional<CBrokerTask::CInlineScope> scope;
    if (broker().inlineRequests())
        scope.emplace();
    CBrokerProxyManager::instance().checkQuery(message, *this);
}

void CRemoteBrokerProxy::onActionRequest(const LMessagePtr<CWyvMessage>& message)
{
    if (message->getMessageType().isKindOf(LOGOUT_ACTION_REQ)) {
        LMessagePtr<CLogoutActionReq> request(CLogoutActionReq::createFromAddressText(message->getAddress(), 0));
        uint32_t address = 0;
        uint16_t port = 0;
        remoteIpv4(address, port);
        copyRoutes(*message, *request, address, port);
        mapRequestTransaction(message, request->getTransactionId());
        broker().sendActionRequest(request, LSmartPointer<IServiceRequestor>(this), forwardResponseHandler(),
                                   EBrokerMode::SecondTask);
        return;
    }
    mapToNewTransaction(message);
    std::optional<CBrokerTask::CInlineScope> scope;
    if (broker().inlineRequests())
        scope.emplace();
    CBrokerProxyManager::instance().checkAction(message, *this);
}

// Requests and answers from a link, as its events when the broker allows it:
// routed on the I/O thread, rather than each waking a broker thread.
void CRemoteBrokerProxy::onQueryResponse(const LMessagePtr<CWyvMessage>& message)
{
    std::optional<CBrokerTask::CInlineScope> scope;
    if (broker().inlineRequests())
        scope.emplace();
    broker().sendQueryResponse(message);
}

void CRemoteBrokerProxy::onActionResponse(const LMessagePtr<CWyvMessage>& message)
{
    std::optional<CBrokerTask::CInlineScope> scope;
    if (broker().inlineRequests())
        scope.emplace();
    broker().sendActionResponse(message);
}

// ---- transaction map -------------------------------------------------------

void CRemoteBrokerProxy::mapRequestTransaction(const LMessagePtr<CWyvMessage>& request, uint32_t localId)
{
    const uint32_t remote = request->getTransactionId();
    request->setTransactionIdInPlace(localId);
    reseal(request);
    LockGuard guard(m_transactionLock);
    m_transactions.erase(localId);
    if (!emplaceIntoSpare(m_transactions, m_spareTransaction, localId, remote).second)
        throw CWyvRemoteBrokerProxyError(
            "CRemoteBrokerProxy::mapRequestTransaction - Cannot insert transaction Id into the map, remote: " +
            std::to_string(remote) + " local:" + std::to_string(localId));
    m_inFlight.store(m_transactions.size(), std::memory_order_relaxed);
}

uint32_t CRemoteBrokerProxy::mapRemoteTransaction(const LMessagePtr<CWyvMessage>& response)
{
    const uint32_t local = response->getTransactionId();
    LockGuard guard(m_transactionLock);
    auto it = m_transactions.find(local);
    if (it == m_transactions.end()) {
        throw CWyvRemoteBrokerProxyError(
            "CRemoteBrokerProxy::mapRemoteTransaction - Cannot find remote transaction Id for local: " +
            std::to_string(local));
    }
    const uint32_t remote = it->second;
    bool keep = false;
    if (response->getMessageType().isKindOf(QUERY_RESPONSE)) {
        const auto& answer = static_cast<const CQueryResponse&>(*response);
        uint8_t part = 2;
        uint8_t result = 0;
        keep = field::tryGet(answer, CResponseMessage::FIELD_RESULT_CODE, result) && result == 1 &&
               field::tryGet(answer, CQueryResponse::FIELD_PARTIAL_RESPONSE, part) && part != 2;
    }
    if (!keep) {
        if (!m_held.empty()) {
            uint8_t code = 0;
            field::tryGet(*response, CResponseMessage::FIELD_RESULT_CODE, code);
            settleHeld(local, remote, code);
        }
        m_spareTransaction = m_transactions.extract(it);
        m_inFlight.store(m_transactions.size(), std::memory_order_relaxed);
    }
    return remote;
}

void CRemoteBrokerProxy::holdSubscription(const CWyvMessage& subscription)
{
    const char* address = subscription.getAddress();
    const uint16_t type = CMessageTypeRegistry::instance()->getRelatedType(subscription.getTypeId()).getId();
    CHeldSubscription held{heldKeyOf(subscription, type, address), std::to_string(type) + ' ' + address, address};
    held.hasSession = field::tryGet(subscription, CResponseMessage::FIELD_SESSION_ID, held.session);
    held.hasOriginal = field::tryGet(subscription, CResponseMessage::FIELD_ORIGINAL_TRANSACTION_ID, held.original);
    LockGuard guard(m_transactionLock);
    forgetHeld(held.key); // this one replaces it
    m_heldByKey[held.key] = subscription.getTransactionId();
    m_held[subscription.getTransactionId()] = std::move(held);
}

void CRemoteBrokerProxy::settleHeld(uint32_t local, uint32_t remote, uint8_t code)
{
    const auto it = m_held.find(local);
    if (it == m_held.end())
        return;
    if (code != 1) {
        forgetHeld(it->second.key);
        return;
    }
    it->second.remote = remote;
    it->second.answered = true;
}

void CRemoteBrokerProxy::forgetHeld(const std::string& key)
{
    const auto it = m_heldByKey.find(key);
    if (it == m_heldByKey.end())
        return;
    m_held.erase(it->second);
    m_heldByKey.erase(it);
}

void CRemoteBrokerProxy::mapToNewTransaction(const LMessagePtr<CWyvMessage>& request)
{
    mapRequestTransaction(request, CTransactionManager::instance()->makeTransaction());
}

std::string CRemoteBrokerProxy::heldKeyOf(const CWyvMessage& request, uint16_t eventType, const std::string& address)
{
    uint64_t session = 0;
    const bool named = field::tryGet(request, CResponseMessage::FIELD_SESSION_ID, session);
    return (named ? std::to_string(session) : std::string("-")) + ' ' + std::to_string(eventType) + ' ' + address;
}

void CRemoteBrokerProxy::forgetHeldOfSession(uint64_t session)
{
    LockGuard guard(m_transactionLock);
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (!it->second.hasSession || it->second.session != session) {
            ++it;
            continue;
        }
        m_heldByKey.erase(it->second.key);
        it = m_held.erase(it);
    }
}

bool CRemoteBrokerProxy::toldAnswers(const LMessagePtr<CWyvMessage>& response,
                                     std::vector<LMessagePtr<CWyvMessage>>& answers)
{
    const uint32_t local = response->getTransactionId();
    const auto& failure = static_cast<const CResponseMessage&>(*response);
    uint8_t code = 0;
    if (!field::tryGet(failure, CResponseMessage::FIELD_RESULT_CODE, code) || code == 1)
        return false;
    const char* text = nullptr;
    field::tryGet(failure, FIELD_ERROR_TEXT, text);
    std::vector<CHeldSubscription> told;
    {
        LockGuard guard(m_transactionLock);
        if (m_transactions.count(local) != 0)
            return false; // the answer of a request still under way
        const auto held = m_held.find(local);
        if (held == m_held.end() || !held->second.answered)
            return false;
        const std::string subject = held->second.subject;
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->second.answered && it->second.subject == subject) {
                m_heldByKey.erase(it->second.key);
                told.push_back(std::move(it->second));
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const CHeldSubscription& h : told) {
        releaseSubscriptionCount();
        const auto capacity = static_cast<uint16_t>(128 + h.address.size() + (text ? std::strlen(text) : 0));
        answers.emplace_back(buildMessage<CQryFailResponse>(capacity, [&](CQryFailResponse* m) {
            m->initFromAddressText(CQryFailResponse::getType(), h.remote, h.address.c_str(), 0, code);
            if (h.hasOriginal)
                m->setOriginalTransactionId(h.original);
            if (h.hasSession)
                field::set<uint64_t>(*m, CResponseMessage::FIELD_SESSION_ID, h.session);
            if (text)
                m->putField(FIELD_ERROR_TEXT, text);
        }));
    }
    return true;
}

LMessagePtr<CWyvMessage> CRemoteBrokerProxy::makePeerResponse(const LMessagePtr<CWyvMessage>& response)
{
    LMessagePtr<CWyvMessage> copy = response.clone();
    copy->setTransactionIdInPlace(mapRemoteTransaction(copy));
    reseal(copy);
    return copy;
}

size_t CRemoteBrokerProxy::pendingTransactions()
{
    LockGuard guard(m_transactionLock);
    return m_transactions.size();
}

void CRemoteBrokerProxy::forwardResponse(const LMessagePtr<CWyvMessage>& response)
{
    std::vector<LMessagePtr<CWyvMessage>> told;
    if (!toldAnswers(response, told)) {
        sendToConnection(makePeerResponse(response));
        return;
    }
    // The broker counts what could not go as a failed answer.
    size_t unsent = 0;
    for (const LMessagePtr<CWyvMessage>& answer : told)
        unsent += !sendToConnection(answer);
    if (unsent != 0)
        throw CWyvRemoteBrokerProxyError("CRemoteBrokerProxy::forwardResponse - no link to send " +
                                         std::to_string(unsent) + " of " + std::to_string(told.size()) +
                                         " answers of an ended subscription on");
}

} // namespace wyv
