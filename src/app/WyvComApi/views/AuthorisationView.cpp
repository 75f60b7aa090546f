#include "app/WyvComApi/views/AuthorisationView.h"

#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "app/WyvComApi/views/ExecReportArgs.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "da/message/COrderAuthorisationQryReq.h"
#include "da/message/COrderAuthorisationQryResp.h"
#include "da/message/COrderAuthorisationUpd.h"
#include "da/message/COrderAuthoriseQryReq.h"
#include "da/message/COrderAuthoriseQryResp.h"
#include "da/message/CUnSubscription.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <sstream>

namespace wyv::comapi {

namespace {
CMessageBroker& broker() { return *CMessageBroker::instance(); }
constexpr uint16_t AUTHORISE_TIMEOUT = 60;
constexpr int32_t NOT_ACCEPTED = -86;
} // namespace

// ---- the subscriber -------------------------------------------------------------

CAuthorisationViewSubscriber::CAuthorisationViewSubscriber(Gate gate, int32_t authorisationType)
    : CViewSubscriber(std::move(gate)), m_type(authorisationType)
{
}

std::string CAuthorisationViewSubscriber::makeAddress() const
{
    const uint16_t item = m_type == wyvcom::eAuthorisationType_Supervisor ? m_groupId : m_brokerNumber;
    return std::to_string(item) + ".OAU.OMS_" + std::to_string(m_brokerNumber);
}

void CAuthorisationViewSubscriber::registerBroker()
{
    wyv::LockGuard hold(m_lock);
    WYV_TRACE(0, LOG_INFO) << "AuthorisationView subscribed for BrokerID = " << m_brokerNumber << CTraceStream::endLine;
    LMessagePtr<COrderAuthorisationQryReq> request(
        COrderAuthorisationQryReq::createFromAddressText(makeAddress().c_str(), 0));
    addSessionFields(*request, m_sessionId, VIEW_TIMEOUT);
    broker().addSubscriber(request, this, static_cast<MessageHandler>(&CAuthorisationViewSubscriber::onUpdate),
                           static_cast<MessageHandler>(&CAuthorisationViewSubscriber::onResponse), 0, BUS_MODE);
    m_held.await();
}

void CAuthorisationViewSubscriber::unregisterBroker()
{
    wyv::LockGuard hold(m_lock);
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(makeAddress().c_str()));
    off->setSubsType(COrderAuthorisationUpd::getType());
    broker().removeSubscriber(off, this, 0, BUS_MODE);
    broker().cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(this));
    m_held.drop();
}

void CAuthorisationViewSubscriber::authorise(const std::string& clOrdId, int32_t accepted,
                                             const std::string& rejectReason)
{
    wyv::LockGuard hold(m_lock);
    const char* word = accepted == 1 ? "Accepted" : accepted == 0 ? "Rejected" : "Completed";
    WYV_TRACE(0, LOG_INFO) << "Authorise '" << clOrdId << "' " << word << " Reson: '" << rejectReason << "' "
                           << static_cast<int>(static_cast<int8_t>(accepted)) << ":" << accepted
                           << CTraceStream::endLine;
    LMessagePtr<COrderAuthoriseQryReq> request(COrderAuthoriseQryReq::createFromAddressText(makeAddress().c_str(), 0));
    addSessionFields(*request, m_sessionId, AUTHORISE_TIMEOUT);
    request->setMyBrokerNumber(m_brokerNumber);
    request->setWyvUserId(m_userId);
    request->setClOrdID(clOrdId.c_str());
    request->setAccepted(static_cast<uint8_t>(accepted));
    if (!rejectReason.empty())
        request->setRejectReason(rejectReason.c_str());
    m_pending.emplace_back(request->getTransactionId(), clOrdId);
    WYV_TRACE(0, LOG_INFO) << request->dump(0) << CTraceStream::endLine;
    broker().sendQueryRequest(
        LMessagePtr<CWyvMessage>(request), LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(this),
        static_cast<MessageHandler>(&CAuthorisationViewSubscriber::onAuthoriseResponse), BUS_MODE);
}

std::string CAuthorisationViewSubscriber::clOrdIdForTransaction(uint32_t id)
{
    wyv::LockGuard hold(m_lock);
    for (const auto& [transaction, clOrdId] : m_pending)
        if (transaction == id)
            return clOrdId;
    return std::string();
}

