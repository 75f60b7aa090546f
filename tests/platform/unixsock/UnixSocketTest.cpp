// Socket paths: one that a socket address cannot hold is refused with a
// sentence naming it wherever a socket is made from a path, and sockets
// whose natural folder is too deep get a short one.
#include "platform/unixsock/UnixSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/instance/RuntimeFolder.h"
#include "platform/instance/WindowChannel.h"
#include "platform/rpc/RpcServer.h"
#include "tests/support/TestEnv.h"

using namespace wyv;

namespace {

// A folder below the test's own, at least `length` bytes long.
std::string deepFolder(size_t length)
{
    std::string folder = test::freshFolder("deep");
    while (folder.size() < length)
        folder += "/" + std::string(40, 'd');
    std::filesystem::create_directories(folder);
    return folder;
}

// A path of exactly n bytes below /tmp.
std::string pathOf(size_t n) { return "/tmp/" + std::string(n - 5, 'x'); }

} // namespace

TEST(UnixSocket, APathTheAddressCannotHoldIsRefusedInWords)
{
    struct Case {
        std::string path;
        bool fits;
    } cases[] = {
        {pathOf(unixsock::kMaxPathLength), true},
        {pathOf(unixsock::kMaxPathLength + 1), false},
        {pathOf(300), false},
        {"", false},
    };
    for (const auto& c : cases) {
        sockaddr_un addr{};
        std::string why;
        EXPECT_EQ(unixsock::fillAddress(c.path, addr, &why), c.fits) << c.path.size();
        EXPECT_EQ(why.empty(), c.fits) << why;
        EXPECT_EQ(unixsock::pathProblem(c.path), why);
        if (c.fits) {
            EXPECT_EQ(std::string(addr.sun_path), c.path);
            continue;
        }
        if (!c.path.empty()) {
            EXPECT_NE(why.find(c.path), std::string::npos) << why;
            EXPECT_NE(why.find(std::to_string(c.path.size()) + " bytes"), std::string::npos) << why;
        }
        why.clear();
        errno = 0;
        EXPECT_EQ(unixsock::connectTo(c.path, &why), -1);
        EXPECT_EQ(errno, ENAMETOOLONG);
        EXPECT_EQ(why, unixsock::pathProblem(c.path));
    }
}

TEST(UnixSocket, ADeepFolderGetsAShortOneForItsSockets)
{
    const size_t name = 32;
    bool made = true;
    const std::string shallow = test::freshFolder("shallow");
    ASSERT_LT(shallow.size() + 1 + name, unixsock::kMaxPathLength) << "the test's folder is too deep itself";
    EXPECT_EQ(unixsock::socketFolder(shallow, name, made), shallow);
    EXPECT_FALSE(made);

    const std::string deep = deepFolder(unixsock::kMaxPathLength - name);
    const std::string folder = unixsock::socketFolder(deep, name, made);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(made);
    EXPECT_NE(folder, deep);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    // A socket of the longest name binds and answers there.
    const std::string path = folder + "/" + std::string(name, 's');
    sockaddr_un addr{};
    ASSERT_TRUE(unixsock::fillAddress(path, addr));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    const int client = unixsock::connectTo(path);
    EXPECT_GE(client, 0);
    ::close(client);
    ::close(fd);
    std::filesystem::remove_all(folder);
}

// The servers of the system say so, in the same words, instead of failing
// on a name the kernel would cut short.
TEST(UnixSocket, ServersRefuseAnEndpointTooLongInWords)
{
    const std::string deep = deepFolder(unixsock::kMaxPathLength - 4);
    const std::string endpoint = deep + "/rpc-request";
    rpc::CInterfaceId iface;
    ASSERT_TRUE(rpc::CInterfaceId::parse("6f1d3c52-9a1e-4c43-8d2b-7be0f5a1c001", 1, 0, iface));
    rpc::CServer server(iface, [](uint16_t, const std::vector<uint8_t>&, std::vector<uint8_t>&) { return 0; });
    EXPECT_EQ(server.listen(endpoint), rpc::RPC_S_INVALID_ENDPOINT_FORMAT);
    EXPECT_EQ(server.error(), unixsock::pathProblem(endpoint));

    test::ScopedEnv runtime("XDG_RUNTIME_DIR", deep.c_str());
    platform::CWindowClassListener listener;
    std::string why;
    EXPECT_FALSE(listener.publish("Cls", winmsg::HWND{}, &why));
    EXPECT_EQ(why, unixsock::pathProblem(platform::instanceFolder() + "/Cls.window"));
}
