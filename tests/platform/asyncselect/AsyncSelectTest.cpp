/*
 * Registers real sockets with asyncSelect and checks which notices reach a window, in what order
 * and how often. The window's procedure adds what arrives to m_notices, and take() pumps messages
 * and hands over what has gathered, so a check sees just the notices since the take() before it. A
 * test reads or accepts on the socket, calls asyncReenable, and looks at whether the event is
 * posted again. Sockets go through track(), so TearDown can cancel and close them while the window
 * still exists.
 */
#include "platform/asyncselect/AsyncSelect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace wyv::platform;
using namespace std::chrono_literals;

namespace {

// The window procedure records this message alone, so notices sent under kNotice + 1 never show up
// in m_notices.
constexpr winmsg::UINT kNotice = 2816;

struct Notice {
    int fd;
    std::uint32_t event;
    // 0 on success, otherwise an errno value such as ECONNREFUSED.
    int error;
    bool operator==(const Notice&) const = default;
};

// GoogleTest finds this through argument-dependent lookup when it prints a failed comparison, so
// it has to stay in Notice's namespace.
std::ostream& operator<<(std::ostream& os, const Notice& n)
{
    return os << "{fd " << n.fd << " event " << n.event << " error " << n.error << "}";
}

class AsyncSelectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The socket travels in wParam, and the event and error are packed together into lParam.
        // The lambda holds this, so the window must be destroyed before the fixture is.
        m_window = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM w, winmsg::LPARAM l) {
            if (msg == kNotice)
                m_notices.push_back({static_cast<int>(w), asyncEventOf(l), asyncErrorOf(l)});
            return winmsg::LRESULT(0);
        });
    }
    void TearDown() override
    {
        for (int fd : m_fds) {
            // Cancelled before it is closed, because the kernel may give a closed descriptor's
            // number to the next socket opened.
            asyncCancel(fd);
            ::close(fd);
        }
        winmsg::DestroyWindow(m_window);
    }
    int track(int fd)
    {
        m_fds.push_back(fd);
        return fd;
    }
    // Pumps until `count` notices have come (or 5 s), then a little longer so
    // that any notice too many shows up too.
    std::vector<Notice> take(size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        // With a count of 0 this loop is skipped and only the 40 ms below remain, which is how
        // take(0) checks that nothing comes.
        while (m_notices.size() < count && std::chrono::steady_clock::now() < deadline)
            winmsg::PumpMessages(5ms);
        winmsg::PumpMessages(40ms);
        std::vector<Notice> out;
        out.swap(m_notices);
        return out;
    }
    // Binds to port 0 on loopback, so the kernel picks a free port, and getsockname writes that
    // port back into addr for connecting(). Calling listen is left to the test.
    int listener(sockaddr_in& addr)
    {
        int fd = track(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        return fd;
    }
    // A client whose connect is in progress or done.
    int connecting(const sockaddr_in& addr, std::uint32_t events)
    {
        int fd = track(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        EXPECT_TRUE(rc == 0 || errno == EINPROGRESS) << errno;
        // The connect was started before this registration and may already be complete, so
        // AsyncConnect has to be reported in that case too.
        EXPECT_EQ(asyncSelect(fd, m_window, kNotice, events), 0);
        return fd;
    }

    winmsg::HWND m_window = 0;
    std::vector<Notice> m_notices;
    std::vector<int> m_fds;
};

constexpr std::uint32_t kAll = AsyncRead | AsyncWrite | AsyncConnect | AsyncClose;

} // namespace

