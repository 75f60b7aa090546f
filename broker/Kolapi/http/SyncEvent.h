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

namespace kolapi {

class TSyncEvent {
public:
    explicit TSyncEvent(std::string name = {}) : FName(std::move(name)) {}
    TSyncEvent(const TSyncEvent&) = delete;
    TSyncEvent& operator=(const TSyncEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    const std::string& Name() const { return FName; }

    struct Waiter {
        std::mutex M;
        std::condition_variable Cv;
        bool Fired = false;
    };

private:
    friend int WaitAnyEvent(std::initializer_list<TSyncEvent*> events, std::chrono::milliseconds timeout);
    std::string FName;
    mutable std::mutex FLock;
    bool FState = false;
    std::vector<Waiter*> FWaiters;
};

// Index of the first set event (lowest index wins), or -1 after the timeout
// (negative: wait for ever).
int WaitAnyEvent(std::initializer_list<TSyncEvent*> events, std::chrono::milliseconds timeout);

} // namespace kolapi
