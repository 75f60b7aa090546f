#include "sys/connection/IoService.h"
#include "sys/connection/IoSpin.h"

#include "platform/text/ErrnoText.h"
#include "sys/runtime/CatchLadder.h"

#include <ace/Dev_Poll_Reactor.h>
#include <ace/Event_Handler_Handle_Timeout_Upcall.h>
#include <ace/Null_Mutex.h>
#include <ace/OS_NS_Thread.h>
#include <ace/Thread.h>
#include <ace/Reactor.h>
#include <ace/Timer_Heap_T.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace wyv {

namespace {

constexpr size_t INBUF_SIZE = size_t{64} * 1024;
constexpr int MAX_IOV = 256;

// A socket write of one buffer. A closed peer is an error, not a signal.
// Straight to the system call: the library's wrapper makes it a cancellation
// point, two atomic exchanges around each call, and no thread here is ever
// cancelled. As one buffer, not a message of one piece, the kernel copies in
// no message header and no vector: 4-11% less CPU per message at 1,000
// quotes a second.
ssize_t sendBuffer(int socket, const void* data, size_t length)
{
    return ::syscall(SYS_sendto, socket, data, length, MSG_NOSIGNAL, nullptr, 0);
}

// The reactor's timers, scheduled, cancelled and fired on the I/O thread only.
using CIoTimerQueue = ACE_Timer_Heap_T<ACE_Event_Handler*, ACE_Event_Handler_Handle_Timeout_Upcall, ACE_Null_Mutex>;

// The reactor with its epoll set in reach: the I/O thread waits on a set of
// its own that holds that one.
class CIoReactor : public ACE_Dev_Poll_Reactor {
public:
    using ACE_Dev_Poll_Reactor::ACE_Dev_Poll_Reactor;
    ACE_HANDLE pollSet() const { return poll_fd_; }
    // An event its last wait took that it has yet to serve (one at a time).
    bool holdsEvent() const { return event_.data.fd != ACE_INVALID_HANDLE; }
};

// The streams' sockets are watched by the I/O thread's own epoll set, level
// triggered, beside the reactor's set, which serves everything else. Through
// the reactor each read paid for its dispatch (its token, two handler
// lookups, timer checks) and a system call to arm the socket again: a quote
// relayed to one client took 8,890 instructions of the I/O thread, 7,970
// this way, and up to 9% less CPU per message.
class CStreamSet {
public:
    void open(ACE_HANDLE reactorSet)
    {
        m_set = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr; // the reactor's set
        if (m_set < 0 || ::epoll_ctl(m_set, EPOLL_CTL_ADD, reactorSet, &ev) != 0)
            throw std::runtime_error("the I/O thread's epoll set: " + wyv::errnoText(errno));
    }
    int handle() const { return m_set; }

    // Any thread. The set holds a reference to the stream while it is in.
    bool add(CIoStream* stream, ACE_HANDLE socket)
    {
        stream->add_reference();
        {
            wyv::LockGuard guard(m_lock);
            m_streams.insert(stream);
        }
        if (change(EPOLL_CTL_ADD, stream, socket, EPOLLIN))
            return true;
        {
            wyv::LockGuard guard(m_lock);
            m_streams.erase(stream);
        }
        stream->remove_reference();
        return false;
    }
    // With neither side wanted, a hang-up or an error still reports: once,
    // and then not until a side is wanted again.
    void watch(CIoStream* stream, ACE_HANDLE socket, bool read, bool write)
    {
        const uint32_t events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
        change(EPOLL_CTL_MOD, stream, socket, events ? events : EPOLLONESHOT);
    }
    // I/O thread. The set's reference goes after the pass, whose events may
    // still name the stream.
    bool remove(CIoStream* stream, ACE_HANDLE socket)
    {
        if (::epoll_ctl(m_set, EPOLL_CTL_DEL, socket, nullptr) != 0 && errno != ENOENT)
            return false;
        bool held;
        {
            wyv::LockGuard guard(m_lock);
            held = m_streams.erase(stream) != 0;
        }
        if (held)
            m_removed.push_back(stream);
        return true;
    }
    void releaseRemoved()
    {
        while (!m_removed.empty()) {
            m_releasing.swap(m_removed); // a release may remove another
            for (CIoStream* stream : m_releasing)
                stream->remove_reference();
            m_releasing.clear();
        }
    }

private:
    bool change(int op, CIoStream* stream, ACE_HANDLE socket, uint32_t events)
    {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = stream;
        return ::epoll_ctl(m_set, op, socket, &ev) == 0;
    }

