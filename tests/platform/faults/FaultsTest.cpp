/*
 * Raises real hardware faults on purpose and checks that each comes back as a C++ exception
 * carrying a FaultRecord. The fixture installs throwRecord as translator, a test runs a small
 * faulting function through faultOf, and faultOf catches the Translated object and hands back its
 * record. The faulting functions take their operands through volatile globals, so the compiler
 * can't foresee the fault and remove it. One table test checks the mapping from signal to code
 * without raising anything. The death tests run in a child process, where a fault that nobody
 * translates may end the process.
 */
#include "platform/faults/Faults.h"
#include "tests/support/FaultUnwinding.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace wyv::platform;

namespace {

// A type of its own lets faultOf catch exactly what throwRecord threw and nothing else.
struct Translated {
    FaultRecord record;
};

void throwRecord(const FaultRecord& r) { throw Translated{r}; }

// The faults are deliberate: keep the sanitizers from reporting them first.
#define WYV_DELIBERATE_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))

// The pointer itself is volatile, not the int behind it, so it is reloaded at each use and its
// null value stays unknown to the optimiser.
int* volatile g_null = nullptr;
volatile int g_zero = 0;

WYV_DELIBERATE_FAULT int readAt(int* p) { return *static_cast<volatile int*>(p); }
WYV_DELIBERATE_FAULT void writeAt(int* p) { *static_cast<volatile int*>(p) = 1; }
volatile int g_sink = 0;
// Storing the quotient in the volatile g_sink keeps the division alive; with an unused result it
// could be dropped and no SIGFPE would come.
WYV_DELIBERATE_FAULT void divide(int a) { g_sink = a / g_zero; }
volatile bool g_forever = true;
int g_target = 0;
int* volatile g_somewhere = &g_target;
// Each call holds at least 1 KiB of volatile stack. Adding pad[0] after the inner call keeps it
// from becoming a tail call, which would reuse the frame and never overflow. Reading g_forever at
// run time hides that the recursion has no end.
WYV_DELIBERATE_FAULT int recurse(int depth)
{
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    // Stores to its own frame count as unable to trap, which would let the
    // compiler drop the handlers around the call; a read through a pointer may.
    pad[1] = static_cast<char>(*g_somewhere);
    return g_forever ? recurse(depth + 1) + pad[0] : depth;
}

template <typename Fn>
FaultRecord faultOf(Fn fn)
{
    try {
        fn();
    } catch (const Translated& t) {
        return t.record;
    }
    // Reached when fn returned without a fault. The test is marked failed but goes on, so the
    // caller still needs a record to compare.
    ADD_FAILURE() << "no fault";
    return {};
}

class FaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If this ends SetUp early, m_previous is still null, and TearDown, which gtest runs even
        // for a skipped test, installs that null.
        WYV_SKIP_WITHOUT_FAULT_UNWINDING();
        m_previous = installFaultTranslator(throwRecord);
    }
    void TearDown() override { installFaultTranslator(m_previous); }
    FaultTranslator m_previous = nullptr;
};

} // namespace

TEST_F(FaultsTest, AccessViolationsTellReadFromWriteAndTheTarget)
{
    FaultRecord r = faultOf([] { readAt(g_null); });
    EXPECT_EQ(r.code, FAULT_ACCESS_VIOLATION);
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_EQ(r.parameters[0], 0u);
    // parameters[0] is 0 for a read and 1 for a write; parameters[1] is the data address that was
    // touched. The target is 0 here while r.address must not be, so the two fields hold different
    // addresses.
    EXPECT_EQ(r.parameters[1], 0u);
    EXPECT_NE(r.address, 0u);

    r = faultOf([] { writeAt(g_null + 4); });
    EXPECT_EQ(r.code, FAULT_ACCESS_VIOLATION);
    EXPECT_EQ(r.parameters[0], 1u);
    // g_null + 4 lies four ints past address zero, which is 16 with a 4-byte int.
    EXPECT_EQ(r.parameters[1], 4 * sizeof(int));
}

TEST_F(FaultsTest, DivisionByZeroAndTheThreadGoesOn)
{
    for (int i = 0; i < 3; ++i) { // the signal stays unblocked after each throw
        FaultRecord r = faultOf([] { divide(7); });
        EXPECT_EQ(r.code, FAULT_INT_DIVIDE_BY_ZERO);
        EXPECT_EQ(r.signal, SIGFPE);
        EXPECT_NE(r.address, 0u);
    }
}