TEST_F(AsyncSelectTest, ConnectReadLevelTriggeredThenClose)
{
    sockaddr_in addr{};
    int server = listener(addr);
    ASSERT_EQ(::listen(server, 4), 0);
    ASSERT_EQ(asyncSelect(server, m_window, kNotice, AsyncAccept), 0);
    int client = connecting(addr, kAll);

    // One accept for the server, one connect and one write for the client. The order between the
    // two sockets is not fixed, hence the searches.
    auto first = take(3);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(std::find(first.begin(), first.end(), Notice{server, AsyncAccept, 0}), first.end());
    auto connect = std::find(first.begin(), first.end(), Notice{client, AsyncConnect, 0});
    auto write = std::find(first.begin(), first.end(), Notice{client, AsyncWrite, 0});
    ASSERT_NE(connect, first.end());
    ASSERT_NE(write, first.end());
    EXPECT_LT(connect, write); // connected first, then room to write

    int peer = track(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(peer, 0);
    // No further connection is waiting, so this must not add an accept notice to the takes below.
    asyncReenable(server, AsyncAccept);
    ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
    EXPECT_EQ(take(1), (std::vector<Notice>{{client, AsyncRead, 0}})); // once, however long it waits

    char c;
    // Takes one byte of three. "bc" stays behind, so re-enabling must post the read again without
    // new data arriving.
    ASSERT_EQ(::recv(client, &c, 1, 0), 1);
    asyncReenable(client, AsyncRead);
    EXPECT_EQ(take(1), (std::vector<Notice>{{client, AsyncRead, 0}})); // data is still there
    char rest[8];
    ASSERT_EQ(::recv(client, rest, sizeof rest, 0), 2);
    asyncReenable(client, AsyncRead);
    EXPECT_EQ(take(0), std::vector<Notice>{});

    // Write is posted again only after it is re-enabled.
    asyncReenable(client, AsyncWrite);
    EXPECT_EQ(take(1), (std::vector<Notice>{{client, AsyncWrite, 0}}));

    ::shutdown(peer, SHUT_WR);
    // The end of the stream comes as a close and not as one more read.
    EXPECT_EQ(take(1), (std::vector<Notice>{{client, AsyncClose, 0}}));
    asyncReenable(client, AsyncRead | AsyncClose); // posted once only
    EXPECT_EQ(take(0), std::vector<Notice>{});
}

TEST_F(AsyncSelectTest, CloseWaitsForTheDataBeforeIt)
{
    sockaddr_in addr{};
    int server = listener(addr);
    ASSERT_EQ(::listen(server, 4), 0);
    int client = connecting(addr, AsyncRead | AsyncClose);
    // This server was not given to asyncSelect and still blocks, so accept4 waits for the
    // connection.
    int peer = track(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::send(peer, "xyz", 3, 0), 3);
    ::shutdown(peer, SHUT_WR);
    // Data and end of stream are both there by now, yet only the read may be posted until the data
    // has been taken.
    EXPECT_EQ(take(1), (std::vector<Notice>{{client, AsyncRead, 0}}));
    char buf[8];
    ASSERT_EQ(::recv(client, buf, sizeof buf, 0), 3);
    asyncReenable(client, AsyncRead);
    EXPECT_EQ(take(1), (std::vector<Notice>{{client, AsyncClose, 0}}));
}

TEST_F(AsyncSelectTest, FailuresAndCancelling)
{
    sockaddr_in addr{};
    listener(addr); // bound, never listening: the connect is refused
    int refused = track(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // A refusal may also come straight from connect. There is then nothing left to watch, and the
    // check is skipped.
    if (::connect(refused, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EINPROGRESS) {
        ASSERT_EQ(asyncSelect(refused, m_window, kNotice, kAll), 0);
        EXPECT_EQ(take(1), (std::vector<Notice>{{refused, AsyncConnect, ECONNREFUSED}})); // and no write
    }

    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    track(sockets[0]);
    track(sockets[1]);
    ASSERT_EQ(asyncSelect(sockets[0], m_window, kNotice, AsyncRead), 0);
    // The pair was created blocking, so it is asyncSelect that set O_NONBLOCK.
    EXPECT_NE(::fcntl(sockets[0], F_GETFL) & O_NONBLOCK, 0);
    asyncCancel(sockets[0]);
    ASSERT_EQ(::send(sockets[1], "x", 1, 0), 1);
    EXPECT_EQ(take(0), std::vector<Notice>{});
    ASSERT_EQ(asyncSelect(sockets[0], m_window, kNotice, AsyncRead), 0); // again: the data is reported
    EXPECT_EQ(take(1), (std::vector<Notice>{{sockets[0], AsyncRead, 0}}));

    // Registering anew moves the notices to another message.
    ASSERT_EQ(asyncSelect(sockets[0], m_window, kNotice + 1, AsyncRead), 0);
    // The byte is still unread, so a notice under the old message would be seen here.
    EXPECT_EQ(take(0), std::vector<Notice>{});
    ASSERT_EQ(asyncSelect(sockets[0], m_window, 0, 0), 0); // events 0 cancels

    EXPECT_EQ(asyncSelect(sockets[1], m_window + 999999, kNotice, AsyncRead), EINVAL);
    EXPECT_EQ(asyncSelect(-1, m_window, kNotice, AsyncRead), EBADF);
    int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // An open descriptor that is no socket is told apart from the invalid one above.
    EXPECT_EQ(asyncSelect(file, m_window, kNotice, AsyncRead), ENOTSOCK);
    ::close(file);
}
