#pragma once
// CTradeSummary: the option trade summary of one market ("X.MKTSUM.ASX"):
// turnover, contracts and trades of calls and of puts, with the time the
// summary began and the time of the last trade counted. The cache framework
// creates it for a subscription of kind MKTSUM and forwards the subscription
// upstream on its behalf; the server's answer and updates replace the values
// they carry, and once the first summary is in, the object answers
// OptionSeriesTradeSummaryQryReq at its address from memory.
//
// Threads: handlers may run at once on both broker threads; the lock keeps
// the summary.

#include "sys/EventServiceBroker/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace wyv {

class CMessageBroker;

class CTradeSummary : public ICacheable {
public:
    struct CValues {
        int32_t callsTurnover = 0, callsContracts = 0, callsTrades = 0;
        int32_t putsTurnover = 0, putsContracts = 0, putsTrades = 0;
        int32_t initTime = 0, summaryTime = 0;
    };

    CTradeSummary();
    ~CTradeSummary() override;

    // Before the first message (the process's broker by default). Not owned.
    void setBroker(CMessageBroker& broker) { m_broker = &broker; }

    void registerBroker() override {}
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

    CValues values() const;
    bool snapshotReceived() const;
    std::string statusText() const;

private:
    void apply(const CWyvMessage& message);

    mutable std::recursive_mutex m_lock;
    bool m_cacheMode = false;
    bool m_snapshotReceived = false;
    bool m_publishing = false;
    bool m_serviceProvided = false;
    CValues m_values;
    LSmartPointer<CAddress> m_ownAddress;
    CMessageBroker* m_broker;
};

} // namespace wyv
