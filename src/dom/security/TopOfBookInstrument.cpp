#include "dom/security/TopOfBookInstrument.h"

namespace wyv {

void CTopOfBookInstrument::unregisterBroker()
{
    auto guard = lock();
    revokeTopServices(ownAddress());
    CSecurity::unregisterBroker();
}

} // namespace wyv
