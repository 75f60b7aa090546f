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

// A thread's translator, stack bounds and last faults: plain data, zeroed, no
// destructor. The signal handler never touches the thread-local itself.
// In a library that a host loads with dlopen it is dynamic TLS (an
// initial-exec one takes room in the static TLS block, which such a library
// cannot count on: its dlopen fails), and the first touch of dynamic TLS in
// a thread may allocate, which a signal handler must not. So a thread that
// arms (installFaultTranslator) touches its record first and names it under
// a thread-specific key, which the handler reads (a plain read in glibc);
// a thread that never armed has none there.
struct ThreadFaults { // NOLINT(cppcoreguidelines-pro-type-member-init): zeroed TLS, no constructor
    FaultTranslator translator;
    uintptr_t stackLow;
    uintptr_t stackHigh;
    int depth;
    unsigned next;
    FaultRecord ring[kRing];
};
thread_local ThreadFaults t_faults;
pthread_key_t g_faultsKey;
std::atomic<bool> g_haveFaultsKey{false};
std::once_flag g_faultsKeyOnce;

void makeFaultsKey()
{
    std::call_once(g_faultsKeyOnce, [] {
        if (::pthread_key_create(&g_faultsKey, nullptr) == 0)
            g_haveFaultsKey.store(true, std::memory_order_release);
    });
}

// The calling thread's record, named under the key for the handler.
ThreadFaults& armedFaults()
{
    ThreadFaults& t = t_faults;
    makeFaultsKey();
    if (g_haveFaultsKey.load(std::memory_order_acquire) && ::pthread_getspecific(g_faultsKey) != &t)
        ::pthread_setspecific(g_faultsKey, &t);
    return t;
}

// In the handler: the record of a thread that armed, else null.
ThreadFaults* faultsOfThisThread()
{
    if (!g_haveFaultsKey.load(std::memory_order_acquire))
        return nullptr;
    return static_cast<ThreadFaults*>(::pthread_getspecific(g_faultsKey));
}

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

void noteStackBounds(ThreadFaults& t)
{
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0)
        return;
    void* addr = nullptr;
    size_t size = 0;
    if (::pthread_attr_getstack(&attr, &addr, &size) == 0) {
        t.stackLow = reinterpret_cast<uintptr_t>(addr);
        t.stackHigh = t.stackLow + size;
    }
    ::pthread_attr_destroy(&attr);
}

bool looksLikeStackOverflow(uintptr_t target, uintptr_t sp, const ThreadFaults* t)
{
    constexpr uintptr_t kNear = uintptr_t{64} * 1024;
    constexpr uintptr_t kGuardGap = uintptr_t{1024} * 1024;
    if (target < sp + 4096 && target + kNear > sp)
        return true;
    return t && t->stackLow != 0 && target < t->stackLow + 4096 && target + kGuardGap >= t->stackLow;
}

void fillRecord(FaultRecord& r, int sig, const siginfo_t* info, const void* uc, const ThreadFaults* t)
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
    bool overflow = sig == SIGSEGV && looksLikeStackOverflow(target, r.stackPointer, t);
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
    ThreadFaults* t = faultsOfThisThread();
    // A thread that never armed has no translator: its record lives as long
    // as the last-chance handler that reads it.
    FaultRecord unarmed;
    FaultRecord& r = t ? t->ring[t->next++ % kRing] : unarmed;
    fillRecord(r, sig, info, uc, t);
    if (t && t->translator && t->depth == 0) {
        t->depth = 1;
        try {
            t->translator(r);
        } catch (...) {
            t->depth = 0;
            throw;
        }
        t->depth = 0;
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
    ThreadFaults& t = armedFaults();
    installHandlers();
    if (translator) {
        ensureAltStack();
        if (t.stackLow == 0)
            noteStackBounds(t);
    }
    FaultTranslator previous = t.translator;
    t.translator = translator;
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
