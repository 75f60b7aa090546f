#pragma once
// The I/O thread and completion-style socket streams on it.
//
// One thread runs an ACE_Dev_Poll_Reactor (epoll) for timers, notifications,
// accepts and dials, and waits on an epoll set of its own that holds the
// reactor's and the streams' sockets. A CIoStream turns its readiness events
// into completions, as the links expect them:
//  - postRead(dest, n): one read at a time; it completes with 1..n bytes, or
//    with 0 bytes at end of stream, or with an error. postPeek() is such a
//    read that leaves the bytes in the stream's buffer.
//  - postWrite(chain, bytes): gather-writes of an ACE_Message_Block chain
//    (linked through cont()); writes go out and complete in the order posted,
//    each once all its bytes are written or with an error. pushWrites() then
//    writes what the socket takes on the calling thread (a poster may hold
//    its own lock around postWrite to keep the order, and push after it).
//  - close(): any thread; outstanding operations then complete with ECANCELED.
// Completions run on the I/O thread or inside pushWrites(), one at a time
// and in order, never inside a post call. Posts
// may come from any thread; a post returns -1 with errno set when the stream
// is closed (or a fault was injected), and then nothing completes for it.
//
// Lifetime: streams use ACE's event-handler reference count; the thread's
// set and every queued notification hold a reference, and CIoStreamRef holds
// one for the owner. The owner must outlive every operation it posted (links hold a
// reference of their own for each, see ConnectionHandler). A closed stream
// lets go of its socket and read buffer on the I/O thread once it is out of
// the set, however long references to it remain.

#include <ace/Event_Handler.h>
#include <ace/Message_Block.h>

#include "platform/sync/Lockable.h"
#include "sys/connection/LinkLock.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class ACE_Reactor;

namespace wyv {

struct CIoResult {
    size_t requested = 0;
    size_t transferred = 0;
    int error = 0;                      // errno, 0 on success
    ACE_Message_Block* chain = nullptr; // writes: the chain that was posted
    const void* stream = nullptr;       // the stream it completed on
    bool success() const { return error == 0; }
};

class IIoStreamOwner {
public:
    virtual void onReadComplete(const CIoResult& result) = 0;
    virtual void onWriteComplete(const CIoResult& result) = 0;

protected:
    ~IIoStreamOwner() = default;
};

class CIoService {
public:
    // The process's I/O thread ("wyv-io"), started on first use.
    static CIoService& instance();
    // Its timers are scheduled and cancelled on the I/O thread alone (the
    // queue has no lock; see runSync).
    ACE_Reactor* reactor() const { return m_reactor; }
    bool onIoThread() const { return isIoThread(); }
    // The same without the instance: the write path asks it a few times per
    // frame it sends, and each ask was a call for the instance and another.
    static bool isIoThread() { return t_ioThread; }
    // Runs fn on the I/O thread (at once when already there) and waits for it.
    template <typename Fn>
    void runSync(Fn&& fn);
    // For a process that ends with the thread running: ACE's own exit step
    // tears down what the reactor uses, so the thread must be gone by then.
    // It leaves its loop after the event it is serving, and stop joins it,
    // its thread-exit code included (on the I/O thread itself it cannot: the
    // thread leaves when the call returns). It waits as long as that takes;
    // a caller that must not bounds it. Nothing posted afterwards runs.
    void stop() WYV_EXCLUDES(m_stopLock);

private:
    CIoService();
    // Set on the I/O thread alone.
    static inline thread_local constinit bool t_ioThread = false;
    ACE_Reactor* m_reactor = nullptr;
    unsigned long m_thread = 0;
    wyv::Mutex m_stopLock;
    // Joined by stop, else never: the service is never destroyed.
    std::thread m_worker WYV_GUARDED_BY(m_stopLock);
};

// Faults a test can inject into one stream (each fires once).
struct CIoFaults {
    int failNextRead = 0;  // errno for the next postRead
    int failNextWrite = 0; // errno for the next postWrite
    // Not once: every write's completion waits for the I/O thread, as when
    // another thread is completing the stream's writes.
    bool deferCompletions = false;
};

// A stream's read buffer: a mapping of its own rather than heap memory, so
// that only the pages reads have filled are resident and the whole buffer
// goes back to the system when the stream lets it go. From the heap, the
// 64 KB buffers of a crowd of links stayed with the allocator after the links
// had gone, held there by the smaller blocks made around them. The heap
// serves when no mapping can be had.
class CIoReadBuffer {
public:
    explicit CIoReadBuffer(size_t size);
    ~CIoReadBuffer() { release(); }
    CIoReadBuffer(const CIoReadBuffer&) = delete;
    CIoReadBuffer& operator=(const CIoReadBuffer&) = delete;

    uint8_t* data() { return m_bytes; }
    size_t size() const { return m_size; }
    void release();

private:
    uint8_t* m_bytes = nullptr;
    size_t m_size = 0;
    bool m_mapped = false;
};

class CIoStream : public ACE_Event_Handler {
public:
    // Takes over a connected socket (made non-blocking here) and registers
    // it with the I/O thread. Returns a stream with one reference for the caller.
    static CIoStream* open(ACE_HANDLE socket, IIoStreamOwner* owner);

