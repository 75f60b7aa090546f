/*
 * Runs one kind of order query or subscription for a list of account links and fires OnUpdate for
 * the reports that come back. The subscriber keeps one record per link: onResponse() finds it by
 * the transaction id of the request, onUpdate() by the item in the address. The KINDS table
 * chooses the request class, the address prefix and the texts. Results pass through toOwner() to
 * the view and through later() to its fire methods; updates that come before a link's answer wait
 * in its record. Records survive unregisterBroker(), so registerBroker() can send them all again.
 */
#include "app/WyvComApi/views/OrderView.h"

#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "app/WyvComApi/views/ExecReportArgs.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "da/message/CLinkedOrdersQryReq.h"
#include "da/message/CLinkedOrdersUpd.h"
#include "da/message/COrderAuditQryReq.h"
#include "da/message/COrderAuditQryResp.h"
#include "da/message/COrderAuditUpd.h"
#include "da/message/COrderFillQryReq.h"
#include "da/message/COrderFillUpd.h"
#include "da/message/COrderViewQryReq.h"
#include "da/message/COrderViewUpd.h"
#include "da/message/CUnSubscription.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>

namespace wyv::comapi {

namespace {

CMessageBroker& broker() { return *CMessageBroker::instance(); }

// Chooses the request class in subscribe() and the update type in updateType(). Several kinds
// share a value and then differ only in prefix and texts.
enum ERequest { VIEW, FILL, AUDIT, LINKED, NONE };

// A view kind: its address prefix, request, update and texts.
struct CKind {
    int32_t kind;
    const char* prefix;
    ERequest request;
    const char* logWord;
    const char* failure;
};

// The failure texts end with an opening quote; errorText() appends the link, the closing quote and
// the name of the error.
constexpr const char* VIEW_FAILURE = "Order View Subscription failed for accountlink '";
constexpr const char* LINKED_FAILURE = "Linked Orders Subscription failed for accountlink '";
constexpr CKind KINDS[] = {
    {wyvcom::CommandType_ExecReportByAccount, "", VIEW, "ExecReport", VIEW_FAILURE},
    {wyvcom::CommandType_ExecReportByAdvisor, "A_", VIEW, "ExecReport", VIEW_FAILURE},
    {wyvcom::CommandType_ExecReportByGroup, "G_", VIEW, "ExecReport", VIEW_FAILURE},
    {wyvcom::CommandType_ExecReportByBroker, "B_", VIEW, "ExecReport", VIEW_FAILURE},
    {wyvcom::CommandType_FillHist, "", FILL, "FillHist", "Order Fill History Subscription failed for account '"},
    {wyvcom::CommandType_Audit, "", AUDIT, "Audit", "Order Audit Subscription failed for account '"},
    {wyvcom::CommandType_AdviserView, "", VIEW, "AdviserView", "Order View request failed for user '"},
    {wyvcom::CommandType_LinkedOrdersByAccount, "", LINKED, "Linked Orders", LINKED_FAILURE},
    {wyvcom::CommandType_LinkedOrdersByAdvisor, "A_", LINKED, "Linked Orders", LINKED_FAILURE},
    {wyvcom::CommandType_LinkedOrdersByGroup, "G_", LINKED, "Linked Orders", LINKED_FAILURE},
    {wyvcom::CommandType_LinkedOrdersByBroker, "B_", LINKED, "Linked Orders", LINKED_FAILURE},
};

// Null for a number that is not in the table. The callers that can meet such a number test for it
// and send nothing.
const CKind* kindOf(int32_t kind)
{
    for (const CKind& k : KINDS)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

bool isAdviser(int32_t kind) { return kind == wyvcom::CommandType_AdviserView; }

// Kinds whose report's account party replaces the link.
bool accountFromParty(int32_t kind)
{
    // The range tests count on the enumerators from ByAccount to ByBroker being consecutive in
    // both groups; a new kind placed between them would be included too.
    return (kind >= wyvcom::CommandType_ExecReportByAccount && kind <= wyvcom::CommandType_ExecReportByBroker) ||
           kind == wyvcom::CommandType_AdviserView ||
           (kind >= wyvcom::CommandType_LinkedOrdersByAccount && kind <= wyvcom::CommandType_LinkedOrdersByBroker);
}

// An unsubscription names the type of the updates, not of the request, so this must match the
// request class chosen in subscribe(). VIEW takes the default branch.
const CMessageTypeDef& updateType(ERequest request)
{
    switch (request) {
        case FILL: return COrderFillUpd::getType();
        case AUDIT: return COrderAuditUpd::getType();
        case LINKED: return CLinkedOrdersUpd::getType();
        default: return COrderViewUpd::getType();
    }
}

} // namespace

// ---- the subscriber -------------------------------------------------------------

COrderViewSubscriber::COrderViewSubscriber(Gate gate, int32_t kind, int32_t requestType)
    : CViewSubscriber(std::move(gate)), m_kind(kind), m_requestType(requestType)
{
    WYV_TRACE(0, LOG_DEBUG) << "New OrderViewSubscriber" << CTraceStream::endLine;
}

COrderViewSubscriber::~COrderViewSubscriber()
{
    WYV_TRACE(0, LOG_DEBUG) << "Delete OrderViewSubscriber" << CTraceStream::endLine;
}

bool COrderViewSubscriber::subscribeForAccount(const std::string& link, int32_t fromDate, int32_t toDate,
                                               bool hasFromDate, bool hasToDate, bool online)
{
    wyv::LockGuard hold(m_lock);
    WYV_TRACE(0, LOG_DEBUG) << "subscribeForAccount: " << link << CTraceStream::endLine;
    // There is one record per link. A second call for the same link sends nothing and leaves the
    // dates of the first in force.
    for (const CRecord& r : m_records)
        if (r.accountLink == link)
            return true;
    // An end date turns the record into a one-off query, since an open subscription has no end;
    // the adviser kind is always a query. The transaction id starts at 0, which stands for no
    // request under way.
    CRecord record{0, link, fromDate, toDate, hasFromDate, hasToDate || isAdviser(m_kind), {}};
    // The request goes out before the record is in the list. That works because m_lock is held
    // throughout: a response on another thread waits in linkForTransaction() until the record,
    // with its id, has been added.
    if (online)
        subscribeRecord(record);
    m_records.push_back(record);
    return true;
}

bool COrderViewSubscriber::unSubscribeForAccount(const std::string& link)
{
    wyv::LockGuard hold(m_lock);
    WYV_TRACE(0, LOG_DEBUG) << "unSubscribeForAccount: " << link << CTraceStream::endLine;
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (it->accountLink == link) {
            // Done before erase(), which destroys the record the arguments come from. The loop
            // stops after it, because the iterator is no longer valid.
            unsubscribe(link, it->isRequest);
            m_records.erase(it);
            break;
        }
    return true;
}

void COrderViewSubscriber::registerBroker()
{
    wyv::LockGuard hold(m_lock);
    WYV_TRACE(0, LOG_DEBUG) << "OrderView registerBroker" << CTraceStream::endLine;
    // The next response handled, for whichever link it comes, carries the cleanup flag to the
    // view; the responses after it do not.
    m_cleanupPending = true;
    for (CRecord& r : m_records)
        subscribeRecord(r);
}

void COrderViewSubscriber::unregisterBroker()
{
    wyv::LockGuard hold(m_lock);
    WYV_TRACE(0, LOG_DEBUG) << "OrderView unRegisterBroker" << CTraceStream::endLine;
    for (CRecord& r : m_records) {
        // The records themselves stay in the list. With the id back at 0, a late answer to the old
        // request matches no record.
        unsubscribe(r.accountLink, r.isRequest);
        dropSubscription(r);
    }
}

void COrderViewSubscriber::leave()
{
    WYV_TRACE(0, LOG_DEBUG) << "disconnect" << CTraceStream::endLine;
    unregisterBroker();
    // Answers still on their way find no requestor.
    broker().cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(this));
}

void COrderViewSubscriber::subscribeRecord(CRecord& record)
{
    // An update may come as soon as the request is out, but onUpdate() needs m_lock, which the
    // caller holds, so it finds the record already waiting. Queries, and kinds that are not known,
    // get no updates and hold nothing.
    record.transactionId = subscribe(record);
    if (record.transactionId != 0 && !record.isRequest)
        record.held.await();
    else
        record.held.drop();
}

void COrderViewSubscriber::dropSubscription(CRecord& record)
{
    record.transactionId = 0;
    record.held.drop();
}

// Item "A_12" at broker 7 gives "A_12.ORD.OMS_7", or "A_12.DB.OMS_7" with database set, which
// subscribe() does for the adviser kind only.
std::string COrderViewSubscriber::makeAddress(const std::string& item, bool database) const
{
    return item + (database ? ".DB.OMS_" : ".ORD.OMS_") + std::to_string(m_brokerNumber);
}

uint32_t COrderViewSubscriber::subscribe(const CRecord& record)
{
    // Returns 0 for an unknown kind without sending anything; subscribeRecord() then leaves the
    // record idle.
    const CKind* kind = kindOf(m_kind);
    if (!kind) {
        WYV_TRACE(0, LOG_ERROR) << "OrderView subscribe UNKNOWN TYPE " << m_kind << " for '" << record.accountLink
                                << "' BrokerNumber " << m_brokerNumber << CTraceStream::endLine;
        return 0;
    }
    const bool adviser = isAdviser(m_kind);
    const bool isRequest = record.isRequest || adviser;
    // The prefix tells the kinds of link apart at the broker: link "12" is asked for as "12" by
    // account but as "G_12" by group. The record keeps the bare link.
    const std::string item = kind->prefix + record.accountLink;
    const std::string address = makeAddress(item, adviser);
    LMessagePtr<CWyvMessage> request;
    if (kind->request == FILL) {
        LMessagePtr<COrderFillQryReq> m(COrderFillQryReq::createFromAddressText(address.c_str(), 0));
        m->setBrokerNumber(m_brokerNumber);
        request = m;
    } else if (kind->request == AUDIT || kind->request == LINKED) {
        // Both carry BrokerNumber and the two dates at the same ids.
        LMessagePtr<CWyvMessage> m(kind->request == AUDIT
                                       ? COrderAuditQryReq::createFromAddressText(address.c_str(), 0)
                                       : CLinkedOrdersQryReq::createFromAddressText(address.c_str(), 0));
        field::set<uint16_t>(*m, 360, m_brokerNumber);
        if (record.hasFromDate)
            field::set<TTime>(*m, 1035, TTime(record.fromDate));
        // isRequest stands for a given end date here, as the adviser kind does not come this way.
        if (record.isRequest)
            field::set<TTime>(*m, 1036, TTime(record.toDate));
        request = m;
    } else {
        LMessagePtr<COrderViewQryReq> m(COrderViewQryReq::createFromAddressText(address.c_str(), 0));
        m->setBrokerNumber(m_brokerNumber);
        if (adviser) {
            // A request type outside 0 to 4 is left out of the message rather than reported.
            // Adviser requests carry no dates, even when the record has them.
            if (m_requestType >= 0 && m_requestType <= 4)
                m->setOrderViewRequestType(static_cast<uint8_t>(m_requestType));
        } else {
            if (record.hasFromDate)
                m->setFromDate(TTime(record.fromDate));
            if (record.isRequest)
                m->setToDate(TTime(record.toDate));
        }
        request = m;
    }
    {
        std::ostringstream line;
        if (adviser)
            line << "OrderView request AdviserView for user '" << item << "' BrokerNumber " << m_brokerNumber;
        else
            line << "OrderView subscribe " << kind->logWord << " for '" << item << "' BrokerNumber " << m_brokerNumber;
        if (record.hasFromDate)
            line << " from date " << record.fromDate;
        if (record.isRequest && !adviser)
            line << " to date " << record.toDate;
        WYV_TRACE(0, LOG_INFO) << line.str() << CTraceStream::endLine;
    }
    addSessionFields(*request, m_sessionId, VIEW_TIMEOUT);
    // Read before the broker has it: its thread seals the request's bytes.
    const uint32_t transactionId = request->getTransactionId();
    // Both ways share onResponse(); only a subscription also names onUpdate() as a handler.
    if (isRequest) {
        WYV_TRACE(0, LOG_DEBUG) << "Query request COrderViewSubscriber" << CTraceStream::endLine;
        broker().sendQueryRequest(request, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(this),
                                  static_cast<MessageHandler>(&COrderViewSubscriber::onResponse), BUS_MODE);
    } else {
        WYV_TRACE(0, LOG_DEBUG) << "Subscribe COrderViewSubscriber" << CTraceStream::endLine;
        broker().addSubscriber(request, this, static_cast<MessageHandler>(&COrderViewSubscriber::onUpdate),
                               static_cast<MessageHandler>(&COrderViewSubscriber::onResponse), 0, BUS_MODE);
    }
    return transactionId;
}

void COrderViewSubscriber::unsubscribe(const std::string& link, bool isRequest)
{
    // The adviser kind is always a query and has nothing registered at the broker.
    if (isAdviser(m_kind))
        return;
    const CKind* kind = kindOf(m_kind);
    if (!kind) {
        WYV_TRACE(0, LOG_INFO) << "OrderView unsubscribe UNKNOWN TYPE " << m_kind << " for '" << link << "'"
                               << CTraceStream::endLine;
        return;
    }
    const std::string item = kind->prefix + link;
    WYV_TRACE(0, LOG_INFO) << "OrderView unsubscribe " << kind->logWord << " for '" << item << "'"
                           << CTraceStream::endLine;
    if (isRequest) {
        WYV_TRACE(0, LOG_WARN) << "OrderView unsubscribe ignored for " << item << "' (it was request)"
                               << CTraceStream::endLine;
        return;
    }
    // Address and update type have to match those of the subscription, so the prefix is added here
    // just as in subscribe().
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(makeAddress(item, false).c_str()));
    off->setSubsType(updateType(kind->request));
    broker().removeSubscriber(off, this, 0, BUS_MODE);
}

