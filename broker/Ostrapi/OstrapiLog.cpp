#include "broker/Ostrapi/OstrapiLog.h"

#include <mutex>

#include "broker/logger/LoggerProxy.h"

namespace ostrapi {

namespace {

std::mutex gLogLock;
TLoggerProxy* gLogger = nullptr;

} // namespace

void SetLogger(TLoggerProxy* logger)
{
    std::lock_guard g(gLogLock);
    gLogger = logger;
}

bool HasLogger()
{
    std::lock_guard g(gLogLock);
    return gLogger != nullptr;
}

void Log(const std::string& line)
{
    std::lock_guard g(gLogLock);
    if (gLogger != nullptr)
        gLogger->Log(line);
}

void DebugOutput(const std::string& line) { Log("[debug] " + line); }

std::string Format(const char* pattern, long long value)
{
    std::string s(pattern);
    const auto at = s.find("%d");
    return at == std::string::npos ? s : s.replace(at, 2, std::to_string(value));
}

std::string FormatText(const char* pattern, const std::string& value)
{
    std::string s(pattern);
    const auto at = s.find("%s");
    return at == std::string::npos ? s : s.replace(at, 2, value);
}

} // namespace ostrapi
