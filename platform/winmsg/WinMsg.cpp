#include "platform/winmsg/WinMsg.h"
#include "platform/sync/Lockable.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace winmsg {
namespace {

using Clock = std::chrono::steady_clock;

struct TQueue;

struct TWindow {
    HWND handle = 0;
    WindowProc proc;
    std::shared_ptr<TQueue> owner;
};

// One send in flight. A synchronous send is complete when `done` is set
// (under the sender's queue lock); an asynchronous one goes back to the
// sender's reply list when it has a callback.
struct TSent {
    MSG msg;
    std::shared_ptr<TQueue> sender;
    bool async = false;
    SendAsyncProc callback = nullptr;
    std::uintptr_t data = 0;
    LRESULT result = 0;
    bool done = false;
};

struct TTimer {
    HWND hwnd = 0;
    UINT_PTR id = 0;
    Clock::duration interval{};
    Clock::time_point due{};
};

// The owner thread's wake-up: a futex it sleeps on, woken only by whoever
// finds it asleep (the first post after it went to sleep; later ones see it
// awake), with no lock held. A condition variable would wake on every post
// until the owner had run, and leave its mutex marked contended, so that the
// woken owner's next unlock cost a system call of its own.
class TWake {
public:
    // Called with the queue's lock held, after the owner found no work; the
    // lock is let go while it sleeps. Returns once woken, at `until`, or at
    // once when a wake came since the call.
    template <class Lock>
    void sleep(Lock& lock, const std::optional<Clock::time_point>& until)
    {
        const std::uint32_t seen = m_sequence.load();
        m_asleep.store(true);
        lock.unlock();
        timespec at{};
        if (until) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch()).count();
            at.tv_sec = static_cast<time_t>(ns / 1000000000);
            at.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        // The steady clock is CLOCK_MONOTONIC, which an absolute bitset wait
        // measures against.
        ::syscall(SYS_futex, &m_sequence, FUTEX_WAIT_BITSET_PRIVATE, seen, until ? &at : nullptr, nullptr,
                  FUTEX_BITSET_MATCH_ANY);
        m_asleep.store(false);
        lock.lock();
    }
    // After the change the owner is to see was made under the queue's lock:
    // either the owner finds it before it sleeps, or it is asleep here.
    void wake()
    {
        if (!m_asleep.exchange(false))
            return;
        m_sequence.fetch_add(1);
        ::syscall(SYS_futex, &m_sequence, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

private:
    std::atomic<std::uint32_t> m_sequence{0};
    std::atomic<bool> m_asleep{false};
};

struct TQueue {
    wyv::Mutex mutex;
    TWake wake;
    std::deque<MSG> posted WYV_GUARDED_BY(mutex);
    std::deque<std::shared_ptr<TSent>> incoming WYV_GUARDED_BY(mutex);
    std::deque<std::shared_ptr<TSent>> replies WYV_GUARDED_BY(mutex);
    std::vector<TTimer> timers WYV_GUARDED_BY(mutex);
    bool quit WYV_GUARDED_BY(mutex) = false;
    int quitCode WYV_GUARDED_BY(mutex) = 0;
    bool alive WYV_GUARDED_BY(mutex) = true;
    std::thread::id thread;
};

wyv::Mutex gWindowsMutex;
std::unordered_map<HWND, std::shared_ptr<TWindow>>& Windows() WYV_REQUIRES(gWindowsMutex)
{
    static auto* windows = new std::unordered_map<HWND, std::shared_ptr<TWindow>>();
    return *windows;
}
std::atomic<HWND> gNextHandle{0x1000};

std::shared_ptr<TWindow> FindWindow(HWND hwnd)
{
    wyv::LockGuard lock(gWindowsMutex);
    auto it = Windows().find(hwnd);
    return it == Windows().end() ? nullptr : it->second;
}

void Complete(const std::shared_ptr<TSent>& sent, LRESULT result)
{
    TQueue& q = *sent->sender; // held by `sent`, which the caller holds
    {
        wyv::LockGuard lock(q.mutex);
        sent->result = result;
        sent->done = true;
        if (sent->async) {
            if (sent->callback != nullptr && q.alive)
                q.replies.push_back(sent);
        }
    }
    q.wake.wake();
}

void DestroyWindowsOf(const std::shared_ptr<TQueue>& q);

// Ends the queue with its thread: windows go, sends waiting on them return 0.
struct TQueueHolder {
    std::shared_ptr<TQueue> queue;
    ~TQueueHolder()
    {
        if (!queue)
            return;
        std::deque<std::shared_ptr<TSent>> pending;
        {
            wyv::LockGuard lock(queue->mutex);
            queue->alive = false;
            pending.swap(queue->incoming);
            queue->replies.clear();
            queue->timers.clear();
            queue->posted.clear();
        }
        for (auto& sent : pending)
            Complete(sent, 0);
        DestroyWindowsOf(queue);
    }
};

thread_local TQueueHolder tQueue;
thread_local int tHandled = 0;

const std::shared_ptr<TQueue>& CurrentQueue()
{
    if (!tQueue.queue) {
        tQueue.queue = std::make_shared<TQueue>();
        tQueue.queue->thread = std::this_thread::get_id();
    }
    return tQueue.queue;
}

void DestroyWindowsOf(const std::shared_ptr<TQueue>& q)
{
    std::vector<std::shared_ptr<TWindow>> gone;
    {
        wyv::LockGuard lock(gWindowsMutex);
        for (auto it = Windows().begin(); it != Windows().end();) {
            if (it->second->owner == q) {
                gone.push_back(it->second);
                it = Windows().erase(it);
            } else {
                ++it;
            }
        }
    }
    // The procedures (and what they captured) go outside the lock.
    gone.clear();
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<TWindow> window = FindWindow(hwnd);
    if (!window || !window->proc)
        return 0;
    return window->proc(hwnd, msg, wParam, lParam);
}

// Handles the sends that reached this thread and calls back completed async
// sends. Answers whether it did anything.
bool HandleSentAndReplies(const std::shared_ptr<TQueue>& q)
{
    bool any = false;
    for (;;) {
        std::shared_ptr<TSent> sent;
        std::shared_ptr<TSent> reply;
        {
            wyv::LockGuard lock(q->mutex);
            if (!q->incoming.empty()) {
                sent = std::move(q->incoming.front());
                q->incoming.pop_front();
            } else if (!q->replies.empty()) {
                reply = std::move(q->replies.front());
                q->replies.pop_front();
            } else {
                return any;
            }
        }
        any = true;
        ++tHandled;
        if (sent) {
            LRESULT result = 0;
            try {
                result = CallProc(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
            } catch (...) {
                Complete(sent, 0);
                throw;
            }
            Complete(sent, result);
        } else {
            reply->callback(reply->msg.hwnd, reply->msg.message, reply->data, reply->result);
        }
    }
}

// Takes the next posted message, WM_QUIT or due timer; caller holds the lock.
// Messages outside [first, last] are left where they are; 0, 0 takes any.
bool TakeLocked(TQueue& q, MSG& msg, bool remove, Clock::time_point now, UINT first = 0, UINT last = 0)
    WYV_REQUIRES(q.mutex)
{
    const bool any = first == 0 && last == 0;
    auto wanted = [&](UINT m) { return any || (m >= first && m <= last); };
    auto it = std::find_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) { return wanted(m.message); });
    if (it != q.posted.end()) {
        msg = *it;
        if (remove)
            q.posted.erase(it);
        return true;
    }
    if (q.quit && wanted(WM_QUIT)) {
        msg = MSG{0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0};
        if (remove)
            q.quit = false;
        return true;
    }
    if (!wanted(WM_TIMER))
        return false;
    TTimer* due = nullptr;
    for (TTimer& t : q.timers) {
        if (t.due <= now && (due == nullptr || t.due < due->due))
            due = &t;
    }
    if (due == nullptr)
        return false;
    msg = MSG{due->hwnd, WM_TIMER, due->id, 0};
    // Expirations missed while the message waited are merged into this one.
    if (remove)
        due->due = now + due->interval;
    return true;
}

std::optional<Clock::time_point> NextTimerLocked(const TQueue& q) WYV_REQUIRES(q.mutex)
{
    std::optional<Clock::time_point> next;
    for (const TTimer& t : q.timers) {
        if (!next || t.due < *next)
            next = t.due;
    }
    return next;
}

bool HasWorkLocked(const TQueue& q) WYV_REQUIRES(q.mutex)
{
    return !q.incoming.empty() || !q.replies.empty() || !q.posted.empty() || q.quit;
}

// Waits until there is work, a timer is due, or `until` passes.
void WaitForWork(const std::shared_ptr<TQueue>& q, std::optional<Clock::time_point> until)
{
    wyv::UniqueLock lock(q->mutex);
    for (;;) {
        if (HasWorkLocked(*q))
            return;
        auto next = NextTimerLocked(*q);
        auto now = Clock::now();
        if (next && *next <= now)
            return;
        if (until && *until <= now)
            return;
        std::optional<Clock::time_point> limit = next;
        if (until && (!limit || *until < *limit))
            limit = until;
        q->wake.sleep(lock.native(), limit);
    }
}

} // namespace

