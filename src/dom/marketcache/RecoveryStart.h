#pragma once
// The market cache's reading of a MarketOnlineStatusUpd: each cache keeps the
// market's last online state and clears its data when a change to RECOVERY
// arrives (the server resends everything after it).

#include "sys/message/MessagePtr.h"

#include <atomic>
#include <cstdint>

namespace wyv {

// Records the update's MarketOnline in `state`; true when it changed it to
// RECOVERY. An update without MarketOnline, or repeating the state, changes
// nothing.
bool enteredRecovery(const LMessagePtr<CWyvMessage>& update, std::atomic<uint8_t>& state);

} // namespace wyv
