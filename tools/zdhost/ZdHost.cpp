#include "tools/zdhost/ZdHost.h"

TZdHost::TZdHost(const std::string& libraryPath) : TLibraryHost(libraryPath)
{
    ZD_EXPORT_LIST(DLHOST_BIND_ENTRY)
    FPump = std::make_unique<THostPump>([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) {
        FInbox.Push(TZdHostNotice{m, w, l, std::this_thread::get_id()});
        return winmsg::LRESULT{1};
    });
}

TZdHost::~TZdHost() { FPump.reset(); }
