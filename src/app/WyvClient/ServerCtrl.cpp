/*
 * Hands a stop request on to the host held at that moment.
 */
#include "app/WyvClient/ServerCtrl.h"

#include "app/WyvClient/WyvClient.h"

namespace wyv {

CServerCtrl* CServerCtrl::instance()
{
    static CServerCtrl* ctrl = new CServerCtrl; // lives until the process ends
    return ctrl;
}

void CServerCtrl::setProcessAdmin(const LSmartPointer<CWyvClient>& host)
{
    LockGuard guard(m_lock);
    m_host = host;
}

void CServerCtrl::shutdown()
{
    LSmartPointer<CWyvClient> host;
    {
        // Held only for the copy: shutdown runs unlocked, and the local reference keeps the host
        // alive meanwhile.
        LockGuard guard(m_lock);
        host = m_host;
    }
    if (host)
        host->shutdown();
}

} // namespace wyv
