#include "app/WyvComApi/link/ApiLink.h"

#include "app/WyvComApi/link/HostQueue.h"
#include "bus/broker/BrokerTask.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CLoginQryReq.h"
#include "sys/connection/IoService.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/TypedMessage.h"

namespace wyv::comapi {

namespace {

// Login attribute tags of a local client.
enum : uint8_t {
    TAG_HOST_NAME = 3,
    TAG_VERSION_INFO = 4,
    TAG_PROXY_USER = 5,
    TAG_PROXY_PASS = 6,
    TAG_HARDWARE_ID = 7,
    TAG_TRANSACTION_ID = 8,
    TAG_WIN_AUTH_ID = 33,
    TAG_USER_MD5_HASH = 34,
    TAG_FEED_SERVER = 35,
    TAG_PROXY_SERVER = 36,
};

// Login request fields the attributes are taken from.
enum : uint16_t {
    FIELD_PROXY_PASS = 68,
    FIELD_HOST_NAME = 85,
    FIELD_VERSION_INFO = 88,
    FIELD_PROXY_USER = 90,
    FIELD_FEED_SERVER = 243,
    FIELD_PROXY_SERVER = 244,
};

constexpr uint64_t UNSET_SESSION = 0xFFFFFFFFFFFFFFFFull;

CMessageBroker& broker() { return *CMessageBroker::instance(); }

void putText(CControlMessage& login, const CWyvMessage& request, uint16_t field, uint8_t tag)
{
    const char* text = nullptr;
    if (field::tryGet(request, field, text) && text)
        login.putString(text, tag);
}

} // namespace

bool CApiRemBrProxConnHandler::onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final)
{
    // Only events: answers and control messages reach code (the session's
    // login, the hold buffer's flush) that may hold locks of its own. And
    // only while every host is single-threaded: a multithreaded host's sink
    // would run on this thread, and one that waits there holds up every read.
    if (!message || !(message->getFlags() & CWyvMessage::FLAG_APPLICATION) ||
        !message->getMessageType().isA(CEventMessage::getType()) || CHostQueue::directCount() != 0)
        return CRemoteBrokerProxyConnObj::onMessage(handler, message, final);
    CBrokerTask::CInlineScope scope;
    return CRemoteBrokerProxyConnObj::onMessage(handler, message, final);
}

void CApiRemBrProxConnHandler::closeConnection(uint32_t) {}

void CApiRemBrProxConnHandler::closeConnectionUnlessClosing(uint32_t) {}

bool CApiRemBrProxConnHandler::makeLoginRequest(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CLoginQryReq> typed = message_downcast<CLoginQryReq>(request);
    LMessagePtr<CWyvMessage> login(createLoginRequestMessage());
    fillLoginAttributes(static_cast<CControlMessage&>(*login), *typed);
    if (!sendDirect(login))
        return false;
    // The gateway holds nothing back for its local clients: the session is
    // open once the login is on its way. Opened from the I/O thread's queue,
    // not here: the caller holds the link's hold lock, which the opening
    // (the flush of what was held) takes again.
    LSmartPointer<CApiRemBrProxConnHandler> self(this);
    runOnIoThread([self] { self->openSession(UNSET_SESSION); }, false);
    return true;
}

void CApiRemBrProxConnHandler::fillLoginAttributes(CControlMessage& login, const CWyvMessage& request)
{
    login.putUInt32(field::get<uint32_t>(request, CWyvMessage::FIELD_TRANSACTION_ID), TAG_TRANSACTION_ID);
    const auto& typed = static_cast<const CLoginQryReq&>(request);
    TUserMD5Hash hash;
    if (typed.tryGetUserMD5Hash(hash))
        login.putAttribute(hash.bytes.data(), hash.bytes.size(), TAG_USER_MD5_HASH);
    putText(login, request, FIELD_FEED_SERVER, TAG_FEED_SERVER);
    putText(login, request, FIELD_PROXY_SERVER, TAG_PROXY_SERVER);
    putText(login, request, FIELD_PROXY_PASS, TAG_PROXY_PASS);
    putText(login, request, FIELD_PROXY_USER, TAG_PROXY_USER);
    uint64_t number = 0;
    if (typed.tryGetHardwareId(number))
        login.putUInt64(number, TAG_HARDWARE_ID);
    putText(login, request, FIELD_HOST_NAME, TAG_HOST_NAME);
    putText(login, request, FIELD_VERSION_INFO, TAG_VERSION_INFO);
    if (typed.tryGetWinAuthId(number))
        login.putUInt64(number, TAG_WIN_AUTH_ID);
}

LSmartPointer<CRemoteBrokerProxyConnObj> createApiLink(const std::string&, const std::string&)
{
    return LSmartPointer<CRemoteBrokerProxyConnObj>(new CApiRemBrProxConnHandler);
}

bool CApiFilteringStrategy::unsubscribe(const LMessagePtr<CWyvMessage>& unsubscription, CRemoteBrokerProxy& link)
{
    broker().removeSubscriber(unsubscription, &link, 0, EBrokerMode::SecondTask);
    return true;
}

bool CApiFilteringStrategy::checkAction(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link)
{
    broker().sendActionRequest(request, LSmartPointer<IServiceRequestor>(&link), link.forwardResponseHandler(),
                               EBrokerMode::SecondTask);
    return true;
}

bool CApiFilteringStrategy::checkQuery(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy& link)
{
    broker().sendQueryRequest(request, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(&link),
                              link.forwardResponseHandler(), EBrokerMode::SecondTask);
    return true;
}

bool CApiFilteringStrategy::checkSubscription(const LMessagePtr<CWyvMessage>& subscription, CRemoteBrokerProxy& link)
{
    broker().addSubscriber(subscription, &link, link.forwardUnchangedHandler(), link.forwardResponseHandler(), 0,
                           EBrokerMode::SecondTask);
    return true;
}

bool CComConnectionHandler::send(LMessagePtr<CWyvMessage>& message)
{
    IRawDelivery* owner = nullptr;
    {
        wyv::LockGuard guard(m_ownerLock);
        if (getGuardedValue() != CONN_LOGGED_IN || !m_owner)
            return true;
        owner = m_owner;
        owner->beginDelivery();
    }
    // Delivered with no lock held: the host may call back into the library
    // while it handles the event.
    owner->deliverToClient(message);
    owner->endDelivery();
    return true;
}

void CComConnectionHandler::disconnect(int, bool)
{
    {
        wyv::LockGuard guard(m_ownerLock);
        m_owner = nullptr;
    }
    setState(CONN_DISCONNECTED, 0, nullptr);
}

} // namespace wyv::comapi
