#pragma once
// The brokerage calculator of the session: it follows the broker's brokerage
// schedules for the user's group, reports each stored schedule with
// OnNewSchedule and computes brokerage from them without a message. One per
// session at a time, handed out by the session only.

#include "app/WyvComApi/module/EventSourceObject.h"
#include "app/WyvComApi/views/ViewObject.h"
#include "dom/brokerage/BrokerScheduleStore.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "wyvcom/WyvComApi.h"
#include "wyvcom/WyvComApiEvents.h"

#include <atomic>
#include <set>

namespace wyv::comapi {

class CWyvCom;
class CBrokerage;

class CBrokerageSubscriber : public CViewSubscriber<CBrokerage> {
public:
    CBrokerageSubscriber(Gate gate, uint16_t broker, uint16_t group, uint64_t sessionId)
        : CViewSubscriber(std::move(gate)), m_brokerNumber(broker), m_groupId(group), m_sessionId(sessionId)
    {
    }
    void setBrokerNumber(uint16_t broker) { m_brokerNumber = broker; }
    void registerBroker() override WYV_EXCLUDES(m_lock);
    void unregisterBroker() override WYV_EXCLUDES(m_lock);
    void onResponse(const LMessagePtr<CWyvMessage>& response) WYV_EXCLUDES(m_lock);
    void onUpdate(const LMessagePtr<CWyvMessage>& event) WYV_EXCLUDES(m_lock);

private:
    // Ends the requests still waiting for answers too.
    void leave() override WYV_EXCLUDES(m_lock);
    std::string makeAddress() const;
    uint16_t m_brokerNumber;
    uint16_t m_groupId;
    uint64_t m_sessionId;
};

class CBrokerage : public CEventSourceObject<CBrokerage, &wyvcom::CLSID_Brokerage, wyvcom::IBrokerage,
                                             &wyvcom::IID_IBrokerage, wyvcom::CProxy_IBrokerageEvents>,
                   public CViewObject<CBrokerage, CBrokerageSubscriber> {
public:
    WYVCOM_EVENT_SOURCE_MAP(CBrokerage, wyvcom::IBrokerage)

    CBrokerage();
    void FinalRelease();

    com::HRESULT Activate() override;
    com::HRESULT get_Status(wyvcom::eViewStatus* pVal) override;
    com::HRESULT CalculateBrokerage(com::BSTR BrokerScheduleCode, std::int64_t Turnover, std::int16_t SecurityType,
                                    com::LONG* Brokerage) override;

    void refreshSubscription();

    void onScheduleResponse(const LMessagePtr<CWyvMessage>& response);
    void onScheduleUpdate(const LMessagePtr<CWyvMessage>& event);

private:
    // The schedules as they are now, fired on the host's thread.
    void fireSchedulesLater();
    void fireSchedules(const std::set<BrokerScheduleInfo>& schedules);
    void fireStatus(int32_t status, const char* name);

    LSmartPointer<CBrokerScheduleCacheInternal> m_store;
    std::atomic<int32_t> m_status{wyvcom::eViewStatus_Inactive};
};

} // namespace wyv::comapi
