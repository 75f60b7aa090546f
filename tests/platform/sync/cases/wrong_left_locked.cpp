// mutex 'c.m_lock' is still held at the end of function
#include "Counter.h"

void use(CCounter& c) { c.m_lock.lock(); }
