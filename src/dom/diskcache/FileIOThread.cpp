/*
 * Runs queued disk reads and writes one at a time on a single worker thread. The read and write
 * calls build an operation and push it under the state's lock. The worker pops it, releases the
 * lock, and run applies the fault hook, makes the system call and calls the completion. The queue
 * state is shared with the worker, while the hook is a process-wide global behind its own lock.
 */
#include "dom/diskcache/FileIOThread.h"

#include "platform/sync/Lockable.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace wyv {

CFileHandle::~CFileHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

Mutex g_hookLock;
std::function<void(CFileIOFault&)> g_hook WYV_GUARDED_BY(g_hookLock);

struct COperation {
    bool write = false;
    FileHandlePtr file;
    uint64_t offset = 0;
    size_t length = 0;
    std::vector<uint8_t> bytes;
    CFileIOThread::Completion done;
};

void run(COperation& op)
{
    CFileIOFault fault{op.write, op.offset, op.length, 0};
    {
        // The hook is called with the lock held, so setFaultHook waits for a running hook before
        // it swaps in another.
        LockGuard guard(g_hookLock);
        if (g_hook)
            g_hook(fault);
    }
    CFileIOResult result;
    result.requested = op.length;
    if (fault.error) {
        result.error = fault.error;
    } else {
        // A hook can only shorten: a larger length would run past op.bytes. With 4096 requested
        // and a hook length of 100, at most 100 bytes move while requested stays 4096.
        const size_t length = std::min(fault.length, op.length);
        ssize_t n;
        if (op.write) {
            n = ::pwrite(op.file->fd(), op.bytes.data(), length, static_cast<off_t>(op.offset));
        } else {
            result.data.resize(length);
            n = ::pread(op.file->fd(), result.data.data(), length, static_cast<off_t>(op.offset));
        }
        if (n < 0) {
            result.error = errno;
            result.data.clear();
        } else {
            result.transferred = static_cast<size_t>(n);
            result.data.resize(op.write ? 0 : result.transferred);
        }
    }
    runGuarded("Disk cache: file I/O completion", LOG_ERROR, [&] { op.done(result); });
}

} // namespace

struct CFileIOThread::CState {
    Mutex lock;
    std::condition_variable wake;
    std::deque<COperation> queue WYV_GUARDED_BY(lock);
    std::thread::id id;
};

CFileIOThread& CFileIOThread::instance()
{
    // Never deleted, so calls made during static destruction still find a live object.
    static CFileIOThread* const thread = new CFileIOThread;
    return *thread;
}

CFileIOThread::CFileIOThread() : m_state(std::make_shared<CState>())
{
    std::shared_ptr<CState> state = m_state;
    std::thread worker([state] {
        UniqueLock l(state->lock);
        for (;;) {
            while (state->queue.empty())
                state->wake.wait(l.native());
            COperation op = std::move(state->queue.front());
            state->queue.pop_front();
            // Unlocked during the I/O, so callers can queue meanwhile and a completion can itself
            // call read or write.
            l.unlock();
            run(op);
            op = COperation(); // the completion's references go before the next wait
            l.lock();
        }
    });
    m_state->id = worker.get_id();
    worker.detach(); // lives as long as the process
}

bool CFileIOThread::onThread() const { return std::this_thread::get_id() == m_state->id; }

void CFileIOThread::read(FileHandlePtr file, uint64_t offset, size_t length, Completion done)
{
    COperation op{false, std::move(file), offset, length, {}, std::move(done)};
    LockGuard guard(m_state->lock);
    m_state->queue.push_back(std::move(op));
    m_state->wake.notify_one();
}

void CFileIOThread::write(FileHandlePtr file, uint64_t offset, std::vector<uint8_t> bytes, Completion done)
{
    // Taken before the move below, which may leave bytes empty.
    const size_t length = bytes.size();
    COperation op{true, std::move(file), offset, length, std::move(bytes), std::move(done)};
    LockGuard guard(m_state->lock);
    m_state->queue.push_back(std::move(op));
    m_state->wake.notify_one();
}

void CFileIOThread::setFaultHook(std::function<void(CFileIOFault&)> hook)
{
    LockGuard guard(g_hookLock);
    g_hook = std::move(hook);
}

} // namespace wyv
