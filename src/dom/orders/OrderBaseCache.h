#pragma once
// COrderBaseCache: the base of the order sub-caches that an execution report
// cache keeps for one ORD address (order views, linked orders, fills, audits).
// It is named by the address and, once its snapshot is complete, provides the
// query service of its kind on it; the broker runs that service's handler on
// the sub-cache's requestor part.
//
// Sub-caches hold no lock: their owner and the broker call them one message
// at a time.

#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <string>

namespace wyv {

class CMessageBroker;

class COrderBaseCache : public IServiceProvider, public IServiceRequestor {
public:
    // The broker services are provided on; null: the process's broker.
    explicit COrderBaseCache(CMessageBroker* broker) : m_broker(broker) {}

    void registerBroker() override {}
    // Revokes the query service, when provided.
    void unregisterBroker() override;
    void configure(const LMessagePtr<CWyvMessage>&) override {}
    void start() override {}
    void stop() override {}
    std::string getName() const override { return m_address ? m_address->text() : std::string(); }
    void setName(const std::string& name) override { m_address = LSmartPointer<CAddress>(new CAddress(name)); }

    bool isProviding() const { return m_providing; }

protected:
    CMessageBroker& broker() const;
    // Registers this cache as the provider of the request type on its
    // address, with the handler; unregisterBroker revokes it.
    void provideQueryService(uint16_t requestType, MessageHandler handler);

    LSmartPointer<CAddress> m_address;

private:
    CMessageBroker* m_broker;
    uint16_t m_requestType = 0;
    bool m_providing = false;
};

} // namespace wyv
