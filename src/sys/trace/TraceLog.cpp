#include "sys/trace/TraceLog.h"

#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/TraceFile.h"
#include "sys/trace/TraceQueue.h"
#include "sys/trace/TraceRuntime.h"
#include "sys/trace/TraceStream.h"

#include <ace/Thread_Manager.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <cstdlib>
#include <sstream>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace wyv {

namespace {

using namespace std::chrono_literals;

constexpr auto kBusyPause = 1ms;
constexpr uint32_t kDrainExtra = 1000;

std::string hexText(uint32_t value)
{
    std::ostringstream s;
    s << std::hex << value;
    return s.str();
}

std::string localHostName()
{
    char buf[257] = {};
    std::string name;
    if (::gethostname(buf, 256) == 0)
        name = buf;
    if (name.empty()) {
        struct utsname u {};
        if (::uname(&u) == 0)
            name = u.nodename;
    }
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

struct CTraceLog::Impl {
    explicit Impl(CTraceFile::Clock clock)
        : file("server.log", clock), queue(CTraceQueue::kHighMark, CTraceQueue::kLowMark, CTraceQueue::kHardCap, clock)
    {
    }

    CTraceFile file;
    CTraceQueue queue;
    std::string fileName = "server.log";

    std::atomic<bool> running{true};
    RecursiveMutex startLock; // one starter; recursive: preparing the process may trace
    std::atomic<bool> started{false};
    std::atomic<int> writerGroup{-1};
    std::atomic<bool> drained{false};
    std::atomic<int32_t> level{LOG_DEBUG};
    std::atomic<uint32_t> areaMask{0};

    Mutex sleepLock;
    std::condition_variable wake;
    bool pending WYV_GUARDED_BY(sleepLock) = false; // entries came into an empty queue

    Mutex namesLock;
    std::string hostName WYV_GUARDED_BY(namesLock);
    std::string applicationName WYV_GUARDED_BY(namesLock);
    std::string alertName WYV_GUARDED_BY(namesLock);
    std::string alertSource WYV_GUARDED_BY(namesLock);

    static ACE_THR_FUNC_RETURN threadEntry(void* arg)
    {
        static_cast<Impl*>(arg)->writerLoop();
        return 0;
    }
    void writeQueued(const std::string& entry) { file.writeQueued(entry); }
    // The queue's lock is held, when it could be had, to the drain's end.
    void drain() WYV_NO_THREAD_SAFETY_ANALYSIS;
    void writerLoop();
    // Until entries come (or the log stops), or at most the time given.
    void awaitEntries(std::optional<std::chrono::milliseconds> most) WYV_NO_THREAD_SAFETY_ANALYSIS
    {
        UniqueLock g(sleepLock);
        const auto due = [this]() WYV_NO_THREAD_SAFETY_ANALYSIS { return !running.load() || pending; };
        if (most)
            wake.wait_for(g.native(), *most, due);
        else
            wake.wait(g.native(), due);
        pending = false;
    }
    void entriesCame()
    {
        {
            LockGuard g(sleepLock);
            pending = true;
        }
        wake.notify_one();
    }
};

namespace {
// The log whose writer this thread is, if any.
thread_local const void* t_writerOf = nullptr;
} // namespace

void CTraceLog::Impl::drain()
{
    if (drained.exchange(true))
        return;
    // Never wait for the lock: a thread that holds it for good must not keep
    // the process from ending. Held, it is kept to the end of the drain.
    std::unique_lock<std::recursive_mutex> held(queue.mutex().native(), std::try_to_lock);
    if (held.owns_lock())
        queue.enqueueLast("3All traces finished...\r\n");
    uint32_t budget = queue.highMark() + kDrainExtra;
    for (;;) {
        if (--budget == 0) {
            writeQueued("5Trace queue locked!\r\n");
            break;
        }
        std::string entry;
        time_t made = 0;
        CTraceQueue::Pop r = queue.popFront(entry, &made);
        if (r == CTraceQueue::Pop::Empty)
            break;
        if (r == CTraceQueue::Pop::Busy)
            std::this_thread::sleep_for(1ms);
        else
            file.writeQueued(entry, made);
    }
}

void CTraceLog::Impl::writerLoop()
{
    CTraceRuntime& runtime = traceRuntime();
    runtime.guardThread();
    t_writerOf = this;
    // Whatever has queued up goes out in one write, so the writer keeps up
    // with any rate its queue's marks let in; with nothing queued it sleeps
    // until an entry comes.
    CTraceQueue::Entries batch;
    while (running.load()) {
        runtime.runGuarded("in log thread", LOG_ERROR_ALERT, [this, &batch] {
            switch (queue.takeAll(batch)) {
                case CTraceQueue::Pop::Entry:
                    file.writeQueued(batch);
                    batch.clear();
                    break;
                case CTraceQueue::Pop::Busy: awaitEntries(kBusyPause); break;
                case CTraceQueue::Pop::Empty: awaitEntries(std::nullopt); break;
            }
        });
    }
    drain();
}

namespace {
void stopAtExit() { CTraceLog::instance()->stop(); }
} // namespace

CTraceLog::CTraceLog() : m_impl(std::make_unique<Impl>(nullptr)) {}

CTraceLog::CTraceLog(time_t (*clock)()) : m_impl(std::make_unique<Impl>(clock)) {}

CTraceLog::~CTraceLog() { stop(); }

CTraceLog* CTraceLog::instance()
{
    static CTraceLog* log = new CTraceLog;
    return log;
}

CTraceLog* CTraceLog::startedInstance()
{
    // Every trace statement comes through here: once started, one load.
    static std::atomic<CTraceLog*> started{nullptr};
    if (CTraceLog* log = started.load(std::memory_order_acquire))
        return log;
    CTraceLog* log = instance();
    log->startLogThread();
    started.store(log, std::memory_order_release);
    log->publishGate();
    return log;
}

void CTraceLog::publishGate()
{
    if (this != instance())
        return;
    // Rare: a lock keeps a level change and a mask change from undoing each other.
    static std::mutex* lock = new std::mutex;
    std::lock_guard<std::mutex> guard(*lock);
    const uint64_t gate = (uint64_t{1} << 40) |
                          (static_cast<uint64_t>(m_impl->level.load(std::memory_order_relaxed) & 0xFF) << 32) |
                          m_impl->areaMask.load(std::memory_order_relaxed);
    g_traceGate.store(gate, std::memory_order_relaxed);
}

void CTraceLog::startLogThread()
{
    Impl& d = *m_impl;
    if (d.started.load(std::memory_order_acquire))
        return;
    {
        // Not the queue's lock: ACE logs into the queue under its own log
        // lock, and spawning takes ACE's thread lock, which ACE holds while it
        // takes its log lock. The writer is spawned holding none of ours.
        RecursiveLockGuard g(d.startLock);
        if (d.started.load())
            return;
        traceRuntime().prepareProcess();
        d.started.store(true, std::memory_order_release);
    }
    if (!d.running.load())
        return;
    int group = ACE_Thread_Manager::instance()->spawn(&Impl::threadEntry, &d, THR_NEW_LWP | THR_JOINABLE);
    if (group == -1)
        d.file.writeEntry("1ERROR: Cannot start Log thread, logging will cause delays!!\r\n", true);
    else
        d.writerGroup.store(group);
    {
        LockGuard n(d.namesLock);
        d.hostName = localHostName();
    }
    if (this == instance() && group != -1)
        std::atexit(stopAtExit); // joined before the static destructors run
}

int32_t CTraceLog::getLevel() const { return m_impl->level.load(std::memory_order_relaxed); }
uint32_t CTraceLog::getAreaMask() const { return m_impl->areaMask.load(std::memory_order_relaxed); }
uint32_t CTraceLog::getMaxFileSize() const { return m_impl->file.maxFileSize(); }

void CTraceLog::setLevel(int32_t level)
{
    if (level < LOG_DEBUG || level > LOG_OFF)
        return;
    submit(std::string("\r\nLoglevel changed to ") + traceLevelName(level) + "\r\n");
    m_impl->level.store(level, std::memory_order_relaxed);
    if (m_impl->started.load(std::memory_order_acquire))
        publishGate();
}

void CTraceLog::setAreaMask(uint32_t mask)
{
    submit("\r\nLogAreaMask changed to 0x" + hexText(mask) + "\r\n");
    m_impl->areaMask.store(mask, std::memory_order_relaxed);
    if (m_impl->started.load(std::memory_order_acquire))
        publishGate();
}

void CTraceLog::setMaxFileSize(uint32_t bytes) { m_impl->file.setMaxFileSize(bytes); }
void CTraceLog::setCheckInterval(uint32_t writes) { m_impl->file.setCheckInterval(writes); }

void CTraceLog::setApplicationName(const std::string& name)
{
    Impl& d = *m_impl;
    LockGuard g(d.namesLock);
    d.applicationName = name;
    d.alertName = "A_" + d.hostName + "_" + name;
    d.alertSource = d.hostName + "|" + name;
}

void CTraceLog::applyConfiguredSettings(const CConfiguredSettings& settings)
{
    if (settings.level)
        setLevel(*settings.level);
    if (settings.areaMask)
        setAreaMask(*settings.areaMask);
    if (settings.maxFileSize)
        setMaxFileSize(*settings.maxFileSize);
}

std::string CTraceLog::hostName() const
{
    LockGuard g(m_impl->namesLock);
    return m_impl->hostName;
}

std::string CTraceLog::alertName() const
{
    LockGuard g(m_impl->namesLock);
    return m_impl->alertName;
}

std::string CTraceLog::alertSource() const
{
    LockGuard g(m_impl->namesLock);
    return m_impl->alertSource;
}

void CTraceLog::open(const std::string& name)
{
    Impl& d = *m_impl;
    d.fileName = traceRuntime().logPath(name);
    d.file.setFileName(d.fileName);
    d.file.writeEntry("1\r\n\r\n", false);
    submit("1Trace started\r\n");
}

const std::string& CTraceLog::fileName() const { return m_impl->fileName; }

void CTraceLog::submit(const std::string& entry)
{
    Impl& d = *m_impl;
    // Outside the queue's lock: standard error may be slow to take a line.
    if (consoleEcho::enabled() && d.running.load() && this == instance())
        consoleEcho::observe(entry);
    RecursiveLockGuard g(d.queue.mutex());
    if (!d.running.load())
        return;
    std::string note;
    if (!d.queue.acceptEntry(entry, note))
        return;
    if (d.writerGroup.load() == -1) {
        if (!note.empty())
            d.writeQueued(note);
        d.writeQueued(entry);
        return;
    }
    const bool wasEmpty = d.queue.size() == 0;
    if (!note.empty())
        d.queue.enqueue(std::move(note));
    d.queue.enqueue(entry);
    if (wasEmpty && d.queue.size() > 0)
        d.entriesCame();
}

void CTraceLog::stop(const char* finalText)
{
    Impl& d = *m_impl;
    {
        LockGuard g(d.sleepLock);
        if (!d.running.exchange(false))
            return;
    }
    d.wake.notify_all();
    int group = d.writerGroup.load();
    if (group != -1) {
        if (t_writerOf == &d) {
            // Stopped from inside the writer (its ladder ended the process):
            // it cannot wait for itself, so it drains here.
            d.drain();
        } else if (ACE_Thread_Manager::instance()->wait_grp(group) == -1) {
            d.file.writeEntry("1ERROR: error closing Log thread\r\n", true);
        }
    }
    d.writerGroup.store(-1);
    if (finalText)
        d.writeQueued(finalText);
    d.file.writeEntry("3Trace Exiting...\r\n", true);
}

void CTraceLog::writeNow(const std::string& entry) { m_impl->file.writeEntry(entry, true); }

void CTraceLog::dump()
{
    CTraceStream& s = traceStream();
    s.setArea(0);
    s << "Tracing:" << CTraceStream::endLine;
    s << "hostname : " << hostName() << CTraceStream::endLine;
    s << "log area mask : 0x" << hexText(getAreaMask()) << CTraceStream::endLine;
    s << "log level : " << std::to_string(getLevel()) << CTraceStream::endLine;
    s << "max log size : " << std::to_string(getMaxFileSize()) << CTraceStream::endLine;
}

size_t CTraceLog::queuedEntries() const { return m_impl->queue.size(); }

} // namespace wyv
