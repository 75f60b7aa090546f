// Failures inside Zd: small exception classes per unit, raised through Raise
// so that every raise is written to the library's log with its stack trace.
#pragma once

#include <stdexcept>
#include <string>

namespace zd {

class EZdException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

#define ZD_EXCEPTION_CLASS(Name)                                                                    \
    class Name /* NOLINT(bugprone-macro-parentheses): the declared class */ : public EZdException { \
    public:                                                                                         \
        using EZdException::EZdException;                                                           \
        const char* ClassName() const noexcept override { return #Name; }                           \
    }

ZD_EXCEPTION_CLASS(EHashError);
ZD_EXCEPTION_CLASS(EDataPageError);
ZD_EXCEPTION_CLASS(EPageManagerError);
ZD_EXCEPTION_CLASS(EAssertionFailed);
ZD_EXCEPTION_CLASS(ERangeError);
ZD_EXCEPTION_CLASS(EInOutError);

#undef ZD_EXCEPTION_CLASS

// printf-style formatting into a string.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the exception line ("GNE : " class, message and stack) while a
// logger exists.
void LogRaise(const EZdException& e) noexcept;

template <class E = EZdException>
[[noreturn]] void Raise(const std::string& message)
{
    E e(message);
    LogRaise(e);
    throw e;
}

// An internal consistency check that failed: "message (unit)".
[[noreturn]] void AssertionFailure(const std::string& message, const char* unit);

inline void ZdAssert(bool condition, const char* message, const char* unit)
{
    if (!condition)
        AssertionFailure(message, unit);
}

} // namespace zd
