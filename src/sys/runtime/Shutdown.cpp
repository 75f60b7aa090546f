#include "sys/runtime/Shutdown.h"

#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/TraceFile.h"
#include "sys/trace/TraceLog.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace wyv {

namespace {
std::atomic<int32_t> g_counter{0};
std::atomic<bool> g_underWay{false};
std::atomic<int64_t> g_delayMs{5000};

void writeLine(FILE* f, const char* text)
{
    if (!f)
        return;
    std::fputs(text, f);
    std::fflush(f);
}
} // namespace

void armShutdown() { g_counter.fetch_add(1); }
int32_t shutdownCounter() { return g_counter.load(); }
bool shutdownUnderWay() { return g_underWay.load(); }
void setShutdownDelay(std::chrono::milliseconds delay) { g_delayMs.store(delay.count()); }
std::chrono::milliseconds shutdownDelay() { return std::chrono::milliseconds(g_delayMs.load()); }

void awaitShutdown()
{
    if (g_underWay.load())
        std::this_thread::sleep_for(shutdownDelay() + std::chrono::seconds(1));
}

void systemShutdown(int exitCode, const char* finalText)
{
    FILE* f = openLogForAppend("Shutdown.log");
    // One atomic step decides which request goes on; the others only leave their line.
    int32_t before = g_counter.fetch_sub(1);
    if (f) {
        char line[256];
        std::snprintf(line, sizeof line, "Systemlayer shutdown, counter: %d\r\n", before);
        writeLine(f, line);
    }
    if (before - 1 < 0) {
        if (f)
            std::fclose(f);
        return;
    }
    g_counter.store(0);
    g_underWay.store(true);
    writeLine(f, "Wait for shutdown\r\n");
    if (finalText)
        consoleEcho::ending(finalText);
    else
        consoleEcho::endingOnLastError();
    // Why it ends, for whoever finds the file once the process has gone.
    if (f) {
        const std::string reason = consoleEcho::endingReason();
        const std::string line = "Stop reason: " + (reason.empty() ? std::string("none logged") : reason) +
                                 " (exit code " + std::to_string(exitCode & 0xff) + ")\r\n";
        writeLine(f, line.c_str());
    }
    CTraceLog::startedInstance()->stop(finalText);
    writeLine(f, "Sleep\r\n");
    if (f)
        std::fclose(f);
    std::this_thread::sleep_for(shutdownDelay());
    ::_exit(exitCode);
}

} // namespace wyv
