#pragma once
// CComponentManager: the components of one owner, filed by (address,
// message type), and the factory that makes them by the address's kind part.
// A new component is named after its address and registered with the broker
// (the register-on-create flag is set and nothing clears it).
//
// No lock: the owner calls it from the threads that deliver its messages,
// one at a time.

#include "dom/cache/MarketManagerComponent.h"

#include "sys/message/Factory.h"
#include "sys/message/MessagePtr.h"
#include "sys/message/MessageTypeRegistry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace wyv {

class CComponentManager {
public:
    using Component = LSmartPointer<IMarketManagerComponent>;
    using ComponentFactory = LFactory<Component>;

    CComponentManager();
    ~CComponentManager();
    CComponentManager(const CComponentManager&) = delete;
    CComponentManager& operator=(const CComponentManager&) = delete;

    // Empty (logged) when the key is filed already or no creator knows the
    // address's kind.
    Component createComponent(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type);
    Component findComponent(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) const;
    bool hasComponent(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) const;
    void configureComponents(const LMessagePtr<CWyvMessage>& message);
    void startComponents();
    // keep: every component is configured with an AgeDataConfig; otherwise
    // every component leaves the broker and all are dropped.
    void clearComponents(bool keep);
    size_t componentCount() const { return m_components.size(); }
    // How many times the components were dropped: a component found under a
    // key stays the one filed there while this number stays the same.
    uint64_t generation() const { return m_generation; }
    bool registersOnCreate() const { return m_registerOnCreate; }
    ComponentFactory& componentFactory() { return m_factory; }

    // f(address, type id, component) in map order.
    template <typename F>
    void forEachComponent(F&& f) const
    {
        for (const auto& [key, component] : m_components)
            f(key.address, key.type, component);
    }

private:
    struct Key {
        LSmartPointer<CAddress> address;
        uint16_t type;
        bool operator==(const Key& other) const
        {
            return type == other.type && address->text() == other.address->text();
        }
    };
    // The address's own hash sums its bytes, so codes of one length collide:
    // a full string hash keeps the buckets short.
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            return std::hash<std::string>()(key.address->text()) * 31u + key.type;
        }
    };

    std::unordered_map<Key, Component, KeyHash> m_components;
    ComponentFactory m_factory;
    bool m_registerOnCreate = true;
    uint64_t m_generation = 0;
};

} // namespace wyv
