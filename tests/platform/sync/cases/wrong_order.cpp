// mutex 'm_lock' must be acquired before 'm_other'
#include "Counter.h"

void use(CCounter& c)
{
    wyv::LockGuard second(c.m_other);
    wyv::LockGuard first(c.m_lock);
}