// Empty when no record has the id, for example after the link was unsubscribed. onResponse() takes
// an empty link as the sign to drop the answer.
std::string COrderViewSubscriber::linkForTransaction(uint32_t id)
{
    wyv::LockGuard hold(m_lock);
    for (const CRecord& r : m_records)
        if (r.transactionId == id)
            return r.accountLink;
    return std::string();
}

void COrderViewSubscriber::adoptEndedSubscription(uint32_t id, const CWyvMessage& answer)
{
    wyv::LockGuard hold(m_lock);
    // An id that is still on record belongs to a request under way and needs no adopting.
    if (std::any_of(m_records.begin(), m_records.end(), [&](const CRecord& r) { return r.transactionId == id; }))
        return;
    // Only idle subscriptions are candidates, those whose id completeTransaction() or
    // dropSubscription() has set to 0. Queries are left out.
    for (CRecord& r : m_records)
        if (!r.isRequest && r.transactionId == 0 && makeAddress(r.accountLink, false) == answer.getAddress()) {
            r.transactionId = id;
            return;
        }
}

// Looks the record up by id, so it has to run before completeTransaction(), which erases the
// record or sets its id to 0.
std::vector<LMessagePtr<CWyvMessage>> COrderViewSubscriber::releaseHeld(uint32_t id, const CWyvMessage& answer)
{
    wyv::LockGuard hold(m_lock);
    for (CRecord& r : m_records)
        if (r.transactionId == id)
            return r.held.release(answer);
    return {};
}

