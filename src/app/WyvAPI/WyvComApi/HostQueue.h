#pragma once
// Events that library threads fire at an object of a single-threaded host:
// each goes into the object's queue, and one posted message has the host's
// thread run what is queued, in order, the next time it pumps. The library
// thread does not wait for the host, so a host that takes events more slowly
// than they come gets them in batches instead of holding up the bus.
//
// Made on the host's thread. In a multithreaded host (no message queue) a
// posted event runs at once on the posting thread, as any direct call would.

#include "platform/winmsg/WinMsg.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace wyv::comapi {

class CHostQueue : public std::enable_shared_from_this<CHostQueue> {
public:
    static std::shared_ptr<CHostQueue> create();
    ~CHostQueue();
    CHostQueue(const CHostQueue&) = delete;
    CHostQueue& operator=(const CHostQueue&) = delete;

    // Runs `event` on the host's thread after every event posted before it.
    void post(std::function<void()> event);
    // Drops what is queued; nothing queued runs after it. On the host's thread.
    void close();
    // A multithreaded host's: events run on the posting thread.
    bool direct() const { return m_direct; }

private:
    explicit CHostQueue(bool direct) : m_direct(direct) {}
    void runQueued();

    const bool m_direct;
    winmsg::HWND m_window = 0; // under m_lock
    std::mutex m_lock;
    std::deque<std::function<void()>> m_events; // under m_lock
    bool m_posted = false;                      // under m_lock
    bool m_closed = false;                      // under m_lock
};

} // namespace wyv::comapi
