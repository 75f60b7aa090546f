/*
 * Runs the tray window on a thread of its own and leads the different ways of ending the gateway
 * into one exit path. start launches the task, whose body creates the window and then dispatches
 * messages to handle until the quit message ends the loop. stop posts a message instead of acting
 * directly, so the exit work is done by the window's thread. The window handle and the exit flag
 * are atomic because other threads may touch them.
 */
#include "app/WyvClient/WinUI.h"

#include "app/WyvClient/ClientProcess.h"
#include "app/WyvClient/ExitWatchdog.h"
#include "app/WyvClient/ServerCtrl.h"
#include "platform/instance/WindowChannel.h"
#include "platform/tray/Tray.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {

constexpr uint32_t UI_AREA = 0x40000000;
constexpr int TRAY_IMAGE = 5;
std::atomic<CWinUI*> g_active{nullptr};

} // namespace

CWinUI* activeWinUI() { return g_active.load(); }

CWinUI::CWinUI() : m_task(*this), m_listener(new platform::CWindowClassListener) {}

CWinUI::~CWinUI() = default;

void CWinUI::init() { g_active.store(this); }

void CWinUI::start()
{
    // A failure is only logged: the host carries on without tray icon or stop channel, and stop
    // then finds no window to post to.
    if (m_task.activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0) {
        WYV_TRACE(UI_AREA, LOG_ERROR) << "UI cannot start" << CTraceStream::endLine;
    }
}

void CWinUI::stop()
{
    // Returns at once without waiting for the thread. A second call posts a second message, which
    // requestExit ignores.
    if (winmsg::HWND w = m_window.load())
        winmsg::PostMessage(w, STOP_MESSAGE, OWN_STOP, 0);
}

void CWinUI::teardown() { WYV_TRACE(UI_AREA, LOG_DEBUG) << "UI Teardown" << CTraceStream::endLine; }

int32_t CWinUITask::svcBody()
{
    WYV_TRACE(UI_AREA, LOG_INFO) << "Win UI Task started" << CTraceStream::endLine;
    // Created on this thread, which also runs the loop. Without a window there is nothing to
    // serve, so the task ends here.
    if (!m_owner.createWindow())
        return 0;
    winmsg::MSG msg;
    while (winmsg::GetMessage(msg))
        runGuarded("in WinUI thread", LOG_ERROR, [&] { winmsg::DispatchMessage(msg); });
    WYV_TRACE(UI_AREA, LOG_INFO) << "Win UI Task exiting" << CTraceStream::endLine;
    // Nothing reaches this process by its class any more.
    m_owner.m_listener->withdraw();
    return 0;
}

bool CWinUI::createWindow()
{
    WYV_TRACE(UI_AREA, LOG_DEBUG) << "Create UI" << CTraceStream::endLine;
    platform::tray::setLogHook(
        [](const std::string& text) { WYV_TRACE(UI_AREA, LOG_DEBUG) << text << CTraceStream::endLine; });
    winmsg::HWND hwnd = winmsg::CreateWindow(
        [this](winmsg::HWND h, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) { return handle(h, m, w, l); });
    std::string error;
    auto refused = [](const std::string& text) { WYV_TRACE(0, LOG_WARN) << text << CTraceStream::endLine; };
    if (!m_listener->publish(WINDOW_CLASS, hwnd, &error, refused)) {
        WYV_TRACE(UI_AREA, LOG_ERROR) << "Unable to set up Wendrix client exe system tray UI. " << error
                                      << CTraceStream::endLine;
        winmsg::DestroyWindow(hwnd);
        return false;
    }
    // Stored only once the window is published, so stop never sees the handle of a window that was
    // destroyed after a refusal.
    m_window.store(hwnd);
    platform::tray::addIcon({hwnd, ICON_ID, TRAY_MESSAGE, TRAY_IMAGE, "Wendrix client service"});
    return true;
}

