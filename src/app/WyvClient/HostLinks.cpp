#include "app/WyvClient/HostLinks.h"

#include "bus/broker/MessageBroker.h"
#include "bus/broker/QuoteConflation.h"
#include "bus/local/SessionFilter.h"
#include "bus/local/WyvClientAcceptor.h"
#include "bus/remote/BrokerProxyManager.h"
#include "bus/remote/LoadGuard.h"
#include "bus/remote/MultiIPSingleConnectRemoteBrokerProxy.h"
#include "sys/overload/OverloadLimits.h"
#include "sys/trace/TraceStream.h"

#include <cstdlib>

namespace wyv {

namespace {

// A local client that has not logged in goes after this long without a word.
constexpr int LOGIN_SECONDS = 30;

// A whole number from the variable within [low, high], else `otherwise`.
unsigned long numberFrom(const char* variable, unsigned long low, unsigned long high, unsigned long otherwise)
{
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0')
        return otherwise;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end == '\0' && value >= low && value <= high ? value : otherwise;
}

} // namespace

CHostLinks::CHostLinks(CBrokerProxyManager& manager, CMessageBroker& broker) : m_manager(manager), m_broker(broker)
{
    // A local client that reads slower than its quotes come gets the newest
    // of each, not a backlog that grows until it is cut off.
    manager.setConflation(&CQuoteConflation::instance());
    // Test runs bring the broker's queues to their hard limit sooner.
    if (const unsigned long limit = numberFrom("WYV_BROKER_QUEUE", 100, overload::QUEUE_HARD_LIMIT, 0))
        broker.setQueueLimit(static_cast<uint32_t>(limit));
}

CHostLinks::~CHostLinks()
{
    if (m_guard)
        m_guard->stop();
}

CConnectionManager& CHostLinks::connections() { return manager(); }

void CHostLinks::setLinkTimers(int idleSeconds, int keepAliveSeconds)
{
    manager().setIdleTimeoutPeriod(idleSeconds);
    manager().setKeepAlivePeriod(keepAliveSeconds);
    // Test runs shorten the login time and the bytes a link may hold.
    manager().setLoginTimeout(static_cast<int>(numberFrom("WYV_LOGIN_SECONDS", 1, 3600, LOGIN_SECONDS)));
    if (const unsigned long bytes = numberFrom("WYV_QUEUE_BYTES", 65536, 1UL << 40, 0))
        manager().setQueueByteLimit(bytes);
}

void CHostLinks::setEncryption(bool on) { manager().setEncryption(on); }

void CHostLinks::setNoConnectionStop(int seconds, std::function<void()> stop)
{
    manager().setNoConnectionTimeout(seconds);
    manager().setNoConnectionHandler(std::move(stop));
}

// Accepted links always learn their addresses from the connection layer.
void CHostLinks::setPassAddresses(bool) {}

void CHostLinks::registerBroker()
{
    m_broker.setLinkManager(&manager());
    manager().registerBroker();
}

void CHostLinks::unregisterBroker() { manager().unregisterBroker(); }

void CHostLinks::installSessionFiltering()
{
    manager().setFilteringStrategy(LSmartPointer<CMessageFilteringStrategy>(new CUserFilteringStrategy));
}

void CHostLinks::installLinkFactories()
{
    manager().setHandlerFactory(&createLocalClientLink);
    manager().setConnectionHandlerFactory(&createMultiIPServerLink);
}

bool CHostLinks::connectFirstIP(const std::string& ipListFile)
{
    manager().connectFirstIP(ipListFile);
    return true;
}

void CHostLinks::addServerPort(uint16_t port) { manager().addServerPort(port); }

bool CHostLinks::currentServer(std::string& host, uint16_t& port)
{
    CIPInfo entry;
    if (!manager().getCurrentIP(entry))
        return false;
    host = entry.addressText();
    port = entry.port();
    return true;
}

bool CHostLinks::startListening(bool loopbackOnly)
{
    const bool all = manager().startListening(loopbackOnly);
    if (uint16_t port = listeningPort(0)) {
        WYV_TRACE(0, LOG_INFO) << "Local clients are served on port: " << uint32_t(port) << CTraceStream::endLine;
    }
    if (!m_guard) {
        m_guard = std::make_unique<CLoadGuard>([this] { return manager().userLinks(); },
                                               [this] { return manager().dialledLinks(); }, m_broker,
                                               numberFrom("WYV_HELD_BYTES", 65536, 1UL << 40, overload::HELD_LIMIT));
        m_guard->setLoadCuts(numberFrom("WYV_LOAD_CUTS", 0, 1, 1) != 0);
        m_guard->start();
    }
    return all;
}

void CHostLinks::stopWaiting() { manager().stopWaiting(); }

uint16_t CHostLinks::listeningPort(size_t index) { return uint16_t(manager().acceptorPort(index)); }

void CHostLinks::closeAllConnections()
{
    if (m_guard)
        m_guard->stop();
    manager().closeAllConnections();
}

} // namespace wyv
