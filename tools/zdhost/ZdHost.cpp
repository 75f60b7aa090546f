#include "tools/zdhost/ZdHost.h"

#include <dlfcn.h>

#include <stdexcept>

TZdHost::TZdHost(const std::string& libraryPath)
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
#define ZD_HOST_BIND(result, name, params) name = reinterpret_cast<decltype(name)>(bind(#name));
    ZD_EXPORT_LIST(ZD_HOST_BIND)
#undef ZD_HOST_BIND

    std::unique_lock lock(FMutex);
    FThread = std::thread([this] { Pump(); });
    FChanged.wait(lock, [this] { return FWindow != 0; });
}

TZdHost::~TZdHost()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FThread.join();
    if (FModule != nullptr)
        ::dlclose(FModule);
}

void TZdHost::Pump()
{
    winmsg::HWND window =
        winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) {
            std::lock_guard lock(FMutex);
            FNotices.push_back(TZdHostNotice{m, w, l, std::this_thread::get_id()});
            FChanged.notify_all();
            return winmsg::LRESULT{1};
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

std::vector<TZdHostNotice> TZdHost::Notices() const
{
    std::lock_guard lock(FMutex);
    return FNotices;
}

bool TZdHost::WaitForNotices(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, timeout, [&] { return FNotices.size() >= count; });
}
