#include "app/WyvComApi/link/GatewayStart.h"

#include "platform/spawn/Spawn.h"
#include "platform/sync/Lockable.h"
#include "platform/text/ErrnoText.h"
#include "sys/trace/TraceStream.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

namespace wyv::comapi {

namespace {

constexpr const char* PROGRAM = "WyvClient";

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool isFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string libraryFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&libraryFolder), &info) == 0 || !info.dli_fname)
        return std::string();
    char resolved[4096];
    if (!::realpath(info.dli_fname, resolved))
        return std::string();
    return folderOf(resolved);
}

std::string hostFolder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    path[n] = '\0';
    return folderOf(path);
}

// The started gateways that have not ended. Each is reaped as it ends, so
// that none stays a zombie whether or not anything asks about it again.
wyv::Mutex& childLock()
{
    static auto* lock = new wyv::Mutex;
    return *lock;
}
std::set<pid_t>& running() WYV_REQUIRES(childLock())
{
    static auto* pids = new std::set<pid_t>;
    return *pids;
}

// One start at a time: a start decides from the gateways already started.
wyv::Mutex& startLock()
{
    static auto* lock = new wyv::Mutex;
    return *lock;
}

} // namespace

std::string gatewayProgram()
{
    for (const std::string& folder : {libraryFolder(), hostFolder()}) {
        if (!folder.empty() && isFile(folder + PROGRAM))
            return folder + PROGRAM;
    }
    return PROGRAM;
}

bool startGateway(std::string& errorText)
{
    wyv::LockGuard starting(startLock());
    // A gateway this library started that still runs would only refuse a
    // second one, and log that refusal as an error: it is left to serve.
    if (startedGatewayRunning()) {
        WYV_TRACE(0, LOG_INFO) << "WyvClient started from this process still runs: not started again"
                               << CTraceStream::endLine;
        return true;
    }
    platform::SpawnRequest request;
    request.program = gatewayProgram();
    request.searchPath = request.program.find('/') == std::string::npos;
    // The gateway serves every program of the user and outlives its starter:
    // a Ctrl-C at the host's terminal does not reach it, and it writes
    // nothing there (its log says everything).
    request.detached = true;
    WYV_TRACE(0, LOG_INFO) << "External command called: \"" << request.program << "\"" << CTraceStream::endLine;
    platform::CChildProcess child;
    std::string error;
    int code = 0;
    if (!child.start(request, error, &code)) {
        errorText = wyv::errnoText(code);
        WYV_TRACE(0, LOG_ERROR) << "External command execution failed: " << error << CTraceStream::endLine;
        return false;
    }
    const pid_t pid = child.pid();
    {
        wyv::LockGuard guard(childLock());
        running().insert(pid);
    }
    child.reapWhenEnded([pid](const platform::ExitStatus&) {
        wyv::LockGuard guard(childLock());
        running().erase(pid);
    });
    return true;
}

bool startedGatewayRunning()
{
    wyv::LockGuard guard(childLock());
    return !running().empty();
}

} // namespace wyv::comapi
