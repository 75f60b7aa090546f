// The feed server over TCP, end to end against the simulated feed server.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ticker/TickerTestSupport.h"
#include "tests/support/LoopbackPorts.h"
#include "tools/ticker/FeedMessages.h"
#include "tools/ticker/SimFeedServer.h"

using namespace wyv::ticker;
using namespace wyv::tools::ticker;
using namespace wyv::ticker::test;

namespace {

const Bytes kStart = {0x0A, 0x01, 0x00};

Bytes trade(const std::string& symbol, uint32_t price)
{
    return CDataMessage(k7BitId, 1, 1, 12).symbol(symbol).long7(2, fraction(false, 2, price)).bytes();
}

Bytes frame(const Bytes& raw)
{
    Bytes f{uint8_t(raw.size() + 8), uint8_t((raw.size() + 8) >> 8)};
    uint32_t n = uint32_t(raw.size());
    for (int i = 0; i < 4; ++i)
        f.push_back(uint8_t(n >> (8 * i)));
    f.insert(f.end(), 4, 0);
    f.insert(f.end(), raw.begin(), raw.end());
    return f;
}

class FeedServerTcp : public ::testing::Test {
protected:
    FeedServerTcp()
    {
        m_api.useSettings(loopbackSettings(m_server.port()));
        m_api.setClock(&m_clock);
        m_api.setPrintf(CTraceCapture::callback());
        CTraceCapture::clear();
    }

    void start() { ASSERT_EQ(m_api.initialize(0), 1); }

    // Reads until a record comes (real time, bounded) and returns its size.
    int nextRecord(int timeoutMs = 3000)
    {
        int size = 0;
        waitUntil([&] { return (size = m_api.readRecord(m_record.data())) > 0; }, timeoutMs);
        return size;
    }
    std::string symbol()
    {
        char s[32];
        KApiGetSymbol(record(), s);
        return s;
    }
    std::string printed()
    {
        char out[1024];
        return m_api.dataToString(record(), out, sizeof out) ? out : "<failed>";
    }
    const char* record() const { return reinterpret_cast<const char*>(m_record.data()); }

    // Control data that the host's calls sent, without starts and keep-alives.
    std::vector<Bytes> commands()
    {
        std::vector<Bytes> out;
        for (const Bytes& c : m_server.controlData())
            if (c != kStart && c != Bytes{0x3C, 0x0D, 0x00})
                out.push_back(c);
        return out;
    }
    // Sends a marker command and waits until the server has it, so that
    // everything the host sent before has arrived too.
    std::vector<Bytes> commandsSoFar()
    {
        m_api.sendCommand("marker");
        const Bytes marker = {0xFF, 0xFA, 0x08, 'm', 'a', 'r', 'k', 'e', 'r', 0};
        EXPECT_TRUE(waitUntil(
            [&] {
                m_api.readAndDropRecord();
                auto c = commands();
                return !c.empty() && c.back() == marker;
            },
            3000));
        auto c = commands();
        c.pop_back();
        return c;
    }

    CSimFeedServer m_server{CSimFeedServer::COptions{}};
    CShiftedClock m_clock;
    CMvApi m_api;
    std::vector<unsigned char> m_record = std::vector<unsigned char>(4096);
};

} // namespace

TEST_F(FeedServerTcp, StartsTheFeedAndDeliversRecordsInOrder)
{
    start();
    EXPECT_EQ(m_api.mode(), kModeFeedTcp);
    ASSERT_TRUE(waitUntil([&] { return !m_server.controlData().empty(); }, 3000));
    EXPECT_EQ(m_server.controlData().front(), kStart);
    for (const char* s : {"ONE", "TWO", "THREE"})
        m_server.send(trade(s, 1025));
    for (const char* s : {"ONE", "TWO", "THREE"}) {
        ASSERT_GT(nextRecord(), 0);
        EXPECT_EQ(symbol(), s);
    }
    EXPECT_EQ(printed(), "<01.01.012.000.2>{0.11}THREE{2.12}10.25");
    EXPECT_EQ(m_api.initialize(0), 0) << "a second start while the link is open";
    EXPECT_NE(CTraceCapture::text().find("\nTCP Connected\n"), std::string::npos);
}

TEST_F(FeedServerTcp, WaitsForWholeFrames)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return m_server.clients() == 1; }, 3000));
    Bytes raw = CDataMessage(k7BitId, 1, 1, 12).symbol("HALF").raw(Bytes(82, 0x01)).bytes();
    Bytes f = frame(raw);
    ASSERT_EQ(f.size(), 102u) << "L = 100";
    m_server.sendWire(Bytes(f.begin(), f.begin() + 50));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(m_api.readRecord(m_record.data()), 0);
    m_server.sendWire(Bytes(f.begin() + 50, f.end()));
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(symbol(), "HALF");
    EXPECT_EQ(KApiGetFieldCount(record()), 41);
}

