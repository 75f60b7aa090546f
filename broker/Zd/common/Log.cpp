/*
 * Hands labelled lines to one logger shared by the whole library. All log calls meet in Write,
 * which drops the text while no logger is installed and swallows whatever goes wrong. A raise
 * passes through LogRaise before its throw, so the stack it prints is still that of the failing
 * call.
 */
#include "broker/Zd/common/Log.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "broker/Zd/common/Errors.h"
#include "broker/logger/LoggerProxy.h"

namespace zd {
namespace {

std::unique_ptr<TLoggerProxy>& TheLogger()
{
    // Built on first use, so a call made while other units are still being initialised finds an
    // empty pointer instead of an unconstructed one.
    static std::unique_ptr<TLoggerProxy> logger;
    return logger;
}

void Write(const char* label, const std::string& text) noexcept
{
    TLoggerProxy* logger = TheLogger().get();
    if (logger == nullptr)
        return;
    // Joining the text may throw as well; an exception leaving this noexcept function would end
    // the process.
    try {
        logger->Log(std::string(label) + ": " + text);
    } catch (...) {
    }
}

} // namespace

void LogMessage(const std::string& text) noexcept { Write("Zd message", text); }
void LogError(const std::string& text) noexcept { Write("Zd ERROR", text); }
void LogException(const std::string& text) noexcept { Write("Zd EXCEPTION", text); }

void SetLogger(std::unique_ptr<TLoggerProxy> logger) { TheLogger() = std::move(logger); }
TLoggerProxy* Logger() { return TheLogger().get(); }

std::string StackTraceText(int skip)
{
    void* frames[24];
    int n = ::backtrace(frames, 24);
    std::string out;
    // Frame 0 is this function. LogRaise passes 1, so with nothing inlined its own frame is
    // dropped too and the list starts at its caller.
    for (int i = skip + 1; i < n; ++i) {
        Dl_info info{};
        std::string where = "?";
        if (::dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr) {
            int status = 0;
            char* name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            where = status == 0 && name != nullptr ? name : info.dli_sname;
            std::free(name);
        }
        const char* module = info.dli_fname != nullptr ? info.dli_fname : "?";
        out += Fmt("\r\n  [%p] %s (%s)", frames[i], where.c_str(), module);
    }
    return out;
}

std::string Fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The measuring pass uses up its argument list, hence the copy; args stays fresh for the
    // writing pass.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

void LogRaise(const EZdException& e) noexcept
{
    if (Logger() == nullptr)
        return;
    try {
        LogException(std::string("GNE : ") + e.ClassName() + ": " + e.what() + StackTraceText(1));
    } catch (...) {
    }
}

void AssertionFailure(const std::string& message, const char* unit)
{
    Raise<EAssertionFailed>(message + " (" + unit + ")");
}

} // namespace zd
