#pragma once
// The process-wide handle through which the tray window reaches the host to
// stop it.

#include "platform/sync/Lockable.h"
#include "sys/smartptr/RefCounter.h"

#include <mutex>

namespace wyv {

class CWyvClient;

class CServerCtrl {
public:
    static CServerCtrl* instance();
    // Replaces the held host (null releases it).
    void setProcessAdmin(const LSmartPointer<CWyvClient>& host);
    // Runs the held host's shutdown on the calling thread; nothing without one.
    void shutdown();

private:
    Mutex m_lock;
    LSmartPointer<CWyvClient> m_host WYV_GUARDED_BY(m_lock);
};

} // namespace wyv
