/*
 * Declares the holdings view and the subscriber that speaks to the broker for it. The subscriber
 * guards its parameters and flags with its own lock, while the view keeps its status in an atomic
 * that get_Status() reads. Handlers hand messages to the view's on... methods, and these queue the
 * matching fire... methods, which raise the events.
 */
#pragma once
// The holdings of one trading account: one OnUpdate per held security, the
// snapshot first, then the changes; or, with a summary time, a one-off
// snapshot at that time. Handed out by the session only.

#include "app/WyvComApi/module/EventSourceObject.h"
#include "app/WyvComApi/views/ViewObject.h"
#include "wyvcom/WyvComApi.h"
#include "wyvcom/WyvComApiEvents.h"

#include <atomic>
#include <string>

namespace wyv {
class CHoldingItem;
}

namespace wyv::comapi {

class CWyvCom;
class CHoldings;

class CHoldingsSubscriber : public CViewSubscriber<CHoldings> {
public:
    explicit CHoldingsSubscriber(Gate gate) : CViewSubscriber(std::move(gate)) {}
    // subscribeNow is the caller's judgement that the OMS is online and the view active; the
    // subscriber does not check it.
    bool setParameters(const std::string& account, int32_t summaryTime, bool isQuery, bool subscribeNow)
        WYV_EXCLUDES(m_lock);
    void setBrokerNumber(uint16_t broker) { m_brokerNumber = broker; }
    void setSessionId(uint64_t session) { m_sessionId = session; }
    void registerBroker() override WYV_EXCLUDES(m_lock);
    void unregisterBroker() override WYV_EXCLUDES(m_lock);

    void onResponse(const LMessagePtr<CWyvMessage>& response) WYV_EXCLUDES(m_lock);
    void onUpdate(const LMessagePtr<CWyvMessage>& event) WYV_EXCLUDES(m_lock);

private:
    // Ends the requests still waiting for answers too.
    void leave() override WYV_EXCLUDES(m_lock);
    // Both expect the caller to hold m_lock, because they read the parameters it guards.
    void subscribe() WYV_REQUIRES(m_lock);
    void unsubscribe() WYV_REQUIRES(m_lock);
    std::string makeAddress() const WYV_REQUIRES(m_lock);

    // Set right after construction, before the first request: it is part of each address.
    uint16_t m_brokerNumber = 0;
    uint64_t m_sessionId = 0;
    // True from sending a request until a response other than a timeout takes it.
    bool m_awaitingFirstResponse WYV_GUARDED_BY(m_lock) = false;
    // Keeps registerBroker() and unsubscribe() from acting on an empty account.
    bool m_parametersSet WYV_GUARDED_BY(m_lock) = false;
    std::string m_account WYV_GUARDED_BY(m_lock);
    int32_t m_summaryTime WYV_GUARDED_BY(m_lock) = 0;
    // True when a summary time was given: a single query, with no updates and nothing to
    // unsubscribe.
    bool m_isQuery WYV_GUARDED_BY(m_lock) = false;
};

class CHoldings : public CEventSourceObject<CHoldings, &wyvcom::CLSID_Holdings, wyvcom::IHoldings,
                                            &wyvcom::IID_IHoldings, wyvcom::CProxy_IHoldingsEvents>,
                  public CViewObject<CHoldings, CHoldingsSubscriber> {
public:
    WYVCOM_EVENT_SOURCE_MAP(CHoldings, wyvcom::IHoldings)

    CHoldings();
    void FinalRelease();

    com::HRESULT Activate() override;
    com::HRESULT get_Status(wyvcom::eViewStatus* pVal) override;

    com::HRESULT initSubscription(com::BSTR account, const com::VARIANT& summaryTime);
    void refreshSubscription();

    void onQueryResponse(const LMessagePtr<CWyvMessage>& response, bool first);
    void onHoldingsUpdate(const LMessagePtr<CWyvMessage>& event);

private:
    void fireQueryResponse(const LMessagePtr<CWyvMessage>& response, bool first);
    void fireHoldingsUpdate(const LMessagePtr<CWyvMessage>& event);
    void fireOnUpdate(const CHoldingItem& item, bool cleanup);
    void makeSubscriberLocked() WYV_REQUIRES(m_lock);

    // Inactive until activated; while it is, initSubscription() only stores its parameters.
    std::atomic<int32_t> m_status{wyvcom::eViewStatus_Inactive};
    std::string m_account; // set once by initSubscription, read by the handlers
};

} // namespace wyv::comapi
