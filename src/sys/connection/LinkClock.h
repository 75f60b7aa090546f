#pragma once
// The clock and the pause the links' rules read: the idle and keep-alive
// checks, the retries of a write short of system resources and of a listen on
// a port in use. A link or a manager is given one when it is made; an empty
// one is the system's own, which is what the process runs on.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <thread>

namespace wyv {

struct CLinkClock {
    std::function<time_t()> now{}; // seconds since 1970
    std::function<void(int milliseconds)> sleep{};

    time_t seconds() const { return now ? now() : ::time(nullptr); }
    void pause(int milliseconds) const
    {
        if (sleep)
            sleep(milliseconds);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

// Steady nanoseconds, for the I/O path's timing of its own work (the write
// path's successions, the I/O thread's polling window): not injected.
inline int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace wyv
