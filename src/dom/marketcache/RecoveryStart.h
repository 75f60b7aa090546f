#pragma once
// What the market caches share in reading the server: a MarketOnlineStatusUpd
// (each cache keeps the market's last online state and clears its data when
// a change to RECOVERY arrives: the server resends everything after it), and
// the log line of a failed answer.

#include "sys/message/MessagePtr.h"

#include <atomic>
#include <cstdint>

namespace wyv {

// Records the update's MarketOnline in `state`; true when it changed it to
// RECOVERY. An update without MarketOnline, or repeating the state, changes
// nothing.
bool enteredRecovery(const LMessagePtr<CWyvMessage>& update, std::atomic<uint8_t>& state);

// True, and logged at ERROR in area as prefix, the result's name and the
// dump, when the answer failed. CMessageFieldException without a ResultCode.
bool answerFailed(const LMessagePtr<CWyvMessage>& answer, uint32_t area, const char* prefix);

} // namespace wyv
