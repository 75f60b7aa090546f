#pragma once
// The process-wide source of transaction ids: 1, 2, ... 0xFFFFFFFF, then 1
// again; 0 is never handed out. Safe from any thread.

#include "platform/sync/Lockable.h"
#include "sys/component/Singleton.h"

#include <cstdint>

namespace wyv {

class CTransactionManager {
    WYV_PROCESS_SINGLETON(CTransactionManager, ACE_Recursive_Thread_Mutex)
public:
    // CWyvException "CTransactionManager::makeTransaction - Failed to lock
    // guard." when the lock cannot be taken (the last id stays).
    uint32_t makeTransaction() WYV_EXCLUDES(m_lock);
    // The id handed out after last.
    static constexpr uint32_t nextAfter(uint32_t last) { return last == 0xFFFFFFFFu ? 1 : last + 1; }

private:
    CTransactionManager() = default;

    Mutex m_lock;
    uint32_t m_lastId WYV_GUARDED_BY(m_lock) = 0;
};

} // namespace wyv
