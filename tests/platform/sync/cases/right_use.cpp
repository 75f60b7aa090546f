// Every rule kept: the guarded member under its lock, the locked helper
// called with the lock held, the two locks in their order, a wait.
#include "Counter.h"

int use(CCounter& c)
{
    c.bump();
    c.waitFor(1);
    wyv::UniqueLock hold(c.m_lock);
    c.bumpLocked();
    {
        wyv::LockGuard second(c.m_other);
    }
    hold.unlock();
    hold.lock();
    return c.countLocked();
}
