/*
 * Divides the work between a subscriber on the message bus and a COM object facing the host. Bus
 * messages enter through the subscriber's three handlers, and for each kind the view has an entry
 * method and a private fire method that goes with it. An authorise answer takes one step more: the
 * subscriber keeps transaction ids beside order ids, so that the view can be told which order the
 * answer belongs to.
 */
#pragma once
// The authorisation view: the order requests of the broker (or, for a
// supervisor, of the group) that wait for authorisation, as OnViewUpdate
// events, and Authorise, whose outcome comes back as AuthoriseResponse.
// Handed out by the session only; same locking as the order view.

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
class CAuthorisationView;

class CAuthorisationViewSubscriber : public CViewSubscriber<CAuthorisationView> {
public:
    // The type is fixed here for the subscriber's life. Broker, group and session start at 0 and
    // come through setters that take no lock, so set them before registerBroker hands the object
    // to the bus.
    CAuthorisationViewSubscriber(Gate gate, int32_t authorisationType);
    void setBrokerNumber(uint16_t broker) { m_brokerNumber = broker; }
    void setGroupId(uint16_t group) { m_groupId = group; }
    void setSession(uint64_t sessionId, uint32_t userId)
    {
        m_sessionId = sessionId;
        m_userId = userId;
    }
    void registerBroker() override WYV_EXCLUDES(m_lock);
    // Unsubscribes and cancels the requests still waiting for answers.
    void unregisterBroker() override WYV_EXCLUDES(m_lock);
    void authorise(const std::string& clOrdId, int32_t accepted, const std::string& rejectReason) WYV_EXCLUDES(m_lock);
    std::string errorText(uint8_t result, uint32_t transactionId);

    void onResponse(const LMessagePtr<CWyvMessage>& response) WYV_EXCLUDES(m_lock);
    void onUpdate(const LMessagePtr<CWyvMessage>& event) WYV_EXCLUDES(m_lock);
    void onAuthoriseResponse(const LMessagePtr<CWyvMessage>& response) WYV_EXCLUDES(m_lock);

private:
    std::string makeAddress() const;
    // Reads m_pending under m_lock, so a handler has to call it before taking the lock or after
    // giving it back.
    std::string clOrdIdForTransaction(uint32_t id) WYV_EXCLUDES(m_lock);

    const int32_t m_type;
    uint16_t m_brokerNumber = 0;
    uint16_t m_groupId = 0;
    uint64_t m_sessionId = 0;
    uint32_t m_userId = 0;
    std::vector<std::pair<uint32_t, std::string>> m_pending WYV_GUARDED_BY(m_lock); // transaction id, ClOrdId
};

class CAuthorisationView
    : public CEventSourceObject<CAuthorisationView, &wyvcom::CLSID_AuthorisationView, wyvcom::IAuthorisationView,
                                &wyvcom::IID_IAuthorisationView, wyvcom::CProxy_IAuthorisationViewEvents>,
      public CViewObject<CAuthorisationView, CAuthorisationViewSubscriber> {
public:
    WYVCOM_EVENT_SOURCE_MAP(CAuthorisationView, wyvcom::IAuthorisationView)

    CAuthorisationView();
    void FinalRelease();

    com::HRESULT Activate() override;
    com::HRESULT get_Status(wyvcom::eViewStatus* pVal) override;
    com::HRESULT Authorise(com::BSTR ClOrdId, wyvcom::eAcception Accepted, com::BSTR RejectReason) override;

    void setAuthorisationType(int32_t type) { m_authorisationType = type; }
    void refreshSubscription();

    // failure: the subscriber's text for a failed answer.
    void onQueryResponse(const LMessagePtr<CWyvMessage>& response, const std::string& failure);
    void onAuthorisationUpdate(const LMessagePtr<CWyvMessage>& event);
    void onAuthoriseResponse(const std::string& clOrdId, const LMessagePtr<CWyvMessage>& response);

private:
    void fireQueryResponse(const LMessagePtr<CWyvMessage>& response, const std::string& failure);
    void fireAuthorisationUpdate(const LMessagePtr<CWyvMessage>& event);
    void fireAuthoriseResponse(const std::string& clOrdId, const LMessagePtr<CWyvMessage>& response);
    void fireOnViewUpdate(const CExecutionReportItem& report, bool cleanup);
    // The caller already holds m_lock, which this must not take again.
    void makeSubscriberLocked() WYV_REQUIRES(m_lock);

    // Atomic, so the status can be read without m_lock.
    std::atomic<int32_t> m_status{wyvcom::eViewStatus_Inactive};
    // A subscriber takes its type once, in its constructor, so a change made here reaches the bus
    // only with a new subscriber.
    int32_t m_authorisationType = wyvcom::eAuthorisationType_Authorisation;
};

} // namespace wyv::comapi