HWND CreateWindow(WindowProc proc)
{
    auto window = std::make_shared<TWindow>();
    window->handle = gNextHandle.fetch_add(2);
    window->proc = std::move(proc);
    window->owner = CurrentQueue();
    wyv::LockGuard lock(gWindowsMutex);
    Windows().emplace(window->handle, window);
    return window->handle;
}

bool DestroyWindow(HWND hwnd)
{
    std::shared_ptr<TWindow> window;
    {
        wyv::LockGuard lock(gWindowsMutex);
        auto it = Windows().find(hwnd);
        if (it == Windows().end())
            return false;
        window = it->second;
        Windows().erase(it);
    }
    TQueue& q = *window->owner;
    wyv::LockGuard lock(q.mutex);
    std::erase_if(q.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(q.timers, [hwnd](const TTimer& t) { return t.hwnd == hwnd; });
    return true;
}

bool IsWindow(HWND hwnd) { return FindWindow(hwnd) != nullptr; }

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<TWindow> window = FindWindow(hwnd);
    if (!window)
        return false;
    TQueue& q = *window->owner; // the window holds its queue while we wake it
    {
        wyv::LockGuard lock(q.mutex);
        if (!q.alive)
            return false;
        q.posted.push_back(MSG{hwnd, msg, wParam, lParam});
    }
    q.wake.wake();
    return true;
}

