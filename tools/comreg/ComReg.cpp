// comreg register|unregister [--machine] <library>
// Loads an in-process server library and runs its DllRegisterServer or
// DllUnregisterServer, which write or remove its classes under
// HKEY_CLASSES_ROOT (the current user's, or with --machine the machine's).
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/RegScript.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: comreg register|unregister [--machine] <library>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string action;
    std::string library;
    bool machine = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--machine") == 0)
            machine = true;
        else if (action.empty())
            action = argv[i];
        else if (library.empty())
            library = argv[i];
        else
            return usage();
    }
    if ((action != "register" && action != "unregister") || library.empty())
        return usage();
    if (machine)
        com::SetClassesRootHive(wyv::platform::RegistryHive::LocalMachine);

    // A bare name would be searched for along the library path: say where.
    if (library.find('/') == std::string::npos)
        library = "./" + library;
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "comreg: cannot load %s: %s\n", library.c_str(), why ? why : "unknown error");
        return 1;
    }
    const char* entryName = action == "register" ? "DllRegisterServer" : "DllUnregisterServer";
    auto entry = reinterpret_cast<com::DllRegisterServerFn>(::dlsym(handle, entryName));
    if (!entry) {
        std::fprintf(stderr, "comreg: %s exports no %s\n", library.c_str(), entryName);
        ::dlclose(handle);
        return 1;
    }
    com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
    com::HRESULT hr = entry();
    com::CoUninitialize();
    ::dlclose(handle);
    if (com::FAILED(hr)) {
        std::fprintf(stderr, "comreg: %s of %s failed: 0x%08X\n", entryName, library.c_str(),
                     static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("comreg: %s succeeded for %s\n", entryName, library.c_str());
    return 0;
}
