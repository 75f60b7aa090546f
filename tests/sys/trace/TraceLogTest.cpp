#include "platform/text/ErrnoText.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceRuntime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <thread>
#include <vector>

using namespace wyv;
using wyv::test::countOf;
using wyv::test::freshFolder;
using wyv::test::readFile;
using wyv::test::waitUntil;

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

// The counts of " ** N lines lost **" lines, summed.
size_t linesLost(const std::string& content)
{
    static const std::regex countLine(R"(  \*\* (\d+) lines lost \*\*\r\n)");
    size_t lost = 0;
    for (auto m = std::sregex_iterator(content.begin(), content.end(), countLine); m != std::sregex_iterator(); ++m)
        lost += std::stoul((*m)[1]);
    return lost;
}

// The reading end of a named pipe, opened without waiting for a writer.
class CPipeReader {
public:
    explicit CPipeReader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0) << wyv::errnoText(errno);
    }
    ~CPipeReader() { close(); }
    CPipeReader(const CPipeReader&) = delete;
    CPipeReader& operator=(const CPipeReader&) = delete;
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // What comes, up to and with the text (or all of it at the deadline).
    std::string readUntil(const std::string& text)
    {
        std::string content;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char buf[65536];
        while (content.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                content.append(buf, size_t(n));
            else // between the writer's writes there is no writer
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return content;
    }

private:
    int m_fd;
};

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

// A log file that is a pipe nobody reads holds the writer in its open, so
// the queue fills as it does behind a file that cannot keep up.
TEST(TraceLog, QueueMarksThroughTheWriterThread)
{
    const std::string path = freshFolder("tracelog") + "/marks.log";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << wyv::errnoText(errno);
    CPipeReader first(path);
    CTraceLog log;
    log.open(path); // written at once: no writer yet
    std::string content = first.readUntil("Trace started\r\n");
    first.close();
    log.startLogThread();
    log.submit("1held\r\n");
    ASSERT_TRUE(waitUntil([&] { return log.queuedEntries() == 0; })); // the writer took it and waits
    // Every tenth is an error, which the marks never drop.
    for (int i = 0; i < 6000; ++i)
        log.submit((i % 10 == 0 ? "7error " : "1entry ") + std::to_string(i) + "\r\n");
    EXPECT_GT(log.queuedEntries(), 5000u);
    CPipeReader second(path);
    std::thread stopper([&] { log.stop("8final words\r\n"); });
    content += second.readUntil("Trace Exiting...\r\n");
    stopper.join();
    EXPECT_EQ(countOf(content, "*** Logging stopped due to message qu size :5000 ***\r\n"), 1u);
    EXPECT_NE(content.find("entry 4901\r\n"), std::string::npos);
    EXPECT_EQ(content.find("entry 5999\r\n"), std::string::npos);
    EXPECT_EQ(countOf(content, "error "), 600u);
    // What the marks dropped is counted where it was lost: nothing goes missing unsaid.
    EXPECT_EQ(countOf(content, "entry ") + linesLost(content), 5400u);
    EXPECT_LT(content.find("lines lost"), content.find("All traces finished..."));
    size_t notice = content.find("Logging stopped");
    size_t last = content.find("final words\r\n");
    size_t exiting = content.find("Trace Exiting...\r\n");
    EXPECT_LT(notice, last);
    EXPECT_LT(last, exiting);
    EXPECT_EQ(content.size(), exiting + std::string("Trace Exiting...\r\n").size());
}

// Once the queue falls below its low mark, the count of what the marks
// dropped goes in before the first entry taken again.
TEST(TraceLog, LinesLostPastTheMarksAreCountedWhereLoggingResumes)
{
    const std::string path = freshFolder("tracelog") + "/resume.log";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << wyv::errnoText(errno);
    CPipeReader first(path);
    CTraceLog log;
    log.open(path);
    std::string content = first.readUntil("Trace started\r\n");
    first.close();
    log.startLogThread();
    log.submit("1held\r\n");
    ASSERT_TRUE(waitUntil([&] { return log.queuedEntries() == 0; }));
    for (int i = 0; i < 5100; ++i)
        log.submit("1entry " + std::to_string(i) + "\r\n");
    CPipeReader second(path); // the writer goes on and empties the queue
    ASSERT_TRUE(waitUntil([&] { return log.queuedEntries() == 0; }));
    log.submit("1resumed\r\n");
    std::thread stopper([&] { log.stop(); });
    content += second.readUntil("Trace Exiting...\r\n");
    stopper.join();
    // 5000 queued, the 100 after them lost; the count, then the entry.
    const std::string count = " ** 100 lines lost **\r\n";
    const size_t at = content.find(count);
    ASSERT_NE(at, std::string::npos) << content.substr(content.size() - 400);
    EXPECT_EQ(content.find("resumed\r\n"), at + count.size() + stampOf(0).size());
    EXPECT_LT(content.find("entry 4999\r\n"), at);
    EXPECT_EQ(content.find("entry 5000\r\n"), std::string::npos);
    EXPECT_EQ(linesLost(content), 100u);
}

// Lines made behind a backlog carry the times they were made, in the order
// they were made, whenever the writer writes them.
TEST(TraceLog, ALineCarriesTheTimeItWasMadeNotTheTimeItWasWritten)
{
    const time_t start = 1797700000;
    g_testNow = start;
    CTraceLog log(testClock);
    const std::string path = startedLog(log, "made.log");
    for (int i = 0; i < 50; ++i)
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

// Ten thousand lines a second from several threads for a few seconds: every
// one reaches the file, in its thread's order, and none is lost. (How soon
// each reaches it is bench_trace's.)
TEST(TraceLog, EveryLineOfTenThousandASecondReachesTheFile)
{
    CTraceLog log;
    const std::string path = startedLog(log, "rate.log");
    constexpr int kThreads = 4, kSeconds = 3, kPerTick = 10;
    static constexpr auto kTick = std::chrono::milliseconds(4); // 4 threads x 10 lines each 4 ms
    constexpr int kEach = kSeconds * 1000 / 4 * kPerTick;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t, start] {
            for (int i = 0; i < kEach; ++i) {
                if (i % kPerTick == 0)
                    std::this_thread::sleep_until(start + kTick * (i / kPerTick));
                log.submit("1[" + std::to_string(t) + "] line " + std::to_string(i) + "\r\n");
            }
        });
    for (auto& t : threads)
        t.join();
    log.stop();
    const std::string content = readFile(path);
    EXPECT_EQ(content.find("Logging stopped"), std::string::npos);
    EXPECT_EQ(linesLost(content), 0u);
    EXPECT_EQ(countOf(content, "] line "), size_t(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        size_t at = 0;
        for (int i = 0; i < kEach; i += kEach / 10) {
            const size_t found = content.find("[" + std::to_string(t) + "] line " + std::to_string(i) + "\r\n");
            ASSERT_NE(found, std::string::npos) << t << " " << i;
            EXPECT_GE(found, at);
            at = found;
        }
    }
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
