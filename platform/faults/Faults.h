#pragma once
// Processor faults as C++ exceptions. One process-wide handler for SIGSEGV,
// SIGBUS, SIGFPE and SIGILL runs on the thread's alternate signal stack (so a
// stack overflow can still be handled), describes the fault in a FaultRecord
// and calls the translator that the faulting thread installed; the translator
// throws, and the exception unwinds from the faulting instruction into the
// thread's own handlers. That needs every guarded function to be built with
// -fnon-call-exceptions by GCC; clang accepts the flag but cannot unwind from
// a trapping instruction, so in a clang build a translated fault reaches
// std::terminate instead of the thread's handlers.
//
// A fault on a thread without a translator (or one raised while its translator
// runs) goes to the last-chance handler; when there is none, or it returns, the
// signal's earlier disposition takes over (the sanitizers' handler or the
// default action).

#include <cstdint>

namespace wyv::platform {

// Fault codes, in the numbering the fault classes above this layer use.
enum : uint32_t {
    FAULT_GUARD_PAGE = 0x80000001u,
    FAULT_DATATYPE_MISALIGNMENT = 0x80000002u,
    FAULT_BREAKPOINT = 0x80000003u,
    FAULT_SINGLE_STEP = 0x80000004u,
    FAULT_ACCESS_VIOLATION = 0xC0000005u,
    FAULT_IN_PAGE_ERROR = 0xC0000006u,
    FAULT_NO_MEMORY = 0xC0000017u,
    FAULT_ILLEGAL_INSTRUCTION = 0xC000001Du,
    FAULT_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu,
    FAULT_FLT_DENORMAL_OPERAND = 0xC000008Du,
    FAULT_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
    FAULT_FLT_INEXACT_RESULT = 0xC000008Fu,
    FAULT_FLT_INVALID_OPERATION = 0xC0000090u,
    FAULT_FLT_OVERFLOW = 0xC0000091u,
    FAULT_FLT_STACK_CHECK = 0xC0000092u,
    FAULT_FLT_UNDERFLOW = 0xC0000093u,
    FAULT_INT_DIVIDE_BY_ZERO = 0xC0000094u,
    FAULT_INT_OVERFLOW = 0xC0000095u,
    FAULT_PRIV_INSTRUCTION = 0xC0000096u,
    FAULT_STACK_OVERFLOW = 0xC00000FDu,
};

struct FaultRecord {
    uint32_t code = 0;
    int signal = 0;
    int signalCode = 0;
    uintptr_t address = 0;      // the faulting instruction
    uintptr_t stackPointer = 0; // at the fault
    uintptr_t framePointer = 0; // at the fault
    // Access violation: [0] 0 for a read, 1 for a write; [1] the inaccessible address.
    uintptr_t parameters[2] = {0, 0};
    // The signal's ucontext_t; valid only while the translator or handler runs.
    const void* context = nullptr;
};

// A translator must not return: it throws. The record stays valid until the
// thread has taken eight further faults.
using FaultTranslator = void (*)(const FaultRecord& record);
// Called for faults that no translator takes; it normally ends the process.
using LastChanceHandler = void (*)(const FaultRecord& record);

// Installs the calling thread's translator (and its alternate stack) and
// returns the previous one. Safe to call again; null uninstalls.
FaultTranslator installFaultTranslator(FaultTranslator translator);
FaultTranslator currentFaultTranslator();
void setLastChanceHandler(LastChanceHandler handler);

// The code for a signal and its si_code (exposed for tests).
uint32_t faultCodeFor(int signal, int signalCode, bool stackOverflow);

} // namespace wyv::platform
