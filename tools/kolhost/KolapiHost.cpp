#include "tools/kolhost/KolapiHost.h"

TKolapiHost::TKolapiHost(const std::string& libraryPath) : TLibraryHost(libraryPath)
{
    KOLAPI_EXPORT_LIST(DLHOST_BIND_ENTRY)
    FPump = std::make_unique<THostPump>([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM, winmsg::LPARAM l) {
        FInbox.Push(TKolapiHostResult{m, reinterpret_cast<kolapi::TKolapiResultHeader*>(l)});
        return winmsg::LRESULT{0};
    });
}

TKolapiHost::~TKolapiHost()
{
    FPump.reset();
    ReleaseAll();
}

std::size_t TKolapiHost::ReleaseAll()
{
    std::size_t released = 0;
    for (const TKolapiHostResult& r : FInbox.TakeAll()) {
        ReleaseData(r.Header);
        ++released;
    }
    return released;
}
