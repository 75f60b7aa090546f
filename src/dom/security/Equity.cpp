#include "dom/security/Equity.h"

#include "dom/orderbook/CacheBroker.h"

#include "da/message/CEquityPropertyQryReq.h"
#include "da/message/CEquityPropertyQryResp.h"
#include "da/message/CEquityPropertyUpd.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderBookShortUpd.h"
#include "da/message/COrderBookTopSummaryItem.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CSecurityQryReq.h"
#include "da/message/CSecurityQryResp.h"
#include "da/message/CSecurityUpd.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

CEquity::~CEquity() = default;

CLiveDepth& CEquity::ensureDepth()
{
    if (!m_depth) {
        m_depth = LSmartPointer<CLiveDepth>(new CLiveDepth(this));
        m_depth->markChanged();
        if (ownAddress())
            m_depth->setAddress(ownAddress());
    }
    return *m_depth;
}

MessageHandler CEquity::streamHandler(uint16_t typeId, bool response)
{
    using T = CEquity;
    static const CStreamHandlers streams[] = {
        {COrderBookTopSummaryUpd::TYPE_ID, handlerOf(&T::orderBookTopSummaryUpd),
         handlerOf(&T::orderBookTopSummaryQryResp)},
        {COrderBookShortUpd::TYPE_ID, handlerOf(&T::orderBookShortUpd), handlerOf(&T::orderBookShortQryResp)},
        {COrderBookFullUpd::TYPE_ID, handlerOf(&T::orderBookFullUpd), handlerOf(&T::orderBookFullQryResp)},
        {CSecurityUpd::TYPE_ID, handlerOf(&T::securityUpd), handlerOf(&T::securityQryResp)},
    };
    return pickHandler(streams, typeId, response, CEquityPropertyHolder::streamHandler(typeId, response));
}

void CEquity::unregisterBroker()
{
    RecursiveLockGuard guard(m_lock);
    if (m_depth)
        m_depth->unregisterBroker();
    CSecurity::unregisterBroker();
}

void CEquity::unregisterServices(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(m_lock);
    if (m_depth)
        m_depth->unregisterServices(address);
    m_depth = LSmartPointer<CLiveDepth>();
    revokeOnce(m_securityService, address, CSecurityQryReq::getType());
    CEquityPropertyHolder::unregisterServices(address);
}

void CEquity::subscribeEquityProperties()
{
    RecursiveLockGuard guard(m_lock);
    cacheSubscribeOnce<CEquityPropertyQryReq>(m_propertiesSubscribed, ownAddress(), this,
                                              handlerOf(&CEquity::equityPropertyUpd),
                                              handlerOf(&CEquity::equityPropertyQryResp));
}

void CEquity::unsubscribeEquityProperties()
{
    RecursiveLockGuard guard(m_lock);
    cacheUnsubscribeOnce(m_propertiesSubscribed, ownAddress(), CEquityPropertyUpd::getType(), this);
}

void CEquity::startPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type)
{
    setPublishing(address, type, true);
}

void CEquity::stopPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type)
{
    setPublishing(address, type, false);
}

void CEquity::setPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type, bool on)
{
    RecursiveLockGuard guard(m_lock);
    on ? CSecurity::startPublishing(address, type) : CSecurity::stopPublishing(address, type);
    const uint16_t id = type.getId();
    if (id == CSecurityUpd::TYPE_ID)
        on ? subscribeUpdates() : unsubscribeUpdates();
    else if (id == CEquityPropertyUpd::TYPE_ID)
        on ? subscribeEquityProperties() : unsubscribeEquityProperties();
    // The security stream and the top of book reach the depth's own subscribers too.
    if (m_depth && (id == CSecurityUpd::TYPE_ID || id == COrderBookTopSummaryUpd::TYPE_ID))
        on ? m_depth->startPublishing(address, type) : m_depth->stopPublishing(address, type);
}

// ---- depth: updates go to the depth, which must exist; snapshots make it ----

void CEquity::orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    m_depth->orderBookTopSummaryUpd(message);
}

void CEquity::orderBookShortUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    m_depth->orderBookShortUpd(message);
}

void CEquity::orderBookFullUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    m_depth->orderBookFullUpd(message);
}

void CEquity::orderBookTopSummaryQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    ensureDepth().orderBookTopSummaryQryResp(response);
}

void CEquity::orderBookShortQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    ensureDepth().orderBookShortQryResp(response);
}

void CEquity::orderBookFullQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    ensureDepth().orderBookFullQryResp(response);
}

// ---- the security stream ----

void CEquity::securityUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    if (message->getTypeId() == CPriceUpd::TYPE_ID)
        priceUpd(message);
    else if (message->getTypeId() == COrderBookTopSummaryUpd::TYPE_ID && m_depth)
        m_depth->orderBookTopSummaryUpd(message);
}

void CEquity::securityQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    auto readTop = [this](const COrderBookTopSummaryItem& item) {
        lockHeld();
        ensureDepth().readTopSummary(item, true);
    };
    if (takeSecuritySnapshot(response, readTop))
        provideOnce(m_securityService, CSecurityQryReq::getType(), handlerOf(&CEquity::receiveSecurityQryReq));
}

void CEquity::receiveSecurityQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    answerSecurityQuery(request, [this](COrderBookTopSummaryItem& item) {
        lockHeld();
        if (m_depth)
            m_depth->writeTopSummary(item, true, true);
    });
}

} // namespace wyv
