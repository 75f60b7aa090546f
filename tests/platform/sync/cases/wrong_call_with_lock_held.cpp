// cannot call function 'bump' while mutex 'c.m_lock' is held
#include "Counter.h"

void use(CCounter& c)
{
    wyv::LockGuard hold(c.m_lock);
    c.bump();
}
