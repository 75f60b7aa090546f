// calling function 'bumpLocked' requires holding mutex 'c.m_lock' exclusively
#include "Counter.h"

void use(CCounter& c) { c.bumpLocked(); }
