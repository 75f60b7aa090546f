#include "platform/listeners/Listeners.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket bound to an ephemeral port of `address`; its port.
int boundSocket(const char* address, uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &at.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        return -1;
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
    return fd;
}

// A port is seen listening from listen() until the socket closes, on the
// loopback address and on every address; bound but not listening, it is not.
TEST(Listeners, APortListensFromListenUntilItsSocketCloses)
{
    for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
        SCOPED_TRACE(address);
        uint16_t port = 0;
        const int fd = boundSocket(address, port);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(wyv::platform::loopbackListens(port));
        ASSERT_EQ(::listen(fd, 4), 0);
        EXPECT_TRUE(wyv::platform::loopbackListens(port));
        ::close(fd);
        EXPECT_FALSE(wyv::platform::loopbackListens(port));
    }
}

} // namespace
