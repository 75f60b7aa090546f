#include "platform/faults/Faults.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace wyv::platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = size_t{128} * 1024;
constexpr size_t kRing = 8;

struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
std::once_flag g_installOnce;
std::atomic<LastChanceHandler> g_lastChance{nullptr};
std::atomic<bool> g_inLastChance{false};

// Read by the signal handler, so plain data in static TLS: no lazy set-up, no
// destructor registration on first touch.
struct ThreadFaults { // NOLINT(cppcoreguidelines-pro-type-member-init): zeroed static TLS, no constructor
    FaultTranslator translator;
    uintptr_t stackLow;
    uintptr_t stackHigh;
    int depth;
    unsigned next;
    FaultRecord ring[kRing];
};
__attribute__((tls_model("initial-exec"))) thread_local ThreadFaults t_faults;

// Owns the alternate stack this layer gave the thread; gives the previous one
// back at thread exit, so that whoever installed it can release it.
struct AltStackOwner {
    void* memory = nullptr;
    stack_t previous{};
    ~AltStackOwner()
    {
        if (!memory)
            return;
        ::sigaltstack(&previous, nullptr);
        ::munmap(memory, kAltStackSize);
    }
};
thread_local AltStackOwner t_altStack;

void ensureAltStack()
{
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0)
        return;
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize)
        return;
    if (t_altStack.memory)
        return;
    void* mem = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackSize;
    if (::sigaltstack(&ss, nullptr) != 0) {
        ::munmap(mem, kAltStackSize);
        return;
    }
    t_altStack.memory = mem;
    t_altStack.previous = current;
}

void noteStackBounds()
{
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0)
        return;
    void* addr = nullptr;
    size_t size = 0;
    if (::pthread_attr_getstack(&attr, &addr, &size) == 0) {
        t_faults.stackLow = reinterpret_cast<uintptr_t>(addr);
        t_faults.stackHigh = t_faults.stackLow + size;
    }
    ::pthread_attr_destroy(&attr);
}

bool looksLikeStackOverflow(uintptr_t target, uintptr_t sp)
{
    constexpr uintptr_t kNear = uintptr_t{64} * 1024;
    constexpr uintptr_t kGuardGap = uintptr_t{1024} * 1024;
    if (target < sp + 4096 && target + kNear > sp)
        return true;
    const ThreadFaults& t = t_faults;
    return t.stackLow != 0 && target < t.stackLow + 4096 && target + kGuardGap >= t.stackLow;
}

void fillRecord(FaultRecord& r, int sig, const siginfo_t* info, const void* uc)
{
    r = FaultRecord{};
    r.signal = sig;
    r.signalCode = info ? info->si_code : 0;
    r.context = uc;
    uintptr_t target = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    bool write = false;
#if defined(__x86_64__)
    if (uc) {
        const mcontext_t& m = static_cast<const ucontext_t*>(uc)->uc_mcontext;
        r.address = static_cast<uintptr_t>(m.gregs[REG_RIP]);
        r.stackPointer = static_cast<uintptr_t>(m.gregs[REG_RSP]);
        r.framePointer = static_cast<uintptr_t>(m.gregs[REG_RBP]);
        write = (m.gregs[REG_ERR] & 2) != 0; // page-fault error code: write access
    }
#elif defined(__aarch64__)
    if (uc) {
        const mcontext_t& m = static_cast<const ucontext_t*>(uc)->uc_mcontext;
        r.address = m.pc;
        r.stackPointer = m.sp;
        r.framePointer = m.regs[29];
    }
#endif
    if (sig != SIGSEGV && sig != SIGBUS && r.address == 0)
        r.address = target; // SIGFPE/SIGILL report the instruction in si_addr
    bool overflow = sig == SIGSEGV && looksLikeStackOverflow(target, r.stackPointer);
    r.code = faultCodeFor(sig, r.signalCode, overflow);
    if (sig == SIGSEGV || sig == SIGBUS) {
        r.parameters[0] = write ? 1 : 0;
        r.parameters[1] = target;
    }
}

size_t signalIndex(int sig)
{
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        if (kSignals[i] == sig)
            return i;
    return 0;
}

// Lets the fault happen again under the disposition that was there before.
void passOn(int sig)
{
    struct sigaction prev = g_previous[signalIndex(sig)];
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN)
        prev.sa_handler = SIG_DFL;
    ::sigaction(sig, &prev, nullptr);
}

void onFault(int sig, siginfo_t* info, void* uc)
{
    ThreadFaults& t = t_faults;
    FaultRecord& r = t.ring[t.next++ % kRing];
    fillRecord(r, sig, info, uc);
    if (t.translator && t.depth == 0) {
        t.depth = 1;
        try {
            t.translator(r);
        } catch (...) {
            t.depth = 0;
            throw;
        }
        t.depth = 0;
    }
    LastChanceHandler last = g_lastChance.load();
    if (last && !g_inLastChance.exchange(true))
        last(r);
    passOn(sig);
}

void installHandlers()
{
    std::call_once(g_installOnce, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onFault;
        // No SA_RESETHAND, and NODEFER because a translated fault leaves the
        // handler by throwing, never through sigreturn, so the kernel would
        // otherwise keep the signal blocked on that thread.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
            ::sigaction(kSignals[i], &sa, &g_previous[i]);
    });
}

} // namespace

uint32_t faultCodeFor(int signal, int signalCode, bool stackOverflow)
{
    switch (signal) {
        case SIGSEGV: return stackOverflow ? FAULT_STACK_OVERFLOW : FAULT_ACCESS_VIOLATION;
        case SIGBUS: return signalCode == BUS_ADRALN ? FAULT_DATATYPE_MISALIGNMENT : FAULT_IN_PAGE_ERROR;
        case SIGILL:
            return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? FAULT_PRIV_INSTRUCTION
                                                                        : FAULT_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            switch (signalCode) {
                case FPE_INTDIV: return FAULT_INT_DIVIDE_BY_ZERO;
                case FPE_INTOVF: return FAULT_INT_OVERFLOW;
                case FPE_FLTDIV: return FAULT_FLT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF: return FAULT_FLT_OVERFLOW;
                case FPE_FLTUND: return FAULT_FLT_UNDERFLOW;
                case FPE_FLTRES: return FAULT_FLT_INEXACT_RESULT;
                case FPE_FLTSUB: return FAULT_ARRAY_BOUNDS_EXCEEDED;
                default: return FAULT_FLT_INVALID_OPERATION;
            }
        case SIGTRAP: return signalCode == TRAP_TRACE ? FAULT_SINGLE_STEP : FAULT_BREAKPOINT;
        default: return 0;
    }
}

FaultTranslator installFaultTranslator(FaultTranslator translator)
{
    installHandlers();
    if (translator) {
        ensureAltStack();
        if (t_faults.stackLow == 0)
            noteStackBounds();
    }
    FaultTranslator previous = t_faults.translator;
    t_faults.translator = translator;
    return previous;
}

FaultTranslator currentFaultTranslator() { return t_faults.translator; }

void setLastChanceHandler(LastChanceHandler handler)
{
    installHandlers();
    ensureAltStack();
    g_lastChance.store(handler);
}

} // namespace wyv::platform
