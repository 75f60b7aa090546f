#include "tools/kolhost/KolapiHost.h"

TKolapiHost::TKolapiHost(const std::string& libraryPath) : FLibrary(libraryPath)
{
    KOLAPI_EXPORT_LIST(DLHOST_BIND_ENTRY)
    FPump = std::make_unique<THostPump>([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM, winmsg::LPARAM l) {
        std::lock_guard lock(FMutex);
        FResults.push_back(TKolapiHostResult{m, reinterpret_cast<kolapi::TKolapiResultHeader*>(l)});
        FChanged.notify_all();
        return winmsg::LRESULT{0};
    });
}

TKolapiHost::~TKolapiHost()
{
    FPump.reset();
    ReleaseAll();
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