std::string COrderViewSubscriber::completeTransaction(uint32_t id)
{
    wyv::LockGuard hold(m_lock);
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (it->transactionId == id) {
            // Copied first, because erase() below destroys the record.
            std::string link = it->accountLink;
            // A finished query is forgotten, so registerBroker() does not send it again and the
            // same link can be asked for anew. A subscription stays listed, with id 0, because its
            // updates go on.
            if (it->isRequest)
                m_records.erase(it);
            else
                it->transactionId = 0;
            return link;
        }
    return std::string();
}

std::string COrderViewSubscriber::errorText(uint8_t result, uint32_t transactionId)
{
    if (result == RESULT_SUCCESS)
        return std::string();
    const CKind* kind = kindOf(m_kind);
    if (!kind)
        return std::string("Unknown Subscription failed with error ") + resultCodeName(result);
    // For link "12" of the audit kind this gives "Order Audit Subscription failed for account '12'
    // with error ", followed by the name of the error. The link is found by id, so the record must
    // still carry it.
    return kind->failure + linkForTransaction(transactionId) + "' with error " + resultCodeName(result);
}

void COrderViewSubscriber::onResponse(const LMessagePtr<CWyvMessage>& response)
{
    const uint32_t id = response->getTransactionId();
    const uint8_t result = answerResult(*response);
    WYV_TRACE(0, LOG_DEBUG) << "OrderView Subscription Response" << CTraceStream::endLine;
    // Runs before the lookups below, because they go by the id it may write into a record.
    if (result == RESULT_RETRY_OPERATION)
        adoptEndedSubscription(id, *response);
    const std::string failure = errorText(result, id);
    if (result != RESULT_SUCCESS) {
        WYV_TRACE(0, LOG_ERROR) << " Failed QryResp: " << failure << CTraceStream::endLine;
    }
    // Copied out here, since completeTransaction() may erase the record before the view is told.
    const std::string link = linkForTransaction(id);
    if (link.empty()) {
        WYV_TRACE(0, LOG_WARN) << "OrderView unhandled Subscription Response Transaction Id " << id
                               << " is not in the list (probably it has been deleted)" << CTraceStream::endLine;
        return;
    }
    // A failed answer ends its subscription, and what was held with it.
    const std::vector<LMessagePtr<CWyvMessage>> held = releaseHeld(id, *response);
    if (result == RESULT_SUCCESS) {
        // The id must stay valid until the last part has come; otherwise the remaining parts would
        // find no record and be dropped.
        if (isLastPart(*response))
            completeTransaction(id);
    } else {
        WYV_TRACE(0, LOG_ERROR) << "OrderView Subscription Response Failed: " << resultCodeName(result)
                                << CTraceStream::endLine;
        // On a timeout the view renews the subscriptions and the host gets no error. The cleanup
        // flag is left for a later response. Other failures schedule a retry and are reported
        // below.
        if (result == RESULT_TIMEOUT) {
            reregister(response);
            return;
        }
        scheduleRetry();
    }
    bool cleanup;
    {
        wyv::LockGuard hold(m_lock);
        cleanup = std::exchange(m_cleanupPending, false);
    }
    // The answer is handed over before the updates held for its link, so the host gets the
    // snapshot first. After a failure the held updates are not delivered.
    toOwner([&](COrderView& view) {
        view.onQueryResponse(link, response, cleanup, failure);
        if (result == RESULT_SUCCESS)
            for (const LMessagePtr<CWyvMessage>& event : held)
                view.onOrderViewUpdate(event);
    });
}

