#pragma once
// CMarketOnlineStatus: the online state of one market or news feed as the
// servers report it, served under an address of its own ("WYVCLI.MKTST.ASX")
// to the gateway's caches and local clients: MarketOnlineStatusQryReq is
// answered there in every state and each change is published there as a
// MarketOnlineStatusUpd.
//
// The object watches an ordered list of upstream sources (the primary first)
// and subscribes to one (source, connection priority) pair at a time; while
// the state is not ideal (ONLINE or START_RECOVERY over priority 1) it keeps
// querying the other pairs one at a time and switches to a better one
// (MarketStatusSearch.cpp). A lost server link that served the current
// source makes it DISCONNECTED and starts a new subscription.
//
// Threads: handlers run on the broker's queue threads, the retry timer on the
// timers' thread; one guard keeps the whole record, so a handler that holds
// it may call into the state machine. The broker only queues what it is
// given, so the guard may be held over broker calls. A client session takes
// the guard under its own locks (it registers and unregisters its statuses
// under them): nothing here calls back into a session. Held by LSmartPointer
// only; the destructor cancels a pending retry.
//
// A broken precondition logs "Precondition violated on line: N file:
// .\Market\MarketOnlineStatus" at LOG_ERROR and throws CWyvLogicError.

#include "dom/market/status/OnlineStatus.h"
#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "platform/sync/Lockable.h"

#include <ace/Event_Handler.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace wyv {

class CMessageBroker;
class IStatusTimers;
class CWyvMessage;
class CMarketOnlineStatusQryReq;

class CMarketOnlineStatus : public IPublisher, public ISubscriber, public ACE_Event_Handler {
public:
    // Events of processEvent.
    enum Event : int32_t {
        EVENT_ONLINE = 0,
        EVENT_OFFLINE = 1,
        EVENT_RECOVERY = 2,
        EVENT_START_RECOVERY = 3,
        EVENT_DISCONNECTED = 4,
        EVENT_FIRST_RESPONSE_RECOVERY = 5,
        EVENT_DISCONNECT = 6,
    };
    static constexpr uint32_t UNCONNECTED_REREQUEST_DELAY = 11;
    static constexpr uint16_t REQUEST_TIMEOUT = 10;

    // primarySource: required and well formed. heartbeat: kept, not read.
    // connectedDelay: seconds before a new search cycle while subscribed.
    CMarketOnlineStatus(const LSmartPointer<CAddress>& primarySource, const LSmartPointer<CAddress>& heartbeat,
                        uint32_t connectedDelay);
    ~CMarketOnlineStatus() override;
    CMarketOnlineStatus(const CMarketOnlineStatus&) = delete;
    CMarketOnlineStatus& operator=(const CMarketOnlineStatus&) = delete;

    // Where the object sends and schedules; both before registerBroker (the
    // process's broker and the shared timer thread by default). Not owned.
    void setBroker(CMessageBroker& broker) { m_broker = &broker; }
    // The market time starts again at the new clock's now.
    void setTimers(IStatusTimers& timers);

    // The delays before a new search cycle while subscribed and before a new
    // attempt while not (15 and 11 seconds where the gateway makes them).
    void setRetryDelays(uint32_t connected, uint32_t unconnected);

    // An alternative source, after those already given; before registerBroker.
    void addSourceAddress(const LSmartPointer<CAddress>& source);

    void registerBroker() override;
    void unregisterBroker() override;
    std::string getName() const override;
    void setName(const std::string& name) override;
    void startPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void stopPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    // Called on each subscription request before it is sent.
    virtual void prepareRequest(CMarketOnlineStatusQryReq& request);

    // Makes a market that comes online pass through START_RECOVERY.
    void setRecoveryRequired(bool required);
    void processEvent(int32_t event);

    // Broker handlers.
    void marketOnlineStatusUpd(const LMessagePtr<CWyvMessage>& event);
    void marketOnlineStatusQryReq(const LMessagePtr<CWyvMessage>& request);
    void marketOnlineStatusQryResp(const LMessagePtr<CWyvMessage>& response);
    void onConnectionClosed(const LMessagePtr<CWyvMessage>& event);
    void onConnectionClosedResp(const LMessagePtr<CWyvMessage>& response);

    // The retry timer.
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;

    // The source search (MarketStatusSearch.cpp).
    void subscribeMarketStatus(bool first);
    void requestMarketStatus();
    void unsubscribeMarketStatus();
    void nextSource();
    // +1 when state is better than the current one, 0 the same, -1 worse.
    int16_t compareOnlineState(TMarketOnline state) const;

