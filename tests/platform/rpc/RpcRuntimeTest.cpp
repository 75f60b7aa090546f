#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <chrono>

#include <gtest/gtest.h>

#include "platform/rpc/RpcRuntime.h"
#include "platform/rpc/RpcServer.h"
#include "platform/unixsock/UnixSocket.h"
#include "tests/support/TestEnv.h"

using namespace wyv::rpc;

namespace {

CInterfaceId testInterface()
{
    CInterfaceId id;
    EXPECT_TRUE(CInterfaceId::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", 2, 1, id));
    return id;
}

// A fresh folder short enough for a socket path of `room` more characters.
std::string tempFolder(size_t room = 20)
{
    const char* base = std::getenv("WYV_TEST_TMP");
    const bool fits = base && std::strlen(base) + 11 + room < 108;
    std::string pattern = std::string(fits ? base : "/tmp") + "/rpcXXXXXX";
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return pattern;
}

// Echoes the payload with the procedure number in front; procedure 9 fails.
RpcStatus echo(uint16_t proc, const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    if (proc == 9)
        return RPC_S_SERVER_TOO_BUSY;
    out.push_back(uint8_t(proc));
    out.insert(out.end(), in.begin(), in.end());
    return RPC_S_OK;
}

std::string localBinding(const std::string& endpoint)
{
    return composeStringBinding(nullptr, "ncalrpc", nullptr, endpoint.c_str(), "Security=impersonation dynamic true");
}

} // namespace

TEST(RpcRuntime, ParsesAndPrintsInterfaceIds)
{
    CInterfaceId id;
    ASSERT_TRUE(CInterfaceId::parse("B9B56B2E-03FA-11D4-BFC6-0000E8534361", 1, 0, id));
    EXPECT_EQ(id.uuid[0], 0xB9);
    EXPECT_EQ(id.uuid[15], 0x61);
    EXPECT_EQ(id.uuidText(), "b9b56b2e-03fa-11d4-bfc6-0000e8534361");
    for (const char* bad : {"", "b9b56b2e03fa11d4bfc60000e8534361", "b9b56b2e-03fa-11d4-bfc6-0000e853436g",
                            "b9b56b2e-03fa-11d4-bfc6+0000e8534361"})
        EXPECT_FALSE(CInterfaceId::parse(bad, 1, 0, id)) << bad;
}

TEST(RpcRuntime, ComposesStringBindings)
{
    EXPECT_EQ(composeStringBinding(nullptr, "ncalrpc", nullptr, nullptr, nullptr), "ncalrpc:");
    EXPECT_EQ(composeStringBinding(nullptr, "ncalrpc", "", "", "Security=x"), "ncalrpc:[,Security=x]");
    EXPECT_EQ(composeStringBinding("u", "ncacn_ip_tcp", "host", "1347", nullptr), "u@ncacn_ip_tcp:host[1347]");
}

TEST(RpcRuntime, RefusesBindingsItCannotCarry)
{
    std::unique_ptr<CBindingHandle> h;
    struct Case {
        std::string binding;
        RpcStatus status;
    } cases[] = {
        {"no-colon", RPC_S_INVALID_STRING_BINDING},
        {"ncacn_ip_tcp:host[1347]", RPC_S_PROTSEQ_NOT_SUPPORTED},
        {"pigeon:", RPC_S_INVALID_RPC_PROTSEQ},
        {"ncalrpc:somehost", RPC_S_WRONG_KIND_OF_BINDING},
        {"ncalrpc:[relative/path]", RPC_S_INVALID_ENDPOINT_FORMAT},
        {"ncalrpc:[/" + std::string(200, 'x') + "]", RPC_S_INVALID_ENDPOINT_FORMAT},
        {"ncalrpc:[/nonexistent/wyv-rpc-test.sock]", EPT_S_NOT_REGISTERED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBindingHandle::fromStringBinding(c.binding, testInterface(), h), c.status) << c.binding;
        EXPECT_EQ(h, nullptr);
    }
}

TEST(RpcRuntime, CallsReachTheServerAndCarryStatus)
{
    std::string path = tempFolder() + "/echo.sock";
    CServer server(testInterface(), echo);
    ASSERT_EQ(server.listen(path), RPC_S_OK);
    EXPECT_TRUE(endpointAnswers(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is the owner's only";

    std::unique_ptr<CBindingHandle> h;
    ASSERT_EQ(CBindingHandle::fromStringBinding(localBinding(path), testInterface(), h), RPC_S_OK);
    EXPECT_EQ(h->setComTimeout(RPC_C_BINDING_MIN_TIMEOUT), RPC_S_OK);
    EXPECT_EQ(h->setComTimeout(11), RPC_S_INVALID_TIMEOUT);
    std::vector<uint8_t> out;
    const uint8_t in[] = {1, 2, 3};
    ASSERT_EQ(h->call(4, in, sizeof in, out), RPC_S_OK);
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 1, 2, 3}));
    std::vector<uint8_t> big(kMaxPayload - 1, 0x5A);
    ASSERT_EQ(h->call(1, big.data(), big.size(), out), RPC_S_OK);
    EXPECT_EQ(out.size(), kMaxPayload);
    EXPECT_EQ(h->call(9, in, 0, out), RPC_S_SERVER_TOO_BUSY);
    EXPECT_EQ(h->call(1, big.data(), kMaxPayload + 1, out), RPC_S_CALL_FAILED);
}

