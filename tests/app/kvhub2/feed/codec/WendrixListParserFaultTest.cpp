// What the list parsers do with messages the gateway should not send:
// missing addresses, incomplete elements, too many values. Frames are built
// field by field, so each fault is exactly the one named.
#include <gtest/gtest.h>

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixMessageParser.h"
#include "tests/app/kvhub2/support/WyvTestSupport.h"

using namespace ulmar;
using ulmar::test::RawMessage;
using ulmar::test::TBodyBuilder;

namespace {

class WendrixListParserFaultTest : public ::testing::Test {
protected:
    // The wire id of a field, by its name in the tables.
    int Id(const std::string& name) const
    {
        for (const auto& f : parser.Defs().Fields)
            if (SameTextCI(f.Name, name))
                return f.FieldId;
        ADD_FAILURE() << name;
        return 0;
    }
    int Type(const std::string& message) const
    {
        int index = -1;
        EXPECT_TRUE(parser.Defs().FindMessageByName(message, index)) << message;
        return parser.Defs().Messages.at(index).TypeId;
    }
    std::unique_ptr<TFeedSvc_Wendrix_Message_WyvMessage> Parse(const std::string& message, const TBodyBuilder& body)
    {
        return parser.CheckRawMessage(RawMessage(Type(message), body.Bytes()));
    }
    template <class D>
    const D& Data(const std::unique_ptr<TFeedSvc_Wendrix_Message_WyvMessage>& m)
    {
        return static_cast<const D&>(*m->DataMessage());
    }
    std::vector<std::string> LogTexts()
    {
        std::vector<std::string> out;
        for (auto& e : services.TakeLog())
            out.push_back(e.Text);
        return out;
    }
    TBodyBuilder Address(const std::string& code = "BHP.EQ.ASX")
    {
        TBodyBuilder b;
        if (!code.empty())
            b.Text(Id("Address"), code);
        return b;
    }

    TServices services;
    TMessageParser parser{services};
};

TEST_F(WendrixListParserFaultTest, MessagesWithoutAddressAreDiscardedWhereTheirParsersCheckIt)
{
    struct Case {
        const char* message;
        bool discarded;
    };
    const Case cases[] = {
        {"TradeQryResp", true},
        {"TradeUpd", true},
        {"OrderBookFullUpd", true},
        {"OrderBookShortQryResp", true},
        {"VolumeMarketMoversQryResp", true},
        {"OptionSeriesTradeSummaryUpd", true},
        {"NewsListQryResp", false},
        {"SearchAccountQryResp", false},
        {"BrokerResearchQryResp", false},
        {"SymbolQryResp", false},
        {"HistoricalPriceQryResp", false},
    };
    for (const Case& c : cases) {
        auto m = Parse(c.message, TBodyBuilder());
        EXPECT_EQ(m == nullptr, c.discarded) << c.message;
        const auto log = LogTexts();
        if (c.discarded) {
            ASSERT_EQ(log.size(), 1u) << c.message;
            EXPECT_NE(log[0].find(std::string("\"") + c.message + "\" with no PhysicalCode"), std::string::npos)
                << log[0];
        }
    }
    // An activity report without address is delivered with an error instead.
    auto m = Parse("StockActivityReportQryResp", TBodyBuilder());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->DataMessage()->ErrorText, "Invalid Data - see log");
    EXPECT_FALSE(m->DataMessage()->ReplacementSnapshot);
}

