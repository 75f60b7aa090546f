// The library's own state behind the exports: the export lock, the started
// flag and the one business thread. Every export holds the export lock while
// it runs and lets no exception out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "broker/Kolapi/engine/BusinessThread.h"
#include "platform/sync/Lockable.h"
#include "broker/Kolapi/engine/CallTable.h"

namespace kolapi {

// Return codes of the exports.
enum : std::int32_t {
    kkOk = 0,
    kkAlreadyStarted = -1,
    kkNotStarted = -2,
    kkFailed = -4,
    kkConnecting = -5,
    kkNotConnected = -6,
    kkConnected = -7,
    kkNotRunning = -11,
    kkBadFormatOrStarted = -12,
    kkLqdNotStarted = -13,
    kkLqdLoadFailed = -14,
    kkLqdEntryMissing = -15,
};

// Held by every export. recursive: the host's log procedure, called under it
// (Initialize's log lines, an error's log text), may call an export again.
wyv::RecursiveMutex& KolapiExportLock();
// The URL with any user information before the host replaced by "***".
std::string RedactUrl(const std::string& url);
// The business thread while the library is started (the export lock held).
TKolapiBusinessThread* KolapiThread();

// The common steps of a business-call export: started (-2), connected (-6),
// running where the call asks it (-11), then queued and the call id written
// (0). Anything raised gives -4 and queues nothing.
std::int32_t KolapiQueueBusinessExport(const KolapiCallDesc& desc, const TDeliveryTarget& target,
                                       const KolapiRawArg* args, std::int32_t* callId) noexcept;

} // namespace kolapi
