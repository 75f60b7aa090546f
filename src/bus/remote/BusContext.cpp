#include "bus/remote/BusContext.h"

#include "bus/broker/MessageBroker.h"
#include "bus/remote/BrokerProxyManager.h"
#include "sys/connection/IoService.h"
#include "sys/runtime/ConfigUtil.h"

#include <chrono>
#include <thread>

namespace wyv {

CBusContext CBusContext::of(CMessageBroker& broker, CBrokerProxyManager& links)
{
    return CBusContext{broker, links, CIoService::instance(), *ConfigUtil::instance()};
}

CBusContext CBusContext::current() { return of(*CMessageBroker::instance(), CBrokerProxyManager::instance()); }

CInstalledContext::CInstalledContext(const CBusContext& context)
    : m_broker(CMessageBroker::installed().exchange(&context.broker)),
      m_links(CBrokerProxyManager::installed().exchange(&context.links))
{
}

CInstalledContext::~CInstalledContext()
{
    CBrokerProxyManager::installed().exchange(m_links);
    CMessageBroker::installed().exchange(m_broker);
}

CBusParts::CBusParts() : m_broker(std::make_unique<CMessageBroker>()), m_links(new CBrokerProxyManager(m_broker.get()))
{
}

CBusParts::~CBusParts()
{
    // The links' closing still tells the manager, which tells the broker:
    // both stand until the I/O thread is through with what it was serving.
    m_links->closeAllConnections();
    for (int i = 0; i < 500 && m_links->connectionCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CIoService::instance().runSync([] {});
    m_broker->stop();
}

CBusContext CBusParts::context() { return CBusContext::of(*m_broker, *m_links); }

} // namespace wyv
