/*
 * Both functions keep nothing between calls: the caller owns the atomic that enteredRecovery
 * compares and then overwrites.
 */
#include "dom/marketcache/RecoveryStart.h"

#include "da/message/CMarketOnlineStatusUpd.h"
#include "dom/market/status/OnlineStatus.h"

#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

bool enteredRecovery(const LMessagePtr<CWyvMessage>& update, std::atomic<uint8_t>& state)
{
    uint8_t online = 0;
    // From state 2, the updates RECOVERY, RECOVERY, 2, RECOVERY return true, false, false, true.
    if (!message_downcast<CMarketOnlineStatusUpd>(update)->tryGetMarketOnline(online) || online == state)
        return false;
    state = online;
    return online == RECOVERY;
}

bool answerFailed(const LMessagePtr<CWyvMessage>& answer, uint32_t area, const char* prefix)
{
    // The cast is unchecked, so callers must pass a response message.
    const auto& response = static_cast<const CResponseMessage&>(*answer);
    if (response.isSuccess())
        return false;
    WYV_TRACE(area, LOG_ERROR) << prefix << resultCodeName(response.getResultCode()) << " " << response.dump(0)
                               << CTraceStream::endLine;
    return true;
}

} // namespace wyv
