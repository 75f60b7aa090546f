// The OS user of a loopback peer, from real connections on ephemeral ports.
#include "bus/local/PeerUser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wyv;

namespace {

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

class CListener {
public:
    CListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
    }
    ~CListener() { ::close(m_fd); }
    uint16_t port() const { return m_port; }
    // Accepts one connection; the uid its peer runs as, by the tables.
    std::optional<uid_t> acceptAndAsk()
    {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(fd, 0);
        sockaddr_in local{}, remote{};
        socklen_t n = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n);
        n = sizeof remote;
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &n);
        std::optional<uid_t> uid = loopbackPeerUid(local, remote);
        ::close(fd);
        return uid;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

int connectTo(uint16_t port, int family = AF_INET)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_INET) {
        sockaddr_in a = loopback(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return -1;
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
        a.sin6_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return -1;
    }
    return fd;
}

TEST(PeerUserTest, LoopbackPeerOfThisProcessIsThisUser)
{
    CListener listener;
    const int client = connectTo(listener.port());
    ASSERT_GE(client, 0);
    EXPECT_EQ(listener.acceptAndAsk(), ::geteuid());
    ::close(client);
}

TEST(PeerUserTest, MappedIpv6PeerIsFoundToo)
{
    CListener listener;
    const int client = connectTo(listener.port(), AF_INET6);
    if (client < 0)
        GTEST_SKIP() << "no IPv6 socket here";
    EXPECT_EQ(listener.acceptAndAsk(), ::geteuid());
    ::close(client);
}

TEST(PeerUserTest, PeerOfAnotherUserIsThatUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run a peer as another user";
    CListener listener;
    const uid_t other = 65534;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(other) != 0)
            ::_exit(2);
        const int fd = connectTo(listener.port());
        char byte;
        // Stays connected until the parent has looked.
        (void)::recv(fd, &byte, 1, 0);
        ::_exit(fd < 0 ? 3 : 0);
    }
    EXPECT_EQ(listener.acceptAndAsk(), other);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PeerUserTest, OnlyLoopbackPeersAreLookedUp)
{
    sockaddr_in remote = loopback(4000);
    remote.sin_addr.s_addr = htonl(0x0A000001);
    EXPECT_FALSE(loopbackPeerUid(loopback(5110), remote));
}

TEST(PeerUserTest, TableRowsAreMatchedBothWays)
{
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:13F6 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   1: 0100007F:9C41 0100007F:13F6 01 00000000:00000000 00:00000000 00000000  1234        0 2 1\n"
        "   2: garbage\n"
        "   3: 0100007F:13F6 0100007F:9C41 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n";
    // Our side: 127.0.0.1:5110; the peer: 127.0.0.1:40001 (0x9C41).
    EXPECT_EQ(findSocketOwner(table, loopback(40001), loopback(5110), false), 1234u);
    EXPECT_FALSE(findSocketOwner(table, loopback(40002), loopback(5110), false));
    EXPECT_FALSE(findSocketOwner("", loopback(40001), loopback(5110), false));
}

} // namespace
