/*
 * Sends signals and a real memory fault through CProcessHandlers and checks how the process
 * answers. Signals without a meaning of their own are logged and survived, while control signals
 * and unguarded faults end the process with code 255. The ending cases run in a child process, and
 * the parent reads the trace file and Shutdown.log afterwards. Shutdown.log is written for a fault
 * but not for a control signal.
 */
#include "sys/runtime/ProcessHandlers.h"
#include "sys/runtime/Shutdown.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace wyv;
using wyv::test::CTraceCapture;
using wyv::test::readFile;

namespace {
bool has(const std::string& content, const std::string& text) { return content.find(text) != std::string::npos; }
int* volatile g_null = nullptr;
// Kept out of line and away from the sanitizers so that the write raises a true memory fault; the
// volatile pointer hides the null from the optimizer.
__attribute__((noinline, no_sanitize("address", "undefined"))) void writeNull() { *g_null = 3; }
} // namespace

TEST(ProcessHandlers, OtherSignalsAreLoggedAndIgnored)
{
    CTraceCapture capture("handlers-ignore");
    // Must exist before the signal is raised, because the default action of SIGUSR1 would end the
    // test process.
    CProcessHandlers handlers;
    ::raise(SIGUSR1);
    // Waits for the text to appear in the file, as the line need not be there yet when raise()
    // returns.
    std::string content = wyv::test::waitForText(capture.path(), "ignored");
    EXPECT_TRUE(has(content, "INFO: Unhandled signal " + std::to_string(SIGUSR1) + " ignored\r\n")) << content;
    EXPECT_TRUE(consoleControlHandler(SIGUSR2));
}

TEST(ProcessHandlers, ExceptionCodeNames)
{
    // This table of names is separate from the SEException classes: 0xC00000FD has a class called
    // stack_overflow there but is unknown here.
    const std::pair<uint32_t, const char*> cases[] = {{0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
                                                      {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
                                                      {0x80000003u, "EXCEPTION_BREAKPOINT"},
                                                      {0xC00000FDu, "Unknown EXCEPTION"}};
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(exceptionCodeName(code), name);
}

TEST(ProcessHandlersDeathTest, ControlSignalsEndTheProcessWithoutTheShutdownLog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<int, const char*> cases[] = {
        {SIGINT, "CTRL-C"}, {SIGQUIT, "BREAK"}, {SIGHUP, "CLOSE"}, {SIGTERM, "SHUTDOWN"}};
    // Each signal gets a capture of its own, named after the request, so a line left by one case
    // cannot satisfy the next.
    for (const auto& [sig, name] : cases) {
        CTraceCapture capture("handlers-" + std::string(name), LOG_INFO, 0xdffff7ffu, CTraceCapture::Shared);
        ::unlink("Shutdown.log");
        // The sleep gives the handler time to end the process. If it did not, the child would run
        // off the end of the block after 20 seconds and the exit check would fail.
        EXPECT_EXIT(
            {
                CProcessHandlers handlers;
                ::raise(sig);
                std::this_thread::sleep_for(std::chrono::seconds(20));
            },
            ::testing::ExitedWithCode(255), "")
            << name;
        std::string content = readFile(capture.path());
        EXPECT_TRUE(has(content, std::string("ERROR: detected ") + name + " request, EXITING\r\n")) << content;
        EXPECT_TRUE(has(content, "Trace Exiting..."));
        // The file was removed before the child started, so finding one here would mean that the
        // signal had taken the full shutdown path.
        EXPECT_FALSE(std::filesystem::exists("Shutdown.log"));
    }
}

TEST(ProcessHandlersDeathTest, UnguardedFaultReachesTheLastChanceFilter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTraceCapture capture("handlers-fault", LOG_INFO, 0xdffff7ffu, CTraceCapture::Shared);
    ::unlink("Shutdown.log");
    // The fault happens on a thread without a CSEHandlerScope, so it is not turned into a C++
    // exception and goes to the process-wide filter. A delay of 0 keeps the shutdown from waiting.
    EXPECT_EXIT(
        {
            setShutdownDelay(std::chrono::milliseconds(0));
            CProcessHandlers handlers;
            std::thread(writeNull).join(); // this thread has no translator
        },
        ::testing::ExitedWithCode(255), "");
    std::string content = readFile(capture.path());
    EXPECT_TRUE(has(content, "ERROR: Process Exception Occured: EXCEPTION_ACCESS_VIOLATION, Terminating\r\n"))
        << content;
    EXPECT_TRUE(has(content, "Stack Trace:")) << content;
    // The final text must come before the log's closing line, since nothing can be written once
    // the trace has stopped.
    size_t final = content.find("Process Exception occured");
    EXPECT_NE(final, std::string::npos);
    EXPECT_LT(final, content.find("Trace Exiting..."));
    // Compared whole, so an extra or missing line fails too. The counter of 1 marks a shutdown
    // that was carried out, and the reason repeats the final text.
    EXPECT_EQ(readFile("Shutdown.log"),
              "Systemlayer shutdown, counter: 1\r\nWait for shutdown\r\n"
              "Stop reason: Process Exception occured (exit code 255)\r\nSleep\r\n");
}

TEST(ProcessHandlersDeathTest, PureVirtualCallShutsDown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTraceCapture capture("handlers-pure", LOG_INFO, 0xdffff7ffu, CTraceCapture::Shared);
    // The handler is called directly, as a real pure virtual call would depend on how the compiler
    // treats it.
    EXPECT_EXIT(
        {
            setShutdownDelay(std::chrono::milliseconds(0));
            pureVirtualCallHandler();
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(has(readFile(capture.path()), "Pure virtual function called"));
}
