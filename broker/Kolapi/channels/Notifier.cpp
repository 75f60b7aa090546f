#include "broker/Kolapi/channels/Notifier.h"

namespace kolapi {

TNotifier::TNotifier(EventHandler onEvent, RecordHandler onRecord)
    : FOnEvent(std::move(onEvent)), FOnRecord(std::move(onRecord))
{
    FWindow = winmsg::CreateWindow(
        [this](winmsg::HWND h, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) { return WndProc(h, m, w, l); });
}

TNotifier::~TNotifier()
{
    Stop(true);
    winmsg::DestroyWindow(FWindow);
}

int TNotifier::EventOf(winmsg::UINT msg)
{
    switch (msg) {
        case WM_NOTIFY_READ_FAILED: return 5;
        case WM_NOTIFY_SEND_FAILED: return 6;
        case WM_NOTIFY_NO_SOCKET: return 1;
        case WM_NOTIFY_CLOSED: return 7;
        case WM_NOTIFY_CONNECT_FAILED: return 2;
        case WM_NOTIFY_SILENCE: return 9;
        case winmsg::WM_TIMER: return 8;
        default: return 0;
    }
}

void TNotifier::Start(const TNotifierParams& params)
{
    Stop(true);
    FParams = params;
    TNotifyClientParams p;
    p.Host = params.Host;
    p.Port = params.Port;
    p.Window = FWindow;
    p.OwnerWndProc = [this](winmsg::HWND h, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) {
        return OwnerWndProc(h, m, w, l);
    };
    p.OnRecord = [this](const TNotifyRecord& rec) {
        if (FOnRecord)
            FOnRecord(*this, rec);
    };
    p.UserId = params.UserId;
    p.OnlineId = params.OnlineId;
    p.FormatVersion = params.FormatVersion;
    p.WatchdogIntervalMs = FWatchdogIntervalMs;
    p.SilenceLimitMs = FSilenceLimitMs;
    FClient = std::make_unique<CClient>(std::move(p));
    FClientActive = true;
    FClient->Start();
}

void TNotifier::Stop(bool free)
{
    if (!FClient)
        return;
    FClient->Stop();
    FClientActive = false;
    if (free)
        FClient.reset();
}

std::int64_t TNotifier::GetReceivedBytes() const { return FClient ? FClient->GetReceivedBytes() : 0; }
std::int64_t TNotifier::GetSentBytes() const { return FClient ? FClient->GetSentBytes() : 0; }

winmsg::LRESULT TNotifier::WndProc(winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam)
{
    if (FClient && FClientActive && FClient->HandleMessage(msg, wParam, lParam))
        return 0;
    return OwnerWndProc(hwnd, msg, wParam, lParam);
}

winmsg::LRESULT TNotifier::OwnerWndProc(winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM, winmsg::LPARAM)
{
    // Readiness notices of a stopped client are not the owner's business.
    if (msg == WM_SOCKET_NOTIFY)
        return 0;
    const int event = EventOf(msg);
    if (event != 0 && FOnEvent)
        FOnEvent(*this, event);
    return 0;
}

} // namespace kolapi
