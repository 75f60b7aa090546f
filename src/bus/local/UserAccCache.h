#pragma once
// CUserAccCache: the cache object the broker makes for user-account
// addresses (kind "AUTH", "S<session>.AUTH.USR"). It keeps none of the
// account data: it takes the snapshot response in, reports a failed or empty
// one and ignores the updates. It provides no service of its own (the broker
// serves the address through its cache entry), so it has none to withdraw
// when the broker drops it. The host files its creator under "AUTH" with the
// cache manager.
//
// All calls come from the broker thread of the engine that owns the entry;
// the object has no lock.

#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/Factory.h"

namespace wyv {

class CUserAccCache : public ICacheable {
public:
    CUserAccCache();
    ~CUserAccCache() override;

    void registerBroker() override {}
    void unregisterBroker() override;
    std::string getName() const override;
    void setName(const std::string& name) override;
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}

    // UserAccUpd only; any other type has no handler.
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void markChanged() override {}
    bool consumeMessage(const LMessagePtr<CWyvMessage>&) override { return false; }

    void onSnapshotResponse(const LMessagePtr<CWyvMessage>& response);
    void onUpdate(const LMessagePtr<CWyvMessage>& update);

    bool hasSnapshot() const { return m_snapshot; }

private:
    LSmartPointer<CAddress> m_address;
    bool m_snapshot = false;
};

// The creator the host files under "AUTH".
using CUserAccCacheCreator = LStandardCreator<LSmartPointer<ICacheable>, CUserAccCache>;

} // namespace wyv
