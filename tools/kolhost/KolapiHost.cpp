#include "tools/kolhost/KolapiHost.h"

#include <dlfcn.h>

#include <stdexcept>

TKolapiHost::TKolapiHost(const std::string& libraryPath)
{
    FModule = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FModule == nullptr)
        throw std::runtime_error(std::string("cannot load ") + libraryPath + ": " + ::dlerror());
    auto bind = [this](const char* name) {
        void* symbol = ::dlsym(FModule, name);
        if (symbol == nullptr)
            throw std::runtime_error(std::string("missing export ") + name);
        return symbol;
    };
#define KOLAPI_HOST_BIND(result, name, params) name = reinterpret_cast<decltype(name)>(bind(#name));
    KOLAPI_EXPORT_LIST(KOLAPI_HOST_BIND)
#undef KOLAPI_HOST_BIND

    std::unique_lock lock(FMutex);
    FThread = std::thread([this] { Pump(); });
    FChanged.wait(lock, [this] { return FWindow != 0; });
}

TKolapiHost::~TKolapiHost()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FThread.join();
    ReleaseAll();
    if (FModule != nullptr)
        ::dlclose(FModule);
}

void TKolapiHost::Pump()
{
    winmsg::HWND window = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM, winmsg::LPARAM l) {
        std::lock_guard lock(FMutex);
        FResults.push_back(TKolapiHostResult{m, reinterpret_cast<kolapi::TKolapiResultHeader*>(l)});
        FChanged.notify_all();
        return winmsg::LRESULT{0};
    });
    {
        std::lock_guard lock(FMutex);
        FWindow = window;
        FChanged.notify_all();
    }
    for (;;) {
        winmsg::PumpMessages(std::chrono::milliseconds(5));
        std::lock_guard lock(FMutex);
        if (FStop)
            break;
    }
    winmsg::DestroyWindow(window);
}

std::vector<TKolapiHostResult> TKolapiHost::Results() const
{
    std::lock_guard lock(FMutex);
    return FResults;
}

bool TKolapiHost::WaitForResults(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, timeout, [&] { return FResults.size() >= count; });
}

std::size_t TKolapiHost::ReleaseAll()
{
    std::vector<TKolapiHostResult> held;
    {
        std::lock_guard lock(FMutex);
        held.swap(FResults);
    }
    std::size_t released = 0;
    for (const TKolapiHostResult& r : held) {
        ReleaseData(r.Header);
        ++released;
    }
    return released;
}
