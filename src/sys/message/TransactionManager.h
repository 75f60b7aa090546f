#pragma once
// The process-wide source of transaction ids: 1, 2, ... 0xFFFFFFFF, then 1
// again; 0 is never handed out. Safe from any thread.

#include "platform/sync/Lockable.h"
#include "sys/component/Singleton.h"

#include <atomic>
#include <cstdint>

namespace wyv {

class CTransactionManager {
    WYV_PROCESS_SINGLETON(CTransactionManager, ACE_Recursive_Thread_Mutex)
public:
    // Taken by one exchange, without a lock: a lock pair per request was most
    // of its cost.
    uint32_t makeTransaction();
    // The id handed out after last.
    static constexpr uint32_t nextAfter(uint32_t last) { return last == 0xFFFFFFFFu ? 1 : last + 1; }

private:
    CTransactionManager() = default;

    std::atomic<uint32_t> m_lastId{0};
};

} // namespace wyv
