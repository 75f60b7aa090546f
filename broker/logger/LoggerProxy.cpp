#include "broker/logger/LoggerProxy.h"

#include <dlfcn.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr std::size_t kMaxErrorText = 255;

void SetError(std::string& errorText, std::string text)
{
    if (text.size() > kMaxErrorText)
        text.resize(kMaxErrorText);
    errorText = std::move(text);
}

template <typename F>
bool Bind(void* module, const char* name, F& slot, std::string& errorText)
{
    if (slot != nullptr) {
        SetError(errorText, std::string("Double assignment attempt for function ") + name + " in LoggerLib");
        return false;
    }
    void* address = module != nullptr ? ::dlsym(module, name) : nullptr;
    if (address == nullptr) {
        SetError(errorText, std::string("Unable to load function ") + name + " from Logger.dll");
        return false;
    }
    slot = reinterpret_cast<F>(address);
    return true;
}

} // namespace

const char* TLoggerProxy::LibraryFileName() { return "libLogger.so"; }

std::string TLoggerProxy::ModuleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&TLoggerProxy::ModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

TLoggerProxy::TLoggerProxy(std::string& errorText, TLogProc hostLog, const std::string& folder)
{
    if (hostLog != nullptr) {
        FLog = hostLog;
        return;
    }
    FOwnsLibrary = true;
    errorText.clear();
    std::string path = folder + "/" + LibraryFileName();
    FModule = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FModule == nullptr) {
        const char* why = ::dlerror();
        SetError(errorText, "Unable to load " + path + (why != nullptr ? std::string(": ") + why : std::string()));
        return;
    }
    Bind(FModule, "StartLogger", FStartLogger, errorText) && Bind(FModule, "Log", FLog, errorText) &&
        Bind(FModule, "StopLogger", FStopLogger, errorText) &&
        Bind(FModule, "GetTempLogFile", FGetTempLogFile, errorText) &&
        Bind(FModule, "DropTempLogFile", FDropTempLogFile, errorText);
}

TLoggerProxy::~TLoggerProxy()
{
    if (!FOwnsLibrary)
        return;
    if (FStopLogger != nullptr)
        FStopLogger();
    FStartLogger = nullptr;
    FLog = nullptr;
    FStopLogger = nullptr;
    FGetTempLogFile = nullptr;
    FDropTempLogFile = nullptr;
    if (FModule != nullptr)
        ::dlclose(FModule);
    FModule = nullptr;
}

std::int32_t TLoggerProxy::StartLogger(const char* prefix)
{
    return FStartLogger != nullptr ? FStartLogger(prefix) : -1;
}

std::int32_t TLoggerProxy::Log(const std::string& text) noexcept
{
    if (FLog == nullptr)
        return -1;
    try {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        std::string line = std::string(stamp) + " " + text + "\r\n";
        return FLog(line.c_str());
    } catch (...) {
        return -1;
    }
}

std::int32_t TLoggerProxy::LogLine(const char* line) noexcept
{
    return FLog != nullptr && line != nullptr ? FLog(line) : -1;
}

std::int32_t TLoggerProxy::LogStream(const void* data, std::size_t size) noexcept
{
    try {
        std::string text = " Memory stream= ";
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "$%02X ", bytes[i]);
            text += hex;
        }
        return Log(text);
    } catch (...) {
        return -1;
    }
}
