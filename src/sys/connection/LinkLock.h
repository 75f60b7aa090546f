#pragma once
// The locks of a link's hot paths. A sending thread and the I/O thread take
// them for short spells many times per burst; a plain mutex puts the loser
// to sleep and wakes it through the kernel each time, where a short spin
// would have done.

#include <pthread.h>

#include <atomic>
#include <thread>

namespace wyv {

// A mutex that spins a little before it sleeps (BasicLockable).
class CSpinningMutex {
public:
    CSpinningMutex()
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~CSpinningMutex() { pthread_mutex_destroy(&m_mutex); }
    CSpinningMutex(const CSpinningMutex&) = delete;
    CSpinningMutex& operator=(const CSpinningMutex&) = delete;
    void lock() { pthread_mutex_lock(&m_mutex); }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

// The same, re-entered by its owner (a disconnect from inside the write
// path takes the handler lock again).
class CRecursiveSpinningMutex {
public:
    void lock()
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
    bool try_lock()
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
    void unlock()
    {
        if (--m_depth > 0)
            return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }

private:
    CSpinningMutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    unsigned m_depth = 0;
};

} // namespace wyv
