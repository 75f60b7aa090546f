// writing variable 'm_queued' requires holding mutex 'link.m_lock' exclusively
#include "Link.h"

void use(CLink& link)
{
    wyv::SpinningLockGuard hold(link.m_lock);
    wyv::SpinningUnlockScope unlocked(link.m_lock);
    link.m_queued = 1;
}
