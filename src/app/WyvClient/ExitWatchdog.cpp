#include "app/WyvClient/ExitWatchdog.h"

#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/TraceFile.h"
#include "sys/trace/TraceLog.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace wyv {

namespace {
// How long the log and the terminal may take to be told.
constexpr int SAY_WAIT_MS = 500;
} // namespace

void startExitWatchdog(std::chrono::milliseconds delay, int exitCode)
{
    std::thread([delay, exitCode] {
        std::this_thread::sleep_for(delay);
        const std::string text = "Exit watchdog: shutdown did not end within " + std::to_string(delay.count()) +
                                 " ms, exit code " + std::to_string(exitCode);
        if (FILE* f = openLogForAppend("Shutdown.log")) {
            std::fprintf(f, "%s\r\n", text.c_str());
            std::fclose(f);
        }
        // The hung shutdown may hold what these take: they are given a
        // moment on a thread of their own, and the process ends regardless.
        auto said = std::make_shared<std::atomic<bool>>(false);
        std::thread([text, said] {
            CTraceLog::instance()->writeNow("7ERROR: " + text + "\r\n");
            consoleEcho::say(text);
            said->store(true);
        }).detach();
        for (int waited = 0; waited < SAY_WAIT_MS && !said->load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::_exit(exitCode);
    }).detach();
}

} // namespace wyv
