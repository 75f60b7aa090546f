/*
 * Writes lines through traceStream() and checks the text that comes out, from the stamp and level
 * tag to lines nested inside one another. Each test opens a CTraceCapture first, because its level
 * and area mask decide which lines get through, then logs, takes the captured text and searches
 * it. A line is built by setting area and level, inserting values and finishing with endLine. Area
 * and level belong to the thread and outlast the line, so a test sets both before relying on them.
 */
#include "sys/trace/TraceStream.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <latch>
#include <regex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace wyv;
using wyv::test::countOf;
using wyv::test::CTraceCapture;

namespace {
// The kernel's id of the calling thread, the number expected between the brackets of a line. It
// must be asked on the thread that does the logging.
unsigned long threadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }
bool has(const std::string& content, const std::string& text) { return content.find(text) != std::string::npos; }
} // namespace

TEST(TraceStream, LinesCarryStampThreadIdAndLevelTag)
{
    CTraceCapture capture("stream-format", LOG_DEBUG, 0xffffffffu);
    for (int32_t level = LOG_DEBUG; level <= LOG_ERROR_ALERT; ++level)
        traceStream().setArea(0).setLevel(level) << "level " << level << " line" << CTraceStream::endLine;
    std::string content = capture.settle();
    // Indexed by level, with nullptr for the one that must not appear. Levels 1, 3 and 4 share a
    // tag, as do 5 and 6, so the number in the text tells them apart.
    const char* tags[] = {"DBG: ", "INFO: ", nullptr, "INFO: ", "INFO: ", "WARN: ", "WARN: ", "ERROR: ", "ERROR: "};
    std::string prefix = "  [" + std::to_string(threadId()) + "] ";
    for (int level = 0; level <= 8; ++level) {
        std::string text = "level " + std::to_string(level) + " line\r\n";
        if (!tags[level]) {
            EXPECT_FALSE(has(content, text)) << "level 2 is never written";
            continue;
        }
        EXPECT_TRUE(has(content, std::string(prefix).append(tags[level]).append(text))) << level << "\n" << content;
    }
    // The time varies from run to run, so only the shape of the stamp is matched.
    std::regex stamped(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  \[\d+\] INFO: level 1 line\r\n)");
    EXPECT_TRUE(std::regex_search(content, stamped));
}

TEST(TraceStream, LevelAndAreaRules)
{
    // The mask has every bit set but 0x800 and 0x20000000. Area 0x1800 therefore keeps only 0x1000
    // of its two bits and is refused at LOG_INFO.
    CTraceCapture capture("stream-rules", LOG_INFO, 0xdffff7ffu);
    struct {
        int32_t level;
        uint32_t area;
        bool written;
    } const cases[] = {
        {LOG_DEBUG, 0x1000, false},                                       // below the log's level
        {LOG_INFO, 0x800, false},                                         // area masked out
        {LOG_INFO, 0x1000, true},          {LOG_INFO, 0, true},           // no area: always passes the area test
        {LOG_INFO_ADM, 0x20000000, false}, {LOG_INFO_ALERT, 0x800, true}, // above 3 the mask is not consulted
        {LOG_ERROR, 0x800, true},          {LOG_INFO, 0x1800, false},     // every bit of the area must be enabled
    };
    int i = 0;
    for (const auto& c : cases) {
        // The predicate and the line actually written are held to the same column, so the two
        // cannot drift apart.
        EXPECT_EQ(CTraceStream::isEnabled(c.area, c.level), c.written) << i;
        traceStream().setArea(c.area).setLevel(c.level) << "rule case " << i++ << CTraceStream::endLine;
    }
    EXPECT_TRUE(CTraceStream::isAreaEnabled(0x1001));
    EXPECT_FALSE(CTraceStream::isAreaEnabled(0x1800));
    std::string content = capture.settle();
    i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(has(content, "rule case " + std::to_string(i) + "\r\n"), c.written) << i;
        ++i;
    }
}

