// The binding of the data layer library: all of its exports resolved by name
// from one library file. A library that lacks any of them is refused whole
// (the missing names are listed), so every bound entry point may be called.
#pragma once

#include <string>
#include <vector>

#include "broker/Zd/library/ZdApi.h"

namespace ostrapi {

class TZdAPIProxy {
public:
    static constexpr const char* kLibraryFileName = "libZd.so";

    TZdAPIProxy() = default;
    ~TZdAPIProxy();
    TZdAPIProxy(const TZdAPIProxy&) = delete;
    TZdAPIProxy& operator=(const TZdAPIProxy&) = delete;

    // Throws std::runtime_error when already loaded, when the file is
    // missing or cannot be loaded, and when entry points are missing
    // (MissingNames() lists them; the library is closed again).
    void LoadLibrary(const std::string& path);
    bool Loaded() const { return FHandle != nullptr; }
    const std::vector<std::string>& MissingNames() const { return FMissing; }
    void UnLoadLibrary();

// NOLINTNEXTLINE(bugprone-macro-parentheses): a declarator of the types and name given
#define OSTRAPI_ZD_FIELD(result, name, params) result(*name) params = nullptr;
    ZD_EXPORT_LIST(OSTRAPI_ZD_FIELD)
#undef OSTRAPI_ZD_FIELD

private:
    void InitProcs();
    void ClearProcs();

    void* FHandle = nullptr;
    std::string FFileName;
    std::vector<std::string> FMissing;
};

} // namespace ostrapi
