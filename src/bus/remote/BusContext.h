#pragma once
// What a process's bus runs on: its message broker, its link manager (the
// connection manager of the server links and the local clients), the I/O
// thread and the configuration. Start-up makes the broker and the manager,
// hands the context to what it sets up, and installs it: the process's
// accessors (CMessageBroker::instance(), CBrokerProxyManager::instance())
// then hand out its parts to what is made later, the links and the caches.
// A library that never installs one gets the accessors' defaults. A test
// makes its own parts and installs them for as long as it runs, instead of
// resetting the process's.
//
// The I/O thread and the configuration are the process's own: one epoll
// thread serves every link, and the folders and the zone are process state.

#include "sys/smartptr/RefCounter.h"

#include <memory>

namespace wyv {

class CBrokerProxyManager;
class CIoService;
class CMessageBroker;
class ConfigUtil;

struct CBusContext {
    CMessageBroker& broker;
    CBrokerProxyManager& links;
    CIoService& io;
    ConfigUtil& config;

    // The given broker and manager on the process's I/O thread and configuration.
    static CBusContext of(CMessageBroker& broker, CBrokerProxyManager& links);
    // The parts the accessors hand out now: the installed ones, else the defaults.
    static CBusContext current();
};

// Installs a context for as long as it stands: the accessors hand out its
// broker and manager, and the ones installed before once it goes.
class CInstalledContext {
public:
    explicit CInstalledContext(const CBusContext& context);
    ~CInstalledContext();
    CInstalledContext(const CInstalledContext&) = delete;
    CInstalledContext& operator=(const CInstalledContext&) = delete;

private:
    CMessageBroker* m_broker;
    CBrokerProxyManager* m_links;
};

// A fresh broker (not started) and a link manager that speaks to it, owned:
// a test's, or a start-up's that keeps them for the rest of the process.
class CBusParts {
public:
    CBusParts();
    // The manager's links close and the broker stops before either goes
    // (waiting up to 5 s for the links to leave).
    ~CBusParts();
    CBusParts(const CBusParts&) = delete;
    CBusParts& operator=(const CBusParts&) = delete;

    CBusContext context();

private:
    std::unique_ptr<CMessageBroker> m_broker;
    LSmartPointer<CBrokerProxyManager> m_links;
};

} // namespace wyv
