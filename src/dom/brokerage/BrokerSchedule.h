#pragma once
// CBrokerSchedule: the cacheable of a "<group>.BSC.OMS_<broker>" schedule
// address. It feeds the server's updates and answer parts to its schedule
// store and, once a whole answer has rebuilt the store, provides the
// BrokerageScheduleQryReq service on the address.
//
// It takes answer parts only while it waits for one: from when the cache
// framework asks for its answer handler (which is when the upstream
// subscription, and so the schedule query, goes out) through the parts of that
// answer, cleared after the last one or a failure.
//
// The flags are single bytes; the broker calls the handlers one at a time per
// subscription, and the store locks for itself.

#include "dom/brokerage/BrokerScheduleStore.h"
#include "bus/cache/AddressedCacheable.h"
#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/Factory.h"

#include <atomic>

namespace wyv {

class CBrokerSchedule : public CAddressedCacheable {
public:
    explicit CBrokerSchedule(CMessageBroker* broker = nullptr);

    void unregisterBroker() override;
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void markChanged() override { m_cached = true; }

    void receiveBrokerageScheduleUpd(const LMessagePtr<CWyvMessage>& update);
    void receiveBrokerageScheduleQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveBrokerageScheduleQryReq(const LMessagePtr<CWyvMessage>& request);

    bool isServing() const { return m_serviceProvided; }
    bool isAwaitingAnswer() const { return m_awaitingAnswer; }
    CBrokerScheduleCacheInternal& store() const { return *m_store; }

private:
    void startServing(const LSmartPointer<CAddress>& address);

    std::atomic<bool> m_serviceProvided{false};
    std::atomic<bool> m_cached{false};
    std::atomic<bool> m_awaitingAnswer{false};
    LSmartPointer<CBrokerScheduleCacheInternal> m_store;
};

using CBrokerScheduleCreator = LStandardCreator<LSmartPointer<ICacheable>, CBrokerSchedule>;

} // namespace wyv
