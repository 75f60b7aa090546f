// Stand-in for the outside logger library: one log file per process, in the
// folder named by WYV_LOGGER_DIR, else $XDG_STATE_HOME/wyv/log, else
// ~/.local/state/wyv/log; created owner-only.
#include "broker/logger/LoggerLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#define LOGGER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex gMutex;
// -1 means no log is open. While it is 0 or more, gPath names the open file; both change under
// gMutex.
int gFd = -1;
// Successful StartLogger calls not yet matched by StopLogger; DropTempLogFile sets it to 0
// whatever its value.
int gUsers = 0;
std::string gPath;

std::string LogFolder()
{
    if (const char* dir = std::getenv("WYV_LOGGER_DIR"); dir != nullptr && *dir != 0)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        return std::string(state) + "/wyv/log";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.local/state/wyv/log";
}

bool MakeFolders(const std::string& path)
{
    // Makes one level per slash: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the leading
    // slash, which would give an empty name, and the end of the path counts as a separator so the
    // last folder is made too.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Keeps only characters that are safe in a file name.
std::string SafePrefix(const char* prefix)
{
    std::string out;
    // A null prefix gives an empty string. "a/b c" becomes "a_b_c", so a slash cannot turn the
    // prefix into a folder.
    for (const char* p = prefix; p != nullptr && *p != 0 && out.size() < 64; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        out += ok ? c : '_';
    }
    return out;
}

} // namespace

LOGGER_EXPORT std::int32_t StartLogger(const char* prefix)
{
    std::lock_guard lock(gMutex);
    // One file serves the whole process: a later caller joins the open log and its prefix is
    // ignored.
    if (gFd >= 0) {
        ++gUsers;
        return 0;
    }
    std::string folder = LogFolder();
    if (!MakeFolders(folder))
        return -1;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d", &local);
    // The stamp holds only the day, so a restart by the same process on that day with the same
    // prefix and folder appends to the earlier file.
    gPath = folder + "/" + SafePrefix(prefix) + stamp + "_" + std::to_string(::getpid()) + ".log";
    gFd = ::open(gPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (gFd < 0) {
        gPath.clear();
        return -1;
    }
    ::fchmod(gFd, 0600);
    gUsers = 1;
    return 0;
}

LOGGER_EXPORT std::int32_t Log(const char* line)
{
    if (line == nullptr)
        return -1;
    std::lock_guard lock(gMutex);
    if (gFd < 0)
        return -1;
    std::size_t len = std::strlen(line);
    std::size_t done = 0;
    // write may take only part of the line, so the loop goes on from done. No line end is added.
    while (done < len) {
        ssize_t n = ::write(gFd, line + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int32_t>(done);
}

LOGGER_EXPORT std::int32_t StopLogger()
{
    std::lock_guard lock(gMutex);
    if (gFd < 0)
        return -1;
    if (--gUsers == 0) {
        ::close(gFd);
        gFd = -1;
    }
    return 0;
}

LOGGER_EXPORT std::int32_t GetTempLogFile(char* buffer, std::int32_t capacity)
{
    std::lock_guard lock(gMutex);
    if (gFd < 0)
        return -1;
    if (buffer != nullptr && capacity > 0) {
        // Room is kept for the closing zero: capacity 8 with a 20-character path stores 7
        // characters, yet the call returns 20, so a caller can tell the copy was cut.
        std::size_t n = std::min<std::size_t>(gPath.size(), static_cast<std::size_t>(capacity) - 1);
        std::memcpy(buffer, gPath.data(), n);
        buffer[n] = 0;
    }
    return static_cast<std::int32_t>(gPath.size());
}

LOGGER_EXPORT std::int32_t DropTempLogFile()
{
    std::lock_guard lock(gMutex);
    if (gFd < 0)
        return -1;
    ::close(gFd);
    gFd = -1;
    gUsers = 0;
    ::unlink(gPath.c_str());
    gPath.clear();
    return 0;
}
