// The feed server over the local RPC runtime, end to end against the simulated feed server.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rpc/RpcServer.h"
#include "tests/ticker/TickerTestSupport.h"
#include "ticker/FeedRpcInterface.h"
#include "ticker/RpcClient.h"
#include "tools/ticker/FeedMessages.h"
#include "tools/ticker/SimFeedServer.h"

using namespace wyv::ticker;
using namespace wyv::tools::ticker;
using namespace wyv::ticker::test;

namespace {

class FeedServerRpc : public ::testing::Test {
protected:
    FeedServerRpc() : m_endpoint(freshFolder("rpc") + "/feed.sock")
    {
        m_api.useSettings(loopbackSettings(0, m_endpoint));
        m_api.setPrintf(CTraceCapture::callback());
        CTraceCapture::clear();
    }

    void serve()
    {
        CSimFeedServer::COptions options;
        options.tcp = false;
        options.rpcEndpoint = m_endpoint;
        m_server = std::make_unique<CSimFeedServer>(options);
    }
    int read() { return m_api.readRecord(m_record.data()); }
    std::string symbol()
    {
        char s[32];
        KApiGetSymbol(reinterpret_cast<const char*>(m_record.data()), s);
        return s;
    }

    std::string m_endpoint;
    std::unique_ptr<CSimFeedServer> m_server;
    CMvApi m_api;
    std::vector<unsigned char> m_record = std::vector<unsigned char>(4096);
};

} // namespace

TEST_F(FeedServerRpc, StartsOnlyWhenTheFeedServerAnswers)
{
    EXPECT_EQ(m_api.capiInitialize(0), 0);
    EXPECT_EQ(m_api.mode(), kModeNone);
    serve();
    ASSERT_EQ(m_api.capiInitialize(8192), 1);
    EXPECT_EQ(m_api.mode(), kModeFeedRpc);
    EXPECT_EQ(m_api.decoderCapacity(), 8192u);
    EXPECT_EQ(m_api.capiInitialize(0), 0) << "already open";
    ASSERT_EQ(m_server->controlData().size(), 1u);
    EXPECT_EQ(m_server->controlData()[0], (Bytes{0x0A, 0x01, 0x00}));
}

TEST_F(FeedServerRpc, ReadsBlocksAndWritesControlData)
{
    serve();
    ASSERT_EQ(m_api.capiInitialize(0), 1);
    EXPECT_EQ(read(), 0) << "nothing waiting";
    m_server->send(CDataMessage(k7BitId, 1, 1, 1).symbol("RPC").long7(3, 5).bytes());
    Bytes largest = CDataMessage(k7BitId, 1, 1, 1).symbol("BIG").bytes();
    largest.resize(400, 0x01);
    m_server->send(largest);
    ASSERT_GT(read(), 0);
    EXPECT_EQ(symbol(), "RPC");
    ASSERT_GT(read(), 0);
    EXPECT_EQ(symbol(), "BIG");
    EXPECT_EQ(KApiGetFieldCount(reinterpret_cast<const char*>(m_record.data())), (400 - 9) / 2);

    m_api.setSecurityFlag(4, 0);
    _MvCApiSymbolRequest symbolRequest{{1, 2, 3, 4, 5, 6, 7}};
    _MvCApiDbaseRequest dbaseRequest{{9, 9, 9, 9, 9, 9}, 0x0102};
    m_api.capiSymbolRequest(&symbolRequest);
    m_api.capiDbaseRequest(&dbaseRequest);
    auto control = m_server->controlData();
    ASSERT_EQ(control.size(), 4u);
    EXPECT_EQ(control[1], (Bytes{0xFF, 0xFA, 0x03, 4, 0}));
    EXPECT_EQ(control[2].size(), 31u);
    EXPECT_EQ(Bytes(control[2].begin(), control[2].begin() + 4), (Bytes{0xFF, 0xFA, 0x06, 1}));
    EXPECT_EQ(control[3].size(), 29u);
    EXPECT_EQ(control[3].back(), 0x01);
}

