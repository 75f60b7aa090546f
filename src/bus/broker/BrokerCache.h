#pragma once
// What the first broker thread's engine asks of the cache manager installed
// in it (CCacheManager): whether a subscription without publisher may be
// served by a cache object, and that object; the stored answers to repeated
// queries; and the expiry of unused cache objects. Called from that thread
// alone, once installed.

#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>

class ACE_Event_Handler;

namespace wyv {

class CEventServiceBroker;
class CMessageTypeDef;
class CResponseCacheEntry;

class IBrokerCache : public CRefCounter {
public:
    // Where nextCachedResponse goes on; found is false when nothing was.
    struct CachedResponseCursor {
        const CResponseCacheEntry* entry = nullptr;
        bool found = false;
        uint32_t index = 0;
    };

    // The engine it is installed in; null when the engine lets go of it.
    virtual void setBroker(CEventServiceBroker* engine) = 0;
    // A cache strategy decides what may be cached.
    virtual bool hasStrategy() const = 0;

    // Precondition: a strategy is set.
    virtual uint32_t getExpiryTime(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) = 0;
    virtual bool canCache(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) = 0;
    // Null when the strategy refuses or no creator is filed for the kind.
    virtual LSmartPointer<ICacheable> createCacheable(const LSmartPointer<CAddress>& address,
                                                      const CMessageTypeDef& type) = 0;
    // Runs the expiry timers of unused cache objects (on the engine's timer thread).
    virtual ACE_Event_Handler* getExpiryTimerHandler() = 0;

    // Whether the request's answers are stored.
    virtual bool filterRequest(const LMessagePtr<CWyvMessage>& request) = 0;
    // Stores the response when the request qualifies; false when not.
    virtual bool addResponse(const LMessagePtr<CWyvMessage>& request, const LMessagePtr<CWyvMessage>& response) = 0;
    // A stored series for a request of the same content; hits also while the
    // series is still arriving.
    virtual CachedResponseCursor findCachedResponse(const LMessagePtr<CWyvMessage>& request) const = 0;
    // Null past the series' last stored response.
    virtual LMessagePtr<CWyvMessage> nextCachedResponse(CachedResponseCursor& cursor) const = 0;
};

} // namespace wyv
