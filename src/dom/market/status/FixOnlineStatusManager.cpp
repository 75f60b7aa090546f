/*
 * Turns registered market addresses into CMarketOnlineStatus objects and keeps them until
 * unregisterBroker. A registration comes in through receiveRegisterFixActionReq, is answered
 * first, then passes to addMarketStatus, which derives the addresses, and on to
 * createMarketStatus, which drops duplicates, configures the object, registers it and announces
 * it. Name, broker, timers, delays and listener have to be set before registerBroker, because a
 * status takes over the settings in force when it is created.
 */
#include "dom/market/status/FixOnlineStatusManager.h"

#include "da/message/CRegisterFixActionReq.h"
#include "da/message/CRegisterMarketActReq.h"
#include "da/message/CSuccessResponse.h"
#include "dom/market/status/ApiMarketOnlineStatus.h"
#include "dom/market/status/StatusTimers.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

CMessageBroker& CFixOnlineStatusManager::bus() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

// The shared timers serve until setTimers replaces them, so m_timers is set from the start.
CFixOnlineStatusManager::CFixOnlineStatusManager(const LSmartPointer<CAddress>& heartbeat, std::string nameStem,
                                                 std::string primaryStem, std::string alternativeStem)
    : m_heartbeat(heartbeat), m_nameStem(std::move(nameStem)), m_primaryStem(std::move(primaryStem)),
      m_alternativeStem(std::move(alternativeStem)), m_timers(&sharedStatusTimers())
{
}

// The empty alternative stem makes addMarketStatus leave the second source out.
CFixOnlineStatusManager::CFixOnlineStatusManager(const LSmartPointer<CAddress>& heartbeat, std::string nameStem,
                                                 std::string primaryStem, uint64_t sessionId)
    : CFixOnlineStatusManager(heartbeat, std::move(nameStem), std::move(primaryStem), std::string())
{
    // Assigned in the body because a delegating constructor cannot have member initialisers of its
    // own. A value of 0 gives plain statuses, as with the other constructor.
    m_sessionId = sessionId;
}

// Defined here, where CMarketOnlineStatus is a complete type; the header only declares it forward.
CFixOnlineStatusManager::~CFixOnlineStatusManager() = default;

std::string CFixOnlineStatusManager::getName() const { return m_ownAddress ? m_ownAddress->text() : std::string(); }

void CFixOnlineStatusManager::setName(const std::string& name)
{
    m_ownAddress = new CAddress(name);
    if (!m_ownAddress->isWellFormed()) {
        // The line number and path are literal text and do not follow this source when it moves.
        const std::string text = "Postcondition violated on line: 56 file: .\\Market\\FixOnlineStatusManager";
        WYV_TRACE(0, LOG_ERROR) << text << CTraceStream::endLine;
        throwLogicError(text);
    }
}

void CFixOnlineStatusManager::registerBroker()
{
    // Needs setName first: the service is offered on m_ownAddress.
    bus().provideServiceComponent(m_ownAddress, CRegisterFixActionReq::getType(), this,
                                  static_cast<MessageHandler>(&CFixOnlineStatusManager::receiveRegisterFixActionReq));
}

void CFixOnlineStatusManager::unregisterBroker()
{
    // The service goes first, so that the address stops offering registrations before the statuses
    // are taken down.
    bus().revokeServiceComponent(m_ownAddress, CRegisterFixActionReq::getType(), this);
    for (const LSmartPointer<CMarketOnlineStatus>& status : m_statuses)
        status->unregisterBroker();
    m_statuses.clear();
}

void CFixOnlineStatusManager::receiveRegisterFixActionReq(const LMessagePtr<CWyvMessage>& request)
{
    // The registering link has its answer whatever follows; an action is
    // answered as an action, so that its pending request completes.
    bus().sendActionResponse(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request)));
    LMessagePtr<CRegisterFixActionReq> registration = message_downcast<CRegisterFixActionReq>(request);
    const char* wildcard = nullptr;
    // A missing field and a null text are treated alike: logged and dropped, after the answer has
    // gone out.
    if (!registration->tryGetAddressWildcard(wildcard) || wildcard == nullptr) {
        WYV_TRACE(0, LOG_INFO) << "RegisterFixActionReq request with no name" << CTraceStream::endLine;
        return;
    }
    WYV_TRACE(0, LOG_INFO) << "RegisterFixActionReq request address: " << wildcard << CTraceStream::endLine;
    addMarketStatus(wildcard);
}