TEST_F(FeedServerRpc, TurnsFailedCallsIntoFailureResults)
{
    serve();
    ASSERT_EQ(m_api.capiInitialize(0), 1);
    m_server->failRpc(1722);
    EXPECT_EQ(read(), 0);
    EXPECT_STREQ(m_api.sapiGetLastError(), "Error ReadFeedBlock : 1722 - Server unavailable");
    EXPECT_EQ(m_api.sendCommand("x"), 0);
    EXPECT_STREQ(m_api.sapiGetLastError(), "Error WriteFeedBlock : 1722 - Server unavailable");
    m_server->failRpc(0);
    m_server->send(CDataMessage(k7BitId, 1, 1, 1).symbol("AGAIN").bytes());
    ASSERT_GT(read(), 0);
    EXPECT_EQ(symbol(), "AGAIN");

    // A server that has gone: the next call binds again and fails to find it.
    m_server->stopRpc();
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(read(), 0);
    EXPECT_STREQ(m_api.sapiGetLastError(), "Error ReadFeedBlock : 1753 - FeedServer not found");
    m_api.shutDown();
    EXPECT_EQ(m_api.mode(), kModeNone);
}

TEST_F(FeedServerRpc, ReportsABindingThatFails)
{
    // Something answers at the endpoint, but not the feed interface.
    wyv::rpc::CInterfaceId other;
    wyv::rpc::CInterfaceId::parse("00000000-0000-0000-0000-000000000001", 1, 0, other);
    wyv::rpc::CServer stranger(other, [](uint16_t, const std::vector<uint8_t>&, std::vector<uint8_t>&) { return 0; });
    ASSERT_EQ(stranger.listen(m_endpoint), wyv::rpc::RPC_S_OK);
    EXPECT_EQ(m_api.capiInitialize(0), 1);
    EXPECT_EQ(m_api.mode(), kModeNone);
    EXPECT_NE(CTraceCapture::text().find("Error RpcClient : 1717 - Unknown Error\n"), std::string::npos);
}

TEST(RpcClient, BindsLocallyWhateverSequenceIsAskedForAndNamesItsStatus)
{
    const std::string endpoint = freshFolder("rpcclient") + "/none.sock";
    try {
        CRpcClient client(feedrpc::interfaceId(), nullptr, "ncacn_ip_tcp", endpoint.c_str(), nullptr);
        FAIL() << "nothing listens there";
    } catch (const CRpcResourceException& e) {
        EXPECT_EQ(e.status(), 1753);
    }
    CSimFeedServer::COptions options;
    options.tcp = false;
    options.rpcEndpoint = endpoint;
    CSimFeedServer server(options);
    CRpcClient client(feedrpc::interfaceId(), ".", "ncacn_ip_tcp", endpoint.c_str(), nullptr);
    EXPECT_EQ(client.stringBinding(), "ncalrpc:[" + endpoint + ",Security=impersonation dynamic true]");
    EXPECT_TRUE(client.setComTimeout(0));
    EXPECT_THROW(CRpcClient(feedrpc::interfaceId(), "far-away", "ncacn_ip_tcp", "1347", nullptr),
                 CRpcResourceException);

    struct Case {
        int code;
        const char* text;
    } cases[] = {{0, "Status Ok"},
                 {14, "Out of Memory"},
                 {1338, "Invalid Security Desc."},
                 {1701, "Wrong kind of Binding"},
                 {1702, "Invalid Binding"},
                 {1703, "Protocol Seq. not supported"},
                 {1704, "Invalid Prot Seq."},
                 {1706, "Invalid endpoint format"},
                 {1722, "Server unavailable"},
                 {1723, "FeedServer too busy"},
                 {1740, "Dublicate Endpoint"},
                 {1753, "FeedServer not found"},
                 {5, "Unknown Error"}};
    for (const Case& c : cases)
        EXPECT_STREQ(CRpcClient::statusText(c.code), c.text);
    EXPECT_STREQ(CWin32Exception(1753, "RpcClient").what(), "Error RpcClient : 1753 - FeedServer not found");
}
