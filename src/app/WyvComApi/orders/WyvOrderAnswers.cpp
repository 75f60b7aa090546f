// What the order makes of the answers to its requests and of the execution
// reports the session hands it, and its one event.
#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/orders/WyvOrder.h"
#include "app/WyvComApi/views/ViewSupport.h"
#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "da/message/CNewOrderMultiLegQryResp.h"
#include "da/message/CNewOrderSingleResp.h"
#include "da/message/COrderCancelReplaceRequestResp.h"
#include "da/message/COrderCancelRequestResp.h"
#include "da/message/COrderRequestChangeQryResp.h"
#include "da/message/COrderStatusQryResp.h"
#include "da/message/COrderViewUpd.h"
#include "sys/message/MessageDump.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceStream.h"

namespace wyv::comapi {

namespace {

constexpr uint8_t SUCCESS = 1;
constexpr uint8_t TIMEOUT = 2;
constexpr uint8_t DB_QUERY_ERROR = 12;
constexpr uint8_t ILLEGAL_TRANSACTION = 14;
constexpr uint16_t FIELD_TEXT = 4154;
constexpr uint16_t FIELD_ERROR_SEVERITY = 8192;
constexpr int32_t SENT_TO_OMS = wyvcom::eTOrdStatus_SENT_TO_OMS;
constexpr int32_t ACCEPTED = wyvcom::eTOrdStatus_ACCEPTED_BY_OMS;
constexpr int32_t REJECTED = wyvcom::eTOrdStatus_REJECTED_BY_OMS;

bool isRequestStatus(uint8_t execType) { return execType >= 'J' && execType <= 'M'; }

} // namespace

CWyvOrder::CEventValues CWyvOrder::eventValuesLocked() const
{
    return {m_v.clOrdId.value, m_v.seatsErrorCode, m_v.errorText.value, m_ordStatus.load()};
}

// On the host's thread, in the order fired (a send method's at once).
void CWyvOrder::fire(const CEventValues& values, const char* logText, const std::string& logClOrdId,
                     const std::string& logErrorText)
{
    later([values, logText, logClOrdId, logErrorText](CWyvOrder& order) {
        com::BSTR id = com::bstrFrom(com::ansiToWide(values.clOrdId));
        com::BSTR text = com::bstrFrom(com::ansiToWide(values.errorText));
        try {
            order.Fire_OrderStatusChanged(id, values.seatsErrorCode, text,
                                          static_cast<wyvcom::eTOrdStatus>(values.status));
        } catch (...) {
            WYV_TRACE(0, LOG_ERROR) << "Exception during Event OrderStatusChanged()" << CTraceStream::endLine;
        }
        com::SysFreeString(id);
        com::SysFreeString(text);
        WYV_TRACE(0, LOG_INFO) << logText << "\n"
                               << logClOrdId << ", ErrorCode " << values.seatsErrorCode << ", Error text:'"
                               << logErrorText << ", Status:" << values.status << CTraceStream::endLine;
    });
}

void CWyvOrder::orderAnswer(const char* handler, const char* eventText, const LMessagePtr<CWyvMessage>& answer,
                            uint16_t answerType, bool retryOnTimeout)
{
    (void)handler;
    if (m_ordStatus.load() != SENT_TO_OMS)
        return;
    const uint8_t code = answerResult(*answer);
    if (code == TIMEOUT && retryOnTimeout) {
        RequestDetails();
        return;
    }
    CEventValues values;
    {
        wyv::LockGuard hold(m_lock);
        if (code == SUCCESS) {
            setOrdStatus(ACCEPTED);
        } else {
            m_v.errorText.value = std::string("Error: ") + resultCodeName(code);
            if ((code == DB_QUERY_ERROR || code == ILLEGAL_TRANSACTION) && answer->getTypeId() == answerType) {
                const char* text = nullptr;
                if (field::tryGet(*answer, FIELD_TEXT, text))
                    m_v.errorText.value = std::string("Error: ") + text;
                uint32_t severity = 0;
                field::tryGet(*answer, FIELD_ERROR_SEVERITY, severity);
                m_v.seatsErrorCode = static_cast<int32_t>(severity);
            }
            setOrdStatus(REJECTED);
        }
        values = eventValuesLocked();
    }
    fire(values, eventText, values.clOrdId, values.errorText);
}

void CWyvOrder::newOrderSingleResp(const LMessagePtr<CWyvMessage>& a)
{
    orderAnswer("newOrderSingleResp", "Fire_OrderStatusChanged(newOrderSingleResp) for order:", a,
                CNewOrderSingleResp::TYPE_ID, true);
}

void CWyvOrder::newOrderMultiLegResp(const LMessagePtr<CWyvMessage>& a)
{
    orderAnswer("newOrderMultiLegResp", "Fire_OrderStatusChanged(newOrderMultiLegResp) for order:", a,
                CNewOrderMultiLegQryResp::TYPE_ID, true);
}

void CWyvOrder::orderCancelResp(const LMessagePtr<CWyvMessage>& a)
{
    orderAnswer("orderCancelResp", "Fire_OrderStatusChanged(orderCancelResp) for order:", a,
                COrderCancelRequestResp::TYPE_ID, true);
}

void CWyvOrder::amendOrderResp(const LMessagePtr<CWyvMessage>& a)
{
    orderAnswer("amendOrderResp", "Fire_OrderStatusChanged(amendOrderResp) for order:", a,
                COrderCancelReplaceRequestResp::TYPE_ID, true);
}

void CWyvOrder::amendBackOfficeResp(const LMessagePtr<CWyvMessage>& a)
{
    orderAnswer("amendBackOfficeResp", "Fire_OrderStatusChanged(amendBackOfficeResp) for order:", a,
                COrderRequestChangeQryResp::TYPE_ID, false);
}

void CWyvOrder::orderStatusQryResp(const LMessagePtr<CWyvMessage>& answer)
{
    if (m_ordStatus.load() != SENT_TO_OMS)
        return;
    const uint8_t code = answerResult(*answer);
    if (code == TIMEOUT) {
        RequestDetails();
        return;
    }
    const bool typed = answer->getTypeId() == COrderStatusQryResp::TYPE_ID;
    if (code == SUCCESS && typed) {
        const auto& response = static_cast<const COrderStatusQryResp&>(*answer);
        LSmartPointer<CExecutionReportList> reports;
        LSmartPointer<CExecutionReportItem> first;
        if (response.tryGetExecutionReports(reports))
            first = reports->nextEntry();
        if (first) {
            applyReport(*first);
        } else {
            wyv::LockGuard hold(m_lock);
            m_v.errorText.value = "Error: Order has been lost";
            setOrdStatus(REJECTED);
            m_v.seatsErrorCode = 2;
        }
    } else if (code != SUCCESS) {
        wyv::LockGuard hold(m_lock);
        m_v.errorText.value =
            std::string("Error: ") + (code == DB_QUERY_ERROR ? "Database Services" : resultCodeName(code));
        m_v.seatsErrorCode = 2;
        setOrdStatus(REJECTED);
    }
    CEventValues values;
    {
        wyv::LockGuard hold(m_lock);
        values = eventValuesLocked();
    }
    fire(values, "Fire_OrderStatusChanged(orderStatusQryResp) for order:", values.clOrdId, values.errorText);
}

void CWyvOrder::UpdateOrder(const LMessagePtr<CWyvMessage>& update)
{
    LSmartPointer<CExecutionReportItem> report;
    if (update && update->getTypeId() == COrderViewUpd::TYPE_ID &&
        static_cast<const COrderViewUpd&>(*update).tryGetExecutionReportGroup(report))
        applyReport(*report);
}

void CWyvOrder::applyReport(const CExecutionReportItem& report)
{
    WYV_TRACE(0, LOG_DEBUG) << "UpdateOrder called" << CTraceStream::endLine;
    uint8_t execType = 0;
    if (!report.tryGetExecType(execType) || !isRequestStatus(execType))
        return;
    WYV_TRACE(0, LOG_DEBUG) << "Request notification" << CTraceStream::endLine;
    const char* text = nullptr;
    const char* orderId = nullptr;
    const char* reportClOrdId = nullptr;
    uint8_t status = 0;
    uint32_t severity = 0;
    const bool hasText = report.tryGetText(text);
    report.tryGetClOrdID(reportClOrdId);
    CEventValues values;
    {
        wyv::LockGuard hold(m_lock);
        if (hasText)
            m_v.errorText.value = text;
        if (report.tryGetStrOrderID(orderId))
            m_v.strOrderId.value = orderId;
        if (report.tryGetOrdStatus(status))
            setOrdStatus(status);
        m_v.seatsErrorCode = report.tryGetErrorSeverity(severity) ? static_cast<int32_t>(severity) : 0;
        values = eventValuesLocked();
    }
    fire(values, "Fire_OrderStatusChanged(UpdateOrder) for order:", reportClOrdId ? reportClOrdId : "",
         hasText ? text : "");
}

} // namespace wyv::comapi
