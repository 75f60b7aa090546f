#include "sys/connection/LinkLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace wyv {

namespace {

// About what the adaptive pthread mutex this replaces spun: holders keep
// these for a few hundred instructions, a system call aside.
constexpr int SPINS = 100;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex waits on the lock's word itself");

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void CSpinningMutex::lockContended()
{
    for (int i = 0; i < SPINS; ++i) {
        relax();
        uint32_t expected = FREE;
        if (m_state.load(std::memory_order_relaxed) == FREE &&
            m_state.compare_exchange_weak(expected, HELD, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // Marked as slept on before sleeping, so the holder's unlock wakes one;
    // whoever wins here keeps the mark, as a sleeper may remain.
    while (m_state.exchange(SLEEPERS, std::memory_order_acquire) != FREE)
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAIT_PRIVATE, SLEEPERS, nullptr, nullptr, 0);
}

void CSpinningMutex::wakeOne()
{
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace wyv
