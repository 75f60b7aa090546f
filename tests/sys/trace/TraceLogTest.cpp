#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceRuntime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>

using namespace wyv;
using wyv::test::countOf;
using wyv::test::freshFolder;
using wyv::test::readFile;

namespace {

// The texts of a log file without their stamps.
std::string unstamped(const std::string& content)
{
    static const std::regex stamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  )");
    return std::regex_replace(content, stamp, "");
}

// Opens the log at a fresh file of that name and starts its writer thread;
// the file's path.
std::string startedLog(CTraceLog& log, const char* file)
{
    std::string path = freshFolder("tracelog") + "/" + file;
    log.open(path);
    log.startLogThread();
    return path;
}

// The clock of a log under test: what the test says the time is.
std::atomic<time_t> g_testNow{0};
time_t testClock() { return g_testNow.load(); }

// A stamp as the log writes it.
std::string stampOf(time_t t)
{
    struct tm l = traceRuntime().localTime(t);
    char text[96];
    std::snprintf(text, sizeof text, "%02i/%02i/%04i %02i:%02i:%02i  ", l.tm_mday, l.tm_mon + 1, l.tm_year + 1900,
                  l.tm_hour, l.tm_min, l.tm_sec);
    return text;
}

} // namespace

TEST(TraceLog, RepeatRuleInTheWrittenFile)
{
    std::string path = freshFolder("tracelog") + "/repeat.log";
    CTraceLog log; // no writer: every entry is written by the caller
    log.open(path);
    EXPECT_EQ(log.fileName(), path);
    for (int i = 0; i < 150; ++i)
        log.submit("1[5] INFO: same\r\n");
    log.submit("1[5] INFO: once\r\n");
    log.submit("1[5] INFO: once\r\n");
    log.submit("1[6] INFO: once\r\n");
    EXPECT_EQ(unstamped(readFile(path)),
              "\r\n\r\nTrace started\r\n"
              "[5] INFO: same\r\n"
              "*** Last log repeated 99 times ***\r\n"
              "[5] INFO: same\r\n"
              "*** Last log repeated 49 times ***\r\n"
              "[5] INFO: once\r\n"
              "[5] INFO: once\r\n"
              "[6] INFO: once\r\n");
}

TEST(TraceLog, QueueMarksThroughTheWriterThread)
{
    CTraceLog log;
    const std::string path = startedLog(log, "marks.log");
    // Far faster than the writer's hundred entries a second: the queue fills.
    // Every tenth is an error, which the marks never drop.
    for (int i = 0; i < 6000; ++i)
        log.submit((i % 10 == 0 ? "7error " : "1entry ") + std::to_string(i) + "\r\n");
    EXPECT_GT(log.queuedEntries(), 4000u); // the writer takes one each 10 ms
    log.stop("8final words\r\n");
    std::string content = readFile(path);
    EXPECT_EQ(countOf(content, "*** Logging stopped due to message qu size :5000 ***\r\n"), 1u);
    EXPECT_NE(content.find("entry 4901\r\n"), std::string::npos);
    EXPECT_EQ(content.find("entry 5999\r\n"), std::string::npos);
    EXPECT_EQ(countOf(content, "error "), 600u);
    // What the marks dropped is counted before the writer ends: nothing goes missing unsaid.
    const std::regex countLine(R"(  \*\* (\d+) lines lost \*\*\r\n)");
    size_t lost = 0;
    for (auto m = std::sregex_iterator(content.begin(), content.end(), countLine); m != std::sregex_iterator(); ++m)
        lost += std::stoul((*m)[1]);
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(countOf(content, "entry ") + lost, 5400u);
    EXPECT_LT(content.find("lines lost"), content.find("All traces finished..."));
    size_t notice = content.find("Logging stopped");
    size_t last = content.find("final words\r\n");
    size_t exiting = content.find("Trace Exiting...\r\n");
    EXPECT_LT(notice, last);
    EXPECT_LT(last, exiting);
    EXPECT_EQ(content.size(), exiting + std::string("Trace Exiting...\r\n").size());
}

// The paced writer takes one entry each 10 ms: the lines made behind a
// backlog wait for it, and still carry the times they were made, in the
// order they were made, whenever it writes them.
TEST(TraceLog, ALineCarriesTheTimeItWasMadeNotTheTimeItWasWritten)
{
    const time_t start = 1797700000;
    g_testNow = start;
    CTraceLog log(testClock);
    const std::string path = startedLog(log, "made.log");
    for (int i = 0; i < 50; ++i) // half a second of the writer's time
        log.submit("1backlog " + std::to_string(i) + "\r\n");
    const time_t made[] = {start + 61, start + 62, start + 3600};
    for (int i = 0; i < 3; ++i) {
        g_testNow = made[i];
        log.submit("1made " + std::to_string(i) + "\r\n");
    }
    g_testNow = start + 86400; // the writer gets to them a day later
    log.stop();
    const std::string content = readFile(path);
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string line = stampOf(made[i]) + "made " + std::to_string(i) + "\r\n";
        const size_t found = content.find(line);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << content;
        EXPECT_GT(found, at); // in the order they were made
        at = found;
    }
    EXPECT_NE(content.find(stampOf(start) + "backlog 49\r\n"), std::string::npos);
    EXPECT_NE(content.find(stampOf(start + 86400) + "All traces finished...\r\n"), std::string::npos);
}

