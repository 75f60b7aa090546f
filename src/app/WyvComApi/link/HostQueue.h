#pragma once
// Events that library threads fire at an object of a single-threaded host:
// each goes into the object's queue, and one posted message has the host's
// thread run what is queued, in order, the next time it pumps. The library
// thread does not wait for the host, so a host that takes events more slowly
// than they come gets them in batches instead of holding up the bus.
//
// Made on the host's thread. An event posted on the host's thread itself (one
// a host call fires) runs at once, after what was queued before it. In a
// multithreaded host (no message queue) a posted event runs at once on the
// posting thread, as any direct call would.

#include "platform/sync/Lockable.h"
#include "platform/winmsg/WinMsg.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace wyv::comapi {

// The message that has the host's thread run an object's queued events.
inline constexpr winmsg::UINT WM_HOST_EVENTS = winmsg::WM_USER + 0x3E01;

class CHostQueue : public std::enable_shared_from_this<CHostQueue> {
public:
    static std::shared_ptr<CHostQueue> create();
    ~CHostQueue();
    CHostQueue(const CHostQueue&) = delete;
    CHostQueue& operator=(const CHostQueue&) = delete;

    // Runs `event` on the host's thread after every event posted before it.
    void post(std::function<void()> event) WYV_EXCLUDES(m_lock);
    // Drops what is queued; nothing queued runs after it. Off the host's
    // thread it also waits for an event the host's thread has taken up.
    void close() WYV_EXCLUDES(m_lock);
    // A multithreaded host's: events run on the posting thread.
    bool direct() const { return m_direct; }
    // Queues of multithreaded hosts alive in the process: while there are
    // any, a library thread that must not block (the link's reader) leaves
    // events to the bus, since their sinks run on whatever thread fires.
    static int directCount() { return s_directCount.load(); }

private:
    explicit CHostQueue(bool direct) : m_direct(direct) {}
    void runQueued() WYV_EXCLUDES(m_lock);
    // Posts the message that has the host's thread run what is queued.
    void wakeHost() WYV_EXCLUDES(m_lock);

    static inline std::atomic<int> s_directCount{0};
    const bool m_direct;
    const std::thread::id m_host = std::this_thread::get_id();
    wyv::Mutex m_lock;
    winmsg::HWND m_window WYV_GUARDED_BY(m_lock) = 0;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_events WYV_GUARDED_BY(m_lock);
    bool m_posted WYV_GUARDED_BY(m_lock) = false;
    bool m_closed WYV_GUARDED_BY(m_lock) = false;
    // Events the host's thread has taken up.
    int m_running WYV_GUARDED_BY(m_lock) = 0;
};

// The event path of a COM object (Owner derives from this): what it fires
// from library threads reaches the host's sinks on the host's thread, in the
// order it was fired, and nothing fires once the object's last reference has
// gone. Made with the object, on the host's thread.
template <class Owner>
class CHostEvents {
protected:
    // fn(owner) on the host's thread behind the events queued before it.
    template <class Fn>
    void later(Fn&& fn)
    {
        Owner& owner = static_cast<Owner&>(*this);
        if (m_hostEvents->direct()) {
            fn(owner);
            return;
        }
        m_hostEvents->post([&owner, fn = std::forward<Fn>(fn)]() mutable {
            if (!owner.InternalTryAddRef())
                return;
            fn(owner);
            owner.GetUnknown()->Release();
        });
    }
    // At the object's last release, before its members go.
    void closeHostEvents() { m_hostEvents->close(); }

private:
    std::shared_ptr<CHostQueue> m_hostEvents = CHostQueue::create();
};

} // namespace wyv::comapi
