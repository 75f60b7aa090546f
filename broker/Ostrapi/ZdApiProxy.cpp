#include "broker/Ostrapi/ZdApiProxy.h"

#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>

namespace ostrapi {

namespace {

std::string FilePart(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TZdAPIProxy::~TZdAPIProxy()
{
    // UnLoadLibrary's part that cannot throw.
    if (FHandle != nullptr) {
        ClearProcs();
        ::dlclose(FHandle);
    }
}

void TZdAPIProxy::LoadLibrary(const std::string& path)
{
    if (FHandle != nullptr)
        throw std::runtime_error("TZdAPIProxy.LoadLibrary: Library has been already loaded");
    if (::access(path.c_str(), F_OK) != 0)
        throw std::runtime_error("TZdAPIProxy.LoadLibrary: Library " + FilePart(path) + " could not be found");
    FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr)
        throw std::runtime_error("TZdAPIProxy.LoadLibrary: Failed to load library " + FilePart(path));
    FFileName = path;
    InitProcs();
    if (!FMissing.empty()) {
        std::string names;
        for (const std::string& n : FMissing)
            names += n + "\r\n";
        const std::string text = "TZdAPIProxy.LoadLibrary: Failed to get all necessary data layer procs: \r\n\r\n" +
                                 names + "\r\nMaybe incorrect " + FilePart(path) + " version.";
        UnLoadLibrary();
        throw std::runtime_error(text);
    }
}

void TZdAPIProxy::InitProcs()
{
    if (FHandle == nullptr)
        throw std::runtime_error("TZdAPIProxy.InitProcs: FLibHandle = INVALID_HANDLE_VALUE");
    FMissing.clear();
    auto bind = [this](const char* name, auto& field) {
        if (void* p = ::dlsym(FHandle, name))
            field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(p);
        else
            FMissing.emplace_back(name);
    };
#define OSTRAPI_ZD_BIND(result, name, params) bind(#name, name);
    ZD_EXPORT_LIST(OSTRAPI_ZD_BIND)
#undef OSTRAPI_ZD_BIND
}

void TZdAPIProxy::ClearProcs()
{
#define OSTRAPI_ZD_CLEAR(result, name, params) name = nullptr;
    ZD_EXPORT_LIST(OSTRAPI_ZD_CLEAR)
#undef OSTRAPI_ZD_CLEAR
}

void TZdAPIProxy::UnLoadLibrary()
{
    if (FHandle == nullptr)
        throw std::runtime_error("TZdAPIProxy.UnLoadLibrary: Library has not been loaded yet");
    ClearProcs();
    ::dlclose(FHandle);
    FHandle = nullptr;
    FFileName.clear();
}

} // namespace ostrapi
