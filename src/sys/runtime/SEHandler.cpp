#include "sys/runtime/SEHandler.h"

#include "sys/error/SEException.h"
#include "sys/runtime/ExceptionRate.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/StackTracer.h"
#include "sys/trace/TraceStream.h"

#include <cstdlib>

namespace wyv {

namespace {

// Raised by the platform for its own purposes; never worth a stack trace.
constexpr uint32_t kQuietCode = 0xE0868686u;

void translate(const platform::FaultRecord& record) { sehTranslator(record.code, &record); }

[[noreturn]] void endProcess(const char* finalText)
{
    systemShutdown(-1, finalText);
    awaitShutdown(); // another shutdown is ending the process
    std::abort();
}

} // namespace

CSEHandlerScope::CSEHandlerScope()
    : m_previousTerminate(std::set_terminate(terminateHandler)),
      m_previousTranslator(platform::installFaultTranslator(translate))
{
}

void sehTranslator(uint32_t code, const platform::FaultRecord* pointers)
{
    if (pointers && exceptionRateCount() == 0 && code != kQuietCode)
        traceStream().stackTracer()->logExceptionStack(*pointers);
    SEException::throwFor(pointers);
}

void terminateHandler() { endProcess("8Termination Function has been called"); }

void unexpectedHandler() { endProcess("8Unexpected Function has been called"); }

} // namespace wyv