    int m_set = -1;
    wyv::Mutex m_lock;
    // Held here, not only by the kernel's set, so that a stream still in at
    // exit is not taken for a leak.
    std::unordered_set<CIoStream*> m_streams WYV_GUARDED_BY(m_lock);
    std::vector<CIoStream*> m_removed; // these two the I/O thread's alone
    std::vector<CIoStream*> m_releasing;
};

CStreamSet& streamSet()
{
    static auto* set = new CStreamSet; // lives as long as the I/O thread
    return *set;
}

// Runs queued functions on the I/O thread.
class CIoTasks : public ACE_Event_Handler {
public:
    void post(std::function<void()> fn, ACE_Reactor* reactor)
    {
        bool wake;
        {
            wyv::LockGuard guard(m_lock);
            m_tasks.push_back(std::move(fn));
            wake = !m_pending;
            m_pending = true;
        }
        if (wake)
            reactor->notify(this, ACE_Event_Handler::EXCEPT_MASK);
    }
    int handle_exception(ACE_HANDLE) override
    {
        std::deque<std::function<void()>> tasks;
        {
            wyv::LockGuard guard(m_lock);
            tasks.swap(m_tasks);
            m_pending = false;
        }
        for (auto& task : tasks)
            runGuarded("I/O thread task", 7, task);
        return 0;
    }

private:
    wyv::Mutex m_lock;
    std::deque<std::function<void()>> m_tasks WYV_GUARDED_BY(m_lock);
    bool m_pending WYV_GUARDED_BY(m_lock) = false;
};

CIoTasks& ioTasks()
{
    static CIoTasks* tasks = new CIoTasks; // lives as long as the I/O thread
    return *tasks;
}

// Streams whose writes the I/O thread pushed whole while serving an event:
// completed once that event's handler returns, before the next wait, without
// a notification through the reactor's pipe (a write, a wait and a read per
// event). Only the I/O thread touches it.
std::vector<CIoStream*>& deferredStreams()
{
    static auto* streams = new std::vector<CIoStream*>; // lives as long as the I/O thread
    return *streams;
}

// What the I/O thread watches for between its passes (only it touches it).
std::vector<std::function<bool()>>& watchers()
{
    static auto* polls = new std::vector<std::function<bool()>>; // lives as long as the I/O thread
    return *polls;
}

// What runs once the event being served is done (only the I/O thread touches it).
struct CEventEnd {
    void (*fn)(void*);
    void* context;
};
std::vector<CEventEnd>& eventEnds()
{
    static auto* ends = new std::vector<CEventEnd>; // lives as long as the I/O thread
    return *ends;
}

// A list the I/O thread takes whole for a pass goes into a second one kept
// for it, and the two swap: neither gives its memory back, so a pass
// allocates nothing (a fresh vector each pass cost an allocation per quote).
template <typename T>
std::vector<T>& takeAll(std::vector<T>& list)
{
    static auto* taken = new std::vector<T>; // lives as long as the I/O thread
    taken->clear();
    taken->swap(list);
    return *taken;
}

void runEventEnds()
{
    auto& ends = eventEnds();
    while (!ends.empty()) {
        auto& now = takeAll(ends); // one may add another
        for (const CEventEnd& end : now)
            runGuarded("I/O thread event end", 7, [&end] { end.fn(end.context); });
        now.clear();
    }
}

void runWatchers()
{
    auto& polls = watchers();
    if (polls.empty())
        return;
    auto& now = takeAll(polls); // a poll may add another
    for (auto& poll : now) {
        bool done = true; // a poll that throws is dropped
        runGuarded("I/O thread watch", 7, [&] { done = poll(); });
        if (!done)
            polls.push_back(std::move(poll));
    }
    now.clear();
}

void completeDeferred()
{
    // Again while a completion left an event end: nothing waits for a next event.
    do {
        runEventEnds(); // first: what they push completes below
        runWatchers();  // before the completions: a poll may push writes
        auto& streams = deferredStreams();
        while (!streams.empty()) {
            auto& now = takeAll(streams); // a completion may push, and defer, again
            for (CIoStream* stream : now)
                runGuarded("I/O thread completions", 7, [stream] { stream->completeDeferred(); });
            now.clear();
        }
    } while (!eventEnds().empty());
}

// Milliseconds to the next timer, rounded up (a wait that ended early would
// only look again), 0 when one is due, -1 when none is set.
int timerWaitMs(CIoTimerQueue& timers)
{
    const ACE_Time_Value* next = timers.calculate_timeout(nullptr);
    if (!next)
        return -1;
    const int64_t us = static_cast<int64_t>(next->sec()) * 1000000 + next->usec();
    return us <= 0 ? 0 : static_cast<int>(std::min<int64_t>((us + 999) / 1000, INT_MAX));
}

// The reactor's events: what its set holds ready, and a timer that is due.
// Each call serves one, a due timer first; the event its wait took then
// waits for the next call. Returns -1 once the reactor is told to end.
int serveReactor(CIoReactor& reactor, CIoSpin& spin)
{
    int result;
    do {
        // Long enough for the reactor to count a due timer as work, and it
        // never waits: its wait is in milliseconds, this rounds to none. A
        // wait of its own could sleep past the streams' events.
        ACE_Time_Value brief(0, 1);
        result = reactor.handle_events(&brief);
        if (result > 0)
            spin.served();
        completeDeferred();
    } while (result > 0 && reactor.holdsEvent());
    return result;
}

} // namespace

