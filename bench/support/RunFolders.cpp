#include "bench/support/RunFolders.h"

#include "sys/trace/TraceLog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace wyv::bench {

namespace {

std::mutex& foldersLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<std::string>& folders()
{
    static auto* list = new std::vector<std::string>;
    return *list;
}

void removeFolders()
{
    // The process's own log stops first: nothing of this process writes there any more.
    CTraceLog::instance()->stop();
    std::lock_guard<std::mutex> guard(foldersLock());
    for (const std::string& path : folders()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

// Before main, and so before any library starts a log thread: the removal
// registered here runs after the handlers and destructors of all of those.
const std::string g_logs = [] {
    const std::string folder = makeRunFolder("wyv-bench-logs");
    ::setenv("WYV_LOG_DIR", folder.c_str(), 0);
    CTraceLog::instance()->open(folder + "/server.log");
    return folder;
}();

// A child of this process named WyvClient that has not been reaped.
bool gatewayChildRunning()
{
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string pid, name, state, parent;
        if (!(in >> pid >> name >> state >> parent))
            continue;
        if (parent == self && name == "(WyvClient)")
            return true;
    }
    return false;
}

} // namespace

void removeAtExit(const std::string& path)
{
    static const bool registered = (std::atexit(removeFolders), true);
    (void)registered;
    std::lock_guard<std::mutex> guard(foldersLock());
    folders().push_back(path);
}

std::string makeRunFolder(const std::string& stem)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + ".XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    removeAtExit(pattern);
    return pattern;
}

bool waitForNoGateway(const std::string& program, std::chrono::seconds bound)
{
    const std::string ask = program + " -k > /dev/null 2>&1";
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::system(ask.c_str()) == 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The session library's gateway is this process's child: it still writes
    // its log after it let its instance lock go, until it has ended.
    while (gatewayChildRunning()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace wyv::bench