TEST_F(FaultsTest, StackOverflowIsTranslatedOnTheAlternateStack)
{
    // The second round shows that the thread can overflow and recover again after the first throw.
    // The null read afterwards must be an ordinary access violation, so the overflow verdict must
    // not stick to the thread.
    for (int i = 0; i < 2; ++i) {
        FaultRecord r = faultOf([] { recurse(0); });
        EXPECT_EQ(r.code, FAULT_STACK_OVERFLOW);
    }
    EXPECT_EQ(faultOf([] { readAt(g_null); }).code, FAULT_ACCESS_VIOLATION);
}

TEST_F(FaultsTest, EachThreadHasItsOwnTranslator)
{
    uint32_t seen = 0;
    std::thread other([&] {
        installFaultTranslator(throwRecord);
        // Written on the other thread and read after join(), which orders the two accesses. It
        // stays 0 if the fault is never reported.
        seen = faultOf([] { divide(1); }).code;
    });
    other.join();
    EXPECT_EQ(seen, FAULT_INT_DIVIDE_BY_ZERO);
    EXPECT_EQ(currentFaultTranslator(), &throwRecord);
}

TEST(FaultCodes, SignalsMapToTheirCodes)
{
    // The overflow flag outranks the signal's own code: SIGSEGV with SEGV_ACCERR and true gives
    // FAULT_STACK_OVERFLOW, not an access violation.
    struct {
        int signal, code;
        bool overflow;
        uint32_t expected;
    } const cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, FAULT_ACCESS_VIOLATION},
        {SIGSEGV, SEGV_ACCERR, true, FAULT_STACK_OVERFLOW},
        {SIGBUS, BUS_ADRALN, false, FAULT_DATATYPE_MISALIGNMENT},
        {SIGBUS, BUS_ADRERR, false, FAULT_IN_PAGE_ERROR},
        {SIGILL, ILL_ILLOPC, false, FAULT_ILLEGAL_INSTRUCTION},
        {SIGILL, ILL_PRVOPC, false, FAULT_PRIV_INSTRUCTION},
        {SIGFPE, FPE_INTDIV, false, FAULT_INT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_INTOVF, false, FAULT_INT_OVERFLOW},
        {SIGFPE, FPE_FLTDIV, false, FAULT_FLT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_FLTOVF, false, FAULT_FLT_OVERFLOW},
        {SIGFPE, FPE_FLTUND, false, FAULT_FLT_UNDERFLOW},
        {SIGFPE, FPE_FLTRES, false, FAULT_FLT_INEXACT_RESULT},
        {SIGFPE, FPE_FLTINV, false, FAULT_FLT_INVALID_OPERATION},
        {SIGFPE, FPE_FLTSUB, false, FAULT_ARRAY_BOUNDS_EXCEEDED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(faultCodeFor(c.signal, c.code, c.overflow), c.expected) << c.signal << "/" << c.code;
}

namespace {
// The death tests match both results of this function: the text on stderr and exit status 3. _exit
// ends the process at once, without running destructors or atexit handlers after the fault.
void lastChance(const FaultRecord& r)
{
    std::fprintf(stderr, "last chance code=%x\n", r.code);
    std::fflush(stderr);
    ::_exit(3);
}
} // namespace

TEST(FaultsDeathTest, UntranslatedFaultsReachTheLastChanceHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The write faults on a new thread that never installed a translator, so the record goes to
    // lastChance.
    EXPECT_EXIT(
        {
            setLastChanceHandler(lastChance);
            std::thread([] { writeAt(g_null); }).join();
        },
        ::testing::ExitedWithCode(3), "last chance code=c0000005");
    // Installing null takes the translator away again, so this fault on the thread that had one
    // also reaches lastChance.
    EXPECT_EXIT(
        {
            installFaultTranslator(throwRecord);
            installFaultTranslator(nullptr);
            setLastChanceHandler(lastChance);
            divide(1);
        },
        ::testing::ExitedWithCode(3), "last chance code=c0000094");
}

TEST(FaultsDeathTest, WithoutAnyHandlerTheFaultKillsAsBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            installFaultTranslator(throwRecord);
            installFaultTranslator(nullptr);
            writeAt(g_null);
        },
        "");
}
