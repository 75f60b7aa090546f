#pragma once
// The online status of one market: a market status source follows what the
// gateway publishes for the market with its heartbeat and serves the result
// under "API.MKTST.<market>_<broker>", to which the subscriber listens.
// StatusChanged fires whenever one of the seven values changes.

#include "app/WyvComApi/module/EventSourceObject.h"
#include "app/WyvComApi/views/ViewObject.h"
#include "wyvcom/WyvComApi.h"
#include "wyvcom/WyvComApiEvents.h"

#include <atomic>
#include <string>

namespace wyv {
class CApiMarketOnlineStatus;
}

namespace wyv::comapi {

class CWyvCom;
class CFixOnlineStatus;

class CFixOnlineStatusSubscriber : public CViewSubscriber<CFixOnlineStatus> {
public:
    CFixOnlineStatusSubscriber(Gate gate, std::string marketPart)
        : CViewSubscriber(std::move(gate)), m_marketPart(std::move(marketPart))
    {
    }
    void registerBroker() override WYV_EXCLUDES(m_lock);
    void unregisterBroker() override WYV_EXCLUDES(m_lock);
    void onResponse(const LMessagePtr<CWyvMessage>& response) WYV_EXCLUDES(m_lock);
    void onUpdate(const LMessagePtr<CWyvMessage>& event) WYV_EXCLUDES(m_lock);

private:
    const std::string m_marketPart;
    std::string m_address WYV_GUARDED_BY(m_lock);
    // An update has come: the bus puts events ahead of answers, so the
    // answer that comes after it was made before it and changes nothing.
    bool m_updated WYV_GUARDED_BY(m_lock) = false;
};

class CFixOnlineStatus
    : public CEventSourceObject<CFixOnlineStatus, &wyvcom::CLSID_FixOnlineStatus, wyvcom::IFixOnlineStatus,
                                &wyvcom::IID_IFixOnlineStatus, wyvcom::CProxy_IFixOnlineStatusEvents>,
      public CViewObject<CFixOnlineStatus, CFixOnlineStatusSubscriber> {
public:
    WYVCOM_EVENT_SOURCE_MAP(CFixOnlineStatus, wyvcom::IFixOnlineStatus)

    CFixOnlineStatus();
    ~CFixOnlineStatus();
    void FinalRelease();

    com::HRESULT get_MarketClosed(com::VARIANT_BOOL* pVal) override;
    com::HRESULT get_MarketStatus(wyvcom::eMarketStatus* pVal) override;
    com::HRESULT get_OnlineStatus(wyvcom::eOnlineStatus* pVal) override;
    com::HRESULT get_MarketTime(com::DATE* pVal) override;
    com::HRESULT get_MarketTimeZone(std::int16_t* pVal) override;
    com::HRESULT get_MarketTimeZoneId(com::BSTR* pVal) override;
    com::HRESULT get_MarketTimeZoneOffset(std::int16_t* pVal) override;

    void setMarket(const std::string& market) WYV_EXCLUDES(m_marketLock);
    std::string market() const WYV_EXCLUDES(m_marketLock);
    void refreshSubscription();

    // The answer to the subscription and each update: stores what changed.
    void onStatus(const LMessagePtr<CWyvMessage>& message, bool initial);

private:
    std::string marketPartLocked() const WYV_REQUIRES(m_lock);
    void fireChanged();

    // Under a lock of its own that holds no other: the session reads the
    // market under its lock, which the object's lock is always taken before.
    mutable wyv::Mutex m_marketLock;
    std::string m_market WYV_GUARDED_BY(m_marketLock);
    LSmartPointer<CApiMarketOnlineStatus> m_source WYV_GUARDED_BY(m_lock);
    // Written by the handlers (one at a time), read by the getters.
    std::atomic<bool> m_marketClosed{true};
    std::atomic<int32_t> m_onlineStatus{wyvcom::OnlineStatus_DISCONNECTED};
    std::atomic<int32_t> m_marketStatus{0};
    std::atomic<double> m_marketTime{0.0};
    std::atomic<int16_t> m_marketTimeZone{-1};
    std::atomic<int16_t> m_marketTimeZoneOffset{-1};
    wyv::Mutex m_zoneIdLock;
    std::string m_marketTimeZoneId WYV_GUARDED_BY(m_zoneIdLock);
};

} // namespace wyv::comapi
