/*
 * Withdraws the top-of-book services under the lock before the base class unregisters.
 */
#include "dom/security/TopOfBookInstrument.h"

namespace wyv {

void CTopOfBookInstrument::unregisterBroker()
{
    RecursiveLockGuard guard(m_lock);
    revokeTopServices(ownAddress());
    CSecurity::unregisterBroker();
}

} // namespace wyv
