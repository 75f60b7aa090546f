#include "sys/memory/CriticalSection.h"

#include <sched.h>
#include <time.h>

namespace wyv {

void CCriticalSection::lockContended()
{
    for (unsigned attempt = 0;; ++attempt) {
        if (!m_held.load(std::memory_order_relaxed) && !m_held.exchange(true, std::memory_order_acquire))
            return;
        if (attempt < 64) {
            __builtin_ia32_pause();
        } else if (attempt < 128) {
            sched_yield();
        } else {
            // The holder has been descheduled: stop competing for the core.
            const timespec nap{0, 50000};
            nanosleep(&nap, nullptr);
        }
    }
}

} // namespace wyv
