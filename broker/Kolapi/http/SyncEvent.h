// Manual-reset events inside the process, with a wait on several at once:
// what the HTTP workers wait on (their wake and check events and the pool's
// stop event). An event stays set until reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/Lockable.h"

namespace kolapi {

class TSyncEvent {
public:
    explicit TSyncEvent(std::string name = {}) : FName(std::move(name)) {}
    TSyncEvent(const TSyncEvent&) = delete;
    TSyncEvent& operator=(const TSyncEvent&) = delete;

    void Set() WYV_EXCLUDES(FLock);
    void Reset() WYV_EXCLUDES(FLock);
    bool IsSet() const WYV_EXCLUDES(FLock);
    const std::string& Name() const { return FName; }

    // Its lock is taken after the lock of an event it waits on (Set).
    struct Waiter {
        wyv::Mutex M;
        std::condition_variable Cv;
        bool Fired WYV_GUARDED_BY(M) = false;
    };

private:
    friend int WaitAnyEvent(std::initializer_list<TSyncEvent*> events, std::chrono::milliseconds timeout);
    std::string FName;
    mutable wyv::Mutex FLock;
    bool FState WYV_GUARDED_BY(FLock) = false;
    std::vector<Waiter*> FWaiters WYV_GUARDED_BY(FLock);
};

// Index of the first set event (lowest index wins), or -1 after the timeout
// (negative: wait for ever).
int WaitAnyEvent(std::initializer_list<TSyncEvent*> events, std::chrono::milliseconds timeout);

} // namespace kolapi
