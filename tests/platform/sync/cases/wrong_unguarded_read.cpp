// reading variable 'm_count' requires holding mutex 'c.m_lock'
#include "Counter.h"

int use(CCounter& c) { return c.m_count; }
