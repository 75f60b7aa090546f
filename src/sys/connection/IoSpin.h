#pragma once
// When the I/O thread polls for its next event a moment before it sleeps.
//
// Waking a sleeping thread is most of what a hop through the gateway costs on
// a virtual machine. A request's round trip on loopback took 44.6 us through
// the gateway, against about 22 us straight to the service and 41 us through
// a plain relay that sleeps between its reads. Polling for 20 us after each
// event brought it to 34.6 us: the service's answer and the client's next
// request come within the window, so neither wakes the thread.
//
// Polling pays only while most windows catch an event. A window that ends
// with nothing counts two against polling, and one that catches an event
// one for it; the events to pass before the next window are 2 to the power
// of the count, up to 1,024. Quotes 100 us or more apart, a few of them
// closer, thus cost a window now and then, not one per quote (the processor
// time per quote at 1,000 and 10,000 quotes a second is unchanged).

#include "sys/connection/LinkClock.h"

#include <algorithm>
#include <cstdint>

namespace wyv {

class CIoSpin {
public:
    static constexpr int64_t WINDOW_NS = 20000;
    static constexpr int MAX_BACKOFF = 10; // at most one window in 2^10 events

    using Clock = int64_t (*)(); // steady nanoseconds

    explicit CIoSpin(Clock now = steadyNanos) : m_now(now) {}

    // Whether the thread polls now rather than sleep.
    bool polling()
    {
        if (m_until == 0)
            return false;
        if (m_now() < m_until)
            return true;
        m_until = 0;
        m_failures = std::min(m_failures + 2, MAX_BACKOFF);
        m_skip = 1u << m_failures;
        return false;
    }

    // After a pass of the reactor that handled an event.
    void served()
    {
        if (m_until != 0 && m_failures > 0)
            --m_failures; // it came while polling
        if (m_skip > 0) {
            --m_skip;
            m_until = 0;
            return;
        }
        m_until = m_now() + WINDOW_NS;
    }

private:
    Clock m_now;
    int64_t m_until = 0; // end of the window open; 0 when none is
    int m_failures = 0;  // the count against polling
    unsigned m_skip = 0; // events still to pass before a window opens
};

} // namespace wyv
