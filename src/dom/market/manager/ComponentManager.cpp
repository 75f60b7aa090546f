/*
 * Creates, finds, configures, starts and drops components filed in one map. The key pairs the
 * address text with the message type id, so one address can hold a component per type. A new
 * component is named, then registered with the broker (or started), and filed last. Dropping the
 * components raises the generation, which tells a holder that its component may no longer be the
 * filed one.
 */
#include "dom/market/manager/ComponentManager.h"

#include "da/message/CAgeDataConfig.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr uint32_t AREA_COMPONENTS = 16;
}

CComponentManager::CComponentManager() = default;
CComponentManager::~CComponentManager() = default;

CComponentManager::Component CComponentManager::createComponent(const LSmartPointer<CAddress>& address,
                                                                const CMessageTypeDef& type)
{
    Key key{address, type.getId()};
    if (m_components.count(key)) {
        WYV_TRACE(AREA_COMPONENTS, LOG_WARN)
            << "duplicate series, ignored :" << address->text() << CTraceStream::endLine;
        return Component();
    }
    // Only the address's kind part picks the creator; the message type matters for the key alone.
    Component made = m_factory.create(address->kindPart());
    if (!made) {
        traceStream().setArea(AREA_COMPONENTS).setLevel(LOG_ERROR)
            << "Series create failure :" << address->text() << CTraceStream::endLine;
        return Component();
    }
    made->setName(address->text());
    if (m_registerOnCreate)
        static_cast<ISubscriber&>(*made).registerBroker();
    else
        static_cast<ISubscriber&>(*made).start();
    // Filed only after registration has returned: an exception there leaves the map unchanged.
    m_components.emplace(std::move(key), made);
    return made;
}

CComponentManager::Component CComponentManager::findComponent(const LSmartPointer<CAddress>& address,
                                                              const CMessageTypeDef& type) const
{
    const auto it = m_components.find(Key{address, type.getId()});
    return it == m_components.end() ? Component() : it->second;
}

bool CComponentManager::hasComponent(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) const
{
    return m_components.count(Key{address, type.getId()}) != 0;
}

void CComponentManager::configureComponents(const LMessagePtr<CWyvMessage>& message)
{
    for (const auto& entry : m_components)
        static_cast<ISubscriber&>(*entry.second).configure(message);
}

void CComponentManager::startComponents()
{
    for (const auto& entry : m_components)
        static_cast<ISubscriber&>(*entry.second).start();
}

void CComponentManager::clearComponents(bool keep)
{
    // Keeping the components leaves the map and the generation as they are.
    if (keep) {
        LMessagePtr<CWyvMessage> age(CAgeDataConfig::createFromAddressText("", 1));
        configureComponents(age);
        return;
    }
    for (const auto& entry : m_components)
        runGuarded("Could not unregister cache comp:", LOG_ERROR,
                   [&] { static_cast<ISubscriber&>(*entry.second).unregisterBroker(); });
    // The map lets go of its references last, since the loop above still needs the components.
    m_components.clear();
    ++m_generation;
}

} // namespace wyv
