#include "platform/tray/Tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace wyv::platform;

TEST(Tray, IconStateClicksAndMenus)
{
    std::vector<std::string> said;
    std::mutex saidLock;
    tray::setLogHook([&](const std::string& text) {
        std::lock_guard<std::mutex> guard(saidLock);
        said.push_back(text);
    });
    winmsg::HWND window = winmsg::CreateWindow(
        [](winmsg::HWND, winmsg::UINT, winmsg::WPARAM, winmsg::LPARAM) { return winmsg::LRESULT(0); });
    tray::NotifyIcon icon{window, 98, 0x401, 5, "Wendrix client service and more"};
    ASSERT_TRUE(tray::addIcon(icon));
    EXPECT_FALSE(tray::addIcon(icon));
    auto found = tray::findIcon(window, 98);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tip, "Wendrix client service an");
    EXPECT_FALSE(tray::addIcon({window + 1000, 1, 0x401, 5, "x"}));

    ASSERT_TRUE(tray::clickIcon(window, 98, tray::WM_RBUTTONDOWN));
    winmsg::MSG msg;
    ASSERT_TRUE(winmsg::PeekMessage(msg));
    EXPECT_EQ(msg.message, 0x401u);
    EXPECT_EQ(msg.wParam, 98u);
    EXPECT_EQ(msg.lParam, winmsg::LPARAM(tray::WM_RBUTTONDOWN));
    EXPECT_FALSE(tray::clickIcon(window, 97, tray::WM_RBUTTONDOWN));

    tray::HMENU menu = tray::createPopupMenu();
    ASSERT_TRUE(tray::appendMenu(menu, 888, "Exit"));
    ASSERT_TRUE(tray::trackPopupMenu(menu, window));
    auto shown = tray::lastTrackedMenu();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].commandId, 888u);
    EXPECT_EQ(shown[0].text, "Exit");
    EXPECT_TRUE(tray::destroyMenu(menu));
    EXPECT_FALSE(tray::trackPopupMenu(menu, window));

    EXPECT_TRUE(tray::removeIcon(window, 98));
    EXPECT_FALSE(tray::removeIcon(window, 98));
    winmsg::DestroyWindow(window);
    tray::setLogHook({});
    std::lock_guard<std::mutex> guard(saidLock);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], "Tray icon 98 shown: \"Wendrix client service an\"");
    EXPECT_EQ(said[1], "Tray menu shown: \"Exit\" (888)");
    EXPECT_EQ(said[2], "Tray icon 98 removed");
}
