#include "app/WyvClient/ProcessEntry.h"

#include "app/WyvClient/ClientProcess.h"
#include "app/WyvClient/SysInfo.h"
#include "app/WyvClient/Usage.h"
#include "app/WyvClient/WinUI.h"
#include "bus/remote/BusContext.h"
#include "da/message/MainMessageSet.h"
#include "platform/instance/WindowChannel.h"
#include "sys/error/WyvException.h"
#include "sys/memory/MemoryAllocationManager.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/runtime/Version.h"
#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "sys/xml/ACELoggerBackend.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace wyv {

namespace {

constexpr const char* REGISTRY_ROOT = "SOFTWARE\\TESSARON\\WENDRIX";
constexpr const char* LOG_FILE = "WyvClientWin.log";

// The network stack answers when a socket can be made.
bool probeNetwork()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool askRunningInstanceToStop()
{
    return platform::postToWindowClass(CWinUI::WINDOW_CLASS, CWinUI::STOP_MESSAGE, 0, 0);
}

bool has(const std::vector<std::string>& args, const char* arg)
{
    return std::find(args.begin(), args.end(), arg) != args.end();
}

std::string ignoredArguments(const std::vector<std::string>& args)
{
    std::string text = "Arguments ignored:";
    for (const std::string& arg : args)
        text += " \"" + arg + "\"";
    return text + " (WyvClient --help lists the ones it takes)";
}

// The data folder this start would use: the default one until the first
// start records it. Nothing is created.
std::string dataFolder()
{
    std::string folder = ConfigUtil::dataDirectory();
    if (folder.empty())
        commonAppDataPath("Data", folder, false);
    return folder;
}

// The gateway's broker and link manager, installed for the rest of the
// process: it ends with _exit while their threads still run, so neither is
// ever destroyed.
CBusContext startBus()
{
    static CBusParts* const parts = new CBusParts;
    static CInstalledContext* const installed = new CInstalledContext(parts->context());
    static_cast<void>(installed);
    return parts->context();
}

} // namespace

void requestRunningInstanceStop() { askRunningInstanceToStop(); }

void requestIdleStop(int seconds)
{
    platform::postToWindowClass(CWinUI::WINDOW_CLASS, CWinUI::IDLE_STOP_MESSAGE, winmsg::WPARAM(seconds), 0);
}

int wyvClientMain(const std::vector<std::string>& args)
{
    // A help or the version changes nothing: the folders are named, not made.
    if (has(args, "--help") || has(args, "-h")) {
        ConfigUtil::locate(false, REGISTRY_ROOT);
        std::string list = "IPList.xml";
        ConfigUtil::readValue("IPList", list);
        std::fputs(usageText(makeLogPath(LOG_FILE), dataFolder(), list).c_str(), stdout);
        return 0;
    }
    if (has(args, "--version")) {
        std::printf("%s %s\n", SERVICE_NAME, CVersion::instance()->versionText().c_str());
        return 0;
    }
    // Catalogues first, on this thread, before any other thread exists.
    mainMessageSetInstance()->setRegistryRoot(false, REGISTRY_ROOT);
    consoleEcho::enable(SERVICE_NAME);
    CTraceLog* log = CTraceLog::startedInstance();
    CMemoryAllocationManager::instance();
    log->open(LOG_FILE);
    log->setApplicationName("WYVCLIENT");
    log->setAreaMask(0xdffff7ff);
    log->setLevel(LOG_INFO);
    log->setMaxFileSize(10000000); // six files of it keep a crowd's last minutes
    if (!probeNetwork()) {
        WYV_TRACE(0, LOG_ERROR) << "Cannot start networking, exiting " << CTraceStream::endLine;
        log->stop();
        return 0;
    }
    WYV_TRACE(0, LOG_INFO) << "OS version: " << CSysInfo::instance()->osName() << CTraceStream::endLine;
    WYV_TRACE(0, LOG_INFO) << "Sockets: BSD sockets, stat: Running" << CTraceStream::endLine;
    WYV_TRACE(0, LOG_INFO) << "Product Version: " << CVersion::instance()->versionText() << CTraceStream::endLine;
    if (args == std::vector<std::string>{"-k"}) {
        // The running instance stops by itself; this start does not wait.
        const bool asked = askRunningInstanceToStop();
        log->stop();
        if (!asked)
            consoleEcho::say("no running gateway of this user");
        return asked ? 0 : 1;
    }
    if (!args.empty()) {
        const std::string text = ignoredArguments(args);
        WYV_TRACE(0, LOG_WARN) << text << CTraceStream::endLine;
        consoleEcho::say(text);
    }
    installACELogBridge();
    const CBusContext bus = startBus();
    LSmartPointer<CClientProcess> process;
    try {
        process = new CClientProcess(SERVICE_NAME, bus);
    } catch (const CWyvException&) {
        log->stop();
        return 1;
    }
    WYV_TRACE(0x1000, LOG_DEBUG) << "Starting mainline" << CTraceStream::endLine;
    char empty[] = "";
    char* argv[] = {empty, nullptr};
    const int code = process->run(0, argv);
    log->stop();
    return code;
}

} // namespace wyv
