#pragma once
// What the response cache asks of the cache strategy: whether an address may
// be served by a cache object now, and how long an unused one stays. The
// cache framework's strategy implements it.

#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessageTypeRegistry.h"

#include <cstdint>

namespace wyv {

class CCacheManager;

class ICacheStrategy : public ISubscriber {
public:
    ~ICacheStrategy() override;
    // Seconds an unused cache object of the pair stays; 0 removes it at once.
    virtual uint32_t getExpiryTime(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) = 0;
    // The manager that holds the strategy (not counted: it owns the strategy).
    virtual void setCacheManager(CCacheManager* manager) = 0;
    virtual bool isCachingAllowed(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) = 0;
};

} // namespace wyv
