#include "broker/Kolapi/http/SyncEvent.h"

#include <algorithm>

namespace kolapi {

void TSyncEvent::Set()
{
    wyv::LockGuard g(FLock);
    FState = true;
    for (Waiter* w : FWaiters) {
        wyv::LockGuard wg(w->M);
        w->Fired = true;
        w->Cv.notify_all();
    }
}

void TSyncEvent::Reset()
{
    wyv::LockGuard g(FLock);
    FState = false;
}

bool TSyncEvent::IsSet() const
{
    wyv::LockGuard g(FLock);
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
        wyv::LockGuard g(e->FLock);
        e->FWaiters.push_back(&waiter);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int result = -1;
    for (;;) {
        result = firstSet();
        if (result >= 0)
            break;
        wyv::UniqueLock l(waiter.M);
        if (timeout.count() < 0) {
            while (!waiter.Fired)
                waiter.Cv.wait(l.native());
        } else {
            bool timedOut = false;
            while (!waiter.Fired && !timedOut)
                timedOut = waiter.Cv.wait_until(l.native(), deadline) == std::cv_status::timeout;
        }
        if (!waiter.Fired)
            break; // timed out
        waiter.Fired = false;
    }
    for (TSyncEvent* e : events) {
        wyv::LockGuard g(e->FLock);
        e->FWaiters.erase(std::remove(e->FWaiters.begin(), e->FWaiters.end(), &waiter), e->FWaiters.end());
    }
    return result;
}

} // namespace kolapi