CIoService::CIoService()
{
    // The reactor looks at its timer queue twice for every event it serves
    // (the wait's timeout, then a timer that is due), each time under the
    // queue's lock: two of the six lock pairs it takes per event, and about
    // 190 of its 1,250 instructions. Its timers are the I/O thread's alone,
    // so the queue goes without a lock (the default one serves any thread).
    auto* timers = new CIoTimerQueue; // lives as long as the reactor
    // Restart a wait a signal interrupted (a stop and continue, the leak
    // checker at exit): otherwise the reactor logs the EINTR as an error.
    auto* impl = new CIoReactor(ACE::max_handles(), true, nullptr, timers);
    m_reactor = new ACE_Reactor(impl, true);
    streamSet().open(impl->pollSet());
    std::mutex started;
    std::condition_variable cv;
    bool ready = false;
    m_worker = std::thread([this, impl, timers, &started, &cv, &ready] {
        ::pthread_setname_np(::pthread_self(), "wyv-io");
        t_ioThread = true;
        m_reactor->owner(ACE_Thread::self());
        {
            // Notify under the lock: once the constructor sees `ready` it
            // returns and `cv` (on its stack) is gone.
            std::lock_guard<std::mutex> guard(started);
            m_thread = static_cast<unsigned long>(ACE_Thread::self());
            ready = true;
            cv.notify_one();
        }
        for (;;) {
            // Completion code runs guarded inside; a fault that still escapes
            // must not end the one I/O thread.
            bool ended = false;
            runGuarded("I/O thread", 7, [&] {
                completeDeferred(); // any an escaped fault left
                // A pass only looks for events, without waiting, while
                // anything is watched or the thread polls a moment before it
                // sleeps (IoSpin.h).
                CIoSpin spin;
                CStreamSet& streams = streamSet();
                epoll_event events[64];
                for (;;) {
                    const int timerWait = timerWaitMs(*timers);
                    const bool poll = timerWait == 0 || !watchers().empty() || spin.polling();
                    int n = ::epoll_wait(streams.handle(), events, 64, poll ? 0 : timerWait);
                    if (n < 0)
                        n = 0; // a signal: look again
                    bool reactorDue = timerWait == 0;
                    for (int i = 0; i < n; ++i) {
                        auto* stream = static_cast<CIoStream*>(events[i].data.ptr);
                        if (!stream) {
                            reactorDue = true;
                            continue;
                        }
                        stream->serveEvents(events[i].events);
                        spin.served();
                        completeDeferred();
                    }
                    if (reactorDue) {
                        if (serveReactor(*impl, spin) == -1) {
                            ended = m_reactor->reactor_event_loop_done();
                            return;
                        }
                    } else if (n == 0) {
                        completeDeferred(); // the watchers, with no event
                    }
                    streams.releaseRemoved();
                }
            });
            if (ended)
                return;
        }
    });
    std::unique_lock<std::mutex> lock(started);
    cv.wait(lock, [&] { return ready; });
}

