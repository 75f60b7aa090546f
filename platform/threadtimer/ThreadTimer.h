#pragma once
// A timer of the thread that makes it: every interval its callback runs on
// that thread, from the thread's window-message dispatch (winmsg), like a
// window timer without a window of the caller's own. Starts disabled.
//
// Use it on its owner thread only. The callback may change or disable the
// timer; it must not destroy it. Ticks that come due while the thread is busy
// are merged into one, as window timers are.

#include "platform/winmsg/WinMsg.h"

#include <cstdint>
#include <functional>

namespace wyv::platform {

class CThreadTimer {
public:
    using Callback = std::function<void()>;

    explicit CThreadTimer(Callback callback, std::uint32_t intervalMs = 1000);
    ~CThreadTimer();
    CThreadTimer(const CThreadTimer&) = delete;
    CThreadTimer& operator=(const CThreadTimer&) = delete;

    // An interval of 0 counts as 1 ms. Restarts the count when enabled.
    void setInterval(std::uint32_t intervalMs);
    void setEnabled(bool enabled);
    std::uint32_t interval() const { return m_interval; }
    bool enabled() const { return m_enabled; }

private:
    winmsg::LRESULT onMessage(winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam);

    Callback m_callback;
    std::uint32_t m_interval;
    bool m_enabled = false;
    winmsg::HWND m_window = 0;
};

} // namespace wyv::platform