void PostQuitMessage(int exitCode)
{
    const auto& q = CurrentQueue();
    wyv::LockGuard lock(q->mutex);
    q->quit = true;
    q->quitCode = exitCode; // the calling thread is the owner: awake
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<TWindow> window = FindWindow(hwnd);
    if (!window)
        return 0;
    const auto& self = CurrentQueue();
    if (window->owner == self)
        return CallProc(hwnd, msg, wParam, lParam);

    auto sent = std::make_shared<TSent>();
    sent->msg = MSG{hwnd, msg, wParam, lParam};
    sent->sender = self;
    {
        TQueue& target = *window->owner;
        {
            wyv::LockGuard lock(target.mutex);
            if (!target.alive)
                return 0;
            target.incoming.push_back(sent);
        }
        target.wake.wake();
    }
    for (;;) {
        // Sends to our own windows are handled while we wait, as the owner
        // thread of the target may itself be sending to us.
        HandleSentAndReplies(self);
        wyv::UniqueLock lock(self->mutex);
        if (sent->done)
            return sent->result;
        if (!self->incoming.empty() || !self->replies.empty())
            continue;
        while (!sent->done && self->incoming.empty() && self->replies.empty())
            self->wake.sleep(lock.native(), std::nullopt);
        if (sent->done)
            return sent->result;
    }
}

bool SendMessageCallback(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, SendAsyncProc callback, std::uintptr_t data)
{
    std::shared_ptr<TWindow> window = FindWindow(hwnd);
    if (!window)
        return false;
    const auto& self = CurrentQueue();
    if (window->owner == self) {
        LRESULT result = CallProc(hwnd, msg, wParam, lParam);
        if (callback != nullptr)
            callback(hwnd, msg, data, result);
        return true;
    }
    auto sent = std::make_shared<TSent>();
    sent->msg = MSG{hwnd, msg, wParam, lParam};
    sent->sender = self;
    sent->async = true;
    sent->callback = callback;
    sent->data = data;
    TQueue& target = *window->owner;
    {
        wyv::LockGuard lock(target.mutex);
        if (!target.alive)
            return false;
        target.incoming.push_back(sent);
    }
    target.wake.wake();
    return true;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs)
{
    if (id == 0)
        return 0;
    std::shared_ptr<TWindow> window = FindWindow(hwnd);
    if (!window)
        return 0;
    auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(std::max<UINT>(elapseMs, 1)));
    TQueue& q = *window->owner;
    {
        wyv::LockGuard lock(q.mutex);
        auto due = Clock::now() + interval;
        auto it = std::find_if(q.timers.begin(), q.timers.end(),
                               [&](const TTimer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != q.timers.end()) {
            it->interval = interval;
            it->due = due;
        } else {
            q.timers.push_back(TTimer{hwnd, id, interval, due});
        }
    }
    // The owner recomputes its wait: the timer may be due before it.
    q.wake.wake();
    return id;
}

bool KillTimer(HWND hwnd, UINT_PTR id)
{
    std::shared_ptr<TWindow> window = FindWindow(hwnd);
    if (!window)
        return false;
    TQueue& q = *window->owner;
    wyv::LockGuard lock(q.mutex);
    return std::erase_if(q.timers, [&](const TTimer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

bool PeekMessage(MSG& msg, bool remove) { return PeekMessage(msg, 0, 0, remove); }

bool PeekMessage(MSG& msg, UINT first, UINT last, bool remove)
{
    const auto& q = CurrentQueue();
    HandleSentAndReplies(q);
    wyv::LockGuard lock(q->mutex);
    return TakeLocked(*q, msg, remove, Clock::now(), first, last);
}

bool GetMessage(MSG& msg)
{
    const auto& q = CurrentQueue();
    for (;;) {
        if (PeekMessage(msg, true))
            return msg.message != WM_QUIT;
        WaitForWork(q, std::nullopt);
    }
}

LRESULT DispatchMessage(const MSG& msg)
{
    if (msg.hwnd == 0)
        return 0;
    return CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

int PumpMessages(std::chrono::milliseconds wait)
{
    const auto& q = CurrentQueue();
    const auto deadline = Clock::now() + wait;
    const int before = tHandled;
    int dispatched = 0;
    for (;;) {
        MSG msg;
        while (PeekMessage(msg, true)) {
            if (msg.message == WM_QUIT)
                return dispatched + (tHandled - before) + 1;
            DispatchMessage(msg);
            ++dispatched;
        }
        if (Clock::now() >= deadline)
            break;
        WaitForWork(q, deadline);
    }
    return dispatched + (tHandled - before);
}

std::uint32_t GetTickCount()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

} // namespace winmsg