void COrderViewSubscriber::reregister(const LMessagePtr<CWyvMessage>&)
{
    WYV_TRACE(0, LOG_DEBUG) << "Reregister" << CTraceStream::endLine;
    toOwner([](COrderView& view) { view.resubscribe(); });
}

void COrderViewSubscriber::onUpdate(const LMessagePtr<CWyvMessage>& event)
{
    {
        wyv::LockGuard hold(m_lock);
        std::string item;
        for (CRecord& r : m_records) {
            // A record that is not waiting for its answer costs no comparison. When none is
            // waiting, the address is not even parsed and the update goes straight on.
            if (!r.held.watching())
                continue;
            if (item.empty())
                item = itemOfAddress(event->getAddress());
            // Only a known kind subscribes, so watches. Compared in place: no
            // item is built per record and update.
            const std::string_view prefix = kindOf(m_kind)->prefix;
            // With prefix "A_" and link "12", the item "A_12" passes: length 4 = 2 + 2, the prefix
            // fits and the rest equals the link. Comparing the lengths first keeps "A_123" from
            // matching.
            if (item.size() == prefix.size() + r.accountLink.size() && item.starts_with(prefix) &&
                item.compare(prefix.size(), std::string::npos, r.accountLink) == 0 && r.held.hold(event))
                return;
        }
    }
    toOwner([&](COrderView& view) { view.onOrderViewUpdate(event); });
}

