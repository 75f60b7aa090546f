#pragma once
// The tray plug-in: a thread that owns a hidden window with the tray icon and
// its "Exit" menu, and the program's stop channel. The window is published
// under its class "WyvClientSysWnd", so "WyvClient -k" of the same user
// reaches it; the exit menu, the stop message (0x402) and the no-connection
// stop all end in requestExit on this thread.

#include "app/WyvClient/SvcPlugin.h"
#include "platform/winmsg/WinMsg.h"
#include "sys/task/WyvTask.h"

#include <atomic>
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

    CWinUITask m_task;
    std::atomic<winmsg::HWND> m_window{0};
    std::atomic<bool> m_exiting{false};
    std::unique_ptr<platform::CWindowClassListener> m_listener;
};

// The tray object the window procedure reaches; set once by init.
CWinUI* activeWinUI();

} // namespace wyv
