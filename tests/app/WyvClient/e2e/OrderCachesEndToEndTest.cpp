// The gateway's order and holding caches and the session filters end to
// end: WyvClient between wyvsim and wyvcli clients, every one a real process
// on loopback.
#include "E2eFixture.h"

using namespace wyv::test;

namespace {

// carol sees everything; bob (broker 120) has the broker filters; dave
// (broker 120) the order filter with "Pt".
const char ORDER_USERS[] =
    "user carol password=secret id=3001 group=7 broker=9 markets=ASX\n"
    "user bob password=secret id=3002 group=7 broker=120 markets=ASX\n"
    "permit bob OrderBookFullQryReq filter=OF address=*.EQ.ASX\n"
    "permit bob TradeQryReq filter=TF address=*.EQ.ASX\n"
    "permit bob HistoricalTradeQryReq filter=TH address=*.EQ.ASX\n"
    "permit bob HistoricalPriceQryReq filter=PH address=*.HST.ASX\n"
    "user dave password=secret id=3003 group=7 broker=120 markets=ASX\n"
    "permit dave OrderBookFullQryReq filter=OF params=Pt address=*.EQ.ASX\n";

class OrderCachesEndToEnd : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        std::ofstream(m_root + "/sim/users.txt") << ORDER_USERS;
    }
    // The first line that starts with prefix, empty when none.
    static std::string lineStarting(const CCli& cli, const std::string& prefix)
    {
        for (const auto& l : cli.lines)
            if (l.rfind(prefix, 0) == 0)
                return l;
        return std::string();
    }
    // Where each text occurs in the line, in order; npos for a missing one.
    static bool inOrder(const std::string& line, const std::vector<std::string>& texts)
    {
        size_t at = 0;
        for (const auto& t : texts) {
            at = line.find(t, at);
            if (at == std::string::npos)
                return false;
        }
        return true;
    }
    void stopAll(const std::vector<CCli*>& clis)
    {
        for (CCli* cli : clis) {
            cli->process->stop();
            cli->finish(2000);
        }
    }
};

