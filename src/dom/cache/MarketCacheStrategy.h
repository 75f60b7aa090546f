#pragma once
// CMarketCacheStrategy: the gateway's cache strategy. It follows the online
// status of a set of market namespaces (the last part of an address: CLI,
// ASX, ...), refuses caching in a namespace while its market is in RECOVERY,
// has the cache manager clean every cache of a namespace when its market
// comes back ONLINE, and gives each unused cache object an expiry time from
// an ordered table of (address pattern, message type) rules with a default.
// Further namespaces can be registered at run time through a
// RegisterMarketActReq at the strategy's name.
//
// Threads: status answers, updates and registrations arrive on the first
// broker thread; isCachingAllowed and getExpiryTime run on either broker
// thread. The namespace table is therefore under a lock; the expiry table is
// written only at set-up (before registerBroker) and read-only afterwards.
// A status that arrives before setCacheManager is recorded; the clean it
// would trigger cannot be asked for yet and is skipped.

#include "bus/cache/CacheStrategy.h"
#include "sys/component/Component.h"
#include "sys/message/Address.h"
#include "platform/sync/Lockable.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace wyv {

class CMessageBroker;

// One expiry rule: the first rule whose type has the id of the asked type
// and whose pattern matches the address gives the seconds.
struct CExpiryRule {
    LSmartPointer<CAddress> pattern;
    const CMessageTypeDef* type = nullptr;
    uint32_t seconds = 0;
};

class CMarketCacheStrategy : public ICacheStrategy, public IServiceProvider {
public:
    // broker: the one the strategy subscribes and provides through; null is
    // the process's broker.
    explicit CMarketCacheStrategy(uint32_t defaultExpiry, CMessageBroker* broker = nullptr);
    ~CMarketCacheStrategy() override;

    uint32_t getExpiryTime(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    bool isCachingAllowed(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void setCacheManager(CCacheManager* manager) override;
    void setExpiryTable(const std::vector<CExpiryRule>& rules);
    void setDefaultExpiry(uint32_t seconds);

    // A market status address such as "WYVCLI.MKTST.CLI"; its last part is
    // the namespace, entered in state DISCONNECTED unless known already.
    void addNamespace(const LSmartPointer<CAddress>& address);
    void onNamespaceStatus(uint8_t state, const std::string& nameSpace);

    // Subscribes the market status of every registered address and provides
    // the registration service (and the reverse).
    void registerBroker() override;
    void unregisterBroker() override;
    std::string getName() const override;
    // Postcondition: the name is a well-formed address.
    void setName(const std::string& name) override;

    // Broker handlers.
    void onMarketStatusResponse(const LMessagePtr<CWyvMessage>& response);
    void onMarketStatusUpdate(const LMessagePtr<CWyvMessage>& update);
    void onRegisterMarket(const LMessagePtr<CWyvMessage>& request);

    // The state of a namespace; 0 when it is not in the table.
    uint8_t namespaceState(const std::string& nameSpace) const;
    size_t registeredAddressCount() const;

private:
    struct CPatternHash {
        size_t operator()(const LSmartPointer<CAddress>& a) const { return a->hash(); }
    };
    struct CPatternEqual {
        bool operator()(const LSmartPointer<CAddress>& a, const LSmartPointer<CAddress>& b) const
        {
            return a->matches(*b);
        }
    };

    CMessageBroker& broker() const;
    void subscribeStatus(const LSmartPointer<CAddress>& address);
    static LSmartPointer<CAddress> patternOf(const std::string& nameSpace);

    CMessageBroker* m_broker;
    std::atomic<uint32_t> m_defaultExpiry;
    mutable Mutex m_lock;
    std::unordered_map<LSmartPointer<CAddress>, uint8_t, CPatternHash, CPatternEqual> m_namespaces
        WYV_GUARDED_BY(m_lock);
    std::list<LSmartPointer<CAddress>> m_registered WYV_GUARDED_BY(m_lock);
    std::atomic<CCacheManager*> m_cacheManager{nullptr};
    std::vector<CExpiryRule> m_expiryTable;
    LSmartPointer<CAddress> m_name;
};

} // namespace wyv
