#include "app/WyvClient/WyvClient.h"

#include "app/WyvClient/HostLinks.h"
#include "app/WyvClient/IOProcessor.h"
#include "app/WyvClient/ProcessEntry.h"
#include "app/WyvClient/RoutesOrders.h"
#include "app/WyvClient/ServerCtrl.h"
#include "app/WyvClient/WinUI.h"
#include "da/message/CBrokerActivityReportQryReq.h"
#include "da/message/CStockActivityReportQryReq.h"
#include "platform/folders/Folders.h"
#include "platform/text/ErrnoText.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/WyvException.h"
#include "sys/message/RequestFilters.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/runtime/ProcessHandlers.h"
#include "sys/runtime/SEHandler.h"
#include "sys/runtime/Shutdown.h"
#include "sys/runtime/Version.h"
#include "sys/timer/TimerQueueAdapter.h"
#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <ace/Thread_Manager.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace wyv {

namespace {

constexpr uint32_t HOST_AREA = 0x1000;
constexpr int DEFAULT_REQUEST_TIMEOUT = 20;
constexpr int IDLE_TIMEOUT = 180;
constexpr int KEEP_ALIVE = 20;

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Empty when copied; else why not, naming the file.
std::string copyWithoutOverwrite(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return "cannot read " + from + ": " + errnoText(errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return "cannot create " + to + ": " + errnoText(error);
    }
    std::string failure;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failure = "cannot read " + from + ": " + errnoText(errno);
        if (n <= 0)
            break;
        for (ssize_t done = 0; failure.empty() && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                failure = "cannot write " + to + ": " + errnoText(w < 0 ? errno : ENOSPC);
            else
                done += w;
        }
        if (!failure.empty())
            break;
    }
    if (::close(out) != 0 && failure.empty())
        failure = "cannot write " + to + ": " + errnoText(errno);
    ::close(in);
    // No half copy is left to be read as the list.
    if (!failure.empty())
        ::unlink(to.c_str());
    return failure;
}

// The data folder holds the address list and the user data: owner-only.
void closeDataFolder(const std::string& folder)
{
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) == 0)
        return;
    if (::chmod(folder.c_str(), st.st_mode & 0700) == 0) {
        WYV_TRACE(HOST_AREA, LOG_INFO) << "Data folder made owner-only: " << folder << CTraceStream::endLine;
    }
}

template <typename Filter>
void registerFilter(const char* key)
{
    filterFactoryInstance()->registerCreator(
        key, LSmartPointer<IBaseCreator<LSmartPointer<IFilter>>>(new LStandardCreator<LSmartPointer<IFilter>, Filter>));
}

} // namespace

CWyvClient::CWyvClient(const CBusContext& bus) : m_bus(bus), m_links(new CHostLinks(bus.links, bus.broker)) {}

CWyvClient::~CWyvClient() = default;

bool CWyvClient::parseArgs(int, char**, bool& carryOn)
{
    carryOn = true;
    return true;
}

