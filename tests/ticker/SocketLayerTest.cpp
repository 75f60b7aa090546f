// The buffered socket and its set against real loopback sockets.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ticker/SocketLayer.h"
#include "tests/support/LoopbackPorts.h"
#include "tools/ticker/SimPeer.h"

using namespace wyv::ticker;
using wyv::tools::ticker::listenOn;
using wyv::tools::ticker::sendAll;

namespace {

// Frames of a one-byte length and that many bytes.
class CShortFrameSocket final : public CBufferedSocket {
public:
    std::vector<std::string> frames;
    std::vector<int> errors;
    int connects = 0;
    // Output length seen inside onConnected; a value above zero proves that the flush had not
    // happened yet.
    size_t queuedAtConnect = 0;

protected:
    // Returns the number of bytes consumed, or 0 to wait for more input. With {4, 'f'} the frame
    // needs 5 bytes and 2 are there, so nothing is taken.
    size_t processFrame(const uint8_t* data, size_t length) override
    {
        // The length has to be tested first, as data[0] exists only when at least one byte has
        // arrived.
        if (length < 1 || length < 1u + data[0])
            return 0;
        frames.emplace_back(reinterpret_cast<const char*>(data + 1), data[0]);
        return 1u + data[0];
    }
    bool onError(int code) override
    {
        errors.push_back(code);
        // Recording comes first; what happens to the socket after an error stays the decision of
        // the base class.
        return CBufferedSocket::onError(code);
    }
    void onConnected() override
    {
        ++connects;
        queuedAtConnect = outputLength();
    }
};

class SocketLayer : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which listenOn passes back in m_port.
    SocketLayer() { m_listener = listenOn("127.0.0.1", 0, &m_port); }
    ~SocketLayer() override
    {
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_listener);
    }

    // Connects the socket and takes the server's side of the connection.
    void connect()
    {
        m_set.add(&m_socket);
        ASSERT_TRUE(m_socket.connectTo("127.0.0.1", m_port));
        m_peer = ::accept(m_listener, nullptr, nullptr);
        ASSERT_GE(m_peer, 0);
        pollUntil([&] { return m_socket.connected(); });
    }
    template <typename Done>
    void pollUntil(Done done)
    {
        // The limit turns a condition that is never met into a failed test instead of a hang.
        for (int i = 0; i < 500 && !done(); ++i)
            m_set.poll(0);
        ASSERT_TRUE(done());
    }
    std::string receive(size_t n)
    {
        std::string s(n, '\0');
        size_t got = 0;
        // A stream may hand over fewer bytes than asked for, so this collects until n are there. A
        // closed or failed connection ends it early with a shorter string.
        while (got < n) {
            ssize_t r = ::recv(m_peer, s.data() + got, n - got, 0);
            if (r <= 0)
                break;
            got += size_t(r);
        }
        return s.substr(0, got);
    }

    int m_listener = -1;
    int m_peer = -1;
    uint16_t m_port = 0;
    CSocketSet m_set;
    CShortFrameSocket m_socket;
};

} // namespace

TEST_F(SocketLayer, OutputBufferTakesAllOrNothing)
{
    std::vector<uint8_t> big(CBufferedSocket::kBufferSize + 1, 'x');
    EXPECT_FALSE(m_socket.queueOutput(big.data(), big.size()));
    EXPECT_EQ(m_socket.outputLength(), 0u);
    // Exactly the buffer size still fits. The socket is not connected, so the bytes stay queued
    // and a single further byte is refused.
    EXPECT_TRUE(m_socket.queueOutput(big.data(), CBufferedSocket::kBufferSize));
    EXPECT_FALSE(m_socket.queueOutput(big.data(), 1));
    EXPECT_FALSE(m_socket.connectTo("not an address", m_port));
}

TEST_F(SocketLayer, SendsOutputQueuedBeforeTheConnectRightAfterItCompletes)
{
    m_set.add(&m_socket);
    ASSERT_TRUE(m_socket.connectTo("127.0.0.1", m_port));
    // Queued before the first poll, so the bytes have to wait until the connection is reported as
    // complete.
    ASSERT_TRUE(m_socket.queueOutput("hello", 5));
    m_peer = ::accept(m_listener, nullptr, nullptr);
    pollUntil([&] { return m_socket.outputLength() == 0; });
    EXPECT_EQ(m_socket.connects, 1);
    EXPECT_EQ(m_socket.queuedAtConnect, 5u) << "onConnected comes first, then the flush";
    EXPECT_EQ(receive(5), "hello");
    ASSERT_TRUE(m_socket.queueOutput("!", 1));
    EXPECT_EQ(m_socket.outputLength(), 0u) << "a connected socket with an empty buffer sends at once";
    EXPECT_EQ(receive(1), "!");
}

TEST_F(SocketLayer, CutsFramesAndKeepsTheRestForLater)
{
    connect();
    // Two whole frames, "abc" and "de", and the start of a third that announces four bytes but
    // brings one. The two bytes left over are its length and 'f'.
    const uint8_t first[] = {3, 'a', 'b', 'c', 2, 'd', 'e', 4, 'f'};
    ASSERT_TRUE(sendAll(m_peer, first, sizeof first));
    pollUntil([&] { return m_socket.frames.size() == 2; });
    EXPECT_EQ(m_socket.inputLength(), 2u);
    const uint8_t rest[] = {'g', 'h', 'i'};
    ASSERT_TRUE(sendAll(m_peer, rest, sizeof rest));
    pollUntil([&] { return m_socket.frames.size() == 3; });
    EXPECT_EQ(m_socket.frames, (std::vector<std::string>{"abc", "de", "fghi"}));
    EXPECT_EQ(m_socket.inputLength(), 0u);
}

TEST_F(SocketLayer, ReportsAClosedPeerAndARefusedConnect)
{
    connect();
    ::close(m_peer);
    // Keeps the destructor from closing the same descriptor again.
    m_peer = -1;
    pollUntil([&] { return !m_socket.errors.empty(); });
    // Code 0 stands for an orderly close by the peer; a failed connect reports its errno value
    // instead.
    EXPECT_EQ(m_socket.errors, (std::vector<int>{0}));
    EXPECT_FALSE(m_socket.isOpen());
    m_set.poll(0);
    EXPECT_EQ(m_set.size(), 0u) << "closed sockets leave the set";

    // Bound and never listening: no other process takes the port meanwhile.
    const auto port = static_cast<uint16_t>(wyv::test::closedLoopbackPort());
    // The 0 from the closed peer would otherwise satisfy the wait below at once.
    m_socket.errors.clear();
    // The poll above dropped the closed socket, so it has to join the set again before it is
    // reused.
    m_set.add(&m_socket);
    ASSERT_TRUE(m_socket.connectTo("127.0.0.1", port));
    pollUntil([&] { return !m_socket.errors.empty(); });
    EXPECT_EQ(m_socket.errors, (std::vector<int>{ECONNREFUSED}));
    EXPECT_EQ(m_socket.connects, 1) << "only the first connect completed";
}