TEST(RpcRuntime, ABrokenLinkFailsOneCallAndTheNextBindsAgain)
{
    std::string path = tempFolder() + "/drop.sock";
    CServer server(testInterface(), echo);
    ASSERT_EQ(server.listen(path), RPC_S_OK);
    std::unique_ptr<CBindingHandle> h;
    ASSERT_EQ(CBindingHandle::fromStringBinding(localBinding(path), testInterface(), h), RPC_S_OK);
    std::vector<uint8_t> out;
    ASSERT_EQ(h->call(1, nullptr, 0, out), RPC_S_OK);
    server.dropConnections();
    EXPECT_EQ(h->call(1, nullptr, 0, out), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(h->call(2, nullptr, 0, out), RPC_S_OK);
    server.stop();
    EXPECT_FALSE(endpointAnswers(path));
    EXPECT_EQ(h->call(1, nullptr, 0, out), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(h->call(1, nullptr, 0, out), EPT_S_NOT_REGISTERED);
}

TEST(RpcRuntime, PeersOfAnotherUserAndOtherInterfacesAreRefused)
{
    std::string path = tempFolder() + "/guard.sock";
    CServer server(testInterface(), echo);
    ASSERT_EQ(server.listen(path), RPC_S_OK);
    std::unique_ptr<CBindingHandle> h;

    CInterfaceId other = testInterface();
    other.major = 3;
    EXPECT_EQ(CBindingHandle::fromStringBinding(localBinding(path), other, h), RPC_S_UNKNOWN_IF);

    server.setAllowedUid(::getuid() + 1);
    EXPECT_EQ(CBindingHandle::fromStringBinding(localBinding(path), testInterface(), h), RPC_S_ACCESS_DENIED);
    server.setAllowedUid(::getuid());
    ASSERT_EQ(CBindingHandle::fromStringBinding(localBinding(path), testInterface(), h), RPC_S_OK);
    // A client that expects another user's server drops the link before it says anything.
    h->setExpectedServerUid(::getuid() + 1);
    server.dropConnections();
    std::vector<uint8_t> out;
    EXPECT_EQ(h->call(1, nullptr, 0, out), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(h->call(1, nullptr, 0, out), RPC_S_ACCESS_DENIED);
}

TEST(RpcRuntime, EndpointsAreNotTakenTwiceButStaleSocketsAreReplaced)
{
    std::string folder = tempFolder();
    std::string path = folder + "/dup.sock";
    {
        CServer first(testInterface(), echo);
        ASSERT_EQ(first.listen(path), RPC_S_OK);
        CServer second(testInterface(), echo);
        EXPECT_EQ(second.listen(path), RPC_S_DUPLICATE_ENDPOINT);
    }
    // A socket file left behind by a server that died is taken over.
    std::string stale = folder + "/stale.sock";
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        ASSERT_TRUE(wyv::unixsock::fillAddress(stale, addr));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    CServer heir(testInterface(), echo);
    EXPECT_EQ(heir.listen(stale), RPC_S_OK);

    std::string plain = folder + "/plain-file";
    std::ofstream(plain) << "not a socket";
    CServer third(testInterface(), echo);
    EXPECT_EQ(third.listen(plain), RPC_S_DUPLICATE_ENDPOINT);
    EXPECT_TRUE(std::filesystem::exists(plain));
}

TEST(RpcRuntime, DynamicEndpointsLiveInAPrivatePerUserFolder)
{
    std::string runtime = tempFolder(60);
    wyv::test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
    CServer server(testInterface(), echo);
    ASSERT_EQ(server.listen(""), RPC_S_OK);
    EXPECT_EQ(server.endpoint(), runtime + "/wyv-rpc/" + testInterface().uuidText() + ".sock");
    struct stat st {};
    ASSERT_EQ(::stat((runtime + "/wyv-rpc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::unique_ptr<CBindingHandle> h;
    EXPECT_EQ(CBindingHandle::fromStringBinding("ncalrpc:", testInterface(), h), RPC_S_OK);
    server.stop();

    // A folder that others may write into is not trusted.
    ::chmod((runtime + "/wyv-rpc").c_str(), 0777);
    CServer again(testInterface(), echo);
    EXPECT_EQ(again.listen(""), RPC_S_ACCESS_DENIED);
}

TEST(RpcRuntime, ManyShortConnectionsLeaveNoThreadsBehind)
{
    std::string path = tempFolder() + "/short.sock";
    CServer server(testInterface(), echo);
    ASSERT_EQ(server.listen(path), RPC_S_OK);
    std::vector<uint8_t> out;
    for (int i = 0; i < 2000; ++i) {
        std::unique_ptr<CBindingHandle> h;
        ASSERT_EQ(CBindingHandle::fromStringBinding(localBinding(path), testInterface(), h), RPC_S_OK) << i;
        ASSERT_EQ(h->call(1, nullptr, 0, out), RPC_S_OK) << i;
    }
    // Each ended connection's thread is joined by the next accept at the latest.
    std::unique_ptr<CBindingHandle> last;
    ASSERT_EQ(CBindingHandle::fromStringBinding(localBinding(path), testInterface(), last), RPC_S_OK);
    EXPECT_LE(server.threadCount(), 3u);
}

TEST(RpcRuntime, ClientsBeyondTheLimitAreToldTheServerIsBusy)
{
    std::string path = tempFolder() + "/busy.sock";
    CServer server(testInterface(), echo);
    server.setConnectionLimit(3);
    ASSERT_EQ(server.listen(path), RPC_S_OK);
    std::vector<std::unique_ptr<CBindingHandle>> open(3);
    for (auto& h : open)
        ASSERT_EQ(CBindingHandle::fromStringBinding(localBinding(path), testInterface(), h), RPC_S_OK);
    std::unique_ptr<CBindingHandle> extra;
    EXPECT_EQ(CBindingHandle::fromStringBinding(localBinding(path), testInterface(), extra), RPC_S_SERVER_TOO_BUSY);
    EXPECT_EQ(extra, nullptr);
    std::vector<uint8_t> out;
    EXPECT_EQ(open[0]->call(1, nullptr, 0, out), RPC_S_OK) << "the open ones are still served";

    open[0].reset();
    RpcStatus status = RPC_S_SERVER_TOO_BUSY;
    for (int i = 0; i < 200 && status == RPC_S_SERVER_TOO_BUSY; ++i) {
        status = CBindingHandle::fromStringBinding(localBinding(path), testInterface(), extra);
        if (status == RPC_S_SERVER_TOO_BUSY)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status, RPC_S_OK) << "a closed connection frees its place";
}