void CWyvClient::run()
{
    CProcessHandlers handlers;
    CSEHandlerScope faults;
    {
        LockGuard guard(m_startupLock);
        m_startupThread = std::this_thread::get_id();
    }
    bool caught = !runGuarded("in NTService thread", LOG_ERROR, [&] {
        WYV_TRACE(HOST_AREA, LOG_INFO) << "WyvClient starting. " << CTraceStream::endLine;
        ConfigUtil::dump();
        WYV_TRACE(HOST_AREA, LOG_DEBUG) << "Starting sub-services." << CTraceStream::endLine;
        try {
            for (auto& plugin : m_plugins)
                plugin->init();
            for (auto& plugin : m_plugins)
                plugin->start();
        } catch (const CWyvException& e) {
            WYV_TRACE(HOST_AREA, LOG_ERROR) << "Unable to initialise WyvClient. \"" << e.text()
                                            << "\". A service module returned an exception." << CTraceStream::endLine;
            shutdown();
            systemShutdown(1);
        }
        WYV_TRACE(HOST_AREA, LOG_DEBUG) << "Setting up client layer services." << CTraceStream::endLine;
        if (!init() && !m_stopAsked.load()) {
            WYV_TRACE(HOST_AREA, LOG_ERROR) << "Unable to initialise WyvClient. Exiting. " << CTraceStream::endLine;
            // Said before the stop, whose own line would claim a stop request.
            consoleEcho::ending("stopping: gave up listening on " +
                                std::string(m_settings.listenAllAddresses ? "0.0.0.0:" : "127.0.0.1:") +
                                std::to_string(m_settings.localPort) +
                                ", which another program holds; no local client can reach this gateway "
                                "(WYV_PORT or LocalPort picks another port)");
            shutdown();
            // Nothing served yet, and everything is stopped: no reason to linger.
            setShutdownDelay(std::chrono::milliseconds(0));
            systemShutdown(1);
        }
        // A stop that came while it waited for its port ends it as any stop does.
        startHook();
        endStartup();
        WYV_TRACE(HOST_AREA, LOG_DEBUG) << "Waiting... " << CTraceStream::endLine;
        ACE_Thread_Manager::instance()->wait();
    });
    endStartup();
    if (caught) {
        shutdown();
        systemShutdown(1);
    }
}

bool CWyvClient::init()
{
    // 1-2: the data folder and the address list in it.
    if (!ConfigUtil::ensureDataDirectory()) {
        WYV_TRACE(HOST_AREA, LOG_ERROR) << "Data dir creation failed, local disk caching may not work."
                                        << CTraceStream::endLine;
    }
    closeDataFolder(ConfigUtil::dataDirectory());
    const std::string target = makeDataPath("IPList.xml");
    const std::string folder = fileExists(target) ? std::string() : platform::programFolder();
    // Without a list beside the program there is nothing to copy: loading the
    // list says that there is none.
    if (!folder.empty() && fileExists(folder + "/IPList.xml")) {
        const std::string source = folder + "/IPList.xml";
        const std::string failure = copyWithoutOverwrite(source, target);
        if (!failure.empty()) {
            WYV_TRACE(HOST_AREA, LOG_ERROR) << "Failed to copy local iplist file: " << source << " to " << target
                                            << ": " << failure << CTraceStream::endLine;
        } else {
            WYV_TRACE(HOST_AREA, LOG_INFO)
                << "Copied local iplist file: " << source << " to " << target << CTraceStream::endLine;
        }
        // Owner-only: the list decides where the credentials go.
        if (fileExists(target) && ::chmod(target.c_str(), 0600) != 0) {
            WYV_TRACE(HOST_AREA, LOG_ERROR)
                << "Failed to make file: " << target << " writeable. " << errnoText(errno) << CTraceStream::endLine;
        }
    }
    // 3: settings.
    loadRegistrySettings();
    // 4: the broker.
    CMessageBroker* broker = &m_bus.broker;
    broker->setDefaultRequestTimeout(DEFAULT_REQUEST_TIMEOUT);
    broker->setSubscribeDefaultFlag(true);
    // What a lost server link carried is marked lost; a cache's next
    // subscriber, logged in again, subscribes it afresh.
    broker->setRenewLostLinks(true);
    // An event from a link that finds both broker threads idle is routed on
    // the I/O thread rather than waking a broker thread for it; so are the
    // requests of local clients and the server's answers.
    broker->setInlineProcessing(true);
    broker->setInlineRequests(true);
    broker->start();
    // 5: interface version.
    CVersion::instance()->set("IFVer", "2.1");
    // 6: link timers; outgoing links run the key exchange.
    m_links->setLinkTimers(IDLE_TIMEOUT, KEEP_ALIVE);
    m_links->setEncryption(true);
    // 7: the stop after the last local client.
    if (m_settings.noConnectionTimeout != 0) {
        IdleStopFunction stop = idleStopFunction();
        const int32_t seconds = m_settings.noConnectionTimeout;
        m_links->setNoConnectionStop(seconds, [stop, seconds] {
            if (stop)
                stop(seconds);
        });
    }
    // 8-9.
    m_links->setPassAddresses(true);
    m_links->registerBroker();
    // 10-11: request filter fields come with the order caches; the session strategy.
    m_links->installSessionFiltering();
    // 12: request filters, "TF", "OF", "BR", "SR", "TH", "PH".
    registerBrokerFilters();
    registerFilter<LBrokerIdRequestFilter<CBrokerActivityReportQryReq>>("BR");
    registerFilter<LBrokerIdRequestFilter<CStockActivityReportQryReq>>("SR");
    registerHistoryFilters();
    // 13-14.
    m_links->installLinkFactories();
    // 15: the shared timer thread.
    if (timerQueueAdapterInstance()->activate() != 0) {
        WYV_TRACE(HOST_AREA, LOG_ERROR) << "Cannot start the shared timer thread." << CTraceStream::endLine;
    }
    // 16-17: the server address list and the local port.
    m_links->connectFirstIP(m_settings.ipListFile);
    m_links->addServerPort(m_settings.localPort);
    // 18: the proxy for the server in use.
    std::string server;
    uint16_t serverPort = 0;
    if (!m_links->currentServer(server, serverPort)) {
        // Why there is none was logged as an error just before.
        WYV_TRACE(0, LOG_INFO) << "Failed to get server IP to connect to. No proxy information will be checked."
                               << CTraceStream::endLine;
    } else
        detectProxy(server, serverPort);
    // 19-20: listening; then the host's own link events.
    const bool listening = m_links->startListening(!m_settings.listenAllAddresses);
    registerBroker();
    return listening;
}

