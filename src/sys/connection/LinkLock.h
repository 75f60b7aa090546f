#pragma once
// The locks of a link's hot paths. A sending thread and the I/O thread take
// them for short spells many times per burst; a plain mutex puts the loser
// to sleep and wakes it through the kernel each time, where a short spin
// would have done.

#include "platform/sync/Lockable.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace wyv {

// A mutex that spins a little before it sleeps (BasicLockable), and one the
// analysis knows, like wyv::Mutex. A word of its own rather than a pthread
// mutex: a quote takes these a dozen times per link it goes out on, and the
// pthread calls' type dispatch and owner bookkeeping were about sixty
// instructions a pair, a fifth of the gateway's per-quote work at 10 links.
class WYV_CAPABILITY("mutex") CSpinningMutex {
public:
    using native_type = CSpinningMutex;

    CSpinningMutex() = default;
    CSpinningMutex(const CSpinningMutex&) = delete;
    CSpinningMutex& operator=(const CSpinningMutex&) = delete;
    void lock() WYV_ACQUIRE()
    {
        uint32_t expected = FREE;
        if (!m_state.compare_exchange_strong(expected, HELD, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended();
    }
    bool try_lock() WYV_TRY_ACQUIRE(true)
    {
        uint32_t expected = FREE;
        return m_state.compare_exchange_strong(expected, HELD, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() WYV_RELEASE()
    {
        if (m_state.exchange(FREE, std::memory_order_release) == SLEEPERS)
            wakeOne();
    }
    // For wyv::BasicUniqueLock, which holds the standard lock over it.
    CSpinningMutex& native() { return *this; }

private:
    // FREE, HELD, or held with a thread that may be asleep on the word.
    static constexpr uint32_t FREE = 0, HELD = 1, SLEEPERS = 2;
    void lockContended();
    void wakeOne();

    std::atomic<uint32_t> m_state{FREE};
};

// The same, re-entered by its owner (a disconnect from inside the write
// path takes the handler lock again).
class WYV_CAPABILITY("mutex") CRecursiveSpinningMutex {
public:
    using native_type = CRecursiveSpinningMutex;

    void lock() WYV_ACQUIRE()
    {
        const auto self = std::this_thread::get_id();
        // Only this thread ever stores its own id here.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    bool try_lock() WYV_TRY_ACQUIRE(true)
    {
        const auto self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        if (!m_mutex.try_lock())
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    void unlock() WYV_RELEASE()
    {
        if (--m_depth > 0)
            return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }

    CRecursiveSpinningMutex& native() { return *this; }

private:
    CSpinningMutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    unsigned m_depth = 0;
};

using SpinningLockGuard = BasicLockGuard<CSpinningMutex>;
using SpinningUniqueLock = BasicUniqueLock<CSpinningMutex>;
using RecursiveSpinningLockGuard = BasicLockGuard<CRecursiveSpinningMutex>;
using RecursiveSpinningUniqueLock = BasicUniqueLock<CRecursiveSpinningMutex>;

// Lets a held lock go for a scope (a call out, a blocking system call) and
// takes it again as the scope ends, also when it ends by an exception.
template <typename Lock>
class WYV_SCOPED_CAPABILITY BasicUnlockScope {
public:
    explicit BasicUnlockScope(Lock& lock) WYV_RELEASE(lock) : m_lock(lock) { m_lock.unlock(); }
    // The analysis reads a scope's end as its release, whatever it does.
    ~BasicUnlockScope() WYV_RELEASE() { m_lock.lock(); }
    BasicUnlockScope(const BasicUnlockScope&) = delete;
    BasicUnlockScope& operator=(const BasicUnlockScope&) = delete;

private:
    Lock& m_lock;
};

using SpinningUnlockScope = BasicUnlockScope<CSpinningMutex>;

} // namespace wyv
