#include "app/WyvComApi/module/ComModule.h"

#include "app/WyvComApi/link/ApiLink.h"
#include "app/WyvComApi/link/ApiSettings.h"
#include "app/WyvComApi/module/Registration.h"
#include "bus/broker/MessageBroker.h"
#include "bus/remote/BrokerProxyManager.h"
#include "da/message/MainMessageSet.h"
#include "platform/com/Apartment.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Lockable.h"
#include "sys/connection/ConnectionManager.h"
#include "sys/connection/IoService.h"
#include "sys/memory/MemoryAllocationManager.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/Version.h"
#include "sys/task/WyvTask.h"
#include "sys/timer/TimerQueueAdapter.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "sys/xml/ACELoggerBackend.h"
#include "wyvcom/WyvComApi.h"

#include <ace/Log_Category.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <mutex>
#include <thread>

namespace wyv::comapi {

namespace {

constexpr const char* REGISTRY_ROOT = "SOFTWARE\\TESSARON\\WENDRIX";
constexpr uint32_t DEFAULT_AREA_MASK = 0xDFFFF7FF;
constexpr uint32_t DEFAULT_FILE_SIZE = 1000000;
constexpr int DEFAULT_REQUEST_TIMEOUT = 20;
constexpr int IDLE_TIMEOUT = 120;

// Library task threads deliver the bus's messages and fire events from them.
thread_local bool t_libraryThread = false;

void joinMultithreadedApartment()
{
    markLibraryThread();
    com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED);
}
void leaveApartment() { com::CoUninitialize(); }

// How long the end of the process waits for the library's threads.
constexpr auto EXIT_WAIT = std::chrono::seconds(5);

// In the order they wait for each other: the timer thread first (its
// handlers may wait for the I/O thread), then the broker's tasks (theirs may
// too; what the links still bring is refused from then on), the I/O thread
// last, joined.
void stopLibraryThreads()
{
    timerQueueAdapterInstance()->deactivate();
    timerQueueAdapterInstance()->wait();
    CMessageBroker::instance()->stop();
    CIoService::instance().stop();
}

// A process that ends with the library's threads still running (its objects
// are gone or not, or a session released too slowly switched the stop off)
// must not keep them into the teardown that follows: the static objects of
// the libraries, then ACE's object manager, which destroys the broker and the
// timer queue and what the reactor logs through. Registered after those and
// after what the services made at their start, so it runs before them. A
// thread that does not stop in time (one waiting for a host's busy apartment,
// say) must not have the bus destroyed under it either: the process then ends
// here, without the teardown, with its exit status.
void stopThreadsAtExit(int status, void*)
{
    wyv::Mutex lock;
    std::condition_variable stopped;
    bool done = false; // under lock
    std::thread stopper([&] {
        runGuarded("Stop of the library's threads", LOG_ERROR, stopLibraryThreads);
        wyv::LockGuard guard(lock);
        done = true;
        stopped.notify_one();
    });
    const auto until = std::chrono::steady_clock::now() + EXIT_WAIT;
    wyv::UniqueLock guard(lock);
    while (!done)
        if (stopped.wait_until(guard.native(), until) == std::cv_status::timeout)
            break;
    if (!done) {
        WYV_TRACE(0, LOG_ERROR) << "The library's threads did not stop at the end of the process; it ends without "
                                   "its teardown, exit status "
                                << status << "." << CTraceStream::endLine;
        std::fflush(nullptr);
        ::_exit(status);
    }
    guard.unlock();
    stopper.join();
}

std::string osDescription()
{
    utsname u{};
    if (::uname(&u) != 0)
        return "unknown";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

bool readDword(const platform::CRegistryKey& key, const char* name, uint32_t& out)
{
    platform::RegistryValue value;
    // The stored type does not matter; a value of another length is skipped.
    return key.read(name, value) == platform::RegistryStatus::Ok && value.asDword(out);
}

} // namespace

void markLibraryThread() { t_libraryThread = true; }

bool onLibraryThread() { return t_libraryThread; }

CWyvComApiModule& comApiModule()
{
    static CWyvComApiModule* module = new CWyvComApiModule; // lives while the library is loaded
    return *module;
}

com::HRESULT CWyvComApiModule::AddCommonRGSReplacements(com::RegReplacements& replacements)
{
    const com::HRESULT hr = com::CComModule::AddCommonRGSReplacements(replacements);
    replacements["APPID"] = APP_ID;
    return hr;
}

com::HRESULT CWyvComApiModule::getClassObject(com::REFCLSID clsid, com::REFIID iid, void** out)
{
    initialiseComApi();
    return DllGetClassObject(clsid, iid, out);
}

com::HRESULT CWyvComApiModule::canUnloadNow()
{
    if (GetLockCount() != 0)
        return com::S_FALSE;
    shutdownComApi();
    return com::S_OK;
}

com::HRESULT CWyvComApiModule::registerServer()
{
    // The folders first: the log goes to the log folder, as a started library's does.
    mainMessageSetInstance()->setRegistryRoot(false, REGISTRY_ROOT);
    configureComApiLogging();
    const auto appId = registrationScript(101);
    com::HRESULT hr = UpdateRegistryFromRows(appId.data(), appId.size(), true);
    if (com::SUCCEEDED(hr))
        hr = DllRegisterServer();
    if (com::SUCCEEDED(hr)) {
        const auto typeLib = typeLibraryScript();
        hr = UpdateRegistryFromRows(typeLib.data(), typeLib.size(), true);
    }
    if (com::SUCCEEDED(hr)) {
        WYV_TRACE(0, LOG_INFO) << "WyvComApi library successfully registered" << CTraceStream::endLine;
    } else {
        WYV_TRACE(0, LOG_ERROR) << "WyvComApi library failed to register error = " << static_cast<int32_t>(hr)
                                << CTraceStream::endLine;
    }
    return hr;
}

com::HRESULT CWyvComApiModule::unregisterServer()
{
    // The folders first: the log goes to the log folder, as a started library's does.
    mainMessageSetInstance()->setRegistryRoot(false, REGISTRY_ROOT);
    configureComApiLogging();
    const auto typeLib = typeLibraryScript();
    com::HRESULT hr = UpdateRegistryFromRows(typeLib.data(), typeLib.size(), false);
    if (com::SUCCEEDED(hr))
        hr = DllUnregisterServer();
    if (com::SUCCEEDED(hr)) {
        const auto appId = registrationScript(101);
        hr = UpdateRegistryFromRows(appId.data(), appId.size(), false);
    }
    if (com::SUCCEEDED(hr)) {
        WYV_TRACE(0, LOG_INFO) << "WyvComApi library successfully unregistered" << CTraceStream::endLine;
    } else {
        WYV_TRACE(0, LOG_ERROR) << "WyvComApi library failed to unregister error = " << static_cast<int32_t>(hr)
                                << CTraceStream::endLine;
    }
    return hr;
}

void CWyvComApiModule::configureComApiLogging()
{
    if (m_loggingConfigured.exchange(true))
        return;
    // No writer thread: entries are written by the thread that logs, so the
    // library leaves no thread of its own behind.
    CTraceLog* log = CTraceLog::instance();
    log->open("WyvApi.log");
    log->setApplicationName("WYVCOM");
    log->setAreaMask(DEFAULT_AREA_MASK);
    log->setLevel(LOG_INFO);
    log->setMaxFileSize(DEFAULT_FILE_SIZE);
    WYV_TRACE(0, LOG_INFO) << "OS version: " << osDescription() << CTraceStream::endLine;
    WYV_TRACE(0, LOG_INFO) << "Product Version: " << CVersion::instance()->versionText() << CTraceStream::endLine;
    platform::CRegistryKey key;
    if (platform::CRegistryKey::open(platform::RegistryHive::LocalMachine, REGISTRY_ROOT, key) !=
        platform::RegistryStatus::Ok)
        return;
    uint32_t value = 0;
    if (readDword(key, "LogAreaMask", value)) {
        log->setAreaMask(value);
        WYV_TRACE(0, LOG_INFO) << "LogAreaMask = 0x" << std::hex << value << std::dec << CTraceStream::endLine;
    }
    if (readDword(key, "LogLevel", value)) {
        log->setLevel(static_cast<int32_t>(value));
        WYV_TRACE(0, LOG_INFO) << "LogLevel = " << value << CTraceStream::endLine;
    }
    if (readDword(key, "FileSize", value)) {
        log->setMaxFileSize(value);
        WYV_TRACE(0, LOG_INFO) << "FileSize = " << value << CTraceStream::endLine;
    }
}

bool CWyvComApiModule::servicesRunning()
{
    wyv::LockGuard guard(m_serviceLock);
    return m_running;
}

void CWyvComApiModule::initialiseComApi()
{
    wyv::LockGuard guard(m_serviceLock);
    if (m_running)
        return;
    const bool first = !m_startedOnce;
    if (first) {
        installACELogBridge();
        // The library's one peer is the gateway it starts itself (Init), which a
        // login made before Init (kvhub2's engine logs in first) dials before
        // it listens; the login is retried, so that refusal is no error here.
        CConnectionManager::setRefusedConnectLevel(LOG_INFO);
        // The catalogues register on first use; the configuration root is the user's key.
        mainMessageSetInstance()->setRegistryRoot(false, REGISTRY_ROOT);
        setTaskThreadHooks(&joinMultithreadedApartment, &leaveApartment);
    }
    configureComApiLogging();
    WYV_TRACE(0, LOG_INFO) << "WyvComApi library loaded" << CTraceStream::endLine;
    CMemoryAllocationManager::instance();
    wyvcom::registerWyvComApiProxies();

    CMessageBroker* broker = CMessageBroker::instance();
    if (first) {
        broker->setDefaultRequestTimeout(DEFAULT_REQUEST_TIMEOUT);
        broker->setSubscribeDefaultFlag(true);
        // The gateway is the library's one server: what no object here publishes
        // (a raw client's market data subscriptions) is asked of it.
        broker->addServerKind("*");
        broker->start();
        // An event the link's reader publishes is processed on the reader's
        // thread when both tasks are idle (ApiLink): one thread's wake-up less
        // on every event's way to the host, in the same order.
        broker->setInlineProcessing(true);
        CVersion::instance()->set("IFVer", "2.1");
    }
    if (timerQueueAdapterInstance()->activate() != 0) {
        WYV_TRACE(0, LOG_ERROR) << "Cannot start the timer thread." << CTraceStream::endLine;
    }

    // A manager of this start's own, without link, list or strategy, for the
    // accessors to hand out to the links made from here on.
    m_links.emplace_back(new CBrokerProxyManager(broker));
    CBrokerProxyManager& links = *m_links.back();
    CBrokerProxyManager::installed().exchange(&links);
    links.setIdleTimeoutPeriod(IDLE_TIMEOUT);
    links.setKeepAlivePeriod(0);
    broker->setLinkManager(&links);
    links.registerBroker();
    links.setConnectionHandlerFactory(&createApiLink);
    links.setRemoteServerIPSingle(gatewayAddress());
    links.setFilteringStrategy(LSmartPointer<CMessageFilteringStrategy>(new CApiFilteringStrategy));

    // The I/O thread starts with its first use.
    // It delivers the bus's events too (ApiLink), so it is a library thread of
    // the multithreaded apartment like the broker's own.
    runOnIoThread(
        [] {
            if (!onLibraryThread())
                joinMultithreadedApartment();
            WYV_TRACE(0x1000, LOG_INFO) << "IO processing thread started." << CTraceStream::endLine;
        },
        true);
    if (first) {
        // The reactor's own error lines go through ACE's library log category,
        // made on first use: made now, it outlives the step below.
        ACE_Log_Category::ace_lib();
        ::on_exit(&stopThreadsAtExit, nullptr);
    }
    m_startedOnce = true;
    m_running = true;
}

void CWyvComApiModule::shutdownComApi()
{
    if (!m_shutdownEnabled.load())
        return;
    wyv::LockGuard guard(m_serviceLock);
    if (!m_running)
        return;
    timerQueueAdapterInstance()->deactivate();
    timerQueueAdapterInstance()->wait();
    CBrokerProxyManager& links = *m_links.back();
    links.unregisterBroker();
    links.closeAllConnections();
    WYV_TRACE(0x1000, LOG_INFO) << "WyvComApi services stopped." << CTraceStream::endLine;
    m_running = false;
}

} // namespace wyv::comapi
