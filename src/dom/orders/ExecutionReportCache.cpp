#include "dom/orders/ExecutionReportCache.h"

#include "da/message/CLinkedOrdersUpd.h"
#include "da/message/COrderAuditUpd.h"
#include "da/message/COrderFillUpd.h"
#include "da/message/COrderViewUpd.h"

namespace wyv {

template <typename Sub>
Sub& CExecutionReportCache::ensure(LSmartPointer<Sub>& sub)
{
    if (!sub) {
        sub = LSmartPointer<Sub>(new Sub(m_broker));
        if (m_address)
            sub->setName(m_address->text());
    }
    return *sub;
}

void CExecutionReportCache::unregisterBroker()
{
    if (m_orderView)
        m_orderView->unregisterBroker();
    if (m_linkedOrders)
        m_linkedOrders->unregisterBroker();
    if (m_fillHistory)
        m_fillHistory->unregisterBroker();
    if (m_audit)
        m_audit->unregisterBroker();
}

void CExecutionReportCache::setName(const std::string& name)
{
    m_address = LSmartPointer<CAddress>(new CAddress(name));
    if (m_orderView)
        m_orderView->setName(name);
    if (m_linkedOrders)
        m_linkedOrders->setName(name);
    if (m_fillHistory)
        m_fillHistory->setName(name);
    if (m_audit)
        m_audit->setName(name);
}

MessageHandler CExecutionReportCache::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    switch (type.getId()) {
        case COrderViewUpd::TYPE_ID: return static_cast<MessageHandler>(&CExecutionReportCache::orderViewUpd);
        case CLinkedOrdersUpd::TYPE_ID: return static_cast<MessageHandler>(&CExecutionReportCache::linkedOrdersUpd);
        case COrderFillUpd::TYPE_ID: return static_cast<MessageHandler>(&CExecutionReportCache::orderFillUpd);
        case COrderAuditUpd::TYPE_ID: return static_cast<MessageHandler>(&CExecutionReportCache::orderAuditUpd);
        default: return nullptr;
    }
}

MessageHandler CExecutionReportCache::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    switch (type.getId()) {
        case COrderViewUpd::TYPE_ID: return static_cast<MessageHandler>(&CExecutionReportCache::orderViewQryResp);
        case CLinkedOrdersUpd::TYPE_ID: return static_cast<MessageHandler>(&CExecutionReportCache::linkedOrdersQryResp);
        case COrderFillUpd::TYPE_ID: return static_cast<MessageHandler>(&CExecutionReportCache::orderFillQryResp);
        case COrderAuditUpd::TYPE_ID: return static_cast<MessageHandler>(&CExecutionReportCache::orderAuditQryResp);
        default: return nullptr;
    }
}

void CExecutionReportCache::orderViewUpd(const LMessagePtr<CWyvMessage>& update)
{
    if (m_orderView)
        m_orderView->orderViewUpd(update);
}

void CExecutionReportCache::orderViewQryResp(const LMessagePtr<CWyvMessage>& response)
{
    ensure(m_orderView).orderViewQryResp(response);
}

void CExecutionReportCache::linkedOrdersUpd(const LMessagePtr<CWyvMessage>& update)
{
    if (m_linkedOrders)
        m_linkedOrders->linkedOrdersUpd(update);
}

void CExecutionReportCache::linkedOrdersQryResp(const LMessagePtr<CWyvMessage>& response)
{
    ensure(m_linkedOrders).linkedOrdersQryResp(response);
}

void CExecutionReportCache::orderFillUpd(const LMessagePtr<CWyvMessage>& update)
{
    if (m_fillHistory)
        m_fillHistory->orderFillHistoryUpd(update);
}

void CExecutionReportCache::orderFillQryResp(const LMessagePtr<CWyvMessage>& response)
{
    ensure(m_fillHistory).orderFillHistoryQryResp(response);
}

void CExecutionReportCache::orderAuditUpd(const LMessagePtr<CWyvMessage>& update)
{
    if (m_audit)
        m_audit->orderAuditUpd(update);
}

void CExecutionReportCache::orderAuditQryResp(const LMessagePtr<CWyvMessage>& response)
{
    ensure(m_audit).orderAuditQryResp(response);
}

} // namespace wyv