void CFixOnlineStatusManager::addMarketStatus(const std::string& registered)
{
    // A dot is the only thing checked here; the parts are taken from the parsed address below.
    if (registered.find('.') == std::string::npos) {
        WYV_TRACE(0, LOG_ERROR) << "addMarketStatus: Address " << registered << " is invalid (old style), ignored."
                                << CTraceStream::endLine;
        return;
    }
    const CAddress at(registered);
    // With the name stem "N" and the primary stem "P", "X.MKTST.SFE" gives the suffix
    // ".MKTST.SFE", the name "N.MKTST.SFE" and the source "P.MKTST.SFE". The first part is left
    // out, so "Y.MKTST.SFE" leads to the same name and counts as a duplicate.
    const std::string suffix = "." + at.kindPart() + "." + at.lastPart();
    std::string alternative;
    // Only the stem "*" brings the registered address itself, first part included, into the
    // status.
    if (m_alternativeStem == "*")
        alternative = registered;
    else if (!m_alternativeStem.empty())
        alternative = m_alternativeStem + suffix;
    createMarketStatus(m_nameStem + suffix, m_primaryStem + suffix, alternative);
}

bool CFixOnlineStatusManager::hasMarketStatus(const std::string& name) const
{
    for (const LSmartPointer<CMarketOnlineStatus>& status : m_statuses)
        if (status->getName() == name)
            return true;
    return false;
}

void CFixOnlineStatusManager::createMarketStatus(const std::string& name, const std::string& primary,
                                                 const std::string& alternative)
{
    // The own name alone decides: a second call with another primary or alternative leaves the
    // existing status as it is.
    if (hasMarketStatus(name)) {
        WYV_TRACE(0, LOG_DEBUG) << "addMarketStatus: Address " << name << " already exists" << CTraceStream::endLine;
        return;
    }
    const LSmartPointer<CAddress> source(new CAddress(primary));
    LSmartPointer<CMarketOnlineStatus> status(
        m_sessionId != 0 ? new CApiMarketOnlineStatus(source, m_heartbeat, m_connectedDelay, m_sessionId)
                         : new CMarketOnlineStatus(source, m_heartbeat, m_connectedDelay));
    // Without a broker set here, the status falls back to the process's broker by itself.
    if (m_broker)
        status->setBroker(*m_broker);
    status->setTimers(*m_timers);
    // The constructor took only the connected delay; this hands over the unconnected one too.
    status->setRetryDelays(m_connectedDelay, m_unconnectedDelay);
    status->setName(name);
    std::string entry = "Created Market Online status " + name + " with remote address " + primary;
    if (!alternative.empty()) {
        // Appended behind the primary, which the constructor has already put at index 0.
        status->addSourceAddress(LSmartPointer<CAddress>(new CAddress(alternative)));
        entry += " and alt address " + alternative;
    }
    WYV_TRACE(0, LOG_INFO) << entry << CTraceStream::endLine;
    // Registration subscribes to the source at once, so name, broker, timers, delays and sources
    // must be in place by now.
    status->registerBroker();
    m_statuses.push_back(status);
    // Called once the status is in the list, so a listener that asks hasMarketStatus for this name
    // gets true.
    if (m_listener)
        m_listener(name);
    // Announced last, when the status already provides its service on the address the message
    // names.
    LMessagePtr<CRegisterMarketActReq> announce(CRegisterMarketActReq::createFromAddressText("MCS.CS.ADM", 0));
    announce->setConfigAddress(name.c_str());
    bus().sendActionRequestByValue(announce, this,
                                   static_cast<MessageHandler>(&CFixOnlineStatusManager::onRegisterMarketResp),
                                   EBrokerMode::Ordinary);
}

// The strategy's answer is not looked at.
void CFixOnlineStatusManager::onRegisterMarketResp(const LMessagePtr<CWyvMessage>&) {}

} // namespace wyv
