// Minimal synchronous trace log, no-op stack trace and plain shutdown, so that
// the layers above can build and test before the full runtime lands.
// TEMPORARY: replaced by TraceLog.cpp, StackTrace.cpp and Shutdown.cpp.
#include "sys/runtime/Shutdown.h"
#include "sys/trace/StackTraceHook.h"
#include "sys/trace/TraceLog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace wyv {

// Holds the settings of a trace log that appends entries to the named file on the caller's own
// thread. Each submit opens, writes and closes the file under one lock, so nothing stays buffered
// between entries. Shutdown relies on that: it submits the final text through stop and then leaves
// at once.
struct CTraceLog::Impl {
    std::atomic<int32_t> level{LOG_INFO_LEVEL};
    std::atomic<uint32_t> mask{0xdffff7ffu};
    uint32_t maxSize = 1000000;
    std::string fileName = "server.log";
    std::mutex lock;
    static constexpr int32_t LOG_INFO_LEVEL = 1;
};

CTraceLog::CTraceLog() : m_impl(new Impl) {}
CTraceLog* CTraceLog::instance()
{
    // Never deleted, so code that runs during static destruction can still log.
    static CTraceLog* log = new CTraceLog;
    return log;
}
CTraceLog* CTraceLog::startedInstance() { return instance(); }
int32_t CTraceLog::getLevel() const { return m_impl->level; }
uint32_t CTraceLog::getAreaMask() const { return m_impl->mask; }
uint32_t CTraceLog::getMaxFileSize() const { return m_impl->maxSize; }
void CTraceLog::setLevel(int32_t level) { m_impl->level = level; }
void CTraceLog::setAreaMask(uint32_t mask) { m_impl->mask = mask; }
void CTraceLog::setMaxFileSize(uint32_t bytes) { m_impl->maxSize = bytes; }
void CTraceLog::setApplicationName(const std::string&) {}
void CTraceLog::open(const std::string& name) { m_impl->fileName = name; }
const std::string& CTraceLog::fileName() const { return m_impl->fileName; }
void CTraceLog::submit(const std::string& entry)
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (FILE* f = std::fopen(m_impl->fileName.c_str(), "ab")) {
        // The leading level digit is not written: "8text" puts "text" in the file. An empty entry
        // writes nothing, but the file is still created.
        std::fputs(entry.empty() ? "" : entry.c_str() + 1, f);
        std::fclose(f);
    }
}
void CTraceLog::stop(const char* finalText)
{
    if (finalText)
        submit(finalText);
}

void writeCurrentStackTrace() {}

void systemShutdown(int exitCode, const char* finalText)
{
    // This must come first: _exit runs no atexit handlers or static destructors and flushes no
    // stdio buffers.
    CTraceLog::startedInstance()->stop(finalText);
    ::_exit(exitCode);
}

} // namespace wyv
