// reading variable 'm_queued' requires holding mutex 'link.m_lock'
#include "Link.h"

int use(CLink& link) { return link.m_queued; }