CIoService& CIoService::instance()
{
    static CIoService* service = new CIoService; // never destroyed: completions may come until exit
    return *service;
}

void CIoService::stop()
{
    m_reactor->end_reactor_event_loop();
    if (onIoThread())
        return;
    wyv::LockGuard guard(m_stopLock);
    if (m_worker.joinable())
        m_worker.join();
}

void runOnIoThread(std::function<void()> fn, bool wait)
{
    CIoService& io = CIoService::instance();
    if (!wait) {
        ioTasks().post(std::move(fn), io.reactor());
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    ioTasks().post(
        [&] {
            runGuarded("I/O thread task", 7, fn);
            std::lock_guard<std::mutex> guard(m);
            done = true;
            cv.notify_one();
        },
        io.reactor());
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
}

void watchOnIoThread(std::function<bool()> poll) { watchers().push_back(std::move(poll)); }

void afterIoEvent(void (*fn)(void*), void* context) { eventEnds().push_back({fn, context}); }

// ---- streams -------------------------------------------------------------------

CIoReadBuffer::CIoReadBuffer(size_t size) : m_size(size)
{
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m_mapped = mapped != MAP_FAILED;
    // Buffers side by side make one region, which must not take huge pages.
    if (m_mapped)
        ::madvise(mapped, size, MADV_NOHUGEPAGE);
    m_bytes = m_mapped ? static_cast<uint8_t*>(mapped) : new uint8_t[size];
}

void CIoReadBuffer::release()
{
    if (m_mapped)
        ::munmap(m_bytes, m_size);
    else
        delete[] m_bytes;
    m_bytes = nullptr;
    m_size = 0;
    m_mapped = false;
}

CIoStream::CIoStream(ACE_HANDLE socket, IIoStreamOwner* owner) : m_socket(socket), m_owner(owner), m_inbuf(INBUF_SIZE)
{
    reference_counting_policy().value(ACE_Event_Handler::Reference_Counting_Policy::ENABLED);
    reactor(CIoService::instance().reactor());
}

CIoStream::~CIoStream()
{
    if (m_socket != ACE_INVALID_HANDLE)
        ::close(m_socket);
}

CIoStream* CIoStream::open(ACE_HANDLE socket, IIoStreamOwner* owner)
{
    const int flags = ::fcntl(socket, F_GETFL);
    ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    // Bursts already go out as one chained write; Nagle's algorithm on top
    // would hold a lone small frame until the peer's delayed ACK (~40 ms).
    // Not a TCP socket (a test's socket pair): the call fails, nothing else.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto* stream = new CIoStream(socket, owner); // count 1: the caller's
    // In the set, the I/O thread may serve it already: it finds the stream
    // made once it has this lock.
    SpinningLockGuard guard(stream->m_lock);
    if (!streamSet().add(stream, socket))
        stream->m_closed = stream->m_closing = true;
    else
        stream->m_inSet = true;
    return stream;
}

void CIoStream::injectFaults(const CIoFaults& faults)
{
    SpinningLockGuard guard(m_lock);
    m_faults = faults;
}

void CIoStream::detach()
{
    SpinningLockGuard guard(m_lock);
    m_owner = nullptr;
}

void CIoStream::wakeLocked(ACE_Reactor_Mask mask)
{
    if (m_notifyPending)
        return;
    m_notifyPending = true;
    reactor()->notify(this, mask);
}

void CIoStream::armLocked(bool& armed, bool on)
{
    if (armed == on || m_closed)
        return;
    armed = on;
    streamSet().watch(this, m_socket, m_readArmed, m_writeArmed);
}

void CIoStream::serveEvents(uint32_t events)
{
    // Writes first, as the reactor served them. A hang-up or an error goes
    // to both sides: each finds it out from its own system call.
    if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))
        handle_output(m_socket);
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))
        handle_input(m_socket);
}

