/*
 * Raises real processor faults and C++ exceptions under runGuarded and checks the log lines,
 * return values and exception-rate count they leave. A thread holding a CSEHandlerScope gets its
 * faults as SEException objects, which runGuarded logs and turns into a false result. The rate
 * count is shared by the whole process, so the fixture freezes its clock and resets it around each
 * of its tests. The first exception after a reset opens a period and leaves the count at 0; later
 * ones are counted. The death tests let a child process run into the excessive rate or
 * std::terminate, then read the trace file it wrote.
 */
#include "sys/error/SEException.h"
#include "sys/error/WyvException.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/ExceptionRate.h"
#include "sys/runtime/SEHandler.h"
#include "sys/runtime/Shutdown.h"
#include "tests/support/DataFileRows.h"
#include "tests/support/FaultUnwinding.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <typeindex>

using namespace wyv;
using wyv::test::countOf;
using wyv::test::CTraceCapture;

namespace {

// The faults must reach the processor as they are. An address or undefined-behaviour sanitizer
// would report them itself and end the run, and inlining would merge the faulting instruction into
// the caller.
#define WYV_DELIBERATE_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))
// Volatile keeps the compiler from knowing that the pointer is null and the divisor zero, so it
// can neither fold nor drop the faulting instruction. Writing to g_sink keeps each result in use.
int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 0;
WYV_DELIBERATE_FAULT void divideByZero() { g_sink = 10 / g_zero; }
WYV_DELIBERATE_FAULT void writeNull() { *g_null = 1; }
// Element 4 of an int array at address 0 lies at 4 * 4 = 16, the target address that the log line
// for this fault must name.
WYV_DELIBERATE_FAULT void readAt16() { g_sink = g_null[4]; }

bool has(const std::string& content, const std::string& text) { return content.find(text) != std::string::npos; }

// Seconds returned by fixedClock. A test moves time by assigning it, so no period runs out while a
// slow test is working.
int64_t g_now = 1000;
int64_t fixedClock() { return g_now; }

class FaultGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1000;
        setExceptionRateClock(fixedClock);
        // Comes after the clock is replaced, so that the new state belongs to the fixed time. The
        // next exception is then the one that opens a period.
        resetExceptionRate();
    }
    // Takes out the fixed clock and clears the count again, since both outlive the fixture and
    // would carry over into later tests of the same process.
    void TearDown() override
    {
        setExceptionRateClock(nullptr);
        resetExceptionRate();
    }
};

} // namespace

TEST_F(FaultGuardTest, FaultsInAGuardedThreadAreLoggedAndTheThreadGoesOn)
{
    WYV_SKIP_WITHOUT_FAULT_UNWINDING();
    CTraceCapture capture("guard-faults", LOG_INFO, 0xdffff7ffu & ~0x4000u);
    std::vector<bool> results;
    // The scope guards just the thread that creates it, so it is built inside the new thread. The
    // join comes before results is read, which is why the vector needs no lock.
    std::thread([&] {
        CSEHandlerScope guard;
        results.push_back(runGuarded("in test thread", LOG_ERROR, divideByZero));
        results.push_back(runGuarded("in test thread", LOG_ERROR, writeNull));
        results.push_back(runGuarded("in test thread", LOG_ERROR, readAt16));
        // A harmless call after three faults: its true result and its log line show that the
        // thread and its trace stream still work.
        results.push_back(runGuarded("in test thread", LOG_ERROR, [] {
            traceStream().setArea(0).setLevel(LOG_INFO) << "after faults" << CTraceStream::endLine;
        }));
    }).join();
    EXPECT_EQ(results, (std::vector<bool>{false, false, false, true}));
    std::string content = capture.settle();
    // The codes are printed in decimal: 3221225620 is 0xC0000094 and 3221225477 is 0xC0000005. The
    // address is matched by pattern because it differs from build to build.
    const char* expected[] = {
        R"(ERROR: EXCEPT: SE Exception : 3221225620, int_divide_by_zero at 0x[0-9a-f]+ in test thread\r\n)",
        R"(ERROR: EXCEPT: SE Access Violation exception : 3221225477, Access Violation writing 0 at 0x[0-9a-f]+ in test thread\r\n)",
        R"(ERROR: EXCEPT: SE Access Violation exception : 3221225477, Access Violation reading 16 at 0x[0-9a-f]+ in test thread\r\n)",
        R"(INFO: after faults\r\n)",
    };
    for (const char* line : expected)
        EXPECT_TRUE(std::regex_search(content, std::regex(line))) << line << "\n" << content;
    EXPECT_EQ(exceptionRateCount(), 2u); // the first opened the period
}

