/*
 * Runs systemShutdown in child processes and checks the exit code, the lines of Shutdown.log and
 * the end of the trace. A shutdown goes through only when it is armed: the request that finds the
 * counter at 1 carries on, and one that finds 0 leaves a single line and returns. The stop reason
 * comes from the final text, else from the ending given to consoleEcho, else from the last logged
 * error. Shutdown.log has a fixed name in the working folder, so it is removed before each child
 * that is checked.
 */
#include "sys/runtime/ConfigUtil.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/TraceStream.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <thread>
#include <unistd.h>

using namespace wyv;
using wyv::test::countOf;
using wyv::test::CTraceCapture;
using wyv::test::readFile;

namespace {
// The threadsafe style runs the test again in a fresh process, so the arming counter and the
// recorded reasons start anew in each child. Removing the file first means that the lines read
// later come from this test.
class ShutdownDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ::unlink("Shutdown.log");
    }
};
} // namespace

TEST_F(ShutdownDeathTest, OrderlyShutdownStopsTheLogAndExits)
{
    CTraceCapture capture("shutdown-orderly", LOG_INFO, 0xdffff7ffu, CTraceCapture::Shared);
    // An exit status keeps just the low eight bits, so -1 arrives as 255. The reason line shows
    // the final text without its leading 8 and without its line end.
    EXPECT_EXIT(
        {
            setShutdownDelay(std::chrono::milliseconds(0));
            traceStream().setArea(0).setLevel(LOG_INFO) << "last line" << CTraceStream::endLine;
            systemShutdown(-1, "8Out of memory in pool\n\r");
        },
        ::testing::ExitedWithCode(255), "");
    // It says why it stopped.
    EXPECT_EQ(readFile("Shutdown.log"),
              "Systemlayer shutdown, counter: 1\r\nWait for shutdown\r\n"
              "Stop reason: Out of memory in pool (exit code 255)\r\nSleep\r\n");
    // The mask leaves the permission bits alone; the file must be readable and writable for its
    // owner and for nobody else.
    EXPECT_EQ(std::filesystem::status("Shutdown.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string log = readFile(capture.path());
    size_t last = log.find("INFO: last line\r\n");
    // Here the final text keeps its own line end, unlike in Shutdown.log. It has to stand after
    // the last ordinary line and before the closing one.
    size_t final = log.find("Out of memory in pool\n\r");
    size_t exiting = log.find("Trace Exiting...\r\n");
    EXPECT_NE(last, std::string::npos) << log;
    EXPECT_LT(last, final);
    EXPECT_LT(final, exiting);
}

TEST_F(ShutdownDeathTest, UnarmedShutdownOnlyLeavesItsCounterLine)
{
    // Exit code 7 proves that systemShutdown returned: had it ended the process itself, the code
    // would be 1.
    EXPECT_EXIT(
        {
            systemShutdown(1); // no ConfigUtil yet: nothing armed
            std::exit(7);      // NOLINT(concurrency-mt-unsafe): ends the death test's child, as it should
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(readFile("Shutdown.log"), "Systemlayer shutdown, counter: 0\r\n");
}

TEST_F(ShutdownDeathTest, RacingRequestsLetOneThrough)
{
    auto race = [] {
        // Arms the shutdown once, for both threads together. Without it both requests would find 0
        // and return.
        ConfigUtil::instance();
        setShutdownDelay(std::chrono::milliseconds(300));
        // Both threads wait until the second arrives, so the two requests start as close together
        // as possible. The 300 ms delay leaves the loser time to write its line before the winner
        // ends the process.
        std::latch go(2);
        auto request = [&go] {
            go.arrive_and_wait();
            systemShutdown(-1);
        };
        std::thread a(request);
        std::thread b(request);
        a.join();
        b.join();
        // Keeps the child alive should both joins return before the shutdown has finished; leaving
        // race() would count as a failure to exit.
        std::this_thread::sleep_for(std::chrono::seconds(20));
    };
    EXPECT_EXIT(race(), ::testing::ExitedWithCode(255), "");
    std::string lines = readFile("Shutdown.log");
    // One line with 1 and one with 0 show that the counter was taken exactly once. The later steps
    // appear once, so the loser went no further, and the reason is "none logged" because no text,
    // ending or error was given.
    EXPECT_EQ(countOf(lines, "Systemlayer shutdown, counter: 1\r\n"), 1u) << lines;
    EXPECT_EQ(countOf(lines, "Systemlayer shutdown, counter: 0\r\n"), 1u) << lines;
    EXPECT_EQ(countOf(lines, "Wait for shutdown\r\n"), 1u) << lines;
    EXPECT_EQ(countOf(lines, "Sleep\r\n"), 1u) << lines;
    EXPECT_EQ(countOf(lines, "Stop reason: none logged (exit code 255)\r\n"), 1u) << lines;
}

// Without a final text the reason is the one the process gave its stop
// (the stop of a start that could not listen names the port), else the last
// error it logged.
TEST_F(ShutdownDeathTest, TheReasonIsTheEndingGivenElseTheLastError)
{
    CTraceCapture capture("shutdown-reason", LOG_INFO, 0xdffff7ffu, CTraceCapture::Shared);
    EXPECT_EXIT(
        {
            ConfigUtil::instance();
            setShutdownDelay(std::chrono::milliseconds(0));
            consoleEcho::ending("stopping: gave up listening on 127.0.0.1:5110");
            systemShutdown(1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(
        readFile("Shutdown.log").find("Stop reason: stopping: gave up listening on 127.0.0.1:5110 (exit code 1)\r\n"),
        std::string::npos)
        << readFile("Shutdown.log");
    ::unlink("Shutdown.log");
    // A second child knows nothing of the ending set in the first, so the error it logs itself
    // becomes the reason. The echo is enabled before that line is written.
    EXPECT_EXIT(
        {
            ConfigUtil::instance();
            setShutdownDelay(std::chrono::milliseconds(0));
            consoleEcho::enable("test");
            traceStream().setArea(0).setLevel(LOG_ERROR) << "Unable to initialise WyvClient." << CTraceStream::endLine;
            systemShutdown(1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(readFile("Shutdown.log").find("Stop reason: Unable to initialise WyvClient. (exit code 1)\r\n"),
              std::string::npos)
        << readFile("Shutdown.log");
}