TEST_F(OrderCachesEndToEnd, HoldingsOrdersAuthorisationsAndSchedulesComeFromTheCaches)
{
    CSim& sim = startSim({"--rate", "20"});
    writeAddressList({sim.port});
    startGateway();
    const std::vector<std::string> follow = {"--subscribe", "HoldingsQryReq:1234567.HLD.OMS_42",
                                             "--subscribe", "HoldingsQryReq:BIG1.HLD.OMS_42",
                                             "--subscribe", "OrderViewQryReq:ACC1.ORD.OMS_42",
                                             "--subscribe", "OrderFillQryReq:ACC1.ORD.OMS_42",
                                             "--subscribe", "OrderAuthorisationQryReq:ACC1.OAU.OMS_42",
                                             "--subscribe", "BrokerageScheduleQryReq:7.BSC.OMS_42"};
    auto first = startAs("carol", follow);
    ASSERT_TRUE(first->readUntilCount("Message: HoldingsUpd:", 2)) << first->all() << log();
    ASSERT_TRUE(first->readUntilCount("Message: OrderViewUpd:", 2)) << first->all();
    ASSERT_TRUE(first->readUntilCount("Message: OrderFillUpd:", 2)) << first->all();
    ASSERT_TRUE(first->readUntilCount("Message: OrderAuthorisationUpd:", 3)) << first->all();
    ASSERT_TRUE(first->readUntilCount("Message: BrokerageScheduleUpd:", 1)) << first->all();

    auto second = startAs("carol", follow);
    for (const char* answer : {"Message: BrokerageScheduleQryResp:", "Message: OrderAuthorisationQryResp:",
                               "Message: OrderViewQryResp:", "Message: OrderFillQryResp:"})
        ASSERT_TRUE(second->readUntilCount(answer, 1)) << answer << second->all() << log();
    ASSERT_TRUE(second->readUntilCount("Message: HoldingsQryResp:0x202 Address: 1234567.HLD.OMS_42", 1))
        << second->all();
    // The large account's answer from the gateway's cache comes in parts.
    ASSERT_TRUE(second->readUntilCount("Message: HoldingsQryResp:0x202 Address: BIG1.HLD.OMS_42", 2))
        << second->all() << log();
    stopAll({first.get(), second.get()});

    // Each snapshot went to the service once; the second client's came from the gateway.
    for (const char* request :
         {"HoldingsQryReq\t1234567.HLD.OMS_42", "OrderViewQryReq\tACC1.ORD.OMS_42", "OrderFillQryReq\tACC1.ORD.OMS_42",
          "OrderAuthorisationQryReq\tACC1.OAU.OMS_42", "BrokerageScheduleQryReq\t7.BSC.OMS_42"})
        EXPECT_EQ(1u, sim.requests(request)) << request;

    const std::string holdings = lineStarting(*second, "Message: HoldingsQryResp:0x202 Address: 1234567.HLD.OMS_42");
    EXPECT_TRUE(inOrder(holdings, {"SecurityCode: ANZ", "SecurityCode: BHP", "SecurityCode: abc"})) << holdings;
    EXPECT_TRUE(inOrder(holdings, {"SecurityCode: BHP", "TotalHolding: 570", "SecurityCode: abc"})) << holdings;
    size_t bigParts = 0;
    for (const auto& l : second->lines)
        bigParts += l.rfind("Message: HoldingsQryResp:0x202 Address: BIG1.HLD.OMS_42", 0) == 0;
    EXPECT_GT(bigParts, 1u);
    EXPECT_EQ(1u, sim.requests("HoldingsQryReq\tBIG1.HLD.OMS_42"));

    // Orders by StrOrderID (A1's later report replaced the first), the finished request gone.
    const std::string views = lineStarting(*second, "Message: OrderViewQryResp:");
    EXPECT_TRUE(inOrder(views, {"ClOrdID: A1", "ClOrdID: B1", "ClOrdID: C9"})) << views;
    EXPECT_EQ(occurrences(views, "ClOrdID: A1"), 1u) << views;
    EXPECT_EQ(occurrences(views, "ClOrdID: R1"), 0u) << views;
    const std::string fills = lineStarting(*second, "Message: OrderFillQryResp:");
    EXPECT_TRUE(inOrder(fills, {"ClOrdID: F2", "ClOrdID: F1", "ClOrdID: F3", "ClOrdID: F4"})) << fills;
    const std::string pending = lineStarting(*second, "Message: OrderAuthorisationQryResp:");
    EXPECT_TRUE(inOrder(pending, {"ClOrdID: K2", "ClOrdID: K3", "ClOrdID: K4"})) << pending;
    EXPECT_EQ(occurrences(pending, "ClOrdID: K1"), 0u) << pending;
    expectDecoded({first.get(), second.get()}, true);
}

