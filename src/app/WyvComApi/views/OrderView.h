#pragma once
// The order view: the execution reports of an account, adviser, group or
// broker (or a fill history, an audit, linked orders, an adviser's view) as
// one OnUpdate per report, the snapshot first, then every change; or a
// one-off answer when a ToDate was given. Handed out by the session only.
//
// COrderView is the COM object: status, events, the reports' arguments.
// COrderViewSubscriber keeps one record per account link, sends the kind's
// requests, retries after failures and hands answers back. Lock order: the
// session's lock, the view's, the subscriber's; events are fired with none of
// them held by the firing thread's caller chain on the subscriber side.

#include "app/WyvComApi/module/EventSourceObject.h"
#include "app/WyvComApi/views/ViewObject.h"
#include "wyvcom/WyvComApi.h"
#include "wyvcom/WyvComApiEvents.h"

#include <atomic>
#include <string>
#include <vector>

namespace wyv {
class CExecutionReportItem;
}

namespace wyv::comapi {

class CWyvCom;
class COrderView;

class COrderViewSubscriber : public CViewSubscriber<COrderView> {
public:
    COrderViewSubscriber(Gate gate, int32_t kind, int32_t requestType);
    ~COrderViewSubscriber() override;

    void setBrokerNumber(uint16_t broker) { m_brokerNumber = broker; }
    void setSessionId(uint64_t session) { m_sessionId = session; }
    bool subscribeForAccount(const std::string& link, int32_t fromDate, int32_t toDate, bool hasFromDate,
                             bool hasToDate, bool online) WYV_EXCLUDES(m_lock);
    bool unSubscribeForAccount(const std::string& link) WYV_EXCLUDES(m_lock);
    void registerBroker() override WYV_EXCLUDES(m_lock);
    void unregisterBroker() override WYV_EXCLUDES(m_lock);
    std::string errorText(uint8_t result, uint32_t transactionId);

    void onResponse(const LMessagePtr<CWyvMessage>& response) WYV_EXCLUDES(m_lock);
    void onUpdate(const LMessagePtr<CWyvMessage>& event) WYV_EXCLUDES(m_lock);
    void reregister(const LMessagePtr<CWyvMessage>& response);

private:
    // Unsubscribes every record (disconnect: the view is reached no more) and
    // ends the requests still waiting for answers.
    void leave() override WYV_EXCLUDES(m_lock);
    struct CRecord {
        uint32_t transactionId = 0;
        std::string accountLink;
        int32_t fromDate = 0, toDate = 0;
        bool hasFromDate = false;
        bool isRequest = false;
        CHeldUpdates held;
    };

    uint32_t subscribe(const CRecord& record);
    void subscribeRecord(CRecord& record) WYV_REQUIRES(m_lock);
    void dropSubscription(CRecord& record);
    // The updates held for the transaction's record, once answer is whole
    // (it waits no more then).
    std::vector<LMessagePtr<CWyvMessage>> releaseHeld(uint32_t id, const CWyvMessage& answer) WYV_EXCLUDES(m_lock);
    void unsubscribe(const std::string& link, bool isRequest);
    std::string makeAddress(const std::string& item, bool database) const;
    std::string linkForTransaction(uint32_t id) WYV_EXCLUDES(m_lock);
    // A RETRY_OPERATION that the gateway sends after a subscription's answer
    // (events of it were dropped under load) names that subscription's old
    // transaction: its live record by address takes the id again, so that the
    // answer fails it as a failed answer would.
    void adoptEndedSubscription(uint32_t id, const CWyvMessage& answer) WYV_EXCLUDES(m_lock);
    std::string completeTransaction(uint32_t id) WYV_EXCLUDES(m_lock);

    uint16_t m_brokerNumber = 0;
    uint64_t m_sessionId = 0;
    const int32_t m_kind;
    const int32_t m_requestType;
    bool m_cleanupPending WYV_GUARDED_BY(m_lock) = false;
    std::vector<CRecord> m_records WYV_GUARDED_BY(m_lock);
};

class COrderView : public CEventSourceObject<COrderView, &wyvcom::CLSID_OrderView, wyvcom::IOrderView,
                                             &wyvcom::IID_IOrderView, wyvcom::CProxy_IOrderViewEvents>,
                   public CViewObject<COrderView, COrderViewSubscriber> {
public:
    WYVCOM_EVENT_SOURCE_MAP(COrderView, wyvcom::IOrderView)

    COrderView();
    void FinalRelease();

    com::HRESULT Activate() override;
    com::HRESULT get_Status(wyvcom::eViewStatus* pVal) override;

    // ---- the session's calls, in this order ----
    void setKind(int32_t kind, int32_t requestType);
    void setClOrdIdFilter(const std::string& clOrdId) { m_clOrdIdFilter = clOrdId; }
    com::HRESULT subscribe(com::BSTR accountLink, const com::VARIANT& fromDate, const com::VARIANT& toDate);
    com::HRESULT unsubscribe(com::BSTR accountLink);
    void resubscribe();

    // ---- the subscriber's calls ----
    void retrySubscription() { resubscribe(); }
    // failure: the subscriber's text for a failed answer (empty on success).
    void onQueryResponse(const std::string& link, const LMessagePtr<CWyvMessage>& response, bool cleanup,
                         const std::string& failure);
    void onOrderViewUpdate(const LMessagePtr<CWyvMessage>& event);

private:
    void fireQueryResponse(const std::string& link, const LMessagePtr<CWyvMessage>& response, bool cleanup,
                           const std::string& failure);
    void fireOrderViewUpdate(const LMessagePtr<CWyvMessage>& event);
    void fireOnUpdate(const std::string& link, const CExecutionReportItem& report, bool cleanup);
    void makeSubscriberLocked() WYV_REQUIRES(m_lock);

    int32_t m_kind = 0;
    int32_t m_requestType = 0;
    std::string m_clOrdIdFilter;
    std::atomic<int32_t> m_status{wyvcom::eViewStatus_Inactive};
};

} // namespace wyv::comapi
