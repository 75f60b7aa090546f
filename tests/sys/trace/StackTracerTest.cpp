#include "sys/trace/StackTraceHook.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/StackTracer.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

using namespace wyv;
using wyv::test::CTraceCapture;
using wyv::test::readFile;

namespace {
bool has(const std::string& content, const std::string& text) { return content.find(text) != std::string::npos; }
} // namespace

// Three frames of this binary the trace must show, innermost first. The empty
// asm after each call keeps it from becoming a jump.
extern "C" __attribute__((noinline)) void stackProbeInner()
{
    writeCurrentStackTrace();
    asm volatile("");
}
extern "C" __attribute__((noinline)) void stackProbeMiddle()
{
    stackProbeInner();
    asm volatile("");
}
extern "C" __attribute__((noinline)) void stackProbeOuter()
{
    stackProbeMiddle();
    asm volatile("");
}

TEST(StackTracer, NothingIsWrittenUnlessTheAreaIsOn)
{
    CTraceCapture capture("stack-off", LOG_INFO, 0xdffff7ffu & ~CStackTracer::kArea);
    uint8_t before = CStackTracer::traceCount();
    writeCurrentStackTrace();
    EXPECT_EQ(static_cast<uint8_t>(CStackTracer::traceCount() - before), 1u); // counted all the same
    EXPECT_FALSE(has(capture.settle(), "Stack Trace:"));
}

TEST(StackTracer, CurrentStackWithModulesAndTheCallersStreamStateKept)
{
    CTraceCapture capture("stack-on", LOG_INFO, 0xdffff7ffu);
    traceStream().setArea(0x1000).setLevel(LOG_WARN);
    stackProbeOuter();
    EXPECT_EQ(traceStream().area(), 0x1000u);
    EXPECT_EQ(traceStream().level(), LOG_WARN);
    std::string content = capture.settle();
    EXPECT_TRUE(has(content,
                    "INFO: Stack Trace:\r\n--# FV RIP------------- RetAddr--------- FramePtr-------- "
                    "StackPtr-------- Symbol\r\n  0 .. "))
        << content;
    // The test's own frames, in order, each in this binary. Frames past them
    // (the test framework, the C library's start-up) depend on how those were
    // built and are not looked at.
    size_t at = 0;
    for (const char* frame : {"stackProbeInner", "stackProbeMiddle", "stackProbeOuter"}) {
        at = content.find(std::string(" ") + frame + " +", at);
        ASSERT_NE(at, std::string::npos) << frame << " in order in\n" << content;
        size_t next = content.find(" .. ", at); // the next frame's line
        std::string item = content.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_TRUE(has(item, std::string("    Sig:  ") + frame + "\r\n")) << item;
        EXPECT_TRUE(has(item, "    Mod:  test_sys_trace[")) << item;
        EXPECT_TRUE(has(item, "    Sym:  type: SYM, file: ")) << item;
    }
}

TEST(StackTracer, ReportShowsPcZeroAndIsCutAtWholeItems)
{
    auto exported = reinterpret_cast<uintptr_t>(&::getppid);
    platform::StackFrame frames[3] = {{exported + 2, 0x7000, false}, {0, 0x7100, false}, {exported, 0x7200, true}};
    std::string report = CStackTracer::formatReport(frames, 3, 0x6f00);
    EXPECT_TRUE(has(
        report, "  0 .. " + [&] {
            char buf[80];
            std::snprintf(buf, sizeof buf, "%016lx %016lx %016lx %016lx ", static_cast<unsigned long>(exported + 2),
                          0ul, 0x7000ul, 0x6f00ul);
            return std::string(buf);
        }()));
    EXPECT_TRUE(has(report, "getppid +2 bytes\r\n    Sig:  getppid\r\n    Decl: getppid\r\n")) << report;
    EXPECT_TRUE(has(report, "  1 .. 0000000000000000 ") && has(report, "(-nosymbols- PC == 0)\r\n")) << report;
    // A signal frame's pc is the instruction itself: no displacement.
    EXPECT_TRUE(has(report, "0000000000007100 getppid\r\n")) << report;

    std::vector<platform::StackFrame> many(400, platform::StackFrame{exported + 1, 0x8000, false});
    report = CStackTracer::formatReport(many.data(), many.size(), 0);
    EXPECT_LE(report.size(), CStackTracer::kReportSize);
    EXPECT_GT(report.size(), CStackTracer::kReportSize - 400);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
}

TEST(StackTracerDeathTest, WatchdogEndsAStuckTrace)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTraceCapture capture("stack-watchdog", LOG_INFO, 0xdffff7ffu, CTraceCapture::Shared);
    ::unlink("Shutdown.log");
    EXPECT_EXIT(
        {
            setShutdownDelay(std::chrono::milliseconds(0));
            CStackTracer::setWatchdogTimeout(std::chrono::milliseconds(100));
            CStackTracer::startWatchdog(); // and no trace ever finishes
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(has(readFile(capture.path()), "Stack Tracing stuck")) << readFile(capture.path());
    EXPECT_EQ(readFile("Shutdown.log"),
              "Systemlayer shutdown, counter: 1\r\nWait for shutdown\r\n"
              "Stop reason: Stack Tracing stuck (exit code 255)\r\nSleep\r\n");
}
