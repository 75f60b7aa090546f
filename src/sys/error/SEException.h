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

// The plain classes of data/se_exceptions.csv, each selected by a code of its own.
#include "SEExceptionClasses.inc"

// Throws the family object that the record's code selects (the base class for
// any code without a class of its own).
[[noreturn]] void throwFor(const platform::FaultRecord* pointers);

} // namespace wyv::SEException
