#pragma once
// CWyvClient: the gateway's host object. It owns the service plug-ins, sets up
// the message broker, the server links, the local listening port and the
// request filters in a fixed order (init), follows the link events, and shuts
// everything down again. The program makes exactly one, a CWyvClientWin (with
// the tray window), through its process object, on the bus context its
// start-up made; a test gives it one of its own.
//
// Threads: run() and init() on the main thread; shutdown() on the thread that
// calls CServerCtrl::shutdown (the tray thread), while the main thread waits
// in run(); the link-event handlers on a broker thread. shutdown() may run
// twice: every step it takes tolerates a repeat. Start-up (run() up to its
// wait) and a shutdown from another thread exclude each other: the shutdown
// waits until start-up has ended.

#include "app/WyvClient/HostSettings.h"
#include "app/WyvClient/SvcPlugin.h"
#include "bus/remote/BusContext.h"
#include "platform/sync/Lockable.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wyv {

class CHostLinks;
struct CMarketStatusRoutes;

class CWyvClient : public ISubscriber {
public:
    using StopFunction = void (*)();
    // Given the no-connection timeout in seconds.
    using IdleStopFunction = void (*)(int);

    explicit CWyvClient(const CBusContext& bus);
    ~CWyvClient() override;

    bool init();
    void stopServices();
    virtual void createPlugins();
    void initPlugins();
    // Sets the flag to true and answers true; the arguments are not read.
    bool parseArgs(int argc, char** argv, bool& carryOn);
    // Start-up, then the wait until every thread of the thread manager ended.
    void run();
    virtual void startHook() {}
    virtual StopFunction stopFunction() { return nullptr; }
    // What the no-connection rule calls once no local client was there for
    // the timeout; without one the host does not stop by itself.
    virtual IdleStopFunction idleStopFunction() { return nullptr; }
    virtual void shutdown();

    // ISubscriber: the host's link-event subscriptions.
    void registerBroker() override;
    void unregisterBroker() override;

    // Link-event handlers (broker thread).
    void onConnectionOpened(const LMessagePtr<CWyvMessage>& event);
    void onConnectionClosed(const LMessagePtr<CWyvMessage>& event);
    void onConnectionFailed(const LMessagePtr<CWyvMessage>& event);
    void onLinkEventSnapshot(const LMessagePtr<CWyvMessage>& response);
    // The outgoing actions, once the first server link opened; a set-up that
    // threw is tried again by the next opening.
    void setupDefaultRoutes();
    bool outgoingActionsDone() const { return m_outgoingActions.load(); }

    void loadRegistrySettings();
    // The proxy for the server at host:port, added to the link manager unless
    // one is configured already.
    void detectProxy(const std::string& host, uint16_t port);

    const CHostSettings& settings() const { return m_settings; }
    const std::vector<LSmartPointer<ISvcPlugin>>& plugins() const { return m_plugins; }
    CHostLinks& links() { return *m_links; }
    const CBusContext& bus() const { return m_bus; }

protected:
    void addPlugin(const LSmartPointer<ISvcPlugin>& plugin) { m_plugins.push_back(plugin); }

private:
    void endStartup() WYV_EXCLUDES(m_startupLock);
    // Returns once no start-up runs on another thread.
    void awaitStartup() WYV_EXCLUDES(m_startupLock);

    const CBusContext m_bus;
    Mutex m_startupLock;
    std::condition_variable m_startupEnded;
    std::optional<std::thread::id> m_startupThread WYV_GUARDED_BY(m_startupLock); // while start-up runs
    // A stop was asked for: a start-up it cut short is no failure.
    std::atomic<bool> m_stopAsked{false};
    std::atomic<bool> m_outgoingActions{false};
    // One set-up of the outgoing routes at a time.
    Mutex m_outgoingLock;
    CHostSettings m_settings;
    std::vector<LSmartPointer<ISvcPlugin>> m_plugins;
    std::unique_ptr<CHostLinks> m_links;
    std::shared_ptr<CMarketStatusRoutes> m_marketStatus WYV_GUARDED_BY(m_outgoingLock);
};

// The host with the tray window: adds the tray plug-in, and stops through the
// stop message to its own window.
class CWyvClientWin : public CWyvClient {
public:
    using CWyvClient::CWyvClient;
    void createPlugins() override;
    StopFunction stopFunction() override;
    IdleStopFunction idleStopFunction() override;
};

} // namespace wyv