int CIoStream::postRead(uint8_t* dest, size_t n)
{
    SpinningLockGuard guard(m_lock);
    if (m_faults.failNextRead) {
        errno = std::exchange(m_faults.failNextRead, 0);
        return -1;
    }
    if (m_closing || m_readDest) {
        errno = m_closing ? ENOTCONN : EALREADY;
        return -1;
    }
    m_readDest = dest;
    m_readSize = n;
    const bool ready = m_inEnd > m_inBegin || m_eof || m_readError;
    if (m_serving) {
        // handle_input's loop serves it before it returns: a wake-up through
        // the reactor's notification pipe per frame would only cost.
        if (!ready)
            armLocked(m_readArmed, true);
    } else if (ready || !CIoService::isIoThread())
        wakeLocked(ACE_Event_Handler::EXCEPT_MASK); // served from what is buffered, or armed on the I/O thread
    else
        armLocked(m_readArmed, true);
    return 0;
}

int CIoStream::postPeek()
{
    static uint8_t mark; // a read is outstanding while its destination is set
    return postRead(&mark, 0);
}

const uint8_t* CIoStream::bufferedBytes(size_t& n)
{
    SpinningLockGuard guard(m_lock);
    n = m_serving && !m_closing && !m_readDest ? m_inEnd - m_inBegin : 0;
    return m_inbuf.data() + m_inBegin;
}

void CIoStream::consumeBuffered(size_t n)
{
    SpinningLockGuard guard(m_lock);
    m_inBegin += std::min(n, m_inEnd - m_inBegin);
}

bool CIoStream::takeBuffered(uint8_t* dest, size_t n)
{
    SpinningLockGuard guard(m_lock);
    if (!m_serving || m_closing || m_readDest || m_faults.failNextRead || m_inEnd - m_inBegin < n)
        return false;
    std::memcpy(dest, m_inbuf.data() + m_inBegin, n);
    m_inBegin += n;
    return true;
}

int CIoStream::postWrite(ACE_Message_Block* chain, size_t bytes)
{
    SpinningLockGuard guard(m_lock);
    if (m_faults.failNextWrite) {
        errno = std::exchange(m_faults.failNextWrite, 0);
        return -1;
    }
    if (m_closing) {
        errno = ENOTCONN;
        return -1;
    }
    m_writes.push_back({chain, bytes, 0, chain, 0});
    return 0;
}

size_t CIoStream::writeNow(const uint8_t* data, size_t length)
{
    SpinningLockGuard guard(m_lock);
    if (m_closing || m_closed || m_pushing || !m_writes.empty() || m_writeError || m_socketFull ||
        m_faults.failNextWrite || m_faults.deferCompletions)
        return 0;
    // Pushing: posts meanwhile wait behind this write, and a shutdown for it.
    m_pushing = true;
    ssize_t n;
    {
        SpinningUnlockScope unlocked(m_lock);
        do
            n = sendBuffer(m_socket, data, length);
        while (n < 0 && errno == EINTR);
    }
    endPushLocked();
    if (n <= 0)
        return 0; // a refusal or an error shows again to the posted write, which has the handling of both
    m_sentBytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    return static_cast<size_t>(n);
}

void CIoStream::waitForPushLocked()
{
    ++m_pushWaiters;
    while (m_pushing)
        m_pushDone.wait(m_lock); // a non-blocking send: short
    --m_pushWaiters;
}

