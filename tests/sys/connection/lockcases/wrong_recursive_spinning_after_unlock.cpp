// reading variable 'm_reads' requires holding mutex 'link.m_handlerLock'
#include "Link.h"

int use(CLink& link)
{
    wyv::RecursiveSpinningUniqueLock hold(link.m_handlerLock);
    hold.unlock();
    return link.m_reads;
}
