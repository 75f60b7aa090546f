#include "sys/error/SEException.h"

#include "sys/error/Assert.h"

namespace wyv::SEException {

namespace {
constexpr uint32_t kInvalidDisposition = 0xC0000026u;
constexpr uint32_t kNoncontinuable = 0xC0000025u;
constexpr uint32_t kInvalidHandle = 0xC0000008u;
constexpr uint32_t kCppException = 0xE06D7363u;
} // namespace

exception::exception(const platform::FaultRecord* pointers) : m_pointers(pointers)
{
    wyvAssert(pointers != nullptr, "bad exception data", __FILE__, __LINE__);
}

const char* exception::what() const { return "Unknown SE Exception"; }
const char* access_violation::what() const { return "Access Violation"; }
const char* no_memory::what() const { return "No Memory"; }

#define WYV_SE_WHAT(name) \
    const char* name::what() const { return #name; }
WYV_SE_WHAT(datatype_misalignment)
WYV_SE_WHAT(breakpoint)
WYV_SE_WHAT(single_step)
WYV_SE_WHAT(array_bounds_exceeded)
WYV_SE_WHAT(flt_denormal_operand)
WYV_SE_WHAT(flt_divide_by_zero)
WYV_SE_WHAT(flt_inexact_result)
WYV_SE_WHAT(flt_invalid_operation)
WYV_SE_WHAT(flt_overflow)
WYV_SE_WHAT(flt_stack_check)
WYV_SE_WHAT(flt_underflow)
WYV_SE_WHAT(int_divide_by_zero)
WYV_SE_WHAT(int_overflow)
WYV_SE_WHAT(priv_instruction)
WYV_SE_WHAT(in_page_error)
WYV_SE_WHAT(illegal_instruction)
WYV_SE_WHAT(noncontinuable_exception)
WYV_SE_WHAT(stack_overflow)
WYV_SE_WHAT(invalid_disposition)
WYV_SE_WHAT(guard_page)
WYV_SE_WHAT(invalid_handle)
WYV_SE_WHAT(microsoft_cpp)
#undef WYV_SE_WHAT

void throwFor(const platform::FaultRecord* p)
{
    using namespace platform;
    switch (p ? p->code : 0) {
        case FAULT_ACCESS_VIOLATION: throw access_violation(p);
        case FAULT_NO_MEMORY: throw no_memory(p);
        case FAULT_DATATYPE_MISALIGNMENT: throw datatype_misalignment(p);
        case FAULT_BREAKPOINT: throw breakpoint(p);
        case FAULT_SINGLE_STEP: throw single_step(p);
        case FAULT_ARRAY_BOUNDS_EXCEEDED: throw array_bounds_exceeded(p);
        case FAULT_FLT_DENORMAL_OPERAND: throw flt_denormal_operand(p);
        case FAULT_FLT_DIVIDE_BY_ZERO: throw flt_divide_by_zero(p);
        case FAULT_FLT_INEXACT_RESULT: throw flt_inexact_result(p);
        case FAULT_FLT_INVALID_OPERATION: throw flt_invalid_operation(p);
        case FAULT_FLT_OVERFLOW: throw flt_overflow(p);
        case FAULT_FLT_STACK_CHECK: throw flt_stack_check(p);
        case FAULT_FLT_UNDERFLOW: throw flt_underflow(p);
        case FAULT_INT_DIVIDE_BY_ZERO: throw int_divide_by_zero(p);
        case FAULT_INT_OVERFLOW: throw int_overflow(p);
        case FAULT_PRIV_INSTRUCTION: throw priv_instruction(p);
        case FAULT_IN_PAGE_ERROR: throw in_page_error(p);
        case FAULT_ILLEGAL_INSTRUCTION: throw illegal_instruction(p);
        case kNoncontinuable: throw noncontinuable_exception(p);
        case FAULT_STACK_OVERFLOW: throw stack_overflow(p);
        case kInvalidDisposition: throw invalid_disposition(p);
        case FAULT_GUARD_PAGE: throw guard_page(p);
        case kInvalidHandle: throw invalid_handle(p);
        case kCppException: throw microsoft_cpp(p);
        default: throw exception(p);
    }
}

} // namespace wyv::SEException