void CIoStream::dropUnwritten()
{
    SpinningLockGuard guard(m_lock);
    waitForPushLocked();
    for (size_t i = m_writesDone; i < m_writes.size(); ++i) {
        Write& w = m_writes.byNumber(m_writes.numberAt(i));
        if (i != m_writesDone || !w.at) {
            w.bytes = w.written;
            continue;
        }
        // The first one unfinished: to the end of its current block, which
        // may have been begun before it was posted (writeNow).
        w.bytes = w.written - w.atOffset + w.at->length();
        w.at->cont(nullptr);
    }
}

void CIoStream::pushWrites()
{
    SpinningLockGuard guard(m_lock);
    if (m_closed || m_pushing)
        return; // whoever is pushing takes these too
    // On the posting thread: the I/O thread, which also serves every other
    // link's reads, is left only the completions.
    pushAllLocked();
    // Whoever is completing writes takes these too (it looks again under
    // this lock before it stops), on this thread or another.
    if (m_servingWrites || m_writes.empty())
        return;
    // All written: completed here, not through a notification and a pass of
    // the I/O thread, where they would also wait behind other links' reads.
    // The I/O thread itself still leaves them until after the event it is
    // serving: completed inside it, its events' tail latency grew.
    if (m_writesDone == m_writes.size() && !m_writeError && !m_faults.deferCompletions) {
        if (CIoService::isIoThread()) {
            if (m_closing)
                wakeLocked(ACE_Event_Handler::EXCEPT_MASK);
            else if (!m_deferred) {
                m_deferred = true;
                add_reference(); // the list's
                deferredStreams().push_back(this);
            }
            return;
        }
        completeDoneLocked();
        if (m_writes.empty() || m_servingWrites)
            return;
    }
    // What the socket did not take, or a failed write: the I/O thread.
    wakeLocked(ACE_Event_Handler::EXCEPT_MASK);
}

void CIoStream::completeDeferred()
{
    struct Release {
        CIoStream* stream;
        ~Release() { stream->remove_reference(); } // the list's, whatever happens
    } release{this};
    SpinningLockGuard guard(m_lock);
    m_deferred = false;
    if (m_closing)
        wakeLocked(ACE_Event_Handler::EXCEPT_MASK); // the close's own pass completes them
    else
        serveWritesLocked(); // in the same hold
}

void CIoStream::completeDoneLocked()
{
    m_servingWrites = true;
    while (m_writesDone > 0) {
        --m_writesDone;
        // May post and push the next chain; its completion is this loop's.
        completeHeadLocked(0);
    }
    m_servingWrites = false;
}

void CIoStream::completeHeadLocked(int error)
{
    Write w = m_writes.front();
    m_writes.pop_front();
    CIoResult r;
    r.stream = this;
    r.requested = w.bytes;
    r.transferred = w.written;
    r.chain = w.chain;
    r.error = error;
    IIoStreamOwner* owner = m_owner;
    SpinningUnlockScope unlocked(m_lock);
    if (owner)
        owner->onWriteComplete(r);
    else
        w.chain->release();
}

void CIoStream::pushAllLocked()
{
    m_pushing = true;
    while (m_writesDone < m_writes.size() && !m_writeError && !m_closing) {
        int error = 0;
        if (pushHeadLocked(error)) {
            ++m_writesDone;
            m_socketFull = false;
        } else {
            if (error)
                m_writeError = error;
            else
                m_socketFull = true; // the I/O thread goes on when it drains
            break;
        }
    }
    endPushLocked();
}

void CIoStream::endPushLocked()
{
    m_pushing = false;
    // Only a shutdown waits: every push would otherwise take the condition's
    // own lock and wake nobody (both under the stream's lock).
    if (m_pushWaiters != 0)
        m_pushDone.notify_all();
}

