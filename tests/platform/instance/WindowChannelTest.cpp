/*
 * Checks that a window can be published under a class name and receive messages posted to that
 * name through a socket file in the instance folder. WindowThread supplies a live window with its
 * own message loop, CWindowClassListener publishes it, and postToWindowClass plays the sender. The
 * tests then cover withdrawal, a socket file without a listener, a window that has ended and a
 * client that connects but stays silent.
 */
#include "platform/instance/RuntimeFolder.h"
#include "platform/instance/WindowChannel.h"
#include "platform/unixsock/UnixSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace wyv::platform;

namespace {

// A window on a thread of its own that records the messages it receives.
struct WindowThread {
    // Atomic because the window's thread writes these while the test thread reads them. A window
    // of 0 means not created yet, which the constructor uses as its ready signal.
    std::atomic<winmsg::HWND> window{0};
    std::atomic<int> received{0};
    std::atomic<winmsg::UINT> lastMessage{0};
    std::atomic<winmsg::WPARAM> lastW{0};
    std::atomic<winmsg::LPARAM> lastL{0};
    std::thread thread;

    WindowThread()
    {
        thread = std::thread([this] {
            window = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) {
                lastMessage = m;
                lastW = w;
                lastL = l;
                // Counted after the three fields are stored, so a test that sees the new count
                // through waitFor also sees that message's contents.
                ++received;
                // 0x402 is this helper's own stop message: it posts the quit that makes GetMessage
                // return false and so ends the loop.
                if (m == 0x402)
                    winmsg::PostQuitMessage(0);
                return winmsg::LRESULT(0);
            });
            winmsg::MSG msg;
            while (winmsg::GetMessage(msg))
                winmsg::DispatchMessage(msg);
        });
        // The constructor returns only once the window exists, so tests can publish it
        // immediately.
        while (!window)
            std::this_thread::yield();
    }
    ~WindowThread()
    {
        // Must come before join(), which would otherwise wait on a loop that never ends.
        winmsg::PostMessage(window, 0x402, 0, 0);
        thread.join();
    }
    bool waitFor(int count)
    {
        // Gives up after about 5000 sleeps of 1 ms, so a lost message fails the test after some
        // five seconds instead of hanging it.
        for (int i = 0; i < 5000 && received < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return received >= count;
    }
};

} // namespace

TEST(WindowChannel, MessagesReachThePublishedWindowOnly)
{
    EXPECT_FALSE(postToWindowClass("WyvClientSysWnd", 0x401, 1, 2));
    WindowThread w;
    CWindowClassListener listener;
    std::string error;
    ASSERT_TRUE(listener.publish("WyvClientSysWnd", w.window, &error)) << error;
    EXPECT_TRUE(windowClassPublished("WyvClientSysWnd"));
    EXPECT_FALSE(windowClassPublished("OtherClass"));
    EXPECT_FALSE(postToWindowClass("OtherClass", 0x401, 0, 0));
    // The negative last argument checks that the sign survives the trip through the socket.
    ASSERT_TRUE(postToWindowClass("WyvClientSysWnd", 0x401, 98, -7));
    ASSERT_TRUE(w.waitFor(1));
    EXPECT_EQ(w.lastMessage.load(), 0x401u);
    EXPECT_EQ(w.lastW.load(), 98u);
    EXPECT_EQ(w.lastL.load(), -7);
    listener.withdraw();
    EXPECT_FALSE(postToWindowClass("WyvClientSysWnd", 0x401, 0, 0));
    struct stat st {};
    EXPECT_NE(::stat((instanceFolder() + "/WyvClientSysWnd.window").c_str(), &st), 0);
}

TEST(WindowChannel, ALiveClassCannotBePublishedTwiceButAStaleOneIsTakenOver)
{
    WindowThread w;
    CWindowClassListener first, second;
    ASSERT_TRUE(first.publish("Cls", w.window));
    std::string error;
    EXPECT_FALSE(second.publish("Cls", w.window, &error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    first.withdraw();

    // A socket file whose listener is gone, as a killed process leaves it.
    const std::string path = instanceFolder() + "/Cls.window";
    // bind creates the file and close does not remove it, which leaves a name that nobody listens
    // on. Posting to it must fail, yet publish may take the name over.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    ASSERT_TRUE(wyv::unixsock::fillAddress(path, addr));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    EXPECT_FALSE(postToWindowClass("Cls", 0x402, 0, 0));
    ASSERT_TRUE(second.publish("Cls", w.window, &error)) << error;
    EXPECT_TRUE(postToWindowClass("Cls", 0x401, 0, 0));
    EXPECT_TRUE(w.waitFor(1));
}

TEST(WindowChannel, AMessageForAWindowThatIsGoneIsNotTaken)
{
    winmsg::HWND gone;
    {
        WindowThread w;
        // Only the handle outlives the block; the helper's destructor has stopped the window's
        // loop and joined its thread by then.
        gone = w.window;
    }
    CWindowClassListener listener;
    ASSERT_TRUE(listener.publish("Gone", gone));
    // The listener itself is alive and reachable, so the sender's result must reflect the window
    // and not just the connection.
    EXPECT_FALSE(postToWindowClass("Gone", 0x402, 0, 0));
}

TEST(WindowChannel, ASenderThatSaysNothingDoesNotBlockTheNext)
{
    WindowThread w;
    CWindowClassListener listener;
    ASSERT_TRUE(listener.publish("Slow", w.window));
    // Stays connected without sending a byte while the next sender posts. A listener that waited
    // for this client first would keep that sender waiting.
    int idle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    ASSERT_TRUE(wyv::unixsock::fillAddress(instanceFolder() + "/Slow.window", addr));
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(postToWindowClass("Slow", 0x401, 0, 0));
    ::close(idle);
    EXPECT_TRUE(w.waitFor(1));
}
