// The binding of the internal API library: its 27 entry points resolved by
// name from one library file, each call's outcome logged, and the texts of
// its error kinds and server codes.
#pragma once

#include <cstdint>
#include <string>

#include "broker/Kolapi/library/KolapiApi.h"

namespace ostrapi {

// The entry points in binding order (also the order of the "all bound" test),
// from data/KolapiCalls.txt.
#include "KolapiCalls.inc"

class TKolapiCaller {
public:
    static constexpr const char* kLibraryFileName = "libKolapi.so";

    TKolapiCaller() = default;
    ~TKolapiCaller();
    TKolapiCaller(const TKolapiCaller&) = delete;
    TKolapiCaller& operator=(const TKolapiCaller&) = delete;

    // Loads the library by full path (RTLD_LOCAL) and binds the entry points
    // in order; the first failure sets errorText (at most 255 characters)
    // and stops the binding. Empty errorText: all bound.
    void LoadLibrary(const std::string& path, std::string& errorText);
    bool AllProcsBound() const;
    // Once the library has started (its Initialize succeeded), its code
    // stays mapped after the close: threads it started (its workers,
    // libcurl's) may still be ending when Finalize has returned. A library
    // that refused to start is unloaded whole, so that the next Start loads
    // the file afresh.
    void KeepMapped() const;
    // Clears the entry points; with freeLibrary, closes the library.
    void UnloadLibrary(bool freeLibrary);
    // Clears the entry points and forgets the library without closing it:
    // it stays loaded for the rest of the process.
    void LeaveLoaded();

    static std::string GetErrorText(std::int32_t code);
    static std::string DescribeError(std::int32_t kind, std::int32_t code);
    // "Successful calling <name>: 0" or "Error calling <name>: <code>".
    static void LogCallResult(const std::string& name, std::int32_t code);

#define OSTRAPI_KOLAPI_FIELD(name) \
    decltype(&::name) name = nullptr; // NOLINT(bugprone-macro-parentheses): declares the member name
    OSTRAPI_KOLAPI_CALLS(OSTRAPI_KOLAPI_FIELD)
#undef OSTRAPI_KOLAPI_FIELD

private:
    void* FHandle = nullptr;
    std::string FPath;
};

} // namespace ostrapi