// ---- the view ----------------------------------------------------------------------

COrderView::COrderView() : CViewObject(this) { WYV_TRACE(0, LOG_DEBUG) << "OrderView Create" << CTraceStream::endLine; }

// Has to come before the subscriber is made, which copies both values when it is constructed.
void COrderView::setKind(int32_t kind, int32_t requestType)
{
    m_kind = kind;
    m_requestType = requestType;
}

void COrderView::FinalRelease()
{
    WYV_TRACE(0, LOG_DEBUG) << "Final Release" << CTraceStream::endLine;
    beginRelease([this](CWyvCom& session) { session.removeOrderView(this); });
    endRelease();
}

// Needs m_session. Kind, request type and broker number stay fixed for the life of the subscriber;
// the session id is set anew by subscribe() and resubscribe().
void COrderView::makeSubscriberLocked()
{
    m_subscriber = new COrderViewSubscriber(m_gate, m_kind, m_requestType);
    m_subscriber->setBrokerNumber(m_session->brokerId());
    m_subscriber->setSessionId(m_session->sessionId());
}

com::HRESULT COrderView::subscribe(com::BSTR accountLink, const com::VARIANT& fromDate, const com::VARIANT& toDate)
{
    const std::string link = fromBstr(accountLink);
    WYV_TRACE(0, LOG_DEBUG) << "OrderView Subscribe called for: " << link << CTraceStream::endLine;
    wyv::RecursiveLockGuard hold(m_lock);
    int32_t from = 0, to = 0;
    bool hasFrom = false, hasTo = false;
    // A date the message time cannot hold is refused like a wrong type.
    if (!dateArgument(fromDate, from, hasFrom))
        return reportError("FromDate invalid value", wyvcom::IID_IOrderView, com::E_INVALIDARG);
    if (!dateArgument(toDate, to, hasTo))
        return reportError("ToDate invalid value", wyvcom::IID_IOrderView, com::E_INVALIDARG);
    if (!m_subscriber)
        makeSubscriberLocked();
    // If this is false, the link is only put on record, and its request goes out when the
    // subscriber is registered.
    const bool online =
        m_session->omsStatus() == wyvcom::OnlineStatus_ONLINE && m_status != wyvcom::eViewStatus_Inactive;
    // The subscriber may have been made under an earlier session, and the request carries this id.
    m_subscriber->setSessionId(m_session->sessionId());
    m_subscriber->subscribeForAccount(link, from, to, hasFrom, hasTo, online);
    return com::S_OK;
}

