#pragma once
// The tray plug-in: a thread that owns a hidden window with the tray icon and
// its "Exit" menu, and the program's stop channel. The window is published
// under its class "WyvClientSysWnd", so "WyvClient -k" of the same user
// reaches it; the exit menu, the stop message (0x402) and the no-connection
// stop all end in requestExit on this thread.
//
// A start that finds this instance running sends the keep message (0x403,
// its token as wParam): the instance answers in its lock file that it serves
// on, and a no-connection stop (0x404) due within that many seconds of it
// does not happen: it serves as a fresh start would, until its next client
// has come and gone. Both run on this thread, so the start's answer and the
// stop's decision cannot cross: once the exit has begun the keep message is
// left unanswered and the start waits for the process to end.

#include "app/WyvClient/SvcPlugin.h"
#include "platform/winmsg/WinMsg.h"
#include "sys/task/WyvTask.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <memory>

namespace wyv {

namespace platform {
class CWindowClassListener;
}

class CWinUI;

class CWinUITask : public CWyvTask {
public:
    explicit CWinUITask(CWinUI& owner) : m_owner(owner) {}
    int32_t svcBody() override;

private:
    CWinUI& m_owner;
};

class CWinUI : public ISvcPlugin {
public:
    static constexpr const char* WINDOW_CLASS = "WyvClientSysWnd";
    static constexpr winmsg::UINT TRAY_MESSAGE = winmsg::WM_USER + 1;
    static constexpr winmsg::UINT STOP_MESSAGE = winmsg::WM_USER + 2;
    // STOP_MESSAGE's wParam when the host stops itself (a stop request: 0).
    static constexpr winmsg::WPARAM OWN_STOP = 1;
    static constexpr winmsg::UINT KEEP_MESSAGE = winmsg::WM_USER + 3;
    // wParam: the no-connection timeout in seconds.
    static constexpr winmsg::UINT IDLE_STOP_MESSAGE = winmsg::WM_USER + 4;
    static constexpr uint32_t ICON_ID = 98;
    static constexpr uint32_t EXIT_COMMAND = 888;

    CWinUI();
    ~CWinUI() override;

    void init() override;
    void start() override;
    void stop() override;
    void teardown() override;

    // The exit path; on the tray thread.
    void requestExit();
    winmsg::HWND window() const { return m_window.load(); }
    // The window procedure.
    winmsg::LRESULT handle(winmsg::HWND hwnd, winmsg::UINT message, winmsg::WPARAM wParam, winmsg::LPARAM lParam);

private:
    friend class CWinUITask;
    bool createWindow();
    void showMenu();
    void keepServing(winmsg::WPARAM token);
    void idleStop(int seconds);

    CWinUITask m_task;
    std::atomic<winmsg::HWND> m_window{0};
    std::atomic<bool> m_exiting{false};
    // When the last keep message was answered; tray thread only.
    std::optional<std::chrono::steady_clock::time_point> m_keptAt;
    std::unique_ptr<platform::CWindowClassListener> m_listener;
};

// The tray object the window procedure reaches; set once by init.
CWinUI* activeWinUI();

} // namespace wyv