    int postRead(uint8_t* dest, size_t n);
    // A read that copies and takes nothing: it completes once bytes are
    // buffered (transferred: how many), or at end of stream (0) or with an
    // error, and the completion reads them with bufferedBytes. Posted while
    // bytes are buffered, it completes at once.
    int postPeek();
    // Only inside a read completion, on the I/O thread: the bytes already
    // buffered after what it delivered (stable until it returns), and taking
    // n of them as if a read had delivered them.
    const uint8_t* bufferedBytes(size_t& n);
    void consumeBuffered(size_t n);
    // The same, for the next n bytes at once: copied to dest and taken when
    // all n are buffered (true), else left where they are.
    bool takeBuffered(uint8_t* dest, size_t n);
    int postWrite(ACE_Message_Block* chain, size_t bytes);
    // Writes the posted writes in order as far as the socket takes them,
    // every earlier one being fully written first. When the socket took them
    // all they complete on this thread before it returns, unless another
    // thread is completing the stream's writes or this is the I/O thread;
    // else the I/O thread completes them (and carries on with what the
    // socket did not take).
    void pushWrites();
    // One write the caller would post with nothing else posted: handed to
    // the socket at once on the calling thread, with no completion to
    // follow. Returns the bytes the socket took (0 when it was not tried:
    // something is posted or being pushed, the stream closes, a fault is
    // set, or the socket refused); the caller posts the rest as usual.
    size_t writeNow(const uint8_t* data, size_t length);
    // The posted writes end with the block the socket is writing now (a
    // frame, or frames joined): the later blocks and writes are not written
    // (the writes still complete, with what they wrote). A push under way
    // ends first.
    void dropUnwritten();
    // The bytes the socket has taken so far.
    uint64_t sentBytes() const { return m_sentBytes.load(std::memory_order_relaxed); }
    void close();
    // The owner is going away: no further completions are delivered.
    void detach();
    void injectFaults(const CIoFaults& faults);
    ACE_HANDLE get_handle() const override { return m_socket; }

    // I/O thread: what the thread's epoll set reported for the socket.
    void serveEvents(uint32_t events);
    int handle_input(ACE_HANDLE) override;
    int handle_output(ACE_HANDLE) override;
    int handle_exception(ACE_HANDLE) override;
    int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override;
    // I/O thread: completes the writes its own push left once the event it
    // was serving is done; the stream's reference for that goes too.
    void completeDeferred();

private:
    CIoStream(ACE_HANDLE socket, IIoStreamOwner* owner);
    ~CIoStream() override;

    struct Write {
        ACE_Message_Block* chain;
        size_t bytes;
        size_t written;
        // Where the unwritten bytes start: a long chain the socket takes in
        // parts is not walked from its head for each part.
        ACE_Message_Block* at;
        size_t atOffset;
    };
    // The posted writes in order: a ring in the stream itself, addressed by
    // each write's number since the stream began, so that a write keeps its
    // number while the ring grows. A link has two or three writes out at a
    // time; the deque it replaces took a node from the heap every dozen
    // writes, and its index arithmetic cost more than the rest of a post.
    class CWriteRing {
    public:
        CWriteRing() = default;
        CWriteRing(const CWriteRing&) = delete;
        CWriteRing& operator=(const CWriteRing&) = delete;
        bool empty() const { return m_head == m_tail; }
        size_t size() const { return static_cast<size_t>(m_tail - m_head); }
        // The number of the write i places behind the first.
        uint64_t numberAt(size_t i) const { return m_head + i; }
        // A write by its number, while it is queued.
        Write& byNumber(uint64_t n) { return m_cells[n & m_mask]; }
        Write& front() { return byNumber(m_head); }
        void pop_front() { ++m_head; }
        void push_back(const Write& w)
        {
            if (size() == m_mask + 1)
                grow();
            m_cells[m_tail++ & m_mask] = w;
        }

    private:
        static constexpr size_t INLINE_CELLS = 4; // a power of two
        void grow();

        Write m_inline[INLINE_CELLS]{};
        std::unique_ptr<Write[]> m_heap;
        Write* m_cells = m_inline;
        uint64_t m_mask = INLINE_CELLS - 1;
        uint64_t m_head = 0; // the first write's number
        uint64_t m_tail = 0; // the next write's
    };
    // Writes what the socket takes of the first write not yet fully written;
    // true when it is done.
    bool pushHeadLocked(int& error) WYV_REQUIRES(m_lock);
    void endPushLocked() WYV_REQUIRES(m_lock);
    // Until no push is under way (the lock let go meanwhile).
    void waitForPushLocked() WYV_REQUIRES(m_lock);
    // Completes the head writes that are fully written, on this thread.
    void completeDoneLocked() WYV_REQUIRES(m_lock);
    // handle_output's work, under the hold its caller has.
    void serveWritesLocked() WYV_REQUIRES(m_lock);
    // Takes the head write off and hands its completion to the owner, the
    // lock let go meanwhile.
    void completeHeadLocked(int error) WYV_REQUIRES(m_lock);
    // Pushes every posted write in order until the socket is full.
    void pushAllLocked() WYV_REQUIRES(m_lock);
    void wakeLocked(ACE_Reactor_Mask mask) WYV_REQUIRES(m_lock);
    // Wants one side's events (`armed`: m_readArmed or m_writeArmed) or not.
    void armLocked(bool& armed, bool on) WYV_REQUIRES(m_lock);
    void shutDownOnIoThread() WYV_EXCLUDES(m_lock);

