/*
 * Opens the internal API library, resolves its entry points into function pointer members, and
 * turns error codes into log texts. One macro list drives the binding, the all-bound test and the
 * clearing, so the three cannot get out of step. The pointers may be called once LoadLibrary has
 * left errorText empty, and no longer after UnloadLibrary or LeaveLoaded, which set them to null.
 */
#include "broker/Ostrapi/KolapiCaller.h"

#include <dlfcn.h>

#include "broker/Ostrapi/OstrapiLog.h"
#include "broker/Kolapi/flat/KolapiErrors.h"

namespace ostrapi {

namespace {

struct TServerError {
    std::int32_t Code;
    const char* Text;
};
// The front end's business error codes: one table with the internal API's.
const TServerError kServerErrors[] = {
#include "ServerErrors.inc"
};

} // namespace

TKolapiCaller::~TKolapiCaller() { UnloadLibrary(true); }

void TKolapiCaller::LoadLibrary(const std::string& path, std::string& errorText)
{
    errorText.clear();
    // A repeated call with everything bound does nothing and reports success through the empty
    // errorText.
    if (AllProcsBound())
        return;
    try {
        // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails
        // the load and not some later call.
        FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (FHandle == nullptr) {
            const char* why = ::dlerror();
            errorText = std::string("Failed to load ") + kLibraryFileName + (why ? std::string(": ") + why : "");
            if (errorText.size() > 255)
                errorText.resize(255);
            DebugOutput(errorText);
            return;
        }
        auto bind = [&](const char* name, auto& field) {
            // The macro expands to a plain run of bind calls that cannot be broken off, so after
            // the first error the remaining ones return here and that error is kept.
            if (!errorText.empty())
                return;
            // A failed binding leaves the handle and the pointers bound so far in place.
            // UnloadLibrary must run before another LoadLibrary, or this test reports the first
            // pointer still set.
            if (field != nullptr) {
                errorText = std::string("Double assignment attempt for function ") + name + " in KolapiCalls";
            } else if (void* p = ::dlsym(FHandle, name)) {
                field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(p);
                return;
            } else {
                errorText = std::string("Unable to load function ") + name + " from " + kLibraryFileName;
            }
            DebugOutput(errorText);
        };
#define OSTRAPI_KOLAPI_BIND(name) bind(#name, name);
        OSTRAPI_KOLAPI_CALLS(OSTRAPI_KOLAPI_BIND)
#undef OSTRAPI_KOLAPI_BIND
        FPath = path;
    } catch (...) {
        UnloadLibrary(true);
        if (errorText.empty())
            errorText = std::string("Failed to load ") + kLibraryFileName;
    }
}

void TKolapiCaller::KeepMapped() const
{
    // RTLD_NOLOAD finds the copy already mapped instead of loading one, and RTLD_NODELETE marks it
    // so that a later dlclose does not unmap its code.
    if (FHandle != nullptr)
        ::dlopen(FPath.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool TKolapiCaller::AllProcsBound() const
{
    if (FHandle == nullptr)
        return false;
    bool all = true;
#define OSTRAPI_KOLAPI_TEST(name) all = all && (name) != nullptr;
    OSTRAPI_KOLAPI_CALLS(OSTRAPI_KOLAPI_TEST)
#undef OSTRAPI_KOLAPI_TEST
    return all;
}

void TKolapiCaller::UnloadLibrary(bool freeLibrary)
{
// The pointers are cleared before the close, so none is left pointing into unmapped code.
#define OSTRAPI_KOLAPI_CLEAR(name) name = nullptr;
    OSTRAPI_KOLAPI_CALLS(OSTRAPI_KOLAPI_CLEAR)
#undef OSTRAPI_KOLAPI_CLEAR
    if (freeLibrary && FHandle != nullptr) {
        if (::dlclose(FHandle) != 0)
            DebugOutput(std::string("Failed to free ") + kLibraryFileName);
        // Forgetting the handle keeps the destructor from closing the library a second time after
        // an explicit unload.
        FHandle = nullptr;
    }
}

void TKolapiCaller::LeaveLoaded()
{
    UnloadLibrary(false);
    FHandle = nullptr;
}

std::string TKolapiCaller::GetErrorText(std::int32_t code)
{
    for (const TServerError& e : kServerErrors)
        if (e.Code == code)
            return e.Text;
    // A code missing from the table is still reported by number, as "Error code: " and the code.
    return Format("Error code: %d", code);
}

std::string TKolapiCaller::DescribeError(std::int32_t kind, std::int32_t code)
{
    switch (kind) {
        case 0: return "No error";
        case 1: return "Internal error";
        case 2: {
            const char* what = kolapi::ConnectivityDetailText(code);
            return FormatText("Connectivity error message: %s. Relogin is highly recommended",
                              what ? what : std::to_string(code));
        }
        case 3: return FormatText("Server error message: %s", GetErrorText(code));
        case 4:
            // Code 1 has a text of its own; any other code, 104 for instance, is shown as its
            // number.
            return FormatText("Socket error message: %s. Relogin is highly recommended",
                              code == 1 ? "Channel closed" : std::to_string(code));
        default: return "Unknown Server error message.";
    }
}

void TKolapiCaller::LogCallResult(const std::string& name, std::int32_t code)
{
    if (code != 0)
        Log("Error calling " + name + ": " + std::to_string(code));
    else
        Log("Successful calling " + name + ": 0");
}

} // namespace ostrapi