void CWyvClient::endStartup()
{
    LockGuard guard(m_startupLock);
    m_startupThread.reset();
    m_startupEnded.notify_all();
}

void CWyvClient::awaitStartup()
{
    UniqueLock hold(m_startupLock);
    // The start-up thread itself shuts down when a step fails: it waits for nobody.
    while (m_startupThread && *m_startupThread != std::this_thread::get_id())
        m_startupEnded.wait(hold.native());
}

void CWyvClient::shutdown()
{
    // A stop asked for while start-up runs (the tray window is up before the
    // broker and the timer thread are started) waits for it: stopping first
    // would leave what start-up starts afterwards running, and the main
    // thread's wait for every thread would never end. Start-up's own waits
    // (a port taken, retried for half a minute) end at once.
    m_stopAsked.store(true);
    m_links->stopWaiting();
    awaitStartup();
    stopServices();
    for (auto it = m_plugins.rbegin(); it != m_plugins.rend(); ++it)
        try {
            (*it)->stop();
        } catch (...) {
        }
    for (auto it = m_plugins.rbegin(); it != m_plugins.rend(); ++it)
        try {
            (*it)->teardown();
        } catch (...) {
        }
    CTraceLog::startedInstance()->stop();
}

void CWyvClient::stopServices()
{
    timerQueueAdapterInstance()->deactivate();
    unregisterBroker();
    m_links->unregisterBroker();
    m_bus.broker.stop();
    m_links->closeAllConnections();
}

void CWyvClient::createPlugins() { addPlugin(LSmartPointer<ISvcPlugin>(new CIOProcessor)); }

void CWyvClient::initPlugins()
{
    for (auto& plugin : m_plugins)
        plugin->init();
}

void CWyvClientWin::createPlugins()
{
    CWyvClient::createPlugins();
    addPlugin(LSmartPointer<ISvcPlugin>(new CWinUI));
}

CWyvClient::StopFunction CWyvClientWin::stopFunction() { return &requestRunningInstanceStop; }

CWyvClient::IdleStopFunction CWyvClientWin::idleStopFunction() { return &requestIdleStop; }

} // namespace wyv
