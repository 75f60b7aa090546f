#include "sys/message/TransactionManager.h"

#include "sys/error/WyvException.h"

#include <system_error>

namespace wyv {

uint32_t CTransactionManager::makeTransaction()
{
    try {
        LockGuard guard(m_lock);
        m_lastId = nextAfter(m_lastId);
        return m_lastId;
    } catch (const std::system_error&) {
        throw CWyvException("CTransactionManager::makeTransaction - Failed to lock guard.");
    }
}

} // namespace wyv
