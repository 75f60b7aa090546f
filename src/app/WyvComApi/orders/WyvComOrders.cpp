// The session's part of order entry: it hands out order objects, keeps one
// order-update subscription per account, routes each execution report to the
// orders with its ClOrdID, and retries or reports failed subscriptions.
#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/orders/WyvOrder.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "bus/broker/MessageBroker.h"
#include "app/WyvComApi/views/ViewSupport.h"
#include "da/message/CExecutionReportItem.h"
#include "da/message/COrderFillQryReq.h"
#include "da/message/COrderViewQryReq.h"
#include "da/message/COrderViewUpd.h"
#include "sys/message/MessageDump.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <sstream>
#include <thread>

namespace wyv::comapi {

namespace {

constexpr uint16_t FIELD_SESSION_ID = 79;
constexpr uint16_t SUBSCRIPTION_TIMEOUT = 90;
constexpr uint8_t SUCCESS = 1;

// The address without its last two parts: the account.
std::string accountOf(const std::string& address)
{
    // Undoes orderAddressOf: in "12345.ORD.OMS_7" the last dot is at 9 and the one before it at 5,
    // which leaves "12345". Searching from the end lets an account contain dots itself. With fewer
    // than two dots the result is empty.
    size_t end = address.rfind('.');
    if (end != std::string::npos && end > 0)
        end = address.rfind('.', end - 1);
    return end == std::string::npos ? std::string() : address.substr(0, end);
}

// The failures after which an account subscription is sent again at once.
bool retriedAtOnce(uint8_t code) { return code == 2 || code == 3 || code == 11 || code == 12; }

} // namespace

// accountOf relies on this form: exactly two parts follow the account, and neither contains a dot.
std::string orderAddressOf(const std::string& account, uint16_t brokerId)
{
    return account + ".ORD.OMS_" + std::to_string(brokerId);
}

// ---- command records -------------------------------------------------------------------

CCommandRecord::CCommandRecord(const CWyvMessage& request)
{
    // The type decides the kind, and the address is read just for the two known kinds, so the id
    // stays empty for others. The request must already carry its transaction id, because
    // commandResponse finds the record by it.
    const uint16_t type = request.getTypeId();
    m_kind = type == COrderViewQryReq::TYPE_ID   ? wyvcom::CommandType_ExecReportByAccount
             : type == COrderFillQryReq::TYPE_ID ? wyvcom::CommandType_FillHist
                                                 : wyvcom::CommandType_Unknown;
    m_transactionId = request.getTransactionId();
    if (m_kind != wyvcom::CommandType_Unknown && request.hasField(CWyvMessage::FIELD_ADDRESS))
        m_id = accountOf(request.getAddress());
}

const char* CCommandRecord::name() const
{
    switch (m_kind) {
        case wyvcom::CommandType_ExecReportByAccount: return "Order View Subscription";
        case wyvcom::CommandType_FillHist: return "Order Fill History Subscription";
        default: return "Unknown Command";
    }
}

std::string CCommandRecord::errorText(uint8_t code) const
{
    // Success has no error text. An unknown command is worded without an account, since the
    // constructor left its id empty.
    if (code == SUCCESS)
        return std::string();
    if (m_kind == wyvcom::CommandType_Unknown)
        return std::string("Unknown Command failed with error ") + resultCodeName(code);
    return std::string(name()) + " failed for account '" + m_id + "' with error " + resultCodeName(code);
}

// ---- orders ----------------------------------------------------------------------------

COrderIdentity CWyvCom::orderIdentity() const
{
    // The three values are copied under one lock, so a caller gets a set that belongs together.
    SessionLock lock(m_lock);
    return {m_sessionId, m_userId, m_brokerId};
}

com::HRESULT CWyvCom::CreateOrder(wyvcom::IWyvOrder** newOrder)
{
    if (!newOrder)
        return com::E_POINTER;
    *newOrder = nullptr;
    if (m_connectionStatus != wyvcom::ConnState_Online)
        return reportError("Connection lost", wyvcom::IID_IWyvCom, com::E_ABORT);
    com::CComObject<CWyvOrder>* order = nullptr;
    com::HRESULT hr = com::CComObject<CWyvOrder>::CreateInstance(&order);
    if (com::FAILED(hr))
        return hr;
    // CreateInstance hands over an object without a reference, so this one keeps it alive during
    // set-up. The Release at the end leaves the host's reference from QueryInterface; if that call
    // failed, it is the last one, and FinalRelease takes the order out of m_orders again.
    order->AddRef();
    order->setSession(this);
    uint16_t number;
    {
        // The lock is held for the count alone: assignClOrdId comes back through orderIdentity,
        // which takes it again.
        SessionLock lock(m_lock);
        number = ++m_orderNumber;
    }
    order->assignClOrdId(number);
    {
        // The order is listed once its ClOrdID is set, so orderViewUpd cannot meet it without one.
        // The list holds plain pointers without a reference; otherwise an order could never reach
        // its last release.
        SessionLock lock(m_lock);
        m_orders.push_back(order);
    }
    hr = order->QueryInterface(wyvcom::IID_IWyvOrder, reinterpret_cast<void**>(newOrder));
    order->Release();
    return hr;
}

void CWyvCom::removeOrder(CWyvOrder* order)
{
    // Called from the order's FinalRelease. Until this has the lock, orderViewUpd can still see
    // the pointer, which is why it takes its references with tryAddRef. An order that is not
    // listed is ignored.
    SessionLock lock(m_lock);
    const auto it = std::find(m_orders.begin(), m_orders.end(), order);
    if (it != m_orders.end())
        m_orders.erase(it);
}

// ---- the accounts' order updates ---------------------------------------------------------

void CWyvCom::sendOrderExecReports(const std::string& account)
{
    LMessagePtr<COrderViewQryReq> request;
    {
        SessionLock lock(m_lock);
        request = LMessagePtr<COrderViewQryReq>(
            COrderViewQryReq::createFromAddressText(orderAddressOf(account, m_brokerId).c_str(), 0));
        field::set<uint64_t>(*request, FIELD_SESSION_ID, m_sessionId);
        field::set<uint16_t>(*request, CRequestMessage::FIELD_TIME_OUT, SUBSCRIPTION_TIMEOUT);
        // Recorded before the request is sent, so that even an immediate answer finds its record;
        // commandResponse drops an answer without one.
        m_pendingCommands.push_back(LSmartPointer<CCommandRecord>(new CCommandRecord(*request)));
    }
    // Sent after the lock is released, since the handlers named here take the session's lock
    // themselves.
    CMessageBroker::instance()->addSubscriber(request, m_bus.raw(), busHandler(&CSessionBus::orderViewUpd),
                                              busHandler(&CSessionBus::commandResponse), 0, EBrokerMode::Ordinary);
}

void CWyvCom::subscribeOrderExecReports(const std::string& account)
{
    {
        SessionLock lock(m_lock);
        // One subscription per account: a second call for the same account ends here. The account
        // stays in the set when its subscription fails, so resubscribeOrderExecReports includes it
        // again.
        if (!m_execReportAccounts.insert(account).second)
            return;
        WYV_TRACE(0, LOG_DEBUG) << "Subscribe OrderExecReport for account '" << account << "' Session ID 0x" << std::hex
                                << m_sessionId << std::dec << " (" << m_sessionId << ")" << CTraceStream::endLine;
    }
    sendOrderExecReports(account);
}

void CWyvCom::resubscribeOrderExecReports()
{
    std::vector<std::string> accounts;
    {
        // The accounts are copied because sendOrderExecReports takes the lock itself, and the set
        // may change while the requests go out.
        SessionLock lock(m_lock);
        if (m_omsStatus != wyvcom::OnlineStatus_ONLINE)
            return;
        accounts.assign(m_execReportAccounts.begin(), m_execReportAccounts.end());
    }
    for (const std::string& account : accounts) {
        sendOrderExecReports(account);
        WYV_TRACE(0, LOG_DEBUG) << "subscribe for account '" << account << CTraceStream::endLine;
    }
}

void CWyvCom::orderViewUpd(const LMessagePtr<CWyvMessage>& update)
{
    if (!update)
        return;
    if (CTraceStream::isEnabled(0, LOG_DEBUG)) {
        WYV_TRACE(0, LOG_DEBUG) << "ExecutionReportUpd: " << update->dump(0) << CTraceStream::endLine;
    }
    LSmartPointer<CExecutionReportItem> report;
    const char* clOrdId = nullptr;
    // clOrdId points at text obtained from report, so report has to stay in scope until the orders
    // have been compared.
    if (update->getTypeId() != COrderViewUpd::TYPE_ID ||
        !static_cast<const COrderViewUpd&>(*update).tryGetExecutionReportGroup(report) ||
        !report->tryGetClOrdID(clOrdId))
        return;
    // Orders are collected with a reference under the lock and updated after it. Updating inside
    // the loop would hold the session's lock during the order's work, and a last Release there
    // would call removeOrder and change m_orders during the iteration.
    std::vector<CWyvOrder*> matched;
    {
        SessionLock lock(m_lock);
        for (CWyvOrder* order : m_orders)
            if (order->clOrdId() == clOrdId && order->tryAddRef())
                matched.push_back(order);
    }
    for (CWyvOrder* order : matched) {
        order->UpdateOrder(update);
        // The host may have let the order go meanwhile; its last release lets
        // go of the session, which moves off this thread when it is the last.
        static_cast<wyvcom::IWyvOrder*>(order)->Release();
    }
}

void CWyvCom::commandResponse(const LMessagePtr<CWyvMessage>& answer)
{
    if (!answer)
        return;
    const uint8_t code = answerResult(*answer);
    WYV_TRACE(0, LOG_DEBUG) << "WyvCom Command Response"
                            << (code == SUCCESS ? std::string() : std::string(" Error: ") + resultCodeName(code))
                            << CTraceStream::endLine;
    // Stays 0 when the answer carries no transaction id, and the lookup then runs with 0.
    uint32_t transaction = 0;
    field::tryGet(*answer, CWyvMessage::FIELD_TRANSACTION_ID, transaction);
    LSmartPointer<CCommandRecord> record;
    bool online;
    {
        SessionLock lock(m_lock);
        const auto it = std::find_if(m_pendingCommands.begin(), m_pendingCommands.end(),
                                     [&](const auto& r) { return r->transactionId() == transaction; });
        if (it == m_pendingCommands.end())
            return;
        // The copied smart pointer keeps the record alive past the erase. An answer uses up its
        // record, so another one with the same transaction id is ignored, and a retry adds a
        // record of its own.
        record = *it;
        m_pendingCommands.erase(it);
        online = m_omsStatus == wyvcom::OnlineStatus_ONLINE;
    }
    if (code == SUCCESS)
        return;
    WYV_TRACE(0, LOG_DEBUG) << "Command Error: " << record->name() << " faild for ID " << record->id() << " with Error "
                            << resultCodeName(code) << CTraceStream::endLine;
    // While the order system is offline, failures of the two known kinds are dropped without an
    // event; the account remains in m_execReportAccounts for the next resubscription. Failures of
    // other kinds are reported in either state.
    switch (record->kind()) {
        case wyvcom::CommandType_ExecReportByAccount:
            if (!online)
                return;
            // Code 2, for example, sends the account's request again and the host hears nothing,
            // while code 4 goes on to the event. Fill history is not retried.
            if (retriedAtOnce(code)) {
                sendOrderExecReports(record->id());
                return;
            }
            break;
        case wyvcom::CommandType_FillHist:
            if (!online)
                return;
            break;
        default: break;
    }
    fireCommandError(record->kind(), record->id(), code, record->errorText(code));
}

void CWyvCom::fireCommandError(int32_t kind, const std::string& id, int32_t code, const std::string& text)
{
    // The lambda captures copies, so it does not depend on the caller's strings or on the record.
    // The BSTRs are made inside it and freed after the try block, which also covers a sink call
    // that throws.
    later([kind, id, code, text](CWyvCom& session) {
        com::BSTR idText = com::bstrFrom(com::ansiToWide(id));
        com::BSTR errorText = com::bstrFrom(com::ansiToWide(text));
        try {
            session.Fire_OnCommandError(static_cast<wyvcom::eCommandType>(kind), idText, code, errorText);
        } catch (...) {
            WYV_TRACE(0, LOG_ERROR) << "Exception during Event OnCommandError()" << CTraceStream::endLine;
        }
        com::SysFreeString(idText);
        com::SysFreeString(errorText);
    });
}

} // namespace wyv::comapi
