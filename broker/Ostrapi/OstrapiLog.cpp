#include "broker/Ostrapi/OstrapiLog.h"

#include "broker/logger/LoggerProxy.h"
#include "platform/sync/Lockable.h"

namespace ostrapi {

namespace {

wyv::Mutex gLogLock;
TLoggerProxy* gLogger WYV_GUARDED_BY(gLogLock) = nullptr;

} // namespace

void SetLogger(TLoggerProxy* logger)
{
    wyv::LockGuard g(gLogLock);
    gLogger = logger;
}

bool HasLogger()
{
    wyv::LockGuard g(gLogLock);
    return gLogger != nullptr;
}

void Log(const std::string& line)
{
    wyv::LockGuard g(gLogLock);
    if (gLogger != nullptr)
        gLogger->Log(line);
}

void LogLine(const char* line)
{
    wyv::LockGuard g(gLogLock);
    if (gLogger != nullptr)
        gLogger->LogLine(line);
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
