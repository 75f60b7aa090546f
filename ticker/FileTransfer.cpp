#include "ticker/FileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace wyv::ticker {

namespace {

constexpr size_t kMaxSteps = 64;

bool writeAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

std::string absoluteFolder(const std::string& folder)
{
    char resolved[PATH_MAX];
    if (!::realpath(folder.empty() ? "." : folder.c_str(), resolved))
        return "";
    return resolved;
}

} // namespace

bool CFileTransfer::splitTarget(const std::string& target, std::string steps[], size_t maxSteps, size_t& count)
{
    count = 0;
    if (target.empty() || target[0] == '/' || target[0] == '\\')
        return false;
    if (target.size() >= 2 && target[1] == ':')
        return false; // a drive letter
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = target.size();
        std::string step = target.substr(start, end - start);
        start = end + 1;
        if (step.empty() || step == ".")
            continue;
        if (step == ".." || count == maxSteps)
            return false;
        steps[count++] = step;
    }
    return count > 0;
}

bool CFileTransfer::start(uint32_t number, const uint32_t words[3], const std::string& target,
                          const std::string& folder)
{
    reset();
    std::string steps[kMaxSteps];
    size_t count = 0;
    if (!splitTarget(target, steps, kMaxSteps, count)) {
        m_trace("Refused file transfer target %s\n", target.c_str());
        return false;
    }
    m_folder = absoluteFolder(folder);
    std::string pattern = m_folder + "/FileTx.tmp.XXXXXX";
    m_tempFd = m_folder.empty() ? -1 : ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_tempFd < 0) {
        m_trace("Unable to create temporary file for file transfer.");
        return false;
    }
    m_tempPath = pattern;
    m_active = true;
    m_number = number;
    std::copy(words, words + 3, m_words.begin());
    m_target = target;
    m_received = 0;
    m_chunks = 0;
    return true;
}

CFileTransfer::Chunk CFileTransfer::chunk(uint32_t number, const uint8_t* bytes, size_t n)
{
    if (!m_active)
        return Chunk::Dropped;
    if (number != m_number || !writeAll(m_tempFd, bytes, n)) {
        reset();
        return Chunk::Dropped;
    }
    m_received += n;
    if (++m_chunks < kConfirmWindow)
        return Chunk::Taken;
    m_chunks = 0;
    return Chunk::Confirm;
}

bool CFileTransfer::finish(uint32_t number)
{
    if (!m_active || number != m_number)
        return false;
    std::string steps[kMaxSteps];
    size_t count = 0;
    splitTarget(m_target, steps, kMaxSteps, count);
    int dir = ::open(m_folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    for (size_t i = 0; dir >= 0 && i + 1 < count; ++i) {
        if (::mkdirat(dir, steps[i].c_str(), 0755) != 0 && errno != EEXIST) {
            ::close(dir);
            dir = -1;
            break;
        }
        int next = ::openat(dir, steps[i].c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    if (dir < 0)
        return false;
    // Copy into a fresh file beside the target and rename it over the target.
    const std::string& name = steps[count - 1];
    std::string part = "." + name + ".part" + std::to_string(::getpid());
    bool placed = false;
    int out = ::openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out >= 0) {
        uint8_t block[8192];
        bool ok = true;
        off_t at = 0;
        for (;;) {
            ssize_t n = ::pread(m_tempFd, block, sizeof block, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            if (!writeAll(out, block, size_t(n))) {
                ok = false;
                break;
            }
            at += n;
        }
        ok = ::close(out) == 0 && ok;
        placed = ok && ::renameat(dir, part.c_str(), dir, name.c_str()) == 0;
        if (!placed)
            ::unlinkat(dir, part.c_str(), 0);
    }
    ::close(dir);
    return placed;
}

void CFileTransfer::reset()
{
    if (m_tempFd >= 0) {
        ::close(m_tempFd);
        ::unlink(m_tempPath.c_str());
    }
    m_tempFd = -1;
    m_tempPath.clear();
    m_active = false;
    m_chunks = 0;
}

} // namespace wyv::ticker
