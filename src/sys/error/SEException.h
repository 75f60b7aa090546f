#pragma once
// Processor faults as exception objects: a family of its own, apart from
// CWyvException and std::exception, thrown by the per-thread translator
// (sehTranslator) and caught by the catch ladder. Each object points at the
// fault's record without owning it; the record outlives the handler that
// catches the object, and no object of the family may outlive that handler.

#include "platform/faults/Faults.h"

#include <cstdint>

namespace wyv::SEException {

class exception {
public:
    // A null record is a broken precondition ("bad exception data").
    explicit exception(const platform::FaultRecord* pointers);
    exception(const exception&) = default;
    exception& operator=(const exception&) = default;

    virtual const char* what() const;
    uint32_t getCode() const { return m_pointers->code; }
    // The faulting instruction.
    const void* getAddress() const { return reinterpret_cast<const void*>(m_pointers->address); }
    const platform::FaultRecord* pointers() const { return m_pointers; }

protected:
    const platform::FaultRecord* m_pointers;
};

class access_violation : public exception {
public:
    using exception::exception;
    const char* what() const override;
    bool isRead() const { return m_pointers->parameters[0] == 0; }
    uintptr_t getTargetAddress() const { return m_pointers->parameters[1]; }
};

class no_memory : public exception {
public:
    using exception::exception;
    const char* what() const override;
    // For a failed allocation, the size asked for.
    uintptr_t getParameter() const { return m_pointers->parameters[0]; }
};

#define WYV_SE_CLASS(name)                 \
    class name : public exception {        \
    public:                                \
        using exception::exception;        \
        const char* what() const override; \
    };
WYV_SE_CLASS(datatype_misalignment)
WYV_SE_CLASS(breakpoint)
WYV_SE_CLASS(single_step)
WYV_SE_CLASS(array_bounds_exceeded)
WYV_SE_CLASS(flt_denormal_operand)
WYV_SE_CLASS(flt_divide_by_zero)
WYV_SE_CLASS(flt_inexact_result)
WYV_SE_CLASS(flt_invalid_operation)
WYV_SE_CLASS(flt_overflow)
WYV_SE_CLASS(flt_stack_check)
WYV_SE_CLASS(flt_underflow)
WYV_SE_CLASS(int_divide_by_zero)
WYV_SE_CLASS(int_overflow)
WYV_SE_CLASS(priv_instruction)
WYV_SE_CLASS(in_page_error)
WYV_SE_CLASS(illegal_instruction)
WYV_SE_CLASS(noncontinuable_exception)
WYV_SE_CLASS(stack_overflow)
WYV_SE_CLASS(invalid_disposition)
WYV_SE_CLASS(guard_page)
WYV_SE_CLASS(invalid_handle)
WYV_SE_CLASS(microsoft_cpp)
#undef WYV_SE_CLASS

// Throws the family object that the record's code selects (the base class for
// any code without a class of its own).
[[noreturn]] void throwFor(const platform::FaultRecord* pointers);

} // namespace wyv::SEException
