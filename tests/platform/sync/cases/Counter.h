#pragma once
#include "platform/sync/Lockable.h"

#include <condition_variable>

class CCounter {
public:
    void bump() WYV_EXCLUDES(m_lock)
    {
        wyv::LockGuard hold(m_lock);
        bumpLocked();
    }
    void waitFor(int n) WYV_EXCLUDES(m_lock)
    {
        wyv::UniqueLock hold(m_lock);
        while (countLocked() < n)
            m_changed.wait(hold.native());
    }

    void bumpLocked() WYV_REQUIRES(m_lock) { ++m_count; }
    int countLocked() const WYV_REQUIRES(m_lock) { return m_count; }

    wyv::Mutex m_lock;
    wyv::Mutex m_other WYV_ACQUIRED_AFTER(m_lock);
    std::condition_variable m_changed;
    int m_count WYV_GUARDED_BY(m_lock) = 0;
};
