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

void CTraceFile::writeQueued(const CTraceQueue::Entries& entries)
{
    LockGuard g(m_lock);
    std::string chunk;
    size_t lines = 0;
    for (const CTraceQueue::Entry& e : entries) {
        if (traceEntryLevel(e.text) == LOG_INFO_RT)
            continue;
        if (++m_writeCounter >= m_checkInterval) {
            // What came before the check goes into the file it measures.
            append(chunk, lines);
            m_writeCounter = 0;
            checkSize();
        }
        format(e.text, &e.made, chunk);
        ++lines;
        if (chunk.size() >= kChunkBytes)
            append(chunk, lines);
    }
    append(chunk, lines);
}

std::string CTraceFile::keptName(uint32_t n) const
{
    return n == 1 ? m_fileName + ".bak" : m_fileName + ".bak." + std::to_string(n);
}

void CTraceFile::checkSize()
{
    // Only a plain file turns over (and opening a pipe to measure it would wait for a writer).
    struct stat st {};
    if (::stat(m_fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > m_maxSize) {
        // The oldest goes, the others move one back. Failures leave the file
        // growing; the next check tries again.
        std::remove(keptName(kKeptFiles).c_str());
        for (uint32_t n = kKeptFiles; n > 1; --n)
            std::rename(keptName(n - 1).c_str(), keptName(n).c_str());
        std::rename(m_fileName.c_str(), keptName(1).c_str());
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
    size_t lines = 1;
    format(entry, made, line);
    append(line, lines);
}

void CTraceFile::format(const std::string& entry, const time_t* made, std::string& out)
{
    if (made) {
        // A batch's lines mostly share their second.
        if (*made != m_stampMade || m_stamp.empty()) {
            struct tm t = traceRuntime().localTime(*made);
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "%02i/%02i/%02i %02i:%02i:%02i  ", t.tm_mday, t.tm_mon + 1,
                          t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
            m_stamp = stamp;
            m_stampMade = *made;
        }
        out += m_stamp;
    }
    const size_t length = entry.empty() ? 0 : entry.size() - 1;
    const char* text = entry.empty() ? "" : entry.data() + 1;
    if (length > kMaxText) {
        out += "** MSG TRUNCATED ** :\r\n";
        out.append(text, kMaxText);
        out += "\r\n";
    } else {
        out.append(text, length);
    }
}

void CTraceFile::append(std::string& text, size_t& lines)
{
    if (lines == 0)
        return;
    if (m_lost > 0) {
        // What happened: whole lines were not written, for this reason.
        text.insert(0, "\r\n\r\n ** LOG FILE NOT WRITTEN (" + wyv::errnoText(m_lostError) + ") **\r\n ** " +
                           std::to_string(m_lost) + " lines lost **\r\n\r\n");
    }
    const int error = appendWhole(m_fileName, text);
    text.clear();
    const size_t written = lines;
    lines = 0;
    if (error == 0) {
        m_lost = 0;
        return;
    }
    // Once per run of failures: the log cannot say it itself.
    const bool first = m_lost == 0;
    m_lost += written;
    if (first) {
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