std::string CAuthorisationViewSubscriber::errorText(uint8_t result, uint32_t transactionId)
{
    if (result == RESULT_SUCCESS)
        return std::string();
    const std::string clOrdId = clOrdIdForTransaction(transactionId);
    if (!clOrdId.empty())
        return "Authorise Request failed for Client Order ID '" + clOrdId + "' with error " + resultCodeName(result);
    return std::string("Authorise Request failed for Unknown Client Order ID with error ") + resultCodeName(result);
}

void CAuthorisationViewSubscriber::onAuthoriseResponse(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = answerResult(*response);
    {
        std::ostringstream line;
        line << "WyvCom Authorisation Response for " << response->getAddress();
        if (result != RESULT_SUCCESS)
            line << " Error: " << errorText(result, response->getTransactionId());
        WYV_TRACE(0, LOG_INFO) << line.str() << CTraceStream::endLine;
    }
    const std::string clOrdId = clOrdIdForTransaction(response->getTransactionId());
    if (clOrdId.empty())
        return;
    toOwner([&](CAuthorisationView& view) { view.onAuthoriseResponse(clOrdId, response); });
}

void CAuthorisationViewSubscriber::onResponse(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = answerResult(*response);
    {
        std::ostringstream line;
        line << "WyvCom Subscription Response for " << response->getAddress();
        if (result != RESULT_SUCCESS)
            line << " Error: " << errorText(result, response->getTransactionId());
        WYV_TRACE(0, LOG_INFO) << line.str() << CTraceStream::endLine;
    }
    const std::vector<LMessagePtr<CWyvMessage>> held = releaseHeld(*response);
    if (result == RESULT_TIMEOUT) {
        toOwner([](CAuthorisationView& view) { view.refreshSubscription(); });
        return;
    }
    if (result != RESULT_SUCCESS)
        scheduleRetry();
    const std::string failure = errorText(result, response->getTransactionId());
    toOwner([&](CAuthorisationView& view) {
        view.onQueryResponse(response, failure);
        if (result == RESULT_SUCCESS)
            for (const LMessagePtr<CWyvMessage>& event : held)
                view.onAuthorisationUpdate(event);
    });
}

void CAuthorisationViewSubscriber::onUpdate(const LMessagePtr<CWyvMessage>& event)
{
    if (holdUpdate(event))
        return;
    toOwner([&](CAuthorisationView& view) { view.onAuthorisationUpdate(event); });
}

// ---- the view ----------------------------------------------------------------------

CAuthorisationView::CAuthorisationView() : CViewObject(this) {}

void CAuthorisationView::FinalRelease()
{
    beginRelease([this](CWyvCom& session) { session.removeAuthorisationView(this); });
    endRelease();
}

void CAuthorisationView::makeSubscriberLocked()
{
    m_subscriber = new CAuthorisationViewSubscriber(m_gate, m_authorisationType);
    m_subscriber->setBrokerNumber(m_session->brokerId());
    m_subscriber->setGroupId(m_session->groupId());
    m_subscriber->setSession(m_session->sessionId(), m_session->userId());
}

com::HRESULT CAuthorisationView::Activate() { return activate(m_status); }

com::HRESULT CAuthorisationView::get_Status(wyvcom::eViewStatus* pVal) { return readViewStatus(m_status, pVal); }

com::HRESULT CAuthorisationView::Authorise(com::BSTR ClOrdId, wyvcom::eAcception Accepted, com::BSTR RejectReason)
{
    wyv::RecursiveLockGuard hold(m_lock);
    if (!m_session)
        return reportError("Unexpected lock problem", wyvcom::IID_IAuthorisationView, com::E_FAIL);
    if (!m_subscriber)
        makeSubscriberLocked();
    m_subscriber->authorise(fromBstr(ClOrdId), Accepted, fromBstr(RejectReason));
    return com::S_OK;
}

void CAuthorisationView::refreshSubscription()
{
    renewOrGoOffline(
        m_status, [this](uint16_t) WYV_REQUIRES(m_lock) { makeSubscriberLocked(); },
        [this](CAuthorisationViewSubscriber& subscriber) {
            subscriber.setSession(m_session->sessionId(), m_session->userId());
        },
        true);
}

