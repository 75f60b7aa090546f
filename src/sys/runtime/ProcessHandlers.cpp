#include "sys/runtime/ProcessHandlers.h"

#include "sys/runtime/Shutdown.h"
#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/StackTracer.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace wyv {

namespace {

constexpr int kControlSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGUSR1, SIGUSR2};

int g_pipe[2] = {-1, -1};
std::once_flag g_installOnce;

void onControlSignal(int sig)
{
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

void watchSignals()
{
    for (;;) {
        unsigned char b = 0;
        ssize_t n = ::read(g_pipe[0], &b, 1);
        if (n == 1)
            consoleControlHandler(b);
        else if (n < 0 && errno != EINTR)
            return;
    }
}

void installOnce()
{
    if (::pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread(watchSignals).detach();
    struct sigaction sa {};
    sa.sa_handler = onControlSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : kControlSignals)
        ::sigaction(sig, &sa, nullptr);
}

const char* endingName(int sig)
{
    switch (sig) {
        case SIGINT: return "CTRL-C";
        case SIGQUIT: return "BREAK";
        case SIGHUP: return "CLOSE";
        case SIGTERM: return "SHUTDOWN";
        default: return nullptr;
    }
}

void lastChance(const platform::FaultRecord& record) { topLevelExceptionFilter(record); }

} // namespace

CProcessHandlers::CProcessHandlers()
{
    platform::setLastChanceHandler(lastChance);
    std::call_once(g_installOnce, installOnce);
}

bool consoleControlHandler(int signalNumber)
{
    const char* name = endingName(signalNumber);
    if (!name) {
        traceStream().setLevel(LOG_INFO) << "Unhandled signal " << std::to_string(signalNumber) << " ignored"
                                         << CTraceStream::endLine;
        return true;
    }
    traceStream().setLevel(LOG_ERROR_ALERT) << "detected " << name << " request, EXITING" << CTraceStream::endLine;
    consoleEcho::ending(std::string("detected ") + name + " request, EXITING");
    CTraceLog::startedInstance()->stop();
    // Other threads still run: no exit handlers or static destructors under them.
    ::_exit(-1);
}

const char* exceptionCodeName(uint32_t code)
{
    switch (code) {
        case 0x80000002u: return "EXCEPTION_DATATYPE_MISALIGNMENT";
        case 0x80000003u: return "EXCEPTION_BREAKPOINT";
        case 0x80000004u: return "EXCEPTION_SINGLE_STEP";
        case 0xC0000005u: return "EXCEPTION_ACCESS_VIOLATION";
        case 0xC0000025u: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
        case 0xC000008Cu: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        case 0xC000008Du: return "EXCEPTION_FLT_DENORMAL_OPERAND";
        case 0xC000008Eu: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case 0xC000008Fu: return "EXCEPTION_FLT_INEXACT_RESULT";
        case 0xC0000090u: return "EXCEPTION_FLT_INVALID_OPERATION";
        case 0xC0000091u: return "EXCEPTION_FLT_OVERFLOW";
        case 0xC0000092u: return "EXCEPTION_FLT_STACK_CHECK";
        case 0xC0000093u: return "EXCEPTION_FLT_UNDERFLOW";
        case 0xC0000094u: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case 0xC0000095u: return "EXCEPTION_INT_OVERFLOW";
        case 0xC0000096u: return "EXCEPTION_PRIV_INSTRUCTION";
        default: return "Unknown EXCEPTION";
    }
}

void topLevelExceptionFilter(const platform::FaultRecord& record)
{
    traceStream().setLevel(LOG_ERROR_ALERT)
        << "Process Exception Occured: " << exceptionCodeName(record.code) << ", Terminating" << CTraceStream::endLine;
    traceStream().stackTracer()->logCurrentStack();
    systemShutdown(-1, "8Process Exception occured");
    awaitShutdown();
}

void pureVirtualCallHandler()
{
    systemShutdown(-1, "8Pure virtual function called");
    awaitShutdown();
    std::abort();
}

} // namespace wyv