TEST_F(WendrixListParserFaultTest, OrderBookUpdateCarriesReplacementAndClearInfoUnlessItFailed)
{
    TBodyBuilder order;
    order.U32(Id("OrderPosition"), 1).U8(Id("OrderState"), 2).U32(Id("OrderID"), 5);
    auto body = Address().U8(Id("ClearInfo"), 1).U8(Id("Replacement"), 1).List(Id("OrderBookList"), {order});
    auto m = Parse("OrderBookShortFullUpd", body);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(static_cast<TFeedSvc_Wendrix_Message_BuySellOrdersUpdate&>(*m).ShortFull);
    const auto& d = Data<TDataMessage_Depth>(m);
    EXPECT_TRUE(d.ReplacementSnapshot && d.ClearInfo);

    // Without the id the same message carries "Missing Order Id" and no flags.
    TBodyBuilder noId;
    noId.U32(Id("OrderPosition"), 1).U8(Id("OrderState"), 2);
    m = Parse("OrderBookFullUpd",
              Address().U8(Id("ClearInfo"), 1).U8(Id("Replacement"), 1).List(Id("OrderBookList"), {noId}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Data<TDataMessage_Depth>(m).ErrorText, "Missing Order Id");
    EXPECT_FALSE(Data<TDataMessage_Depth>(m).ReplacementSnapshot);
    // Price levels only: no id needed.
    m = Parse("OrderBookFullUpd", Address().U8(Id("PriceLevelsOnly"), 1).List(Id("OrderBookList"), {noId}));
    EXPECT_FALSE(Data<TDataMessage_Depth>(m).Error);

    // Two ids in one order: the later is kept, with one warning.
    TBodyBuilder twoIds;
    twoIds.U32(Id("OrderPosition"), 1).U8(Id("OrderState"), 2).U32(Id("OrderID"), 5).U64(Id("LongOrderID"), 6);
    m = Parse("OrderBookFullUpd", Address().List(Id("OrderBookList"), {twoIds}));
    EXPECT_EQ(Data<TDataMessage_Depth>(m).Order(0).OrderId, 6);
    LogTexts();
    m = Parse("OrderBookFullUpd", Address().List(Id("OrderBookList"), {twoIds}));
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"FeedSvc Wendrix: Multiple OrderIds received in Message: "
                                                    "\"OrderBookFullUpd\".  Using last in message"}));
}