TEST_F(FeedServerTcp, StepsOverFramesLongerThanAnyMessage)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return m_server.clients() == 1; }, 3000));
    Bytes huge = frame(Bytes(5000, 248));
    m_server.sendWire(huge);
    m_server.send(trade("AFTER", 1));
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(symbol(), "AFTER");
    EXPECT_NE(CTraceCapture::text().find("Bad frame of 5010 bytes dropped"), std::string::npos);
}

TEST_F(FeedServerTcp, SendsAKeepAliveOnTheFirstReadAfterFiveSeconds)
{
    start();
    m_api.readRecord(m_record.data());
    ASSERT_TRUE(waitUntil([&] { return m_server.keepAlives() == 1; }, 3000));
    m_server.send(trade("BUSY", 1));
    ASSERT_GT(nextRecord(), 0);
    m_clock.advance(4000);
    m_api.readRecord(m_record.data());
    m_clock.advance(1001);
    m_server.send(trade("BUSY", 2));
    ASSERT_GT(nextRecord(), 0) << "traffic does not hold the keep-alive back";
    ASSERT_TRUE(waitUntil([&] { return m_server.keepAlives() == 2; }, 3000));
}

TEST_F(FeedServerTcp, ReopensASilentLinkAfterThirtySeconds)
{
    start();
    m_clock.advance(30001);
    ASSERT_GT(m_api.readRecord(m_record.data()), 0);
    EXPECT_EQ(KApiGetMessageType(record()), 4);
    EXPECT_EQ(KApiGetSecurityType(record()), 7);
    EXPECT_EQ(KApiGetExchangeId(record()), 7);
    EXPECT_EQ(printed(), "<04.07.007.000.2>{0.11}{29.11}Connection to Feedserver lost");
    EXPECT_NE(CTraceCapture::text().find("Network timeout. Connection has been closed\n"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return m_server.accepted() == 2u; }, 3000)) << "the peer accepts the new link";
    EXPECT_EQ(m_api.mode(), kModeFeedTcp);
    m_server.send(trade("BACK", 1));
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(symbol(), "BACK");
}

TEST_F(FeedServerTcp, ReconnectsAtOnceAfterANetworkError)
{
    start();
    auto starts = [&] {
        auto control = m_server.controlData();
        return std::count(control.begin(), control.end(), kStart);
    };
    ASSERT_TRUE(waitUntil([&] { return starts() == 1; }, 3000));
    m_server.dropClients();
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(printed(), "<04.04.007.000.2>{0.11}{29.11}Connection to Feedserver reconnected");
    EXPECT_NE(CTraceCapture::text().find("Network error "), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return m_server.accepted() == 2u; }, 3000)) << "the peer accepts the new link";
    m_server.send(trade("BACK", 1));
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(symbol(), "BACK");
    EXPECT_TRUE(waitUntil([&] { return starts() == 2; }, 3000)) << "the feed is started again";
}

TEST_F(FeedServerTcp, LosesTheSourceWhenNoFeedServerAnswers)
{
    // Bound and never listening: no other process takes the port meanwhile.
    const auto closed = static_cast<uint16_t>(wyv::test::closedLoopbackPort());
    CLinkTimings quick;
    quick.feedConnectPolls = 5;
    m_api.setTimings(quick);
    m_api.useSettings(loopbackSettings(closed));
    EXPECT_EQ(m_api.initialize(0), 0);
    EXPECT_EQ(m_api.mode(), kModeNone);
    EXPECT_EQ(m_api.readRecord(m_record.data()), 0);
}

TEST_F(FeedServerTcp, ReplaysARecordingAsTheSameRecords)
{
    const std::string file = freshFolder("roundtrip") + "/feed.dat";
    m_api.saveDataToFile(1, file.c_str());
    start();
    const auto traffic = sampleTraffic(60);
    for (const Bytes& m : traffic)
        m_server.send(m);
    std::vector<std::vector<unsigned char>> live;
    while (live.size() < traffic.size()) {
        int size = nextRecord();
        ASSERT_GT(size, 0) << live.size();
        live.emplace_back(m_record.begin(), m_record.begin() + size - 7);
    }
    m_api.shutDown();
    m_api.saveDataToFile(0, nullptr);

    ASSERT_EQ(m_api.emulateFeedServer(file.c_str()), 1);
    ASSERT_EQ(m_api.initialize(0), 1);
    for (const auto& expected : live) {
        int size = m_api.readRecord(m_record.data());
        ASSERT_EQ(size - 7, int(expected.size()));
        ASSERT_EQ(std::vector<unsigned char>(m_record.begin(), m_record.begin() + size - 7), expected);
    }
    EXPECT_EQ(m_api.readRecord(m_record.data()), 0);
}

