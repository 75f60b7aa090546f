// The gateway end to end: WyvClient between wyvsim services and wyvcli local
// clients, every one a real process on loopback.
#include "E2eFixture.h"

using namespace wyv::test;

namespace {

using GatewayEndToEnd = E2eFixture;

// Two clients send the same requests with the same transaction ids; each gets
// its own snapshot and every part of its multi-part answer, a request outside
// its permissions is answered DENIED, and events reach the subscribers of
// their address only. Every frame a client receives decodes with a valid
// checksum.
TEST_F(GatewayEndToEnd, SameTransactionIdsMultiPartDeniedAndFanOut)
{
    CSim& sim = startSim({"--rate", "50", "--parts", "3"});
    writeAddressList({sim.port});
    startGateway();

    const std::vector<std::string> bhp = {"--subscribe", "BHP.EQ.ASX", "--query", "HistoricalTradeQryReq:BHP.EQ.ASX",
                                          "--subscribe", "TradeQryReq:BHP.EQ.ASX"};
    auto first = startCli(bhp);
    auto second = startCli(bhp);
    auto other = startCli({"--subscribe", "CBA.EQ.ASX"});
    const std::string update = "Message: PriceUpd:0x134 Address: ";
    for (CCli* cli : {first.get(), second.get()})
        ASSERT_TRUE(cli->readUntil(update + "BHP.EQ.ASX")) << cli->all() << log();
    ASSERT_TRUE(other->readUntil(update + "CBA.EQ.ASX")) << other->all() << log();
    // A few more events each, then the clients stop.
    for (CCli* cli : {first.get(), second.get()})
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(cli->readUntil(update + "BHP.EQ.ASX")) << cli->all();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(other->readUntil(update + "CBA.EQ.ASX")) << other->all();
    for (CCli* cli : {first.get(), second.get(), other.get()}) {
        cli->process->stop();
        cli->finish(2000);
    }

    for (CCli* cli : {first.get(), second.get()}) {
        EXPECT_EQ(1u, cli->countStarting("Message: PriceQryResp:0x136 Address: BHP.EQ.ASX; ResultCode: SUCCESS"))
            << cli->all();
        EXPECT_EQ(3u, cli->countStarting("Message: HistoricalTradeQryResp:0x15b Address: BHP.EQ.ASX")) << cli->all();
        EXPECT_EQ(1u, cli->countStarting("Message: QryFailResponse:0x42 Address: BHP.EQ.ASX; ResultCode: DENIED"))
            << cli->all();
        EXPECT_EQ(0u, cli->countStarting(update + "CBA.EQ.ASX")) << cli->all();
        EXPECT_EQ(0u, cli->countStarting("Message: TradeUpd:0x137")) << cli->all();
    }
    EXPECT_EQ(0u, other->countStarting(update + "BHP.EQ.ASX")) << other->all();
    EXPECT_EQ(0u, other->countStarting("Message: HistoricalTradeQryResp")) << other->all();
    // The service saw both clients' requests; the denied one never left.
    EXPECT_EQ(2u, sim.requests("HistoricalTradeQryReq\tBHP.EQ.ASX"));
    EXPECT_EQ(0u, sim.requests("TradeQryReq\tBHP.EQ.ASX"));

    for (CCli* cli : {first.get(), second.get(), other.get()}) {
        const auto [frames, ok] = decode(*cli);
        EXPECT_GE(frames, cli->countStarting("Message: "));
        EXPECT_GT(frames, 5u);
        EXPECT_EQ(frames, ok);
    }
}

} // namespace
