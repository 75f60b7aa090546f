#include "sys/runtime/ConfigUtil.h"
#include "sys/runtime/Shutdown.h"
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
    EXPECT_EXIT(
        {
            setShutdownDelay(std::chrono::milliseconds(0));
            traceStream().setArea(0).setLevel(LOG_INFO) << "last line" << CTraceStream::endLine;
            systemShutdown(-1, "8Out of memory in pool\n\r");
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(readFile("Shutdown.log"), "Systemlayer shutdown, counter: 1\r\nWait for shutdown\r\nSleep\r\n");
    EXPECT_EQ(std::filesystem::status("Shutdown.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string log = readFile(capture.path());
    size_t last = log.find("INFO: last line\r\n");
    size_t final = log.find("Out of memory in pool\n\r");
    size_t exiting = log.find("Trace Exiting...\r\n");
    EXPECT_NE(last, std::string::npos) << log;
    EXPECT_LT(last, final);
    EXPECT_LT(final, exiting);
}

TEST_F(ShutdownDeathTest, UnarmedShutdownOnlyLeavesItsCounterLine)
{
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
        ConfigUtil::instance();
        setShutdownDelay(std::chrono::milliseconds(300));
        std::latch go(2);
        auto request = [&go] {
            go.arrive_and_wait();
            systemShutdown(-1);
        };
        std::thread a(request);
        std::thread b(request);
        a.join();
        b.join();
        std::this_thread::sleep_for(std::chrono::seconds(20));
    };
    EXPECT_EXIT(race(), ::testing::ExitedWithCode(255), "");
    std::string lines = readFile("Shutdown.log");
    EXPECT_EQ(countOf(lines, "Systemlayer shutdown, counter: 1\r\n"), 1u) << lines;
    EXPECT_EQ(countOf(lines, "Systemlayer shutdown, counter: 0\r\n"), 1u) << lines;
    EXPECT_EQ(countOf(lines, "Wait for shutdown\r\n"), 1u) << lines;
    EXPECT_EQ(countOf(lines, "Sleep\r\n"), 1u) << lines;
}
