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
    bool setParameters(const std::string& account, int32_t summaryTime, bool isQuery, bool subscribeNow);
    void setBrokerNumber(uint16_t broker) { m_brokerNumber = broker; }
    void setSessionId(uint64_t session) { m_sessionId = session; }
    void registerBroker() override;
    void unregisterBroker() override;
    void disconnect();

    void onResponse(const LMessagePtr<CWyvMessage>& response);
    void onUpdate(const LMessagePtr<CWyvMessage>& event);

private:
    void subscribe();
    void unsubscribe();
    std::string makeAddress() const;

    uint16_t m_brokerNumber = 0;
    uint64_t m_sessionId = 0;
    bool m_awaitingFirstResponse = false;
    bool m_parametersSet = false;
    std::string m_account;
    int32_t m_summaryTime = 0;
    bool m_isQuery = false;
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
    void makeSubscriberLocked();

    std::atomic<int32_t> m_status{wyvcom::eViewStatus_Inactive};
    std::string m_account; // set once by initSubscription, read by the handlers
};

} // namespace wyv::comapi