void CIoStream::CWriteRing::grow()
{
    // Each write goes to the cell its number picks in the larger ring.
    const uint64_t cells = (m_mask + 1) * 2;
    auto larger = std::make_unique<Write[]>(cells);
    for (uint64_t n = m_head; n != m_tail; ++n)
        larger[n & (cells - 1)] = m_cells[n & m_mask];
    m_heap = std::move(larger);
    m_cells = m_heap.get();
    m_mask = cells - 1;
}

bool CIoStream::pushHeadLocked(int& error)
{
    // Keeps its number while the lock is let go: only writes before it are
    // completed meanwhile, and a shutdown waits for the push to end. Its
    // cell may move (a post meanwhile may grow the ring): looked up again.
    const uint64_t number = m_writes.numberAt(m_writesDone);
    for (;;) {
        Write& w = m_writes.byNumber(number);
        if (w.written >= w.bytes)
            break;
        iovec iov[MAX_IOV];
        int count = 0;
        size_t skip = w.atOffset;
        for (ACE_Message_Block* mb = w.at; mb && count < MAX_IOV; mb = mb->cont()) {
            const size_t len = mb->length();
            if (skip >= len) {
                skip -= len;
                continue;
            }
            iov[count].iov_base = mb->rd_ptr() + skip;
            iov[count].iov_len = len - skip;
            skip = 0;
            ++count;
        }
        if (count == 0)
            break;
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(count);
        ssize_t n;
        int sendError;
        {
            // Without the lock: completions and posts go on meanwhile.
            SpinningUnlockScope unlocked(m_lock);
            // A write of one piece (a quote's frame to a client) goes as one
            // buffer; several as a message, by the system call as sendBuffer's.
            n = count == 1 ? sendBuffer(m_socket, iov[0].iov_base, iov[0].iov_len)
                           : ::syscall(SYS_sendmsg, m_socket, &msg, MSG_NOSIGNAL);
            sendError = errno;
        }
        if (n < 0) {
            if (sendError == EINTR)
                continue;
            if (sendError != EAGAIN && sendError != EWOULDBLOCK)
                error = sendError;
            return false;
        }
        Write& sent = m_writes.byNumber(number);
        sent.written += static_cast<size_t>(n);
        m_sentBytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        // Past the blocks this write finished.
        size_t advance = sent.atOffset + static_cast<size_t>(n);
        while (sent.at && advance >= sent.at->length() && sent.at->cont()) {
            advance -= sent.at->length();
            sent.at = sent.at->cont();
        }
        sent.atOffset = advance;
    }
    return true;
}

int CIoStream::handle_input(ACE_HANDLE)
{
    SpinningLockGuard guard(m_lock);
    if (m_closed)
        return 0;
    if (!m_readDest) {
        armLocked(m_readArmed, false);
        return 0;
    }
    if (m_inBegin == m_inEnd && !m_eof && !m_readError) {
        m_inBegin = m_inEnd = 0;
        for (;;) {
            // Through the library, unlike the writes: the thread sanitizer
            // takes a receive call as seeing what the peer did before it
            // sent, and a direct call made it report races that are not there.
            const ssize_t n = ::recv(m_socket, m_inbuf.data(), m_inbuf.size(), 0);
            if (n > 0) {
                m_inEnd = static_cast<size_t>(n);
            } else if (n == 0) {
                m_eof = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return 0;
            } else {
                m_readError = errno;
            }
            break;
        }
    }
    // Serve reads while the buffer lasts; each completion may post the next.
    m_serving = true;
    while (m_readDest && !m_closed) {
        CIoResult r;
        r.stream = this;
        r.requested = m_readSize;
        if (m_inEnd > m_inBegin && m_readSize == 0) {
            r.transferred = m_inEnd - m_inBegin; // a peek: they stay buffered
        } else if (m_inEnd > m_inBegin) {
            r.transferred = std::min(m_readSize, m_inEnd - m_inBegin);
            std::memcpy(m_readDest, m_inbuf.data() + m_inBegin, r.transferred);
            m_inBegin += r.transferred;
        } else if (m_readError) {
            r.error = m_readError;
        } else if (!m_eof) {
            break;
        }
        m_readDest = nullptr;
        IIoStreamOwner* owner = m_owner;
        SpinningUnlockScope unlocked(m_lock);
        if (owner)
            owner->onReadComplete(r);
    }
    m_serving = false;
    if (!m_readDest)
        armLocked(m_readArmed, false);
    return 0;
}

