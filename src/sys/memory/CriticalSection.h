#pragma once
// A recursive lock for the short sections of the pools and of the data
// blocks' counts, which many threads enter at a high rate. Taking it free is
// one atomic exchange and leaving it one plain store; a thread that finds it
// held spins briefly, then yields, then naps, as the holder only ever keeps
// it for a few dozen instructions.

#include "platform/sync/Lockable.h"

#include <atomic>
#include <cstdint>

namespace wyv {

class WYV_CAPABILITY("mutex") CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void lock() WYV_ACQUIRE()
    {
        const void* self = threadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        if (m_held.exchange(true, std::memory_order_acquire))
            lockContended();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    bool try_lock() WYV_TRY_ACQUIRE(true)
    {
        const void* self = threadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        if (m_held.load(std::memory_order_relaxed) || m_held.exchange(true, std::memory_order_acquire))
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    void unlock() WYV_RELEASE()
    {
        if (--m_depth != 0)
            return;
        m_owner.store(nullptr, std::memory_order_relaxed);
        m_held.store(false, std::memory_order_release);
    }

private:
    static const void* threadTag()
    {
        static thread_local const char tag = 0;
        return &tag;
    }
    void lockContended();

    std::atomic<bool> m_held{false};
    std::atomic<const void*> m_owner{nullptr}; // other threads read it only to see it is not theirs
    uint32_t m_depth = 0;
};

using CriticalSectionGuard = BasicLockGuard<CCriticalSection>;

} // namespace wyv
