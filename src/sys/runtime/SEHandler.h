#pragma once
// Per-thread guard against processor faults. A CSEHandlerScope, made first
// thing in a thread's entry, installs the fault translator for that thread and
// the termination handler; from then on a fault inside a try statement arrives
// there as an SEException object. The scope restores nothing when it ends:
// the handlers stay for the rest of the thread's life.

#include "platform/faults/Faults.h"

#include <exception>

namespace wyv {

class CSEHandlerScope {
public:
    CSEHandlerScope();
    ~CSEHandlerScope() = default;
    CSEHandlerScope(const CSEHandlerScope&) = delete;
    CSEHandlerScope& operator=(const CSEHandlerScope&) = delete;

private:
    std::terminate_handler m_previousTerminate;
    platform::FaultTranslator m_previousTranslator;
};

// Logs the fault's stack (only for the first exception of a counting period)
// and throws the object for its code.
[[noreturn]] void sehTranslator(uint32_t code, const platform::FaultRecord* pointers);
// systemShutdown(-1, "8Termination Function has been called").
[[noreturn]] void terminateHandler();
// systemShutdown(-1, "8Unexpected Function has been called"). Nothing calls it
// any more: the language has no unexpected-exception hook since C++17.
[[noreturn]] void unexpectedHandler();

} // namespace wyv
