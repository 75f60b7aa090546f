#pragma once
// Notification-area icons and popup menus where there is no display: the
// layer keeps each icon's state (window, id, callback message, image, tip)
// and each menu's entries, and reports what it would show through a log hook.
// A right click on an icon, or a choice in a menu, arrives as the window
// messages it would cause (the callback message, WM_COMMAND), posted by
// whatever plays the user: a test, or a message from the user's own session.
// Any thread may call any function.

#include "platform/winmsg/WinMsg.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wyv::platform::tray {

constexpr winmsg::UINT WM_COMMAND = 0x0111;
constexpr winmsg::UINT WM_LBUTTONDOWN = 0x0201;
constexpr winmsg::UINT WM_RBUTTONDOWN = 0x0204;
constexpr winmsg::UINT WM_LBUTTONDBLCLK = 0x0203;

struct NotifyIcon {
    winmsg::HWND window = 0;
    uint32_t id = 0;
    winmsg::UINT callbackMessage = 0;
    int image = 0;   // icon resource number
    std::string tip; // at most maxTipLength characters are kept
};
constexpr size_t maxTipLength = 25;

// Where the layer says what it would show; unset: nothing is said.
void setLogHook(std::function<void(const std::string&)> hook);

// False when the window does not exist or the icon is there already.
bool addIcon(const NotifyIcon& icon);
// False when there was no such icon.
bool removeIcon(winmsg::HWND window, uint32_t id);
std::optional<NotifyIcon> findIcon(winmsg::HWND window, uint32_t id);

// The user's mouse on an icon: posts the icon's callback message to its
// window (wParam the icon id, lParam the mouse message). False without the icon.
bool clickIcon(winmsg::HWND window, uint32_t id, winmsg::UINT mouseMessage);

using HMENU = std::uintptr_t;
HMENU createPopupMenu();
bool appendMenu(HMENU menu, uint32_t commandId, const std::string& text);
bool destroyMenu(HMENU menu);
struct MenuEntry {
    uint32_t commandId;
    std::string text;
};
// The entries of the menu last tracked (shown), in order.
std::vector<MenuEntry> lastTrackedMenu();
// Shows the menu for its owner: recorded and logged, returns at once, as a
// menu the user has not chosen from yet. False for an unknown menu.
bool trackPopupMenu(HMENU menu, winmsg::HWND owner);

} // namespace wyv::platform::tray