TEST(TraceStream, LevelAndAreaStickToTheThread)
{
    CTraceCapture capture("stream-sticky", LOG_INFO, 0xdffff7ffu);
    traceStream().setArea(0x800).setLevel(LOG_ERROR) << "sticky error" << CTraceStream::endLine;
    // Only the level changes here. Area 0x800 stopped nothing at LOG_ERROR, but at LOG_INFO the
    // mask counts again and the line is dropped.
    traceStream().setLevel(LOG_INFO) << "sticky info keeps area 0x800" << CTraceStream::endLine;
    traceStream() << "neither set keeps both" << CTraceStream::endLine;
    // Changing the area alone is enough to be heard again, since the level is still LOG_INFO.
    traceStream().setArea(0x1000) << "area 0x1000 at level 1" << CTraceStream::endLine;
    // The change of level is itself logged, even when it turns logging off; the text is checked
    // below.
    CTraceLog::startedInstance()->setLevel(LOG_OFF);
    traceStream().setArea(0).setLevel(LOG_ERROR_ALERT) << "silenced at level 9" << CTraceStream::endLine;
    CTraceLog::startedInstance()->setLevel(LOG_INFO);
    std::string content = capture.settle();
    EXPECT_TRUE(has(content, "ERROR: sticky error\r\n"));
    EXPECT_FALSE(has(content, "sticky info"));
    EXPECT_FALSE(has(content, "neither set"));
    EXPECT_TRUE(has(content, "INFO: area 0x1000 at level 1\r\n"));
    EXPECT_TRUE(has(content, "Loglevel changed to LOG_OFF"));
    EXPECT_FALSE(has(content, "silenced"));
}

TEST(TraceStream, NumbersAndHexFormatting)
{
    CTraceCapture capture("stream-hex");
    CTraceStream& s = traceStream().setArea(0).setLevel(LOG_INFO);
    s << "hex64 ";
    // The low half comes first: (2, 1) is 0x100000002. With a high half of zero, as in (5, 0), the
    // result is eight padded digits without 0x.
    s.putUInt64Hex(2, 1);
    s << " ";
    s.putUInt64Hex(5, 0);
    s << " ";
    s.putInt64Hex(0xfffffffeu, 0xffffffffu);
    s << " then " << 255 << CTraceStream::endLine; // back to decimal afterwards
    s << "ints " << int64_t{-5} << " " << uint64_t{1} << " " << 40 << " " << uint16_t{65535} << " " << true << " "
      << 'c' << CTraceStream::endLine;
    std::string content = capture.settle();
    EXPECT_TRUE(has(content, "INFO: hex64 0x100000002 00000005 0xfffffffffffffffe then 255\r\n")) << content;
    EXPECT_TRUE(has(content, "INFO: ints -5 1 40 65535 1 c\r\n")) << content;
}

TEST(TraceStream, ThreadIdsFollowTheBaseTheThreadLeftAndPartialLinesSurviveExit)
{
    CTraceCapture capture("stream-threads");
    unsigned long tid = 0;
    std::thread([&] {
        tid = threadId();
        // The id is already in the line when std::hex arrives, so this line shows it in decimal
        // and the next one in hex.
        traceStream().setArea(0).setLevel(LOG_INFO) << std::hex << "switched" << CTraceStream::endLine;
        traceStream() << "in hex now" << CTraceStream::endLine;
        // The text must still come out once the thread has ended, which is why its check below
        // expects no line end.
        traceStream() << "unfinished at exit"; // no end of line
    }).join();
    // Both alive at once, so their ids differ.
    std::latch both(2);
    auto same = [&both] {
        traceStream().setArea(0).setLevel(LOG_INFO) << "same text" << CTraceStream::endLine;
        both.arrive_and_wait();
    };
    std::thread a(same), b(same);
    a.join();
    b.join();
    std::string content = capture.settle();
    std::ostringstream hexId;
    hexId << std::hex << tid;
    EXPECT_TRUE(has(content, "[" + std::to_string(tid) + "] INFO: switched\r\n"));
    EXPECT_TRUE(has(content, "[" + hexId.str() + "] INFO: in hex now\r\n"));
    EXPECT_TRUE(has(content, "[" + hexId.str() + "] INFO: unfinished at exit"));
    EXPECT_EQ(countOf(content, "INFO: same text\r\n"), 2u); // different threads never repeat
}

