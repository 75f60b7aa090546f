#include "tools/common/StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace wyv::tools {

namespace {

std::atomic<int> g_signal{0};
int g_pipe[2] = {-1, -1};

void onStopSignal(int signal)
{
    const int saved = errno;
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    const unsigned char b = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

[[noreturn]] void endNow(const std::string& program)
{
    const int signal = g_signal.load();
    const std::string line = program + ": stopped by " + stopSignalName() + "\n";
    std::fflush(stdout);
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(128 + signal);
}

// The first signal gives the orderly stop its time; at its end the process
// ends. Later signals change nothing: a Ctrl-C at a terminal reaches the tool
// and the script that runs it, which hands it on too.
void watch(const std::string& program, std::chrono::milliseconds grace)
{
    unsigned char b = 0;
    while (::read(g_pipe[0], &b, 1) != 1) {
        if (errno != EINTR)
            return;
    }
    std::this_thread::sleep_for(grace);
    endNow(program);
}

} // namespace

void catchStopSignals(const std::string& program, std::chrono::milliseconds grace)
{
    if (g_pipe[1] != -1 || ::pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    if (const char* given = std::getenv("WYV_STOP_GRACE_MS"); given && *given) {
        char* end = nullptr;
        const long ms = std::strtol(given, &end, 10);
        if (*end == '\0' && ms > 0 && ms <= 600000)
            grace = std::chrono::milliseconds(ms);
    }
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    // The handlers before the thread: a thread's start blocks every signal
    // for a moment, and one that came then would meet the default handling
    // once unblocked. What comes before the thread runs waits in the pipe.
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    // Ctrl-\ quits as a person expects, in order as a Ctrl-C does, with no core left behind.
    ::sigaction(SIGQUIT, &stop, nullptr);
    std::thread(watch, program, grace).detach();
}

bool stopRequested() { return g_signal.load() != 0; }

int stopSignal() { return g_signal.load(); }

const char* stopSignalName() { return stopSignalName(g_signal.load()); }

const char* stopSignalName(int signal)
{
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGQUIT: return "SIGQUIT";
        default: return "";
    }
}

} // namespace wyv::tools
