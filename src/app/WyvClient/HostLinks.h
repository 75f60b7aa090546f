#pragma once
// The host's view of the link manager: the steps of its start-up and shutdown
// that reach the server links and the local-client acceptor, in one place.
//
// Until the broker-proxy manager is wired in, a plain connection manager
// stands behind it: it listens on the local ports and accepts local clients
// (whose frames go nowhere yet), drives the link timers and the no-connection
// stop, keeps the proxy list, and has no server links (the address list is
// not read, so there is no server address and no link event).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wyv {

class CConnectionManager;
template <class T>
class LSmartPointer;

class CHostLinks {
public:
    CHostLinks();
    ~CHostLinks();
    CHostLinks(const CHostLinks&) = delete;
    CHostLinks& operator=(const CHostLinks&) = delete;

    CConnectionManager& connections();

    void setLinkTimers(int idleSeconds, int keepAliveSeconds);
    void setEncryption(bool on);
    void setNoConnectionStop(int seconds, std::function<void()> stop);
    void setPassAddresses(bool on);
    // The manager's own link-event registrations.
    void registerBroker();
    void unregisterBroker();
    void installSessionFiltering();
    void installLinkFactories();
    // Loads the address list and dials its first entry.
    bool connectFirstIP(const std::string& ipListFile);
    void addServerPort(uint16_t port);
    // The server address in use; false when there is none.
    bool currentServer(std::string& host, uint16_t& port);
    // Opens every listening port (on 127.0.0.1 when loopbackOnly); true only
    // when all opened. Each is logged as "Listening on address: ".
    bool startListening(bool loopbackOnly);
    // The port the n-th acceptor listens on (0 when none).
    uint16_t listeningPort(size_t index);
    void closeAllConnections();

private:
    LSmartPointer<CConnectionManager>* m_manager;
    std::vector<uint16_t> m_ports;
};

} // namespace wyv