// Two thousand entries take the paced writer twenty seconds; hurried, it
// writes them at once and then paces itself again.
TEST(TraceLog, AHurriedWriterCatchesUpWithoutItsPauses)
{
    CTraceLog log;
    const std::string path = startedLog(log, "hurry.log");
    for (int i = 0; i < 2000; ++i)
        log.submit("1entry " + std::to_string(i) + "\r\n");
    log.hurry();
    EXPECT_NE(wyv::test::waitForText(path, "entry 1999\r\n").find("entry 1999\r\n"), std::string::npos);
    for (int i = 0; i < 1000; ++i)
        log.submit("1later " + std::to_string(i) + "\r\n");
    EXPECT_GT(log.queuedEntries(), 500u); // paced again: one each 10 ms
    log.stop();
}

TEST(TraceLog, SettingsAreAnnouncedAndCheckedForRange)
{
    std::string path = freshFolder("tracelog") + "/settings.log";
    CTraceLog log;
    log.open(path);
    EXPECT_EQ(log.getLevel(), LOG_DEBUG);
    EXPECT_EQ(log.getAreaMask(), 0u);
    EXPECT_EQ(log.getMaxFileSize(), 0xFFFFFFFFu);
    log.setLevel(LOG_WARN);
    log.setAreaMask(0xdffff7ffu);
    log.setLevel(12); // refused
    log.setLevel(-1);
    EXPECT_EQ(log.getLevel(), LOG_WARN);
    log.applyConfiguredSettings({LOG_ERROR, std::nullopt, 1000000u});
    EXPECT_EQ(log.getLevel(), LOG_ERROR);
    EXPECT_EQ(log.getAreaMask(), 0xdffff7ffu);
    EXPECT_EQ(log.getMaxFileSize(), 1000000u);
    EXPECT_EQ(unstamped(readFile(path)),
              "\r\n\r\nTrace started\r\n"
              "\nLoglevel changed to LOG_WARN\r\n"
              "\nLogAreaMask changed to 0xdffff7ff\r\n"
              "\nLoglevel changed to LOG_ERROR\r\n");
}

TEST(TraceLog, StopWritesTheFinalTextOnceAndDropsLaterEntries)
{
    std::string path = freshFolder("tracelog") + "/stop.log";
    CTraceLog log;
    log.open(path);
    log.stop("8Out of memory in pool\n\r");
    log.submit("1too late\r\n");
    log.stop("8again");
    EXPECT_EQ(unstamped(readFile(path)), "\r\n\r\nTrace started\r\nOut of memory in pool\n\rTrace Exiting...\r\n");

    // With a writer, what is queued goes out first, then the drain's notice.
    CTraceLog started;
    path = startedLog(started, "stop2.log");
    started.submit("1queued\r\n");
    started.stop("8bye\r\n");
    EXPECT_EQ(unstamped(readFile(path)),
              "\r\n\r\nTrace started\r\nqueued\r\nAll traces finished...\r\nbye\r\nTrace Exiting...\r\n");
}

TEST(TraceLog, DumpShowsTheSettings)
{
    wyv::test::CTraceCapture capture("tracelog-dump");
    CTraceLog log;
    log.open(freshFolder("tracelog") + "/own.log");
    log.startLogThread();
    log.setAreaMask(0x1234);
    log.setLevel(LOG_INFO);
    log.setMaxFileSize(777);
    log.setApplicationName("WYVCLIENT");
    EXPECT_FALSE(log.hostName().empty());
    EXPECT_EQ(log.alertName(), "A_" + log.hostName() + "_WYVCLIENT");
    EXPECT_EQ(log.alertSource(), log.hostName() + "|WYVCLIENT");

    traceStream().setLevel(LOG_INFO);
    log.dump();
    std::string content = capture.settle();
    EXPECT_NE(content.find("INFO: Tracing:\r\n"), std::string::npos);
    EXPECT_NE(content.find("INFO: hostname : " + log.hostName() + "\r\n"), std::string::npos);
    EXPECT_NE(content.find("INFO: log area mask : 0x1234\r\n"), std::string::npos);
    EXPECT_NE(content.find("INFO: log level : 1\r\n"), std::string::npos);
    EXPECT_NE(content.find("INFO: max log size : 777\r\n"), std::string::npos);
}
