#include "tools/zdhost/ZdHost.h"

TZdHost::TZdHost(const std::string& libraryPath) : FLibrary(libraryPath)
{
    ZD_EXPORT_LIST(DLHOST_BIND_ENTRY)
    FPump = std::make_unique<THostPump>([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) {
        std::lock_guard lock(FMutex);
        FNotices.push_back(TZdHostNotice{m, w, l, std::this_thread::get_id()});
        FChanged.notify_all();
        return winmsg::LRESULT{1};
    });
}

TZdHost::~TZdHost() { FPump.reset(); }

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
