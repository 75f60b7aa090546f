// The COM layer's per-process settings and the failure path that every COM
// method of the library runs in: an exception is reported and swallowed
// (internal exception handling on, the default) or becomes the method's
// HRESULT with error information (off).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/kvhub2/com/types/TypesUnit.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace kvtlb {
struct IKvOrderData;
}
namespace ulmar {
struct TOrderViewData;
}

namespace kvcom {

// The silent abort: ends the work without a report.
class EAbort : public ulmar::EUlmarConnectionException {
public:
    EAbort() : ulmar::EUlmarConnectionException("Operation aborted") {}
};

inline constexpr com::HRESULT kAbortResult = static_cast<com::HRESULT>(0xA0004004u);

struct TFileVersion {
    std::uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    std::string Text() const;
};

// What the crash reporter writes for one exception.
struct TCrashReport {
    std::string Message;
    std::string CloseCaption;
    std::string BugReportFile;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string StackTrace;
};

class TInternalServices {
public:
    TInternalServices();

    bool InternalExceptionHandling = true;
    bool Int64Supported = true;
    std::string Key;                         // kept only when it decoded to a name
    std::string KeyApplicationName = "User"; // goes into the client identity

    // Called inside a catch block: reports and answers true when exceptions
    // are handled internally; false (and nothing else) otherwise. Never throws.
    bool HandleCallException() noexcept;
    // Reports the exception being handled and lets the call go on.
    void ReportCurrentException() noexcept;

    void SetKey(const std::string& text);

    const std::string& GetApplicationName() const { return FApplicationName; }
    void SetApplicationName(const std::string& v) { FApplicationName = v; }
    const std::string& GetApplicationVersion() const { return FApplicationVersion; }
    void SetApplicationVersion(const std::string& v) { FApplicationVersion = v; }
    const std::string& GetBugReportFilePath() const { return FBugReportFilePath; }
    void SetBugReportFilePath(const std::string& v) { FBugReportFilePath = v; }
    void SetWendrixUsername(const std::string& v) { FWendrixUsername = v; }
    void SetWendrixPerson(const std::string& v) { FWendrixPerson = v; }
    const std::string& GetModuleFilePath() const { return FModuleFilePath; }
    const std::string& GetModuleFolderPath() const { return FModuleFolderPath; }
    const TFileVersion& GetModuleFileVersion() const { return FModuleFileVersion; }

    // The deployment's pass phrase of application keys.
    void SetKeyPassPhrase(const std::string& v) { FKeyPassPhrase = v; }

    // The report of an exception with this message (the crash-report handler).
    TCrashReport CrashReport(const std::string& exceptionMessage) const;

    // Where reports go when no bug-report file is set.
    void SetReportLog(std::function<void(const std::string&)> log) { FReportLog = std::move(log); }

    // The order fields the source has, read through its properties into
    // target; an enumeration value without an engine counterpart raises
    // "CopyOrderData: Invalid Source <name>: <value>".
    void CopyOrderData(kvtlb::IKvOrderData* source, ulmar::TOrderViewData& target);

private:
    std::string FApplicationName = "Not Specified";
    std::string FApplicationVersion;
    std::string FBugReportFilePath;
    std::string FWendrixUsername = "Not detected yet";
    std::string FWendrixPerson = "Not detected yet";
    std::string FWendrixAddress = "Not detected yet";
    std::string FModuleFilePath;
    std::string FModuleFolderPath;
    TFileVersion FModuleFileVersion;
    std::string FKeyPassPhrase;
    std::function<void(const std::string&)> FReportLog;
};

// The library's full path; empty when it cannot be read.
std::string GetModuleFileName();

// The application name in an application key: empty when the key does not
// decode to a printable text (a NUL or control character included).
std::string DecodeApplicationKey(const std::string& key, const std::string& passPhrase);

// The one object of the process.
TInternalServices& InternalServices();
void InitInternalServices();
void FreeInternalServices();

// The failure path, called inside a catch block of a COM method: S_OK when
// the exception was handled internally, else its HRESULT with error
// information (source: the coclass's ProgID; description: its message).
com::HRESULT KvCallException(const char16_t* progId, const com::IID& iid) noexcept;

template <typename Work>
com::HRESULT KvCall(const char16_t* progId, const com::IID& iid, Work&& work) noexcept
{
    try {
        work();
        return com::S_OK;
    } catch (...) {
        return KvCallException(progId, iid);
    }
}

} // namespace kvcom