TEST_F(WendrixListParserFaultTest, MoversEntriesAreDroppedReusedOrFailed)
{
    const int list = Id("VolumeMarketMoversSnapshotData");
    TBodyBuilder noCode, complete, incomplete;
    noCode.U16(Id("Position"), 1).U64(Id("TradedVolume"), 10);
    complete.U16(Id("Position"), 2).Text(Id("SecurityAddress"), "A.OP.CLI").U64(Id("TradedVolume"), 20);
    incomplete.Text(Id("SecurityAddress"), "B.OP.CLI");

    // A coded-less entry's slot takes the next entry; a last one is deleted.
    auto m = Parse("VolumeMarketMoversQryResp", Address("PT.MKTMVR.CLI").List(list, {noCode, complete, noCode}));
    ASSERT_NE(m, nullptr);
    const auto& d = Data<TDataMessage_VolumeMarketMovers>(m);
    EXPECT_TRUE(d.Puts && d.ReplacementSnapshot);
    ASSERT_EQ(d.Count, 1);
    EXPECT_EQ(d.ListActions[0].Code, "A.OP.CLI");
    EXPECT_EQ(d.ListActions[0].Action, 1);

    // An incomplete entry fails the message and skips the rest; it is still handed on.
    m = Parse("VolumeMarketMoversQryResp", Address("PT.MKTMVR.CLI").List(list, {incomplete, complete}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Data<TDataMessage_VolumeMarketMovers>(m).ErrorText, "Invalid Message received");
    EXPECT_EQ(LogTexts().back(), "FeedSvc Wendrix: VolumeMarketMoversQryResp message received with incomplete element");

    // An update for neither list is handed on with "Not Call or Put".
    TBodyBuilder del;
    del.U8(Id("ListAction"), 1).U16(Id("Position"), 3);
    m = Parse("VolumeMarketMoversUpd", Address("XX.MKTMVR.CLI").List(Id("VolumeMarketMoversUpdData"), {del}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Data<TDataMessage_VolumeMarketMovers>(m).ErrorText, "Not Call or Put");
    EXPECT_EQ(Data<TDataMessage_VolumeMarketMovers>(m).ListActions.at(0).Action, 2);
}

TEST_F(WendrixListParserFaultTest, AFailedElementStopsTheWalkAndKeepsWhatWasRead)
{
    // A price history bar without date: the bars before it stay.
    TBodyBuilder dated, undated;
    dated.U32(Id("PriceDate"), 86400).U32(Id("OpeningPrice"), 1000);
    undated.U32(Id("OpeningPrice"), 2000);
    auto m = Parse("HistoricalPriceQryResp", Address().List(Id("PriceHist"), {dated, undated, dated}));
    ASSERT_NE(m, nullptr);
    const auto& h = Data<TDataMessage_PriceHistory>(m);
    EXPECT_EQ(h.ErrorText, "Invalid Data - see log");
    EXPECT_EQ(h.Bars.Bars().size(), 1u);
    EXPECT_TRUE(h.ReplacementSnapshot); // delivered all the same

    // An activity element without its key.
    TBodyBuilder keyed, unkeyed;
    keyed.U16(Id("BrokerNumber"), 12);
    m = Parse("StockActivityReportQryResp", Address().List(Id("StockActivity"), {keyed, unkeyed, keyed}));
    ASSERT_NE(m, nullptr);
    const auto& a = Data<TDataMessage_StockBuySellTradeActivity>(m);
    EXPECT_EQ(a.ErrorText, "Invalid Data - see log");
    EXPECT_FALSE(a.ReplacementSnapshot);
    EXPECT_EQ(a.Items.at(0).BrokerId, 12);
    EXPECT_EQ(a.Items.at(1).BrokerId, -1);

    // A combination leg without ratio: the message goes out without arrays.
    TBodyBuilder leg, symbol, combination;
    leg.Text(Id("SecurityAddress"), "BHP.EQ.ASX").U8(Id("BuyOrSell"), 1);
    symbol.Text(Id("SecurityCode"), "TMC");
    combination.Group(Id("SymbolGroup"), symbol).List(Id("SymbolLegs"), {leg});
    m = Parse("CombinationSymbolQryResp", Address("CBSM").List(Id("CombinationSymbols"), {combination}));
    ASSERT_NE(m, nullptr);
    const auto& s = Data<TDataMessage_Symbols>(m);
    EXPECT_EQ(s.ErrorText, "Invalid Data - see log");
    EXPECT_FALSE(s.Symbols);
    EXPECT_FALSE(s.ListActions);
    EXPECT_EQ(
        LogTexts().back(),
        "FeedSvc Wendrix: Received TMC Symbols Message Item without LegRatio in Message: \"CombinationSymbolQryResp\"");
}

TEST_F(WendrixListParserFaultTest, ValuesBeyondTheirTablesAreReportedOrRefused)
{
    // A seventh condition code is logged and dropped.
    TBodyBuilder trade;
    trade.U32(Id("TradeId"), 1);
    for (int i = 0; i < 7; ++i)
        trade.U8(Id(std::string("TradeConditionCode") + static_cast<char>('A' + i % 6)), static_cast<std::uint8_t>(i));
    auto m = Parse("TradeUpd", Address().Group(Id("TradeGroup"), trade));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Data<TDataMessage_Trades>(m).Trades.at(0).ConditionCodes, (TConditionCodes{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(
        LogTexts(),
        (std::vector<std::string>{"FeedSvc Wendrix: Received Message \"TradeUpd\" with too many ConditionCodes"}));

    // An online status of 6 refuses the whole message.
    EXPECT_NE(test::thrownText<EMessageParseError>([&] {
                  Parse("MarketOnlineStatusUpd", Address("ASX").U8(Id("MarketOnline"), 6));
              }).find("Unsupported Online Status value in Message: "),
              std::string::npos);
    // The next message is read normally.
    m = Parse("MarketOnlineStatusUpd", Address("ASX").U8(Id("MarketOnline"), 2).U32(Id("MarketTime"), 1));
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(static_cast<TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate&>(*m).Invalid);

    // News history trims the original announcer and reads the source.
    TBodyBuilder item;
    item.Text(Id("NewsCode"), "BHP").Text(Id("NewsOriginalAnnouncer"), " BHP ").U8(Id("NewsSource"), 1);
    m = Parse("NewsHistoryQryResp", Address().List(Id("NewsHistoryQryData"), {item}));
    ASSERT_NE(m, nullptr);
    const auto& n = Data<TDataMessage_NewsItems>(m).Items.Item(0);
    EXPECT_EQ(n.OriginalAnnouncer, "BHP");
    EXPECT_EQ(n.Announcers, (std::vector<std::string>{"BHP"}));
    EXPECT_EQ(n.SourceId, 2);
}

} // namespace