// Succeeds as well when the link was never subscribed or no subscriber exists yet.
com::HRESULT COrderView::unsubscribe(com::BSTR accountLink)
{
    const std::string link = fromBstr(accountLink);
    WYV_TRACE(0, LOG_DEBUG) << "OrderView Unsubscribe called for: " << link << CTraceStream::endLine;
    wyv::RecursiveLockGuard hold(m_lock);
    if (m_subscriber)
        m_subscriber->unSubscribeForAccount(link);
    return com::S_OK;
}

com::HRESULT COrderView::Activate()
{
    WYV_TRACE(0, LOG_DEBUG) << "OrderView Activate" << CTraceStream::endLine;
    // Fired on the host's own thread, after what was queued before it.
    return activateView(
        m_lock, m_status, [this] { resubscribe(); },
        [this](int32_t status) {
            later([status](COrderView& view) {
                view.fireStatus(status);
                WYV_TRACE(0, LOG_DEBUG) << "Fire Status Changed: " << status << CTraceStream::endLine;
            });
        });
}

com::HRESULT COrderView::get_Status(wyvcom::eViewStatus* pVal) { return readViewStatus(m_status, pVal); }

// Used both by Activate() and after a timed-out answer. The last callback queues the Offline
// status, so that this event too comes after those queued before it.
void COrderView::resubscribe()
{
    WYV_TRACE(0, LOG_DEBUG) << "Resubscribe OrderView" << CTraceStream::endLine;
    renewOrGoOffline(
        m_status, [this](uint16_t) WYV_REQUIRES(m_lock) { makeSubscriberLocked(); },
        [this](COrderViewSubscriber& subscriber) { subscriber.setSessionId(m_session->sessionId()); }, false,
        [this] {
            later([](COrderView& view) {
                WYV_TRACE(0, LOG_DEBUG) << "Fire Status Changed: 1" << CTraceStream::endLine;
                view.fireStatus(wyvcom::eViewStatus_Offline);
            });
        });
}

void COrderView::onQueryResponse(const std::string& link, const LMessagePtr<CWyvMessage>& response, bool cleanup,
                                 const std::string& failure)
{
    // All four are captured by value: link and failure are locals of the subscriber's onResponse()
    // and may be gone when the queued call runs.
    later([link, response, cleanup, failure](COrderView& view) {
        view.fireQueryResponse(link, response, cleanup, failure);
    });
}

void COrderView::onOrderViewUpdate(const LMessagePtr<CWyvMessage>& event)
{
    later([event](COrderView& view) { view.fireOrderViewUpdate(event); });
}

