#include "app/WyvComApi/link/HostQueue.h"

#include "platform/com/Apartment.h"
#include "sys/connection/ReadPass.h"

namespace wyv::comapi {

std::shared_ptr<CHostQueue> CHostQueue::create()
{
    const bool direct = com::CurrentApartmentKind() != com::ApartmentKind::SingleThreaded;
    std::shared_ptr<CHostQueue> queue(new CHostQueue(direct));
    if (direct)
        s_directCount.fetch_add(1);
    if (!direct) {
        std::weak_ptr<CHostQueue> weak = queue;
        const winmsg::HWND window =
            winmsg::CreateWindow([weak](winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM w, winmsg::LPARAM l) {
                if (msg != WM_HOST_EVENTS)
                    return winmsg::DefWindowProc(hwnd, msg, w, l);
                // The queue stays while its events run, even when one lets
                // its object go.
                if (std::shared_ptr<CHostQueue> self = weak.lock())
                    self->runQueued();
                return winmsg::LRESULT{0};
            });
        wyv::LockGuard guard(queue->m_lock);
        queue->m_window = window;
    }
    return queue;
}

CHostQueue::~CHostQueue()
{
    close();
    if (m_direct)
        s_directCount.fetch_sub(1);
}

void CHostQueue::post(std::function<void()> event)
{
    if (m_direct) {
        event();
        return;
    }
    if (std::this_thread::get_id() == m_host) {
        // A host call's event: what the library fired before it goes first.
        runQueued();
        {
            wyv::LockGuard guard(m_lock);
            if (m_closed)
                return;
        }
        event();
        return;
    }
    winmsg::HWND wake = 0;
    {
        wyv::LockGuard guard(m_lock);
        if (m_closed)
            return;
        m_events.push_back(std::move(event));
        if (!m_posted)
            wake = m_window;
        m_posted = true;
    }
    if (!wake)
        return;
    // From the I/O thread's pass over the frames of one read, the host's
    // thread is woken once, as the pass ends, for the events of all of them.
    // Woken by this post, not by the link's data itself: a host thread that
    // also slept on the link's socket and then waited awake for the post
    // (up to 50 us) got its reports later in 8 of 8 interleaved runs at
    // 1,000 a second (p50 290-810 us against 250-340) and spent about
    // 100 us more processor time on each. Nor woken early by the reader, as
    // its socket turned readable, to wait awake for the post: the host ran
    // sooner at the median (p50 0.94x, 8 of 10 interleaved runs at 1,000 a
    // second), but the wake's system call, about 15 us on the reader and at
    // times over 100, then came before the reading instead of after the
    // post, and the p99 went from 621 to 1,485 us.
    if (CReadPass::open())
        CReadPass::defer([weak = weak_from_this()] {
            if (std::shared_ptr<CHostQueue> self = weak.lock())
                self->wakeHost();
        });
    else
        winmsg::PostMessage(wake, WM_HOST_EVENTS, 0, 0);
}

void CHostQueue::wakeHost()
{
    winmsg::HWND window = 0;
    {
        wyv::LockGuard guard(m_lock);
        window = m_window;
    }
    if (window)
        winmsg::PostMessage(window, WM_HOST_EVENTS, 0, 0);
}

void CHostQueue::runQueued()
{
    // One at a time: an event may close the queue, and none runs after that.
    for (;;) {
        std::function<void()> event;
        {
            wyv::LockGuard guard(m_lock);
            // Back to the message loop at once, not spinning for the next
            // event: with reports streamed at 1,000 and 5,000 a second the
            // next came within 50 us of a batch's end after 0% and 7% of
            // batches, so a spin would burn a processor to spare few wake-ups.
            if (m_events.empty() || m_closed) {
                m_posted = false;
                return;
            }
            event = std::move(m_events.front());
            m_events.pop_front();
            ++m_running;
        }
        struct Done {
            CHostQueue* queue;
            ~Done()
            {
                wyv::LockGuard guard(queue->m_lock);
                if (--queue->m_running == 0)
                    queue->m_idle.notify_all();
            }
        } done{this};
        event();
    }
}

void CHostQueue::close()
{
    std::deque<std::function<void()>> dropped;
    winmsg::HWND window = 0;
    {
        wyv::UniqueLock guard(m_lock);
        m_closed = true;
        dropped.swap(m_events);
        window = m_window;
        m_window = 0;
        // An event taken up but not yet started may still reach for its
        // object: the object must outlive it. An event that started holds a
        // reference, so the last release is not waiting here meanwhile.
        if (std::this_thread::get_id() != m_host)
            while (m_running != 0)
                m_idle.wait(guard.native());
    }
    if (window)
        winmsg::DestroyWindow(window);
}

} // namespace wyv::comapi
