// Binding of the outside logger library, shared by the dealing libraries.
// Either loads the library file from a folder (by default the folder of the
// module this code is linked into, never the library search path) and binds
// its five entry points, or writes through a log procedure the host hands in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "broker/logger/LoggerLib.h"

class TLoggerProxy {
public:
    // File name of the logger library.
    static const char* LibraryFileName();
    // Folder of the module (shared library or program) that holds this code.
    static std::string ModuleFolder();

    // With hostLog 0: loads the library from `folder` and binds StartLogger,
    // Log, StopLogger, GetTempLogFile and DropTempLogFile in this order; the
    // first failure puts its text into errorText (at most 255 characters) and the
    // remaining names are skipped. With hostLog set: every line goes through it
    // and nothing is loaded.
    TLoggerProxy(std::string& errorText, TLogProc hostLog = nullptr, const std::string& folder = ModuleFolder());
    ~TLoggerProxy();
    TLoggerProxy(const TLoggerProxy&) = delete;
    TLoggerProxy& operator=(const TLoggerProxy&) = delete;

    // Calls the library's StartLogger; -1 when it is not bound.
    std::int32_t StartLogger(const char* prefix);
    // Writes local date and time, a blank, the text and CR LF as one line.
    // Answers the Log entry point's result; -1 when unbound or when writing
    // failed (failures never leave this call).
    std::int32_t Log(const std::string& text) noexcept;
    // Passes a line that is already whole (stamped and ended, as a library
    // that logs through this one's entry point makes it) as it is.
    std::int32_t LogLine(const char* line) noexcept;
    // Logs " Memory stream= " and "$XX " for every byte.
    std::int32_t LogStream(const void* data, std::size_t size) noexcept;

    bool CanLog() const { return FLog != nullptr; }
    bool OwnsLibrary() const { return FOwnsLibrary; }

private:
    void* FModule = nullptr;
    bool FOwnsLibrary = false;
    TStartLoggerProc FStartLogger = nullptr;
    TLogProc FLog = nullptr;
    TStopLoggerProc FStopLogger = nullptr;
    TGetTempLogFileProc FGetTempLogFile = nullptr;
    TDropTempLogFileProc FDropTempLogFile = nullptr;
};
