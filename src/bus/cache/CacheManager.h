#pragma once
// CCacheManager: the broker's link to the gateway's caches, installed in the
// first broker thread's engine only, and called back from that thread alone
// (its configuration happens before it is installed), so it has no lock.
//
// - Creation of cache objects: for a subscription without publisher, whether
//   the address may be cached (the strategy allows it and a creator is filed
//   for the address's kind) and the creation itself.
// - The response cache: the responses to chosen queries, kept by (address,
//   type) and the request's content (TransactionId aside), so that a repeated
//   query is answered from memory. Request filters filed by type id choose the
//   queries; the store has no size or time limit and is pruned only by
//   cleanCache and destruction.
// - The expiry timer handler of unused cache objects, the disk cache service
//   and the expiry times of the strategy.

#include "bus/broker/BrokerCache.h"
#include "bus/broker/BrokerRecords.h"
#include "bus/cache/CacheStrategy.h"
#include "bus/cache/ExpiryTimerHandler.h"
#include "sys/message/Factory.h"
#include "sys/message/Filter.h"
#include "sys/message/MessagePtr.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace wyv {

class CEventServiceBroker;

using CCacheableFactory = LFactory<LSmartPointer<ICacheable>>;
using CCacheableCreator = LSmartPointer<IBaseCreator<LSmartPointer<ICacheable>>>;

// The responses stored for one request, in arrival order. complete: the last
// part (or a whole answer) is in; nothing more is added.
class CResponseCacheEntry {
public:
    CResponseCacheEntry(LMessagePtr<CWyvMessage> request, const LMessagePtr<CWyvMessage>& response);
    void addResponse(const LMessagePtr<CWyvMessage>& response);
    // The response at index, index moved on; null past the end.
    LMessagePtr<CWyvMessage> responseAt(uint32_t& index) const;
    const LMessagePtr<CWyvMessage>& getRequest() const { return m_request; }
    bool isComplete() const { return m_complete; }
    size_t size() const { return m_responses.size(); }

private:
    LMessagePtr<CWyvMessage> m_request;
    std::vector<LMessagePtr<CWyvMessage>> m_responses;
    bool m_complete;
};

class CCacheManager : public IBrokerCache {
    using ResponseCache =
        std::unordered_multimap<CAddressTypeKey, CResponseCacheEntry, CAddressTypeKeyHash, CAddressTypeKeyEqual>;

public:
    // The disk cache service comes from the cache framework; until one is
    // installed a manager made with the flag has none.
    using DiskCacheFactory = LSmartPointer<IComponent> (*)();
    static void setDiskCacheFactory(DiskCacheFactory factory);

    // With the flag, creates the disk cache and registers it with the broker.
    explicit CCacheManager(bool createDiskCache);
    ~CCacheManager() override;
    CCacheManager(const CCacheManager&) = delete;
    CCacheManager& operator=(const CCacheManager&) = delete;

    void setCacheStrategy(const LSmartPointer<ICacheStrategy>& strategy);
    // A kind that has a creator keeps its first one (false).
    bool registerCreator(const std::string& kind, const CCacheableCreator& creator);
    // Several filters may be filed under one type; the same one twice counts twice.
    void addFilter(const CMessageTypeDef& type, const LSmartPointer<IFilter>& filter);
    bool removeFilter(const CMessageTypeDef& type, const LSmartPointer<IFilter>& filter);
    void setBroker(CEventServiceBroker* engine) override { m_engine.store(engine); }
    CEventServiceBroker* broker() const { return m_engine.load(); }
    ExpiryTimerHandler* getExpiryTimerHandler() override { return &m_expiryTimerHandler; }
    bool hasDiskCache() const { return static_cast<bool>(m_diskCache); }
    // Set before the manager is handed to the broker, read-only afterwards.
    bool hasStrategy() const override { return static_cast<bool>(m_strategy); }

    // Precondition: a strategy is set.
    uint32_t getExpiryTime(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    bool canCache(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    // Null when the strategy refuses or no creator is filed for the kind; a
    // new object is marked as a cached one.
    LSmartPointer<ICacheable> createCacheable(const LSmartPointer<CAddress>& address,
                                              const CMessageTypeDef& type) override;

    // Whether a filter of the request's type takes it: its answers are stored.
    bool filterRequest(const LMessagePtr<CWyvMessage>& request) override;
    // Stores the response when the request qualifies; false when not.
    bool addResponse(const LMessagePtr<CWyvMessage>& request, const LMessagePtr<CWyvMessage>& response) override;
    // A stored series for a request of the same content; hits also while the
    // series is still arriving.
    CachedResponseCursor findCachedResponse(const LMessagePtr<CWyvMessage>& request) const override;
    LMessagePtr<CWyvMessage> nextCachedResponse(CachedResponseCursor& cursor) const override;
    // Has the broker clean the cache objects under the pattern, and drops the
    // stored responses whose requests it matches.
    void cleanCache(const LSmartPointer<CAddress>& pattern);
    size_t storedRequestCount() const { return m_responseCache.size(); }
    // Every creator filed, with its kind, in the order of filing.
    const std::vector<std::pair<std::string, CCacheableCreator>>& filedCreators() const { return m_filed; }

private:
    static CAddressTypeKey keyOf(const CWyvMessage& request);
    ResponseCache::iterator findEntry(const CWyvMessage& request);

    CCacheableFactory m_creators;
    std::vector<std::pair<std::string, CCacheableCreator>> m_filed;
    ResponseCache m_responseCache;
    std::unordered_multimap<uint16_t, LSmartPointer<IFilter>> m_filters;
    // One bit per request type id that ever had a filter: only such a
    // request can have stored answers, so no other is looked up.
    std::bitset<65536> m_everFiltered;
    ExpiryTimerHandler m_expiryTimerHandler;
    LSmartPointer<ICacheStrategy> m_strategy;
    std::atomic<CEventServiceBroker*> m_engine{nullptr};
    bool m_responseCacheActive = false;
    LSmartPointer<IComponent> m_diskCache;
};

using CachedResponseCursor = CCacheManager::CachedResponseCursor;

} // namespace wyv
