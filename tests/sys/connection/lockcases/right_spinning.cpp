/*
 * Meets every lock annotation, even with the recursive lock dropped and retaken.
 */
#include "Link.h"

int use(CLink& link)
{
    link.post(2);
    link.tryPost();
    wyv::RecursiveSpinningUniqueLock hold(link.m_handlerLock);
    ++link.m_reads;
    hold.unlock();
    hold.lock();
    return link.m_reads;
}