TEST_F(FaultGuardTest, LadderRungsInOrder)
{
    CTraceCapture capture("guard-ladder");
    // Declared outside the table because the second case throws an exception holding its address,
    // and the log line then prints it under "Caused by".
    CWyvException cause("root cause");
    // Each case pairs a throw with the line its rung must log, where "words" is the context given
    // to runGuarded. An int is printed as unsigned 32 bits, so -1 reads 4294967295, while a double
    // matches none of the typed rungs and falls to the last one.
    struct Case {
        std::function<void()> raise;
        const char* line;
    } const cases[] = {
        {[] { throw CWyvMessageError("bad field"); }, "EXCEPT: WyvException :bad field words"},
        {[&] { throw CWyvRuntimeError("outer", &cause); },
         "EXCEPT: WyvException :outer\r\nCaused by:\r\n\troot cause words"},
        {[] { throw std::runtime_error("stl"); }, "EXCEPT: STL Exception stl words"},
        {[] { throw "plain text"; }, "EXCEPT: Exception :plain text words"},
        {[] { throw std::string("string text"); }, "EXCEPT: Exception :string text words"},
        {[] { throw 5; }, "EXCEPT: Uncaught SE Exception :5 words"},
        {[] { throw -1; }, "EXCEPT: Uncaught SE Exception :4294967295 words"},
        {[] { throw 1.5; }, "EXCEPT: Unknown exception words"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(runGuarded("words", LOG_ERROR, c.raise));
    // With an empty or null context the line ends right after the value. The checks below include
    // the line end, so a trailing space would fail them.
    EXPECT_FALSE(runGuarded("", LOG_WARN, [] { throw 7; }));
    EXPECT_FALSE(runGuarded(nullptr, LOG_WARN, [] { throw 8; }));
    EXPECT_TRUE(runGuarded("words", LOG_ERROR, [] {}));
    std::string content = capture.settle();
    for (const Case& c : cases)
        EXPECT_TRUE(has(content, std::string("ERROR: ") + c.line + "\r\n")) << c.line << "\n" << content;
    EXPECT_TRUE(has(content, "WARN: EXCEPT: Uncaught SE Exception :7\r\n"));
    EXPECT_TRUE(has(content, "WARN: EXCEPT: Uncaught SE Exception :8\r\n"));
}

// A queue's limit met is logged like any exception but is no fault: a crowd
// of them (links cut off at their bounds) never ends the process, and the
// faults beside them are still counted.
TEST_F(FaultGuardTest, LimitsMetAreLoggedButNotCountedAsFaults)
{
    CTraceCapture capture("guard-limits");
    // Opens the period, which leaves the count at 0. From here on anything counted as a fault
    // would show up in exceptionRateCount.
    runGuarded("first", LOG_ERROR, [] { throw CWyvRuntimeError("opens the period"); });
    // Two limits in each of 400 rounds make 800 exceptions. Were they counted, the process would
    // be ended at 301, as the excessive-rate test shows.
    for (int i = 0; i < 400; ++i) {
        EXPECT_FALSE(runGuarded("in broker publish", LOG_ERROR,
                                [] { throw CWyvMessageHardLimitError("CConnectionHandler::send"); }));
        EXPECT_FALSE(runGuarded("in broker publish", LOG_ERROR, [] { throw CWyvMessageLimitError("soft"); }));
    }
    EXPECT_EQ(exceptionRateCount(), 0u);
    // An ordinary exception right after the crowd still moves the count from 0 to 1, so the
    // exemption covers the limit classes and not CWyvRuntimeError.
    EXPECT_FALSE(runGuarded("in test", LOG_ERROR, [] { throw CWyvRuntimeError("a fault"); }));
    EXPECT_EQ(exceptionRateCount(), 1u);
    const std::string content = capture.settle();
    EXPECT_EQ(countOf(content, "EXCEPT: WyvException :CConnectionHandler::send in broker publish"), 400u);
    EXPECT_EQ(countOf(content, "Excessive exception rate"), 0u);
}

TEST_F(FaultGuardTest, FaultClassesFollowTheirCodes)
{
    struct {
        uint32_t code;
        const char* what;
    } const cases[] = {
        {0xC0000005u, "Access Violation"},      {0xC0000017u, "No Memory"},
        {0x80000002u, "datatype_misalignment"}, {0xC000008Cu, "array_bounds_exceeded"},
        {0xC0000094u, "int_divide_by_zero"},    {0xC00000FDu, "stack_overflow"},
        {0xC000001Du, "illegal_instruction"},   {0xE06D7363u, "microsoft_cpp"},
        {0x12345678u, "Unknown SE Exception"},
    };
    // The catch takes the base class by reference, so the derived object stays whole and what()
    // answers for the class that was thrown.
    for (const auto& c : cases) {
        platform::FaultRecord r;
        r.code = c.code;
        try {
            SEException::throwFor(&r);
        } catch (const SEException::exception& e) {
            EXPECT_STREQ(e.what(), c.what) << std::hex << c.code;
            EXPECT_EQ(e.getCode(), c.code);
        }
    }
    platform::FaultRecord write;
    write.code = platform::FAULT_ACCESS_VIOLATION;
    // Parameter 0 tells the kind of access, and 1 makes isRead() false; parameter 1 is the address
    // that was touched.
    write.parameters[0] = 1;
    write.parameters[1] = 0x40;
    SEException::access_violation av(&write);
    EXPECT_FALSE(av.isRead());
    EXPECT_EQ(av.getTargetAddress(), 0x40u);
    try {
        // A null record is refused by the constructor with a logic error. FAIL() is reached just
        // when nothing was thrown.
        SEException::exception bad(nullptr);
        FAIL();
    } catch (const CWyvLogicError& e) {
        EXPECT_TRUE(std::regex_match(
            e.text(), std::regex(R"(Assert bad exception data failed on line: \d+ file: .*SEException\.cpp)")))
            << e.text();
    }
}

// Every code of data/se_exceptions.csv throws a class of its own with the
// row's text; a code the file does not list throws the base class.
TEST_F(FaultGuardTest, EveryCodeOfTheDataFileThrowsItsOwnClass)
{
    std::set<std::type_index> classes;
    const auto rows = wyv::test::dataFileRows("src/sys/error/data/se_exceptions.csv");
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        const std::string &code = row[0], &name = row[1], &text = row[2];
        platform::FaultRecord r;
        // A row without a code stands for the base class, so it is given a code that the file does
        // not list. The others are read as hexadecimal.
        r.code = code.empty() ? 0x12345678u : static_cast<uint32_t>(std::stoul(code, nullptr, 16));
        try {
            SEException::throwFor(&r);
        } catch (const SEException::exception& e) {
            EXPECT_EQ(e.what(), text) << name;
            EXPECT_EQ(e.getCode(), r.code) << name;
            // typeid on the reference gives the dynamic type. It must be the base class exactly
            // when the row has no code.
            EXPECT_EQ(typeid(e) == typeid(SEException::exception), code.empty()) << name;
            classes.insert(typeid(e));
        }
    }
    // Guards the comparison below, which an empty file would satisfy with 0 equal to 0. A row that
    // threw nothing, or shared its class with another row, would leave the set smaller than the
    // rows.
    EXPECT_GT(rows.size(), 1u);
    EXPECT_EQ(classes.size(), rows.size());
}

TEST_F(FaultGuardTest, RatePeriodsOpenAndRestart)
{
    CTraceCapture capture("guard-rate");
    g_now = 1000;
    checkExceptionRate(); // the first since start: reports its time since 1970 and opens a period
    EXPECT_EQ(exceptionRateCount(), 0u);
    // Counts up to 299 at an unchanged time of 1000, so that the next call is the 300th.
    for (int i = 0; i < 299; ++i)
        checkExceptionRate();
    EXPECT_EQ(exceptionRateCount(), 299u);
    g_now = 1031;
    checkExceptionRate(); // the 300th, tolerated: counted in the old period, which it closes
    EXPECT_EQ(exceptionRateCount(), 0u);
    checkExceptionRate();
    std::string content = capture.settle();
    // The seconds are printed as eight hexadecimal digits: 3e8 is 1000, the fixed clock measured
    // from a start of 0. The second check at the same time is 0 seconds into the new period.
    EXPECT_TRUE(has(content, "ERROR: New Exception detected at 000003e8 seconds from period start.\r\n")) << content;
    EXPECT_TRUE(has(content, "ERROR: New Exception detected at 00000000 seconds from period start.\r\n")) << content;
    EXPECT_FALSE(has(content, "Excessive"));
}

TEST_F(FaultGuardTest, OnlyTheStartOfAPeriodGetsAStackTrace)
{
    WYV_SKIP_WITHOUT_FAULT_UNWINDING();
    CTraceCapture capture("guard-stack", LOG_INFO, 0xdffff7ffu);
    std::thread([] {
        CSEHandlerScope guard;
        for (int i = 0; i < 3; ++i)
            runGuarded("", LOG_ERROR, divideByZero);
    }).join();
    // The first fault opens the period (count back to 0), the second is the
    // first of that period, the third finds one counted.
    EXPECT_EQ(countOf(capture.settle(), "ERROR: Exception detected\r\n"), 2u);
}

TEST(FaultGuardDeathTest, ExcessiveRateEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test binary anew and runs this test again up to the death
    // statement, so the child builds its own capture. The parent then reads what the child logged
    // through the same path.
    CTraceCapture capture("guard-excess", LOG_INFO, 0xdffff7ffu, CTraceCapture::Shared);
    // Round 1 opens the period and rounds 2 to 302 are counted, so the last one brings the count
    // to 301, the number in the expected line. The clock stands at 5000, hence 0 seconds.
    EXPECT_EXIT(
        {
            setShutdownDelay(std::chrono::milliseconds(0));
            setExceptionRateClock([] { return int64_t{5000}; });
            resetExceptionRate();
            for (int i = 0; i < 302; ++i)
                runGuarded("in test", LOG_ERROR, [] { throw 1; });
            std::exit(0); // NOLINT(concurrency-mt-unsafe): not reached; the guard ends the child first
        },
        ::testing::ExitedWithCode(255), "");
    std::string content = wyv::test::readFile(capture.path());
    EXPECT_TRUE(has(content, "ERROR: Excessive exception rate, 301 in 00000000 seconds, terminating.\r\n")) << content;
    EXPECT_TRUE(has(content, "Trace Exiting..."));
}

TEST(FaultGuardDeathTest, TerminationHandlerShutsDown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTraceCapture capture("guard-terminate", LOG_INFO, 0xdffff7ffu, CTraceCapture::Shared);
    EXPECT_EXIT(
        {
            setShutdownDelay(std::chrono::milliseconds(0));
            std::thread([] {
                // No runGuarded stands around the throw, so the exception leaves the thread
                // function and the runtime calls std::terminate. Exit code 255 and the log text
                // show that the handler ran an orderly shutdown instead of aborting.
                CSEHandlerScope guard;
                throw std::runtime_error("escapes the thread");
            }).join();
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(has(wyv::test::readFile(capture.path()), "Termination Function has been called"));
}