void CAuthorisationView::onQueryResponse(const LMessagePtr<CWyvMessage>& response, const std::string& failure)
{
    later([response, failure](CAuthorisationView& view) { view.fireQueryResponse(response, failure); });
}

void CAuthorisationView::onAuthorisationUpdate(const LMessagePtr<CWyvMessage>& event)
{
    later([event](CAuthorisationView& view) { view.fireAuthorisationUpdate(event); });
}

void CAuthorisationView::onAuthoriseResponse(const std::string& clOrdId, const LMessagePtr<CWyvMessage>& response)
{
    later([clOrdId, response](CAuthorisationView& view) { view.fireAuthoriseResponse(clOrdId, response); });
}

void CAuthorisationView::fireQueryResponse(const LMessagePtr<CWyvMessage>& response, const std::string& failure)
{
    const uint8_t result = answerResult(*response);
    if (result != RESULT_SUCCESS) {
        const std::string& text = failure;
        WYV_TRACE(0, LOG_WARN) << "SubscriptionResp ERROR: " << text << CTraceStream::endLine;
        com::BSTR b = toBstr(text);
        Fire_OnSubscriptionError(result, b);
        com::SysFreeString(b);
        return;
    }
    fireStatusChange(m_status, wyvcom::eViewStatus_NotSynchronised);
    LMessagePtr<COrderAuthorisationQryResp> answer = message_downcast<COrderAuthorisationQryResp>(response);
    WYV_TRACE(0, LOG_INFO) << answer->dump(0) << CTraceStream::endLine;
    if (LSmartPointer<CExecutionReportList> reports; answer->tryGetExecutionReports(reports) && reports) {
        fireEntries(*reports, true, [&](const auto& entry, bool cleanup) { fireOnViewUpdate(entry, cleanup); });
    }
    if (isLastPart(*response))
        fireStatusChange(m_status, wyvcom::eViewStatus_Synchronised);
}

void CAuthorisationView::fireAuthorisationUpdate(const LMessagePtr<CWyvMessage>& event)
{
    LMessagePtr<COrderAuthorisationUpd> update = message_downcast<COrderAuthorisationUpd>(event);
    LSmartPointer<CExecutionReportItem> report;
    if (!update->tryGetExecutionReportGroup(report) || !report)
        return;
    fireOnViewUpdate(*report, false);
    WYV_TRACE(0, LOG_INFO) << "OrderAuthorisationUpd: " << report->dump(0) << CTraceStream::endLine;
}

void CAuthorisationView::fireAuthoriseResponse(const std::string& clOrdId, const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = answerResult(*response);
    int32_t code = result;
    std::string text = resultCodeName(result);
    if (result == RESULT_SUCCESS) {
        LMessagePtr<COrderAuthoriseQryResp> answer = message_downcast<COrderAuthoriseQryResp>(response);
        const char* message = nullptr;
        text = answer->tryGetErrorMsg(message) && message ? message : "";
        uint8_t accepted = 0;
        code = answer->tryGetAccepted(accepted) && accepted != 0 ? 0 : NOT_ACCEPTED;
    }
    com::BSTR id = toBstr(clOrdId), b = toBstr(text);
    Fire_AuthoriseResponse(id, code, b);
    com::SysFreeString(id);
    com::SysFreeString(b);
}

void CAuthorisationView::fireOnViewUpdate(const CExecutionReportItem& report, bool cleanup)
{
    const CReportArgs args(report, std::string(), true, cleanup);
    WYV_TRACE(0, LOG_INFO) << "UpdatedAuthScreen: account=" << args.text(CReportArgs::ACCOUNT_ID)
                           << ", clordid=" << (args.hasClOrdId() ? args.text(CReportArgs::CL_ORDER_ID) : "NONE")
                           << ", sym=" << args.text(CReportArgs::SYMBOL) << CTraceStream::endLine;
    try {
        args.pass([this](auto... a) { return Fire_OnViewUpdate(a...); });
    } catch (...) {
        WYV_TRACE(0, LOG_ERROR) << "Exception during Event OnViewUpdate" << CTraceStream::endLine;
    }
}

} // namespace wyv::comapi