namespace {
// Logs as a callee does while its caller's line is under construction.
void logsALine(const char* text, int32_t level = LOG_WARN)
{
    // Area 0x1000 is enabled in the mask used below, so the level alone decides whether the line
    // is written.
    traceStream().setArea(0x1000).setLevel(level) << text << CTraceStream::endLine;
}
} // namespace

// Code called in the middle of a line may log: its lines come out whole and
// the line it was called from goes on where it stood, at its own level.
TEST(TraceStream, ALineBuiltAcrossACallThatLogsComesOutWhole)
{
    CTraceCapture capture("stream-nested", LOG_INFO, 0xdffff7ffu);
    const std::string me = "[" + std::to_string(threadId()) + "] ";
    const struct {
        const char* name;
        void (*inner)();
        std::vector<std::string> lines; // expected, in the order written
    } cases[] = {
        {"one nested line",
         [] { logsALine("nested one"); },
         {"WARN: nested one\r\n", "ERROR: outer one, removing\r\n"}},
        {"a nested line not wanted", [] { logsALine("nested debug", LOG_DEBUG); }, {"ERROR: outer two, removing\r\n"}},
        {"nested twice",
         [] {
             // Three lines are open at once here: the outer one, this one and the innermost. Each
             // has to resume with its own text and level after the one inside it ends.
             CTraceStream& s = traceStream().setArea(0).setLevel(LOG_INFO) << "middle begun";
             logsALine("innermost");
             s << ", middle ended" << CTraceStream::endLine;
             logsALine("after the middle");
         },
         {"WARN: innermost\r\n", "INFO: middle begun, middle ended\r\n", "WARN: after the middle\r\n",
          "ERROR: outer three, removing\r\n"}},
        {"a nested line left by an exception",
         [] {
             try {
                 // The left side of << is evaluated first, so the text is already in the line when
                 // the throw happens and endLine is never reached. The abandoned line is expected
                 // after "caught" and before the outer one, with a line end of its own.
                 traceStream().setArea(0).setLevel(LOG_WARN) << "left unfinished" << (throw 1, "");
             } catch (int) {
                 logsALine("caught");
             }
         },
         {"WARN: caught\r\n", "WARN: left unfinished\r\n", "ERROR: outer four, removing\r\n"}},
    };
    const char* const outer[] = {"one", "two", "three", "four"};
    int i = 0;
    for (const auto& c : cases) {
        // The reference is kept across inner(), which sets another area and level on the same
        // thread. The rest of the line must still come out as ERROR.
        CTraceStream& s = traceStream().setArea(0).setLevel(LOG_ERROR) << "outer " << outer[i++];
        c.inner();
        s << ", removing" << CTraceStream::endLine;
    }
    // Sets neither value, so it shows that the outer line's level was restored for later lines
    // too, not just for its own remainder.
    traceStream() << "next keeps the outer's level" << CTraceStream::endLine;
    const std::string content = capture.text();
    std::vector<std::string> written;
    // Cuts the text at each "[id] " of this thread, keeping the order of writing. With a
    // 7-character marker at 20 and the line end at 45, the piece starts at 27 and runs 20
    // characters, line end included.
    for (size_t at = content.find(me); at != std::string::npos; at = content.find(me, at + 1)) {
        const size_t end = content.find("\r\n", at);
        written.push_back(content.substr(at + me.size(), end + 2 - at - me.size()));
    }
    // Comparing whole lists also catches an extra line or a wrong order, which searching for
    // single texts would miss.
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("ERROR: next keeps the outer's level\r\n");
    EXPECT_EQ(written, expected) << content;
}