TEST_F(OrderCachesEndToEnd, SessionFiltersMaskOtherBrokersAndForceTheirOwnNumber)
{
    CSim& sim = startSim({"--rate", "5", "--parts", "2", "--rows", "8", "--broker-books", "1"});
    writeAddressList({sim.port});
    startGateway();
    // The first login asks for the markets' status, and a market that comes
    // online drops what was cached for it: settled first, so that on a loaded
    // machine the answer cannot drop the price history cached below.
    auto settler = startAs("dave", {"--seconds", "60"});
    ASSERT_TRUE(waitUntil([&] {
        return count("Online State changed: ONLINE, Market state: NORMAL (FEED.MKTST.ASX)") > 0;
    })) << log();
    settler->process->kill();
    const std::vector<std::string> market = {
        "--subscribe", "OrderBookFullQryReq:BHP.EQ.ASX",   "--subscribe", "TradeQryReq:BHP.EQ.ASX",
        "--query",     "HistoricalTradeQryReq:BHP.EQ.ASX", "--query",     "HistoricalPriceQryReq:BHP.HST.ASX"};
    auto bob = startAs("bob", market);
    auto dave = startAs("dave", {"--subscribe", "OrderBookFullQryReq:BHP.EQ.ASX"});
    auto carol = startAs("carol", {"--subscribe", "OrderBookFullQryReq:BHP.EQ.ASX", "--query",
                                   "HistoricalTradeQryReq:BHP.EQ.ASX", "--subscribe", "PriceQryReq:X.ZZZ.OMS_1"});
    ASSERT_TRUE(bob->readUntilCount("Message: OrderBookFullUpd:", 2)) << bob->all() << log();
    ASSERT_TRUE(bob->readUntilCount("Message: TradeUpd:", 2)) << bob->all();
    ASSERT_TRUE(bob->readUntilCount("Message: HistoricalPriceQryResp:", 2)) << bob->all();
    ASSERT_TRUE(dave->readUntilCount("Message: OrderBookFullUpd:", 2)) << dave->all();
    ASSERT_TRUE(carol->readUntilCount("Message: OrderBookFullUpd:", 2)) << carol->all();
    ASSERT_TRUE(carol->readUntilCount("Message: QryFailResponse:0x42 Address: X.ZZZ.OMS_1; ResultCode: NOCACHE", 1))
        << carol->all();
    // The same price-history query again, rebuilt for this session too.
    auto again = startAs("bob", {"--query", "HistoricalPriceQryReq:BHP.HST.ASX"});
    ASSERT_TRUE(again->readUntilCount("Message: HistoricalPriceQryResp:", 2)) << again->all() << log();
    stopAll({bob.get(), dave.get(), carol.get(), again.get()});

    const std::string masked = lineStarting(*bob, "Message: OrderBookFullUpd:");
    EXPECT_EQ(occurrences(masked, "OrderID: "), 100u) << masked.substr(0, 400);
    EXPECT_EQ(occurrences(masked, "BrokerNumber: 120"), 34u);
    EXPECT_EQ(occurrences(masked, "BrokerNumber: "), 34u);
    EXPECT_EQ(occurrences(masked, "CrossReference: "), 34u);
    EXPECT_EQ(occurrences(masked, "HiddenVolume: "), 34u);
    EXPECT_EQ(occurrences(masked, "UndisclosedVolume: 0"), 66u);
    const std::string pt = lineStarting(*dave, "Message: OrderBookFullUpd:");
    EXPECT_EQ(occurrences(pt, "BrokerNumber: "), 100u);
    EXPECT_EQ(occurrences(pt, "CrossReference: "), 34u);
    const std::string whole = lineStarting(*carol, "Message: OrderBookFullUpd:");
    EXPECT_EQ(occurrences(whole, "CrossReference: "), 100u);
    // No trade of the service is bob's broker's: both sides masked.
    const std::string trade = lineStarting(*bob, "Message: TradeUpd:");
    EXPECT_EQ(trade.find("BuyBrokerNumber"), std::string::npos) << trade;
    EXPECT_EQ(trade.find("SellBrokerNumber"), std::string::npos) << trade;
    EXPECT_EQ(1u, sim.requests("HistoricalTradeQryReq\tMyBrokerNumber=120"));
    EXPECT_EQ(1u, sim.requests("HistoricalTradeQryReq\tMyBrokerNumber=none"));
    // The second price-history query came from the gateway's response cache.
    EXPECT_EQ(1u, sim.requests("HistoricalPriceQryReq\tBHP.HST.ASX")) << readFile(sim.requestLog);
    // Every request the service took it could answer (the gateway's action
    // requests get a success reply, not a failure built with SUCCESS).
    EXPECT_EQ(readFile(sim.requestLog).find("Unreadable"), std::string::npos) << readFile(sim.requestLog);
    // Dilution events removed for both of bob's sessions.
    for (CCli* cli : {bob.get(), again.get()}) {
        const std::string prices = lineStarting(*cli, "Message: HistoricalPriceQryResp:");
        EXPECT_EQ(prices.find("ClosingPrice: 2147483647"), std::string::npos) << prices;
        // The first part's eight bars, without the dilution event among them.
        EXPECT_EQ(occurrences(prices, "ClosingPrice: "), 8u) << prices;
        EXPECT_EQ(occurrences(prices, "PriceDate: "), 8u) << prices;
    }
    expectDecoded({bob.get(), dave.get(), carol.get(), again.get()}, true);
}

} // namespace
