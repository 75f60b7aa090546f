#pragma once
// CAddressedCacheable: the base of the caches named by the one address they
// serve (brokerage schedules, holdings, order authorisations). It keeps that
// address and the broker the cache talks to, and does nothing on the calls
// such a cache has no use for; a cache overrides what it does differently.

#include "bus/broker/MessageBroker.h"
#include "sys/component/Component.h"
#include "sys/message/Address.h"

#include <string>

namespace wyv {

class CAddressedCacheable : public ICacheable {
public:
    // The broker services are provided on; null: the process's broker.
    explicit CAddressedCacheable(CMessageBroker* broker) : m_broker(broker) {}

    void registerBroker() override {}
    std::string getName() const override { return m_address ? m_address->text() : std::string(); }
    void setName(const std::string& name) override { m_address = LSmartPointer<CAddress>(new CAddress(name)); }
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void markChanged() override {}

protected:
    CMessageBroker& broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

    LSmartPointer<CAddress> m_address;

private:
    CMessageBroker* m_broker;
};

} // namespace wyv
