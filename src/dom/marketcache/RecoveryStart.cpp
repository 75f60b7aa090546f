#include "dom/marketcache/RecoveryStart.h"

#include "da/message/CMarketOnlineStatusUpd.h"
#include "dom/market/status/OnlineStatus.h"

namespace wyv {

bool enteredRecovery(const LMessagePtr<CWyvMessage>& update, std::atomic<uint8_t>& state)
{
    uint8_t online = 0;
    if (!message_downcast<CMarketOnlineStatusUpd>(update)->tryGetMarketOnline(online) || online == state)
        return false;
    state = online;
    return online == RECOVERY;
}

} // namespace wyv
