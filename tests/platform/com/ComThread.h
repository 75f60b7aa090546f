// A thread that joins an apartment and runs the closures handed to it. A
// single-threaded one pumps its messages between closures (so calls from
// other apartments reach it then); a closure that blocks keeps it from
// pumping.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/com/Apartment.h"
#include "platform/winmsg/WinMsg.h"

namespace comtest {

class ComThread {
public:
    explicit ComThread(com::DWORD coinit) : m_sta(coinit == com::COINIT_APARTMENTTHREADED)
    {
        std::promise<void> ready;
        m_thread = std::thread([this, coinit, &ready] {
            m_joined = com::CoInitializeEx(nullptr, coinit);
            if (m_sta)
                m_window = winmsg::CreateWindow(
                    [this](winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM, winmsg::LPARAM) -> winmsg::LRESULT {
                        if (msg == kRun)
                            runQueued();
                        return 0;
                    });
            m_id = std::this_thread::get_id();
            ready.set_value();
            if (m_sta) {
                winmsg::MSG msg;
                while (winmsg::GetMessage(msg))
                    winmsg::DispatchMessage(msg);
            } else {
                std::unique_lock lock(m_lock);
                while (!m_stop) {
                    m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                    lock.unlock();
                    runQueued();
                    lock.lock();
                }
            }
            runQueued();
            if (m_window)
                winmsg::DestroyWindow(m_window);
            if (m_left == false)
                com::CoUninitialize();
        });
        ready.get_future().wait();
    }
    ~ComThread() { stop(); }

    // Runs f on the thread and waits for it.
    void run(std::function<void()> f) { post(std::move(f)).wait(); }

    // Hands f to the thread and returns at once.
    std::future<void> post(std::function<void()> f)
    {
        auto task = std::make_shared<std::packaged_task<void()>>(std::move(f));
        std::future<void> done = task->get_future();
        {
            std::lock_guard lock(m_lock);
            m_queue.push_back([task] { (*task)(); });
        }
        if (m_sta)
            winmsg::PostMessage(m_window, kRun, 0, 0);
        else
            m_wake.notify_all();
        return done;
    }

    // Leaves the apartment now (from a closure on the thread): the thread
    // then ends without leaving it again.
    void leaveApartment()
    {
        m_left = true;
        com::CoUninitialize();
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        if (m_sta) {
            post([] { winmsg::PostQuitMessage(0); });
        } else {
            std::lock_guard lock(m_lock);
            m_stop = true;
            m_wake.notify_all();
        }
        m_thread.join();
    }

    std::thread::id id() const { return m_id; }
    com::HRESULT joined() const { return m_joined; }

private:
    static constexpr winmsg::UINT kRun = winmsg::WM_USER + 1;

    void runQueued()
    {
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard lock(m_lock);
                if (m_queue.empty())
                    return;
                f = std::move(m_queue.front());
                m_queue.pop_front();
            }
            f();
        }
    }

    const bool m_sta;
    std::thread m_thread;
    std::thread::id m_id;
    com::HRESULT m_joined = com::E_FAIL;
    winmsg::HWND m_window = 0;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    bool m_left = false;
};

} // namespace comtest