int CIoStream::handle_output(ACE_HANDLE)
{
    SpinningLockGuard guard(m_lock);
    serveWritesLocked();
    return 0;
}

void CIoStream::serveWritesLocked()
{
    if (m_servingWrites)
        return; // a pusher completing its writes; it wakes this side for the rest
    m_servingWrites = true;
    for (;;) {
        // Only what the socket would not take: a fresh write is pushed by
        // the thread that posted it, or by one it left it to.
        if (m_socketFull && !m_writeError && !m_closed && !m_pushing)
            pushAllLocked();
        if (m_writesDone == 0 && !(m_writeError && !m_writes.empty()))
            break;
        int error = 0;
        if (m_writesDone > 0)
            --m_writesDone;
        else
            error = m_writeError;
        completeHeadLocked(error);
    }
    m_servingWrites = false;
    // A pusher on another thread wakes this side when it is done.
    armLocked(m_writeArmed, m_socketFull && !m_writeError && !m_pushing);
}

int CIoStream::handle_exception(ACE_HANDLE)
{
    bool closed;
    {
        SpinningLockGuard guard(m_lock);
        m_notifyPending = false;
        if (m_closing && !m_closed) {
            m_closed = true;
            m_inSet = !streamSet().remove(this, m_socket);
            m_readArmed = m_writeArmed = false;
        }
        closed = m_closed;
    }
    if (closed) {
        shutDownOnIoThread();
        return 0;
    }
    handle_output(m_socket);
    // A wake-up for writes must not read: a receive on a socket that a
    // sender is writing waits for its lock, and every sender then waits for
    // this stream's. A read with nothing buffered waits for the socket's event.
    bool serve;
    {
        SpinningLockGuard guard(m_lock);
        serve = m_readDest && (m_inEnd > m_inBegin || m_eof || m_readError);
        if (m_readDest && !serve)
            armLocked(m_readArmed, true);
    }
    if (serve)
        handle_input(m_socket);
    return 0;
}

void CIoStream::shutDownOnIoThread()
{
    SpinningLockGuard guard(m_lock);
    waitForPushLocked();
    // Out of the thread's set, no push under way and no read to come: the
    // socket and the read buffer go now, not with the stream's last
    // reference, which a completion or the owner may hold a while yet. Still
    // in the set, the descriptor stays: its number must not come back meanwhile.
    if (!m_inSet && m_socket != ACE_INVALID_HANDLE) {
        ::close(std::exchange(m_socket, ACE_INVALID_HANDLE));
        m_inbuf.release();
        m_inBegin = m_inEnd = 0;
    }
    if (m_readDest) {
        CIoResult r;
        r.stream = this;
        r.requested = m_readSize;
        r.error = ECANCELED;
        m_readDest = nullptr;
        IIoStreamOwner* owner = m_owner;
        SpinningUnlockScope unlocked(m_lock);
        if (owner)
            owner->onReadComplete(r);
    }
    // Not waited for: its completion may wait for this thread. It wakes
    // this side again as it ends, and pushes no more (the stream is closed).
    if (m_servingWrites)
        return;
    while (!m_writes.empty()) {
        int error = ECANCELED;
        if (m_writesDone > 0) {
            --m_writesDone;
            error = 0;
        }
        completeHeadLocked(error);
    }
}

void CIoStream::close()
{
    SpinningLockGuard guard(m_lock);
    if (m_closing)
        return;
    m_closing = true;
    ::shutdown(m_socket, SHUT_RDWR);
    m_notifyPending = false;
    wakeLocked(ACE_Event_Handler::EXCEPT_MASK);
}

int CIoStream::handle_close(ACE_HANDLE, ACE_Reactor_Mask) { return 0; }

} // namespace wyv
