#pragma once
// CTradeSummary: the option trade summary of one market ("X.MKTSUM.ASX"):
// turnover, contracts and trades of calls and of puts, with the time the
// summary began and the time of the last trade counted. The cache framework
// creates it for a subscription of kind MKTSUM and forwards the subscription
// upstream on its behalf; the server's answer and updates replace the values
// they carry, and once the first summary is in, the object answers
// OptionSeriesTradeSummaryQryReq at its address from memory.
//
// In computing mode (the configured construction, which the gateway never
// uses) the object subscribes to the option trades of its option classes and
// to its market's status, adds every trade up itself, answers the same
// queries and publishes the changed half of the summary every period while
// the market is ONLINE and someone subscribes; RECOVERY resets it.
//
// Threads: handlers may run at once on both broker threads, the period on the
// timers' thread; the lock keeps the summary and the registrations, and
// nothing run under it calls back in.

#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "platform/sync/Lockable.h"

#include <ace/Event_Handler.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace wyv {

class CMessageBroker;
class IStatusTimers;

class CTradeSummary : public ACE_Event_Handler, public ICacheable {
public:
    struct CValues {
        int32_t callsTurnover = 0, callsContracts = 0, callsTrades = 0;
        int32_t putsTurnover = 0, putsContracts = 0, putsTrades = 0;
        int32_t initTime = 0, summaryTime = 0;
    };

    CTradeSummary();
    // Computing mode: secondAddress and ownAddress are required (the second
    // is kept, not read); the publication timer runs every period seconds.
    // timers: the shared timer thread when null. Not owned.
    CTradeSummary(std::vector<LSmartPointer<CAddress>> optionClasses, const LSmartPointer<CAddress>& secondAddress,
                  const LSmartPointer<CAddress>& ownAddress, uint8_t period, IStatusTimers* timers = nullptr);
    ~CTradeSummary() override;

    // Before the first message (the process's broker by default). Not owned.
    void setBroker(CMessageBroker& broker) { m_broker = &broker; }
    // Computing mode, before registerBroker.
    void setMarketStatusAddress(const LSmartPointer<CAddress>& address) { m_marketStatusAddress = address; }

    // Computing mode: the subscriptions, the service and the publisher.
    void registerBroker() override;
    // Revokes the query service its first summary set up.
    void unregisterBroker() override;
    std::string getName() const override { return m_ownAddress ? m_ownAddress->text() : std::string(); }
    void setName(const std::string& name) override { m_ownAddress = new CAddress(name); }
    void markChanged() override { m_cacheMode = true; }
    // Whatever the type: the update and the answer handlers.
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void startPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void stopPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;

    // A failed answer throws CWyvBadObjectStateException and changes nothing.
    void receiveTradeSummaryQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveTradeSummaryUpd(const LMessagePtr<CWyvMessage>& update);
    // Before the first summary a cache has nothing to tell: the assertion
    // fails (CWyvLogicError) and nothing is sent.
    void receiveTradeSummaryQryReq(const LMessagePtr<CWyvMessage>& request);

    // Computing mode.
    void receiveTradeUpd(const LMessagePtr<CWyvMessage>& update);
    void receiveClassDataQryResp(const LMessagePtr<CWyvMessage>& response);
    void marketOnlineStatusUpd(const LMessagePtr<CWyvMessage>& update);
    void marketOnlineStatusQryResp(const LMessagePtr<CWyvMessage>& response);
    // The publication of the changed half.
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;

    CValues values() const;
    bool snapshotReceived() const;
    std::string statusText() const;

private:
    // The broker set, else the process's (made on first use only).
    CMessageBroker& bus() const;
    void apply(const CWyvMessage& message) WYV_EXCLUDES(m_lock);

    mutable Mutex m_lock;
    // Set in the constructor, cancelled by the destructor.
    long m_timerId = -1;
    // Set by markChanged when the cache makes the object, before any message.
    bool m_cacheMode = false;
    bool m_callsChanged WYV_GUARDED_BY(m_lock) = false;
    bool m_putsChanged WYV_GUARDED_BY(m_lock) = false;
    bool m_publisherRegistered WYV_GUARDED_BY(m_lock) = false;
    std::atomic<uint8_t> m_marketState{5};
    std::vector<LSmartPointer<CAddress>> m_optionClasses;
    LSmartPointer<CAddress> m_secondAddress;
    LSmartPointer<CAddress> m_marketStatusAddress;
    IStatusTimers* m_timers = nullptr;
    bool m_snapshotReceived WYV_GUARDED_BY(m_lock) = false;
    std::atomic<bool> m_publishing{false};
    bool m_serviceProvided WYV_GUARDED_BY(m_lock) = false;
    CValues m_values WYV_GUARDED_BY(m_lock);
    // Set before registerBroker (setName) or in the constructor.
    LSmartPointer<CAddress> m_ownAddress;
    CMessageBroker* m_broker = nullptr;
};

} // namespace wyv
