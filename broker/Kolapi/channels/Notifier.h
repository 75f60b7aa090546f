// The notifier: owns a message window on the creating thread and, while the
// stream runs, one notification client working through it. Turns the
// client's reports into event numbers for OnEvent and relays every record,
// in arrival order, to OnRecord:
//
//   1 no socket (35074)    2 connect failed (35076)   5 read failed (35072)
//   6 login send failed (35073)   7 closed by the server (35075)
//   8 a timer tick the client did not take   9 silence (35080)
//
// It never reconnects by itself; Start again replaces the client. OnRecord
// runs inside the client's read: it must not call Start or Stop (post a
// message to the owner's own window and restart from there).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "broker/Kolapi/channels/NotifySocket.h"

namespace kolapi {

struct TNotifierParams {
    std::string Host;
    std::int32_t Port = 0;
    std::int32_t UserId = 0;
    std::int32_t OnlineId = 0;
    std::int32_t FormatVersion = 0;
};

class TNotifier {
public:
    using EventHandler = std::function<void(TNotifier& sender, int event)>;
    using RecordHandler = std::function<void(TNotifier& sender, const TNotifyRecord& record)>;

    TNotifier(EventHandler onEvent, RecordHandler onRecord);
    ~TNotifier();
    TNotifier(const TNotifier&) = delete;
    TNotifier& operator=(const TNotifier&) = delete;

    // Stops and frees a running client, then starts a new one.
    void Start(const TNotifierParams& params);
    // Stops the client; with free also destroys it.
    void Stop(bool free);
    std::int64_t GetReceivedBytes() const;
    std::int64_t GetSentBytes() const;
    const TNotifierParams& Params() const { return FParams; }
    winmsg::HWND Window() const { return FWindow; }
    bool HasClient() const { return FClient != nullptr; }
    // The client watchdog's tick and silence limit for clients started from now on.
    void SetWatchdog(std::uint32_t intervalMs, std::int32_t silenceLimitMs)
    {
        FWatchdogIntervalMs = intervalMs;
        FSilenceLimitMs = silenceLimitMs;
    }

    // The event number of a client message; 0 for none.
    static int EventOf(winmsg::UINT msg);

private:
    winmsg::LRESULT WndProc(winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam);
    winmsg::LRESULT OwnerWndProc(winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam);

    EventHandler FOnEvent;
    RecordHandler FOnRecord;
    TNotifierParams FParams;
    std::unique_ptr<CClient> FClient;
    bool FClientActive = false;
    std::uint32_t FWatchdogIntervalMs = NotifyWatchdogIntervalMs;
    std::int32_t FSilenceLimitMs = NotifySilenceLimitMs;
    winmsg::HWND FWindow = 0;
};

} // namespace kolapi
