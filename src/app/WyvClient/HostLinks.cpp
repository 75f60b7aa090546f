#include "app/WyvClient/HostLinks.h"

#include "sys/connection/ConnectionHandler.h"
#include "sys/connection/ConnectionManager.h"
#include "sys/trace/TraceStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace wyv {

namespace {
constexpr uint32_t NET_AREA = 0;
}

CHostLinks::CHostLinks()
    : m_manager(
          new LSmartPointer<CConnectionManager>(new CConnectionManager([]() -> LSmartPointer<CBaseConnectionHandler> {
              return LSmartPointer<CBaseConnectionHandler>(new CConnectionHandler);
          })))
{
}

CHostLinks::~CHostLinks() { delete m_manager; }

CConnectionManager& CHostLinks::connections() { return **m_manager; }

void CHostLinks::setLinkTimers(int idleSeconds, int keepAliveSeconds)
{
    connections().setIdleTimeoutPeriod(idleSeconds);
    connections().setKeepAlivePeriod(keepAliveSeconds);
}

void CHostLinks::setEncryption(bool on) { connections().setEncryption(on); }

void CHostLinks::setNoConnectionStop(int seconds, std::function<void()> stop)
{
    connections().setNoConnectionTimeout(seconds);
    connections().setNoConnectionHandler(std::move(stop));
}

void CHostLinks::setPassAddresses(bool) {}
void CHostLinks::registerBroker() {}
void CHostLinks::unregisterBroker() {}
void CHostLinks::installSessionFiltering() {}
void CHostLinks::installLinkFactories() {}

bool CHostLinks::connectFirstIP(const std::string&)
{
    WYV_TRACE(NET_AREA, LOG_ERROR) << "Failed to load IP list. Cannot connect." << CTraceStream::endLine;
    return false;
}

void CHostLinks::addServerPort(uint16_t port) { m_ports.push_back(port); }

bool CHostLinks::currentServer(std::string&, uint16_t&) { return false; }

bool CHostLinks::startListening(bool loopbackOnly)
{
    bool all = true;
    size_t opened = 0;
    for (uint16_t port : m_ports) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
        if (!connections().openAcceptor(address)) {
            all = false;
            continue;
        }
        WYV_TRACE(NET_AREA, LOG_INFO) << "Listening on address: " << (loopbackOnly ? "127.0.0.1" : "0.0.0.0") << ":"
                                      << uint32_t(listeningPort(opened++)) << CTraceStream::endLine;
    }
    return all;
}

uint16_t CHostLinks::listeningPort(size_t index) { return uint16_t(connections().acceptorPort(index)); }

void CHostLinks::closeAllConnections() { connections().closeAllConnections(); }

} // namespace wyv