    CSpinningMutex m_lock;
    // Set at the start; closed once no push is under way, under the lock,
    // and read by a push without it (a shutdown waits for the push to end).
    ACE_HANDLE m_socket;
    IIoStreamOwner* m_owner WYV_GUARDED_BY(m_lock);
    bool m_closing WYV_GUARDED_BY(m_lock) = false;
    bool m_closed WYV_GUARDED_BY(m_lock) = false;
    bool m_inSet WYV_GUARDED_BY(m_lock) = false; // in the thread's set; the socket is closed once it is not
    bool m_readArmed WYV_GUARDED_BY(m_lock) = true;
    bool m_writeArmed WYV_GUARDED_BY(m_lock) = false;
    bool m_notifyPending WYV_GUARDED_BY(m_lock) = false;
    bool m_deferred WYV_GUARDED_BY(m_lock) = false;      // on the I/O thread's list of completions
    bool m_serving WYV_GUARDED_BY(m_lock) = false;       // handle_input is handing out buffered bytes
    bool m_servingWrites WYV_GUARDED_BY(m_lock) = false; // a thread is completing writes
    bool m_pushing WYV_GUARDED_BY(m_lock) = false;       // a thread is writing to the socket
    bool m_socketFull WYV_GUARDED_BY(m_lock) = false;    // a push stopped for want of room
    std::condition_variable_any m_pushDone;
    unsigned m_pushWaiters WYV_GUARDED_BY(m_lock) = 0; // threads waiting on m_pushDone
    // Read side: one outstanding read served from what the socket gave.
    uint8_t* m_readDest WYV_GUARDED_BY(m_lock) = nullptr;
    size_t m_readSize WYV_GUARDED_BY(m_lock) = 0;
    CIoReadBuffer m_inbuf WYV_GUARDED_BY(m_lock);
    size_t m_inBegin WYV_GUARDED_BY(m_lock) = 0;
    size_t m_inEnd WYV_GUARDED_BY(m_lock) = 0;
    bool m_eof WYV_GUARDED_BY(m_lock) = false;
    int m_readError WYV_GUARDED_BY(m_lock) = 0;
    CWriteRing m_writes WYV_GUARDED_BY(m_lock);
    size_t m_writesDone WYV_GUARDED_BY(m_lock) = 0; // head writes finished but not yet completed
    int m_writeError WYV_GUARDED_BY(m_lock) = 0;
    CIoFaults m_faults WYV_GUARDED_BY(m_lock);
    std::atomic<uint64_t> m_sentBytes{0};
};

// The owner's reference to a stream.
class CIoStreamRef {
public:
    CIoStreamRef() = default;
    explicit CIoStreamRef(CIoStream* s) : m_stream(s) {}
    CIoStreamRef(const CIoStreamRef&) = delete;
    CIoStreamRef& operator=(const CIoStreamRef&) = delete;
    // The owner is going: no completion reaches it any more.
    ~CIoStreamRef()
    {
        if (m_stream)
            m_stream->detach();
        reset();
    }
    // Another stream in place of this one; the old one still completes what
    // was posted on it (the owner tells them apart by CIoResult::stream).
    void reset(CIoStream* s = nullptr)
    {
        if (m_stream)
            m_stream->remove_reference();
        m_stream = s;
    }
    CIoStream* get() const { return m_stream; }
    CIoStream* operator->() const { return m_stream; }
    explicit operator bool() const { return m_stream != nullptr; }

private:
    CIoStream* m_stream = nullptr;
};

} // namespace wyv

#include <atomic>
#include <condition_variable>
#include <functional>

namespace wyv {

void runOnIoThread(std::function<void()> fn, bool wait);

// On the I/O thread only: `poll` runs after each pass of the thread's event
// loop until it returns true, and meanwhile the thread looks for events
// without sleeping, so what it watches for is seen as soon as it happens.
void watchOnIoThread(std::function<bool()> poll);

// On the I/O thread only: `fn(context)` runs once, when the event the thread
// is serving is done, before the completions of the writes it pushed. A plain
// function and its argument: a run of a link's writes queues one per link and
// event, where a std::function's copies and calls cost more than the rest of
// the queueing.
void afterIoEvent(void (*fn)(void*), void* context);

template <typename Fn>
void CIoService::runSync(Fn&& fn)
{
    if (onIoThread()) {
        fn();
        return;
    }
    runOnIoThread(std::function<void()>(std::forward<Fn>(fn)), true);
}

} // namespace wyv