void COrderView::fireQueryResponse(const std::string& link, const LMessagePtr<CWyvMessage>& response, bool cleanup,
                                   const std::string& failure)
{
    const uint8_t result = answerResult(*response);
    if (result != RESULT_SUCCESS) {
        const std::string& text = failure;
        WYV_TRACE(0, LOG_INFO) << "OrderView QryResp ERROR: " << text << CTraceStream::endLine;
        // Records hold the bare link, so the prefix is put back for these three kinds: link "12"
        // of the group kind is reported as "G_12". The other kinds report the link as it is.
        std::string id = link;
        if (m_kind == wyvcom::CommandType_ExecReportByBroker)
            id = "B_" + link;
        else if (m_kind == wyvcom::CommandType_ExecReportByGroup)
            id = "G_" + link;
        else if (m_kind == wyvcom::CommandType_ExecReportByAdvisor)
            id = "A_" + link;
        com::BSTR bid = toBstr(id), btext = toBstr(text);
        // Input strings stay with the caller in COM, so both are freed after the event returns.
        // The view's status is left unchanged by an error.
        Fire_OnCommandError(static_cast<wyvcom::eCommandType>(m_kind), bid, result, btext);
        com::SysFreeString(bid);
        com::SysFreeString(btext);
        return;
    }
    // The status event comes before the first report and is not repeated for further parts, as the
    // status then already has this value.
    if (m_status != wyvcom::eViewStatus_NotSynchronised) {
        fireStatusChange(m_status, wyvcom::eViewStatus_NotSynchronised);
    }
    WYV_TRACE(0, LOG_DEBUG) << response->dump(0) << CTraceStream::endLine;
    // The four answers carry their reports at the audit answer's field.
    LMessagePtr<COrderAuditQryResp> answer = message_downcast<COrderAuditQryResp>(response);
    if (LSmartPointer<CExecutionReportList> reports; answer->tryGetExecutionReports(reports) && reports) {
        fireEntries(*reports, cleanup, [&](const auto& entry, bool cleanup) { fireOnUpdate(link, entry, cleanup); });
    }
    // Tested even when the answer had no reports, so an empty result also ends as Synchronised.
    if (isLastPart(*response))
        fireStatusChange(m_status, wyvcom::eViewStatus_Synchronised);
}

void COrderView::fireOrderViewUpdate(const LMessagePtr<CWyvMessage>& event)
{
    // Updates of all four types arrive here and are read through the audit update's accessor.
    LMessagePtr<COrderAuditUpd> update = message_downcast<COrderAuditUpd>(event);
    LSmartPointer<CExecutionReportItem> report;
    if (!update->tryGetExecutionReportGroup(report) || !report)
        return;
    // The link passed on is the item of the address, which includes the prefix of the kind:
    // "A_12", where a report from an answer comes with "12".
    fireOnUpdate(itemOfAddress(event->getAddress()), *report, false);
    WYV_TRACE(0, LOG_DEBUG) << "OrderViewUpd: " << report->dump(0) << CTraceStream::endLine;
}

void COrderView::fireOnUpdate(const std::string& link, const CExecutionReportItem& report, bool cleanup)
{
    // An empty filter lets everything through. With one set, a report without this field is
    // dropped, just like one with another value.
    if (!m_clOrdIdFilter.empty()) {
        const char* clOrdId = nullptr;
        if (!field::tryGet(report, 4107, clOrdId) || !clOrdId || m_clOrdIdFilter != clOrdId)
            return;
    }
    // A named local, so the arguments live until the event has returned. For the kinds
    // accountFromParty() accepts, the account in the report takes the place of the link.
    const CReportArgs args(report, link, accountFromParty(m_kind), cleanup);
    WYV_TRACE(0, LOG_DEBUG) << "Fire OnUpdate: '" << args.text(CReportArgs::ACCOUNT_ID) << "', "
                            << args.text(CReportArgs::MARKET_ORDER_ID) << ", "
                            << (args.side() == 127  ? NULL_MARKER
                                : args.side() == 49 ? "BUY "
                                                    : "SELL")
                            << ", " << args.text(CReportArgs::SYMBOL) << ", " << args.orderQty() << ", "
                            << (args.ordStatus() == 127 ? NULL_MARKER : orderStatusName(args.ordStatus()))
                            << CTraceStream::endLine;
    // Caught for each report, so one that fails to be delivered does not keep the rest of the list
    // from the host.
    try {
        args.pass([this](auto... a) { return Fire_OnUpdate(a...); });
    } catch (...) {
        WYV_TRACE(0, LOG_ERROR) << "Exception during Event OnUpdate" << CTraceStream::endLine;
    }
}

} // namespace wyv::comapi
