#include "app/WyvAPI/WyvComApi/HostQueue.h"

#include "platform/com/Apartment.h"

namespace wyv::comapi {

namespace {
constexpr winmsg::UINT WM_HOST_EVENTS = winmsg::WM_USER + 0x3E01;
} // namespace

std::shared_ptr<CHostQueue> CHostQueue::create()
{
    const bool direct = com::CurrentApartmentKind() != com::ApartmentKind::SingleThreaded;
    std::shared_ptr<CHostQueue> queue(new CHostQueue(direct));
    if (!direct) {
        std::weak_ptr<CHostQueue> weak = queue;
        queue->m_window =
            winmsg::CreateWindow([weak](winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM w, winmsg::LPARAM l) {
                if (msg != WM_HOST_EVENTS)
                    return winmsg::DefWindowProc(hwnd, msg, w, l);
                // The queue stays while its events run, even when one lets
                // its object go.
                if (std::shared_ptr<CHostQueue> self = weak.lock())
                    self->runQueued();
                return winmsg::LRESULT{0};
            });
    }
    return queue;
}

CHostQueue::~CHostQueue() { close(); }

void CHostQueue::post(std::function<void()> event)
{
    if (m_direct) {
        event();
        return;
    }
    winmsg::HWND wake = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed)
            return;
        m_events.push_back(std::move(event));
        if (!m_posted)
            wake = m_window;
        m_posted = true;
    }
    if (wake)
        winmsg::PostMessage(wake, WM_HOST_EVENTS, 0, 0);
}

void CHostQueue::runQueued()
{
    // One at a time: an event may close the queue, and none runs after that.
    for (;;) {
        std::function<void()> event;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_events.empty() || m_closed) {
                m_posted = false;
                return;
            }
            event = std::move(m_events.front());
            m_events.pop_front();
        }
        event();
    }
}

void CHostQueue::close()
{
    std::deque<std::function<void()>> dropped;
    winmsg::HWND window = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
        dropped.swap(m_events);
        window = m_window;
        m_window = 0;
    }
    if (window)
        winmsg::DestroyWindow(window);
}

} // namespace wyv::comapi
