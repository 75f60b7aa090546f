#include "dom/security/Derivative.h"

#include "dom/orderbook/CacheBroker.h"

#include "da/message/COrderBookFullQryReq.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderBookShortQryReq.h"
#include "da/message/COrderBookShortUpd.h"
#include "da/message/COrderBookTopSummaryItem.h"
#include "da/message/COrderBookTopSummaryQryReq.h"
#include "da/message/COrderBookTopSummaryQryResp.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CSecurityQryReq.h"
#include "da/message/CSecurityQryResp.h"
#include "da/message/CSecurityUpd.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
const char SOURCE[] = "Security/Derivative";
constexpr uint16_t FIELD_CLEAR_INFO = 529;
} // namespace

CDerivative::CDerivative() = default;
CDerivative::~CDerivative() = default;

void CDerivative::unregisterBroker() { CSecurity::unregisterBroker(); }

MessageHandler CDerivative::getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type)
{
    switch (type.getId()) {
        case COrderBookTopSummaryUpd::TYPE_ID: return handlerOf(&CDerivative::orderBookTopSummaryUpd);
        case COrderBookShortUpd::TYPE_ID: return handlerOf(&CDerivative::orderBookShortUpd);
        case COrderBookFullUpd::TYPE_ID: return handlerOf(&CDerivative::orderBookFullUpd);
        case CSecurityUpd::TYPE_ID: return handlerOf(&CDerivative::securityUpd);
        default: return CSecurity::getMessageHandler(address, type);
    }
}

MessageHandler CDerivative::getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type)
{
    switch (type.getId()) {
        case COrderBookTopSummaryUpd::TYPE_ID: return handlerOf(&CDerivative::orderBookTopSummaryQryResp);
        case COrderBookShortUpd::TYPE_ID: return handlerOf(&CDerivative::orderBookShortQryResp);
        case COrderBookFullUpd::TYPE_ID: return handlerOf(&CDerivative::orderBookFullQryResp);
        case CSecurityUpd::TYPE_ID: return handlerOf(&CDerivative::securityQryResp);
        default: return CSecurity::getResponseHandler(address, type);
    }
}

void CDerivative::unregisterServices(const LSmartPointer<CAddress>& address)
{
    auto guard = lock();
    CMessageBroker& broker = cacheBroker();
    const std::pair<bool*, const CMessageTypeDef*> services[] = {
        {&m_securityService, &CSecurityQryReq::getType()},
        {&m_topService, &COrderBookTopSummaryQryReq::getType()},
        {&m_shortService, &COrderBookShortQryReq::getType()},
        {&m_fullService, &COrderBookFullQryReq::getType()},
    };
    for (const auto& [flag, type] : services)
        if (*flag) {
            broker.revokeServiceComponent(address, *type, provider());
            *flag = false;
        }
    CSecurity::unregisterServices(address);
}

void CDerivative::startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    wyvAssert(false, "cached object receives 'startPublish' signal ", SOURCE, __LINE__);
}

void CDerivative::stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    wyvAssert(false, "cached object receives 'stopPublish' signal ", SOURCE, __LINE__);
}

void CDerivative::checkFullSeqNo(uint32_t sequence)
{
    if (sequence < m_fullSeqNo)
        traceStream().setLevel(LOG_WARN) << "incorrect option order full sequence number:" << sequence
                                         << " old number:" << m_fullSeqNo << CTraceStream::endLine;
    m_fullSeqNo = sequence;
}

void CDerivative::checkShortSeqNo(uint32_t sequence)
{
    if (sequence < m_shortSeqNo)
        traceStream().setLevel(LOG_WARN) << "incorrect option order short sequence number:" << sequence
                                         << " old number:" << m_shortSeqNo << CTraceStream::endLine;
    m_shortSeqNo = sequence;
}

// ---- top of book and the security stream ----

void CDerivative::orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message)
{
    auto guard = lock();
    auto update = message_downcast<COrderBookTopSummaryUpd>(message);
    if (message->hasField(FIELD_CLEAR_INFO))
        resetTopOfBook();
    else
        readTopSummary(*update->getOrderBookTopSummaryGroup(), false);
}

void CDerivative::orderBookTopSummaryQryResp(const LMessagePtr<CWyvMessage>& response)
{
    auto guard = lock();
    if (takeTopSummarySnapshot(response, m_top))
        provideOnce(m_topService, COrderBookTopSummaryQryReq::getType(),
                    handlerOf(&CDerivative::receiveOrderBookTopSummaryQryReq));
}

void CDerivative::receiveOrderBookTopSummaryQryReq(const LMessagePtr<CWyvMessage>& request)
{
    auto guard = lock();
    answerTopSummaryQuery(request, m_top);
}

void CDerivative::securityUpd(const LMessagePtr<CWyvMessage>& message)
{
    auto guard = lock();
    if (message->getTypeId() == CPriceUpd::TYPE_ID)
        priceUpd(message);
    else if (message->getTypeId() == COrderBookTopSummaryUpd::TYPE_ID)
        orderBookTopSummaryUpd(message);
}

void CDerivative::securityQryResp(const LMessagePtr<CWyvMessage>& response)
{
    auto guard = lock();
    if (takeSecuritySnapshot(response, [this](const COrderBookTopSummaryItem& item) { readTopSummary(item, true); }))
        provideOnce(m_securityService, CSecurityQryReq::getType(), handlerOf(&CDerivative::receiveSecurityQryReq));
}

void CDerivative::receiveSecurityQryReq(const LMessagePtr<CWyvMessage>& request)
{
    auto guard = lock();
    answerSecurityQuery(request, [this](COrderBookTopSummaryItem& item) { writeTopSummary(item, true, true); });
}

} // namespace wyv
