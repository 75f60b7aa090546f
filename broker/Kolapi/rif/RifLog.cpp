/*
 * Sends diagnostic lines to the logger in one atomic slot, or to standard error while the slot is
 * empty.
 */
#include "broker/Kolapi/rif/RifLog.h"

#include <atomic>
#include <cstdio>

#include "platform/widetext/Utf16.h"
#include "broker/logger/LoggerProxy.h"

namespace kolapi {

namespace {
std::atomic<TLoggerProxy*> gRifLogger{nullptr};
}

void SetRifLogger(TLoggerProxy* logger) { gRifLogger.store(logger, std::memory_order_release); }
TLoggerProxy* GetRifLogger() { return gRifLogger.load(std::memory_order_acquire); }

void RifLog(const std::string& text)
{
    // One load into a local keeps the test and the call on the same pointer if another thread
    // changes the slot.
    if (TLoggerProxy* logger = GetRifLogger()) {
        logger->Log(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

std::string RifUtf8(const std::u16string& text) { return widetext::toUtf8(text); }

} // namespace kolapi
