#include "broker/Kolapi/http/SyncEvent.h"

#include <algorithm>

namespace kolapi {

void TSyncEvent::Set()
{
    std::lock_guard<std::mutex> g(FLock);
    FState = true;
    for (Waiter* w : FWaiters) {
        std::lock_guard<std::mutex> wg(w->M);
        w->Fired = true;
        w->Cv.notify_all();
    }
}

void TSyncEvent::Reset()
{
    std::lock_guard<std::mutex> g(FLock);
    FState = false;
}

bool TSyncEvent::IsSet() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FState;
}

int WaitAnyEvent(std::initializer_list<TSyncEvent*> events, std::chrono::milliseconds timeout)
{
    TSyncEvent::Waiter waiter;
    auto firstSet = [&]() {
        int i = 0;
        for (TSyncEvent* e : events) {
            if (e->IsSet())
                return i;
            ++i;
        }
        return -1;
    };
    for (TSyncEvent* e : events) {
        std::lock_guard<std::mutex> g(e->FLock);
        e->FWaiters.push_back(&waiter);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int result = -1;
    for (;;) {
        result = firstSet();
        if (result >= 0)
            break;
        std::unique_lock<std::mutex> l(waiter.M);
        if (!waiter.Fired) {
            if (timeout.count() < 0)
                waiter.Cv.wait(l, [&] { return waiter.Fired; });
            else if (!waiter.Cv.wait_until(l, deadline, [&] { return waiter.Fired; }))
                break;
        }
        waiter.Fired = false;
    }
    for (TSyncEvent* e : events) {
        std::lock_guard<std::mutex> g(e->FLock);
        e->FWaiters.erase(std::remove(e->FWaiters.begin(), e->FWaiters.end(), &waiter), e->FWaiters.end());
    }
    return result;
}

} // namespace kolapi
