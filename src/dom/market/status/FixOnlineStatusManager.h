#pragma once
// CFixOnlineStatusManager: one market online status per market the servers
// register for the user's account. Each login's account answer makes the
// remote link send a RegisterFixActionReq per allowed market to
// "FIXSTATUS.MNGR.ADM", with AddressWildcard = the market's ConfigAddress
// ("X.MKTST.SFE"). The manager derives from its last two parts the status's
// own address (name stem + ".MKTST.SFE"), its primary source (primary stem +
// suffix) and its alternative (alternative stem + suffix; the registered
// address itself for the stem "*"; none for an empty stem), creates and
// registers the status once per name, and announces it to the cache strategy
// with a RegisterMarketActReq on "MCS.CS.ADM".
//
// Threads: registrations arrive one at a time on the broker thread that
// serves providers; unregisterBroker runs on the thread that stops the
// gateway. The status objects guard themselves.

#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wyv {

class CMarketOnlineStatus;
class CMessageBroker;
class IStatusTimers;

class CFixOnlineStatusManager : public IServiceProvider, public IServiceRequestor {
public:
    // Told the name of each status object created.
    using Listener = std::function<void(const std::string& name)>;

    CFixOnlineStatusManager(const LSmartPointer<CAddress>& heartbeat, std::string nameStem, std::string primaryStem,
                            std::string alternativeStem);
    // Creates statuses that stamp the session id (TSessionId::asNumber) on
    // their subscriptions; no alternative source.
    CFixOnlineStatusManager(const LSmartPointer<CAddress>& heartbeat, std::string nameStem, std::string primaryStem,
                            uint64_t sessionId);
    ~CFixOnlineStatusManager() override;

    // Before registerBroker; handed on to the statuses created. Not owned.
    void setBroker(CMessageBroker& broker) { m_broker = &broker; }
    void setTimers(IStatusTimers& timers) { m_timers = &timers; }
    void setListener(Listener listener) { m_listener = std::move(listener); }
    // Handed to each status created (CMarketOnlineStatus::setRetryDelays).
    void setRetryDelays(uint32_t connected, uint32_t unconnected)
    {
        m_connectedDelay = connected;
        m_unconnectedDelay = unconnected;
    }

    void registerBroker() override;
    // Unregisters every status created and releases them.
    void unregisterBroker() override;
    std::string getName() const override;
    void setName(const std::string& name) override;

    void receiveRegisterFixActionReq(const LMessagePtr<CWyvMessage>& request);
    void addMarketStatus(const std::string& registered);
    bool hasMarketStatus(const std::string& name) const;
    void createMarketStatus(const std::string& name, const std::string& primary, const std::string& alternative);
    void onRegisterMarketResp(const LMessagePtr<CWyvMessage>& response);

    size_t statusCount() const { return m_statuses.size(); }
    LSmartPointer<CMarketOnlineStatus> statusAt(size_t index) const { return m_statuses.at(index); }

private:
    // The broker set, else the process's (made on first use only).
    CMessageBroker& bus() const;
    LSmartPointer<CAddress> m_ownAddress;
    LSmartPointer<CAddress> m_heartbeat;
    std::string m_nameStem;
    std::string m_primaryStem;
    std::string m_alternativeStem;
    uint64_t m_sessionId = 0;
    std::vector<LSmartPointer<CMarketOnlineStatus>> m_statuses;
    Listener m_listener;
    uint32_t m_connectedDelay = 15;
    uint32_t m_unconnectedDelay = 11;
    CMessageBroker* m_broker = nullptr;
    IStatusTimers* m_timers;
};

} // namespace wyv