    void updateStatus(TMarketOnline state, const LMessagePtr<CWyvMessage>& response);
    void publishIfChanged();
    std::string dump() const;

    // Readings for hosts and tests.
    TMarketOnline onlineStatus() const;
    uint16_t marketStatus() const;
    uint8_t connectedPriority() const;
    uint8_t searchPriority() const;
    uint32_t candidateIndex() const;
    bool queryOutstanding() const;
    bool timerScheduled() const;

protected:
    // The broker set, else the process's (made on first use only).
    CMessageBroker& broker() const;

private:
    // Both entry points end with the service and the publisher registered once.
    void provideStatusService() WYV_REQUIRES(m_guard);
    void registerStatusPublisher() WYV_REQUIRES(m_guard);
    void revokeStatusService() WYV_REQUIRES(m_guard);
    void unregisterStatusPublisher() WYV_REQUIRES(m_guard);
    // Takes over the record's fields of an update or answer; true when one
    // that is published changed.
    void takeOverFields(const CWyvMessage& message) WYV_REQUIRES(m_guard);
    void scheduleRetry() WYV_REQUIRES(m_guard);
    uint32_t delayInForce() const WYV_REQUIRES(m_guard)
    {
        return m_connectedPriority != 0 ? m_connectedDelay : m_unconnectedDelay;
    }
    const CAddress& source(uint32_t index) const WYV_REQUIRES(m_guard) { return *m_sources[index]; }
    std::string currentSourceNamespace() const WYV_REQUIRES(m_guard);
    void precondition(bool condition, int line) const;

    // recursive: the broker handlers and the retry timer, holding it, run the
    // state machine through processEvent, updateStatus, subscribeMarketStatus,
    // requestMarketStatus, unsubscribeMarketStatus and publishIfChanged, which
    // take it again. Order: taken after a client session's lock and its market
    // status object's (they register and unregister a status under theirs).
    mutable RecursiveMutex m_guard;
    std::vector<LSmartPointer<CAddress>> m_sources WYV_GUARDED_BY(m_guard);
    uint32_t m_candidate WYV_GUARDED_BY(m_guard) = 0;
    uint32_t m_current WYV_GUARDED_BY(m_guard) = 0;
    // Set by setName before registerBroker, read only after.
    LSmartPointer<CAddress> m_ownAddress;
    LSmartPointer<CAddress> m_heartbeat;
    LSmartPointer<CAddress> m_closedLink;
    uint16_t m_marketStatus WYV_GUARDED_BY(m_guard) = 0;
    bool m_marketClosed WYV_GUARDED_BY(m_guard) = true;
    TMarketOnline m_onlineStatus WYV_GUARDED_BY(m_guard) = DISCONNECTED;
    int32_t m_marketTime WYV_GUARDED_BY(m_guard) = 0;
    int16_t m_timeZoneOffset WYV_GUARDED_BY(m_guard) = 0;
    std::string m_timeZoneId WYV_GUARDED_BY(m_guard);
    time_t m_marketTimeStored WYV_GUARDED_BY(m_guard) = 0;
    bool m_registered WYV_GUARDED_BY(m_guard) = false;
    bool m_publisherRegistered WYV_GUARDED_BY(m_guard) = false;
    bool m_serviceProvided WYV_GUARDED_BY(m_guard) = false;
    uint8_t m_connectedPriority WYV_GUARDED_BY(m_guard) = 0;
    uint8_t m_searchPriority WYV_GUARDED_BY(m_guard) = 1;
    bool m_restart WYV_GUARDED_BY(m_guard) = false;
    bool m_restarted WYV_GUARDED_BY(m_guard) = false;
    bool m_publishing WYV_GUARDED_BY(m_guard) = false;
    bool m_recoveryRequired WYV_GUARDED_BY(m_guard) = false;
    uint32_t m_connectedDelay WYV_GUARDED_BY(m_guard);
    uint32_t m_unconnectedDelay WYV_GUARDED_BY(m_guard) = UNCONNECTED_REREQUEST_DELAY;
    // -1: none (a timer id of 0 is a valid one).
    long m_timerId WYV_GUARDED_BY(m_guard) = -1;
    bool m_queryOutstanding WYV_GUARDED_BY(m_guard) = false;
    std::string m_hostName;
    bool m_changed WYV_GUARDED_BY(m_guard) = false;
    // Set before registerBroker.
    CMessageBroker* m_broker = nullptr;
    IStatusTimers* m_timers WYV_GUARDED_BY(m_guard);
};

} // namespace wyv
