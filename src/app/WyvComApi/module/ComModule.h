#pragma once
// CWyvComApiModule: the library's one module object. Besides the class
// library's module (lock count, class objects, registration) it owns the
// start and the end of the library's services:
//
//   initialiseComApi   at every class-object request; starts what is not
//                      running: the message catalogues and the configuration
//                      root, the log settings, the memory pools, the broker,
//                      the timer thread, the link to the gateway, the I/O
//                      thread. Task threads join the multithreaded apartment.
//   shutdownComApi     when no object is left (DllCanUnloadNow) or the
//                      session's release asks for it, unless disabled: the
//                      timer thread ends and the link to the gateway closes.
//                      The next start makes a link manager of its own and
//                      installs it (bus/remote/BusContext.h), so nothing of
//                      the last one's list, link or strategy carries over.
//                      The broker's queue threads and the I/O thread run on
//                      until the process ends (they cannot be restarted), and
//                      the library is never unloaded while they do.
//
// The entry points run on whatever thread the host calls them; the services
// take their own locks. Nothing starts when the library is loaded.

#include "platform/comclass/Module.h"
#include "platform/sync/Lockable.h"
#include "sys/smartptr/RefCounter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace wyv {
class CBrokerProxyManager;
}

namespace wyv::comapi {

class CWyvComApiModule : public com::CComModule {
public:
    // Adds %APPID% to the module's own %MODULE%.
    com::HRESULT AddCommonRGSReplacements(com::RegReplacements& replacements) override;

    com::HRESULT getClassObject(com::REFCLSID clsid, com::REFIID iid, void** out);
    com::HRESULT canUnloadNow();
    com::HRESULT registerServer();
    com::HRESULT unregisterServer();

    void initialiseComApi() WYV_EXCLUDES(m_serviceLock);
    void configureComApiLogging();
    void shutdownComApi() WYV_EXCLUDES(m_serviceLock);
    void disableComApiShutdown() { m_shutdownEnabled.store(false); }
    bool servicesRunning() WYV_EXCLUDES(m_serviceLock);

private:
    wyv::Mutex m_serviceLock; // start and stop of the services
    bool m_running WYV_GUARDED_BY(m_serviceLock) = false;
    bool m_startedOnce WYV_GUARDED_BY(m_serviceLock) = false;
    std::atomic<bool> m_shutdownEnabled{true};
    std::atomic<bool> m_loggingConfigured{false};
    // The link manager of each start, the current one last: an earlier one
    // is kept, since what its links left behind may still reach it.
    std::vector<LSmartPointer<CBrokerProxyManager>> m_links WYV_GUARDED_BY(m_serviceLock);
};

CWyvComApiModule& comApiModule();

// The library's own threads (the bus's tasks, the timer thread) mark
// themselves; a release that would wait for them must not run on one.
void markLibraryThread();
bool onLibraryThread();

} // namespace wyv::comapi