winmsg::LRESULT CWinUI::handle(winmsg::HWND hwnd, winmsg::UINT message, winmsg::WPARAM wParam, winmsg::LPARAM lParam)
{
    switch (message) {
        case platform::tray::WM_COMMAND:
            // Only the low 16 bits hold the command: 0x10378 is masked to 0x378, which is 888, the
            // Exit entry.
            if ((wParam & 0xFFFF) == EXIT_COMMAND) {
                WYV_TRACE(0, LOG_ERROR) << "Exit request from systray" << CTraceStream::endLine;
                consoleEcho::ending("stopping: Exit chosen in the tray menu");
                requestExit();
            }
            return 0;
        case TRAY_MESSAGE:
            // The icon's message carries the icon id in wParam and the mouse event in lParam.
            // Other mouse events are swallowed.
            if (wParam == ICON_ID && lParam == winmsg::LPARAM(platform::tray::WM_RBUTTONDOWN))
                showMenu();
            return 0;
        case STOP_MESSAGE:
            WYV_TRACE(0, LOG_INFO) << "Ulmar exit request" << CTraceStream::endLine;
            // The host's own stop has said its reason already.
            if (wParam != OWN_STOP)
                consoleEcho::ending("stopping: asked to stop (WyvClient -k)");
            requestExit();
            return 0;
        case KEEP_MESSAGE: keepServing(wParam); return 0;
        case IDLE_STOP_MESSAGE: idleStop(int(wParam)); return 0;
        default: return winmsg::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void CWinUI::showMenu()
{
    namespace tray = platform::tray;
    tray::HMENU menu = tray::createPopupMenu();
    tray::appendMenu(menu, EXIT_COMMAND, "Exit");
    // A choice comes back to handle as a WM_COMMAND message, so nothing is decided here.
    tray::trackPopupMenu(menu, m_window.load());
    winmsg::PostMessage(m_window.load(), winmsg::WM_NULL, 0, 0);
    tray::destroyMenu(menu);
}

void CWinUI::keepServing(winmsg::WPARAM token)
{
    // Once "stopping" has been noted, an answer here would replace it and tell the new start that
    // this gateway stays.
    if (m_exiting.load())
        return;
    m_keptAt = std::chrono::steady_clock::now();
    WYV_TRACE(UI_AREA, LOG_INFO) << "Another start of WyvClient found this instance: it serves on."
                                 << CTraceStream::endLine;
    noteRunningInstance(keptNote(token));
}

void CWinUI::idleStop(int seconds)
{
    using namespace std::chrono;
    // The extra half second allows for a timer message that arrives late. With a timeout of 1 s, a
    // keep message 1.4 s ago cancels this stop, and one 1.6 s ago does not.
    if (m_keptAt && steady_clock::now() - *m_keptAt <= std::chrono::seconds(seconds) + milliseconds(500)) {
        // One keep message cancels one idle stop: the next goes through unless another start has
        // asked meanwhile.
        m_keptAt.reset();
        WYV_TRACE(UI_AREA, LOG_INFO) << "No local client for " << seconds
                                     << " s, but another start of WyvClient asked for a gateway meanwhile: serving on."
                                     << CTraceStream::endLine;
        return;
    }
    WYV_TRACE(0, LOG_INFO) << "Ulmar exit request" << CTraceStream::endLine;
    consoleEcho::ending("stopping: no local client for " + std::to_string(seconds) +
                        " s since the last one left (NoConnectionTimeout)");
    requestExit();
}

void CWinUI::requestExit()
{
    // The host's shutdown stops this plug-in, which posts the stop message
    // again: the exit path runs once, and later requests find it under way.
    if (m_exiting.exchange(true))
        return;
    // A start from now on waits for this process to end.
    noteRunningInstance("stopping");
    // Started ahead of the shutdown, so that a shutdown that hangs is already being watched.
    startExitWatchdog();
    platform::tray::removeIcon(m_window.load(), ICON_ID);
    CServerCtrl::instance()->shutdown();
    CTraceLog::startedInstance()->stop();
    // Comes last: it makes GetMessage return false, which ends the loop in svcBody and lets the
    // thread finish.
    winmsg::PostQuitMessage(0);
}

} // namespace wyv
