#include "sys/message/TransactionManager.h"

#include "sys/error/WyvException.h"

#include <ace/Guard_T.h>

namespace wyv {

uint32_t CTransactionManager::makeTransaction()
{
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_lock);
    if (!guard.locked())
        throw CWyvException("CTransactionManager::makeTransaction - Failed to lock guard.");
    m_lastId = nextAfter(m_lastId);
    return m_lastId;
}

} // namespace wyv
