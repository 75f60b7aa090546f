#pragma once
// The host's view of the link manager (the broker-proxy manager): the steps
// of its start-up and shutdown that reach the server links and the
// local-client acceptor, in one place. Both it and the broker are the host's
// context's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace wyv {

class CBrokerProxyManager;
class CConnectionManager;
class CLoadGuard;
class CMessageBroker;

class CHostLinks {
public:
    CHostLinks(CBrokerProxyManager& manager, CMessageBroker& broker);
    ~CHostLinks();

    CConnectionManager& connections();

    void setLinkTimers(int idleSeconds, int keepAliveSeconds);
    void setEncryption(bool on);
    void setNoConnectionStop(int seconds, std::function<void()> stop);
    void setPassAddresses(bool on);
    // The manager's own link-event registrations; it also becomes the
    // broker's link manager.
    void registerBroker();
    void unregisterBroker();
    void installSessionFiltering();
    // Local clients get a CWyvClientAcceptor, server definitions a
    // multi-address server link.
    void installLinkFactories();
    // Loads the address list (the server is dialled on the first local login).
    bool connectFirstIP(const std::string& ipListFile);
    void addServerPort(uint16_t port);
    // The server address in use; false when there is none.
    bool currentServer(std::string& host, uint16_t& port);
    // Opens every listening port (on 127.0.0.1 when loopbackOnly); true only
    // when all opened. Logs "Local clients are served on port: N" for the
    // first. The load guard watches the local clients' links from then on
    // until closeAllConnections (its memory bound WYV_HELD_BYTES in test runs).
    bool startListening(bool loopbackOnly);
    // A stop is asked for: start-up's waits (a port's retries) end now.
    void stopWaiting();
    // The port the n-th acceptor listens on (0 when none).
    uint16_t listeningPort(size_t index);
    void closeAllConnections();

private:
    CBrokerProxyManager& manager() { return m_manager; }

    CBrokerProxyManager& m_manager;
    CMessageBroker& m_broker;
    std::unique_ptr<CLoadGuard> m_guard;
};

} // namespace wyv
