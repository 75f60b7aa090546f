#pragma once
// Test doubles of the cache framework: a strategy with fixed answers and a
// creator of recording cache objects.

#include "bus/cache/CacheManager.h"
#include "tests/bus/broker/BusTestSupport.h"

namespace wyv::test {

class CStrategyDouble : public ICacheStrategy {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
    uint32_t getExpiryTime(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override { return expiry; }
    void setCacheManager(CCacheManager* cache) override { manager = cache; }
    bool isCachingAllowed(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override
    {
        ++asked;
        return allowed;
    }

    uint32_t expiry = 30;
    bool allowed = true;
    int asked = 0;
    CCacheManager* manager = nullptr;
};

class CCacheableCreatorDouble : public IBaseCreator<LSmartPointer<ICacheable>> {
public:
    LSmartPointer<ICacheable> create() const override
    {
        LSmartPointer<CRecorder> made(new CRecorder("cache"));
        made->consumes = consumes;
        made->withCacheHandlers = withHandlers;
        if (keep)
            created.push_back(made);
        return LSmartPointer<ICacheable>(made.raw());
    }

    bool consumes = false;
    bool withHandlers = true;
    bool keep = true; // hold on to what it made
    mutable std::vector<LSmartPointer<CRecorder>> created;
};

// A price-history query, the kind the gateway's response cache keeps.
inline LMessagePtr<CWyvMessage> priceQuery(const char* at, std::optional<uint32_t> limit = {})
{
    LMessagePtr<CWyvMessage> request = makeRequest(types::HISTORICAL_PRICE_QRY, at);
    if (limit)
        request->putField(519, &*limit);
    return request;
}

} // namespace wyv::test