TEST_F(FeedServerTcp, SendsFilterChangesAsCommands)
{
    start();
    m_api.setMarketFlag(201, 0);
    m_api.setFieldFlag(300, 1);
    m_api.setFieldFlag(20, 0);
    m_api.setFieldFlag(2000, 0);
    m_api.setMessageFlag(30, 0);
    m_api.setNewsFlag(100, 0);
    m_api.setSecurityFlag(3, 1);
    EXPECT_EQ(commandsSoFar(), (std::vector<Bytes>{{0xFF, 0xFA, 0x00, 0xC9, 0x00},
                                                   {0xFF, 0xFA, 0x01, 0x00, 0x00},
                                                   {0xFF, 0xFA, 0x09, 0x2C, 0x01, 0x01},
                                                   {0xFF, 0xFA, 0x04, 20, 0x00},
                                                   {0xFF, 0xFA, 0x05, 10, 0x00},
                                                   {0xFF, 0xFA, 0x03, 3, 0x01}}));
    EXPECT_EQ(m_api.filters().market[201], 0);
    EXPECT_EQ(m_api.filters().field[300], 1);
    EXPECT_EQ(m_api.filters().field[20], 0);

    m_server.send(trade("DROP", 1));
    m_server.send(CDataMessage(k7BitId, 1, 1, 201).symbol("GONE").bytes());
    m_server.send(CDataMessage(k7BitId, 1, 1, 12).symbol("KEPT").byte7(20, 1).byte7(21, 1).bytes());
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(symbol(), "DROP");
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(symbol(), "KEPT") << "market 201 is off";
    EXPECT_EQ(KApiGetFieldCount(record()), 1) << "field 20 is off";
}

TEST_F(FeedServerTcp, SetsWholeTablesInAscendingOrder)
{
    start();
    m_api.setMarketFlag(-1, 1);
    auto sent = commandsSoFar();
    ASSERT_EQ(sent.size(), 256u + 4);
    EXPECT_EQ(sent[0], (Bytes{0xFF, 0xFA, 0x00, 0, 1}));
    EXPECT_EQ(sent[201], (Bytes{0xFF, 0xFA, 0x01, 1, 1})) << "200 is followed by group 1";
    EXPECT_EQ(sent.back(), (Bytes{0xFF, 0xFA, 0x00, 255, 1}));
}

TEST_F(FeedServerTcp, SendsCommandsOfAtMost255Characters)
{
    start();
    EXPECT_EQ(m_api.sendCommand(std::string(256, 'c').c_str()), 0);
    EXPECT_EQ(m_api.sendCommand(""), 0);
    EXPECT_EQ(m_api.sendCommand(nullptr), 0);
    EXPECT_EQ(m_api.sendCommand(std::string(255, 'c').c_str()), 1);
    m_api.loadFeedFile("day1.fd");
    m_api.loadFeedFile("");
    _MvCApiSymbolRequest request{};
    m_api.capiSymbolRequest(&request); // only for the quote server and RPC
    auto sent = commandsSoFar();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 259u);
    EXPECT_EQ(sent[1], (Bytes{0x3C, 0x07, 'd', 'a', 'y', '1', '.', 'f', 'd', 0}));
}

TEST(FeedFilters, ChangeOnlyTheNewsTableWhileNoSourceIsOpen)
{
    CMvApi api;
    api.setMessageFlag(1, 0);
    api.setMarketFlag(-1, 0);
    api.setFieldFlag(5, 0);
    EXPECT_EQ(api.filters().message[1], 1);
    EXPECT_EQ(api.filters().market[0], 1);
    EXPECT_EQ(api.filters().field[5], 1);
    api.setNewsFlag(95, 0);
    EXPECT_EQ(api.filters().news[95], 0);
    api.setNewsFlag(-1, 0);
    EXPECT_EQ(api.filters().news[89], 1);
    EXPECT_EQ(api.filters().news[90], 0);
    EXPECT_EQ(api.filters().news[199], 0);
    EXPECT_EQ(api.filters().news[200], 1);
    api.setNewsFlag(0, 1);
    EXPECT_EQ(api.filters().news[90], 0) << "id 0 does nothing";
}
