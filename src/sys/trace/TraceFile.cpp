#include "sys/trace/TraceFile.h"

#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/TraceRuntime.h"
#include "sys/trace/TraceStream.h"
#include "platform/text/ErrnoText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wyv {

namespace {

time_t systemClock() { return std::time(nullptr); }

// Owner-only, and a file of ours that others could read is closed to them:
// the log holds what users of this machine other than its owner must not see.
int openOwnerOnly(const char* path, struct stat* st)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) == 0 && (st->st_mode & 077) != 0 && st->st_uid == ::geteuid())
        ::fchmod(fd, st->st_mode & 0700);
    return fd;
}

// Appends all of data, or nothing: a write cut short is taken back, so a full
// disk never leaves half an entry for the next one to run on from. Another
// program appending to the same file between the size check and the write
// would lose its part with it; the file is this process's own. 0 or errno.
int appendWhole(const std::string& path, const std::string& data)
{
    struct stat st {};
    const int fd = openOwnerOnly(path.c_str(), &st);
    if (fd < 0)
        return errno;
    int error = 0;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error && done > 0 && ::ftruncate(fd, st.st_size) != 0)
        error = errno;
    ::close(fd);
    return error;
}

} // namespace

std::FILE* openLogForAppend(const char* path)
{
    struct stat st {};
    const int fd = openOwnerOnly(path, &st);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "ab");
    if (!f)
        ::close(fd);
    return f;
}

int32_t traceEntryLevel(const std::string& entry) { return std::atoi(entry.c_str()); }

CTraceFile::CTraceFile(std::string fileName, Clock clock)
    : m_fileName(std::move(fileName)), m_clock(clock ? clock : systemClock)
{
}

void CTraceFile::setFileName(std::string fileName)
{
    LockGuard g(m_lock);
    m_fileName = std::move(fileName);
}

std::string CTraceFile::fileName() const
{
    LockGuard g(m_lock);
    return m_fileName;
}

void CTraceFile::setMaxFileSize(uint32_t bytes)
{
    LockGuard g(m_lock);
    m_maxSize = bytes;
    m_writeCounter = m_checkInterval;
}

uint32_t CTraceFile::maxFileSize() const
{
    LockGuard g(m_lock);
    return m_maxSize;
}

void CTraceFile::setCheckInterval(uint32_t writes)
{
    LockGuard g(m_lock);
    m_checkInterval = writes;
    m_writeCounter = writes;
}

void CTraceFile::writeQueued(const std::string& entry) { writeQueued(entry, m_clock()); }

void CTraceFile::writeQueued(const std::string& entry, time_t made)
{
    if (traceEntryLevel(entry) != LOG_INFO_RT)
        write(entry, &made);
}

void CTraceFile::checkSize()
{
    long size = 0;
    if (FILE* f = std::fopen(m_fileName.c_str(), "rb")) {
        if (std::fseek(f, 0, SEEK_END) == 0)
            size = std::ftell(f);
        std::fclose(f);
    }
    if (size > 0 && static_cast<unsigned long>(size) > m_maxSize) {
        // Failures leave the file growing; the next check tries again.
        std::string bak = m_fileName + ".bak";
        std::remove(bak.c_str());
        std::rename(m_fileName.c_str(), bak.c_str());
    }
}

void CTraceFile::writeEntry(const std::string& entry, bool stamped)
{
    const time_t now = m_clock();
    write(entry, stamped ? &now : nullptr);
}

void CTraceFile::write(const std::string& entry, const time_t* made)
{
    LockGuard g(m_lock);
    if (++m_writeCounter >= m_checkInterval) {
        m_writeCounter = 0;
        checkSize();
    }
    std::string line;
    if (m_lost > 0) {
        // What happened: whole lines were not written, for this reason.
        line = "\r\n\r\n ** LOG FILE NOT WRITTEN (" + wyv::errnoText(m_lostError) + ") **\r\n ** " +
               std::to_string(m_lost) + " lines lost **\r\n\r\n";
    }
    if (made) {
        struct tm t = traceRuntime().localTime(*made);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%02i/%02i/%02i %02i:%02i:%02i  ", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                      t.tm_hour, t.tm_min, t.tm_sec);
        line += stamp;
    }
    const size_t length = entry.empty() ? 0 : entry.size() - 1;
    const char* text = entry.empty() ? "" : entry.data() + 1;
    if (length > kMaxText) {
        line += "** MSG TRUNCATED ** :\r\n";
        line.append(text, kMaxText);
        line += "\r\n";
    } else {
        line.append(text, length);
    }
    const int error = appendWhole(m_fileName, line);
    if (error == 0) {
        m_lost = 0;
        return;
    }
    // Once per run of failures: the log cannot say it itself.
    if (m_lost++ == 0) {
        m_lostError = error;
        // A program that echoes its errors says it with its name, and names no
        // log that is not there; a library's host hears it as it always did.
        if (consoleEcho::enabled())
            consoleEcho::logUnwritable(m_fileName, wyv::errnoText(error));
        else
            std::fprintf(stderr, "Trace log %s cannot be written (%s): lines are lost until it can\n",
                         m_fileName.c_str(), wyv::errnoText(error).c_str());
    }
}

} // namespace wyv
