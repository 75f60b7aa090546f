#pragma once
#include "src/sys/connection/LinkLock.h"

// A link's state under a spinning lock, and a counter under a recursive one.
class CLink {
public:
    void post(int n) WYV_EXCLUDES(m_lock)
    {
        wyv::SpinningLockGuard hold(m_lock);
        m_queued += n;
        callOut();
    }
    // Lets the lock go around a call out and takes it back after.
    void callOut() WYV_REQUIRES(m_lock)
    {
        wyv::SpinningUnlockScope unlocked(m_lock);
        deliver();
    }
    bool tryPost() WYV_EXCLUDES(m_lock)
    {
        if (!m_lock.try_lock())
            return false;
        wyv::SpinningUniqueLock hold(m_lock, std::adopt_lock);
        ++m_queued;
        return true;
    }
    void deliver() WYV_EXCLUDES(m_lock) {}

    wyv::CSpinningMutex m_lock;
    int m_queued WYV_GUARDED_BY(m_lock) = 0;
    wyv::CRecursiveSpinningMutex m_handlerLock;
    int m_reads WYV_GUARDED_BY(m_handlerLock) = 0;
};
