// Frames built by the main catalogue's typed messages, as the gateway sends
// them, parse with kvhub2's list parsers (trades, depth, market status,
// summaries, movers, news, history, symbols, activity, accounts, research)
// to the expected data messages and flags.
#include <gtest/gtest.h>

#include <cmath>

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixMessageParser.h"
#include "da/message/CAccountLinksQryResp.h"
#include "da/message/CBrokerActivityReportQryResp.h"
#include "da/message/CBrokerResearchQryResp.h"
#include "da/message/CCombinationSymbolQryResp.h"
#include "da/message/CEquityPropertyQryResp.h"
#include "da/message/CHistoricalPriceQryResp.h"
#include "da/message/CHoldingsBySymbolQryResp.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CNewsListQryResp.h"
#include "da/message/COptionSeriesTradeSummaryQryResp.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderBookShortQryResp.h"
#include "da/message/CSearchAccountQryResp.h"
#include "da/message/CSymbolQryResp.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CTradeUpd.h"
#include "da/message/CVolumeMarketMoversUpd.h"
#include "tests/app/kvhub2/support/TypedFrames.h"

using namespace ulmar;
using wyv::LMessagePtr;
using wyv::TTime;

namespace {

constexpr std::int32_t Day1 = 1700000000; // seconds since 1970
// Converts to a day count in which 1 January 1970 is day 25569, with the time as the fraction of a
// day. Day1 gives 19675.9259 + 25569 = 45244.9259.
double DateTimeOf(std::int32_t seconds) { return seconds / 86400.0 + 25569.0; }

// One parser and one log serve a whole test, so lines from an earlier frame stay until they are
// taken. Loops that check the log must drain it in each round.
class TypedListFrameParseTest : public ::testing::Test {
protected:
    TypedListFrameParseTest() { wyv::mainMessageSetInstance(); }

    // The feed message object of a frame; fails the test when none.
    template <class Object>
    std::unique_ptr<Object> Parse(const TBytes& frame)
    {
        // The expectations here do not stop the function: the ASSERT macros return void and cannot
        // be used in one that returns a value. A failed parse or a wrong type gives null, so
        // callers must assert the result before using it. When the cast fails, m still owns the
        // message and frees it.
        auto m = parser.CheckRawMessage(frame);
        EXPECT_NE(m, nullptr);
        auto* object = dynamic_cast<Object*>(m.get());
        EXPECT_NE(object, nullptr);
        if (!object)
            return nullptr;
        (void)m.release(); // owned by the result from here
        return std::unique_ptr<Object>(object);
    }
    std::vector<std::string> LogTexts()
    {
        // Taking the log empties it, so a second call returns just what was logged since.
        std::vector<std::string> out;
        for (auto& e : services.TakeLog())
            out.push_back(e.Text);
        return out;
    }

    // Must stay declared before parser, which is constructed from it and is destroyed first.
    TServices services;
    TMessageParser parser{services};
};

// ---- trades ----

void FillTrade(wyv::CTradeItem& t, std::uint32_t id, std::uint8_t codeA, std::uint8_t codeB, char side)
{
    t.setTradeID(id);
    // Wire prices here count thousandths: 4105 is read back as 4.105.
    t.setTradePrice(4105);
    t.setTradeVolume(-300);
    // Adding the id gives each trade its own time, one second apart, so records that were mixed up
    // would show.
    t.setTradeTime(TTime(Day1 + static_cast<std::int32_t>(id)));
    t.setTradeState(0);
    t.setBuyBrokerNumber(12);
    t.setBuyXReference("BX");
    t.setBuyOrderID(77);
    // One more than 32 bits can hold, so a parser that cut the id to 32 bits would give 1.
    t.setSellLongOrderID(0x100000001ULL);
    t.setTradeConditionCodeA(codeA);
    t.setTradeConditionCodeB(codeB);
    t.setSide(static_cast<std::uint8_t>(side));
    t.setTradeAttributes("XS");
}

TEST_F(TypedListFrameParseTest, TradeSnapshotGivesOneRecordPerElementWithItsCodes)
{
    struct Case {
        // A value of 0 or 1 marks the answer as preliminary, while 2 or a missing field marks it
        // as final.
        int partial; // -1: no PartialResponse
        bool preliminary;
    };
    for (const Case c : {Case{-1, false}, Case{0, true}, Case{1, true}, Case{2, false}}) {
        // The first argument comes back as the TransactionId checked below.
        LMessagePtr<wyv::CTradeQryResp> m(wyv::CTradeQryResp::createFromAddressText(9, "BHP.EQ.ASX", 1, 3));
        auto list = m->addCOS();
        auto t = list->addEntry();
        // Code B is 255, the value for no code, so this trade must end with the single code 0.
        // Zero is a real code and has to be kept.
        FillTrade(*t, 1, 0, 255, '5');
        t->closeGroup();
        t = list->addEntry();
        FillTrade(*t, 2, 3, 4, 'A');
        t->setLongTradeVolume(5000000000LL); // after TradeVolume: the later one wins
        t->closeGroup();
        list->closeGroup();
        if (c.partial >= 0)
            m->setPartialResponse(static_cast<std::uint8_t>(c.partial), false);
        m->setIncrement(true, false);
        auto object = Parse<TFeedSvc_Wendrix_Message_TradesDataResponse>(test::SealedBytes(m));
        ASSERT_TRUE(object);
        // From here on the record fields are compared with what FillTrade wrote, so a change there
        // has to be matched here.
        EXPECT_EQ(object->TransactionId, 9);
        const TDataMessage_Trades& d = *object->Data();
        EXPECT_TRUE(d.ReplacementSnapshot);
        EXPECT_TRUE(d.ReplacementIncrement);
        EXPECT_EQ(d.Preliminary, c.preliminary) << c.partial;
        ASSERT_EQ(d.Trades.size(), 2u);
        const TTradeRec& a = d.Trades[0];
        EXPECT_EQ(a.TradeSequenceNumber, 1u);
        EXPECT_DOUBLE_EQ(a.Price, 4.105);
        EXPECT_EQ(a.Volume, -300);
        EXPECT_DOUBLE_EQ(a.DateTime, DateTimeOf(Day1 + 1));
        EXPECT_EQ(a.ReceivedBuyBrokerId, 12);
        EXPECT_EQ(a.ReceivedBuyCrossReference, "BX");
        EXPECT_EQ(a.BuyOrderId, 77);
        EXPECT_EQ(a.SellMarketOrderId, 0x100000001LL);
        EXPECT_EQ(a.ConditionCodes, (TConditionCodes{0})); // ccNoValue is not kept
        EXPECT_EQ(a.OrderedSide, 2);                       // sell short is a sell
        // The attribute text "XS" yields two set members, one for cancelled and one for short
        // sell.
        EXPECT_EQ(a.TradeAttributes, (TTradeAttributes{taCancelled, taShortSell}));
        const TTradeRec& b = d.Trades[1];
        EXPECT_EQ(b.Volume, 5000000000LL);
        EXPECT_EQ(b.ConditionCodes, (TConditionCodes{3, 4})); // stored by EndList
        // Side 'A' is neither a buy nor a sell to the parser, so the side stays 0.
        EXPECT_EQ(b.OrderedSide, 0);
    }
    // The log is not drained inside the loop, so this one check covers all four cases.
    EXPECT_TRUE(LogTexts().empty());
}

TEST_F(TypedListFrameParseTest, TradeUpdateFillsOneRecordAndDropsASeventhCode)
{
    LMessagePtr<wyv::CTradeUpd> m(wyv::CTradeUpd::createFromAddressText("BHP.EQ.ASX", 4));
    auto t = m->addTradeGroup();
    t->setTradeID(8);
    // The related trade id arrives in the record as the sequence number of the cancelled trade.
    t->setRelatedTradeID(6);
    t->setTradeState(4);
    t->setSellBrokerNumber(3);
    t->setSide('1');
    // Codes A to F are all given, and the record must hold the six of them in wire order.
    t->setTradeConditionCodeA(1);
    t->setTradeConditionCodeB(2);
    t->setTradeConditionCodeC(3);
    t->setTradeConditionCodeD(4);
    t->setTradeConditionCodeE(5);
    t->setTradeConditionCodeF(6);
    t->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_TradesDataUpdate>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const TDataMessage_Trades& d = *object->Data();
    // An update adds to what is known, so none of the flags that mark a replacing or partial list
    // may be set.
    EXPECT_FALSE(d.ReplacementSnapshot || d.ReplacementIncrement || d.Preliminary);
    ASSERT_EQ(d.Trades.size(), 1u);
    EXPECT_EQ(d.Trades[0].TradeSequenceNumber, 8u);
    EXPECT_EQ(d.Trades[0].CancelledTradeSequenceNr, 6);
    EXPECT_EQ(d.Trades[0].TradeRecordType, 5); // wire 4 is a change
    EXPECT_EQ(d.Trades[0].ReceivedSellBrokerId, 3);
    EXPECT_EQ(d.Trades[0].OrderedSide, 1);
    EXPECT_EQ(d.Trades[0].ConditionCodes, (TConditionCodes{1, 2, 3, 4, 5, 6}));
}

// ---- depth ----

TEST_F(TypedListFrameParseTest, OrderBookSnapshotMarksOrdersExistingAndChecksEach)
{
    struct Case {
        const char* name;
        bool withSide, withPosition, withPrice, withId, withQuantity;
        int command; // -1: none
        // The exact ErrorText expected, with an empty string for a record that must be accepted.
        // Tests on error[0] below ask whether it is empty.
        const char* error;
    };
    // Each row after the first departs from the complete order in one respect, so the error it
    // gives has one possible cause. A missing price is no error: the order is accepted with its
    // price undefined.
    const Case cases[] = {
        {"complete", true, true, true, true, true, -1, ""},
        {"no price: price undefined", true, true, false, true, true, -1, ""},
        {"no side", false, true, true, true, true, -1, "No Buy/Sell Type"},
        {"no position", true, false, true, true, true, -1, "No Position"},
        {"new order in a snapshot", true, true, true, true, true, 0, "OrderRecordType <> orExisting"},
        {"no quantity", true, true, true, true, false, -1, "No Quantity"},
        {"no id", true, true, true, false, true, -1, "Missing Order Id"},
    };
    for (const Case& c : cases) {
        LMessagePtr<wyv::COrderBookShortQryResp> m(
            wyv::COrderBookShortQryResp::createFromAddressText(2, "BHP.EQ.ASX", 1, 0));
        auto list = m->addOrderBookList();
        auto o = list->addEntry();
        if (c.withSide)
            o->setBuyOrSell(true);
        if (c.withPosition)
            o->setOrderPosition(1);
        if (c.withPrice)
            o->setOrderPrice(4100);
        if (c.withId)
            o->setOrderID(55);
        if (c.withQuantity)
            o->setLongOrderVolume(900);
        if (c.command >= 0)
            o->setOrderState(static_cast<std::uint8_t>(c.command));
        // The spaces around the text are there to be trimmed; the record must hold "XR".
        o->setCrossReference("  XR ");
        o->setHiddenVolume(5);
        o->closeGroup();
        list->closeGroup();
        auto object = Parse<TFeedSvc_Wendrix_Message_BuySellOrdersResponse>(test::SealedBytes(m));
        ASSERT_TRUE(object) << c.name;
        const TDataMessage_Depth& d = *object->Data();
        EXPECT_TRUE(d.ReplacementSnapshot) << c.name;
        EXPECT_EQ(d.ErrorText, c.error) << c.name;
        EXPECT_EQ(d.Error, c.error[0] != 0) << c.name;
        // The refused order still counts as a record, so its fields can be examined in the failing
        // rows as well.
        ASSERT_EQ(d.OrderCount(), 1) << c.name;
        const auto& rec = d.Order(0);
        // Without a command a snapshot order is taken as existing. A command that was sent is kept
        // even when it is the reason for the error, as with 0 in the fifth row.
        EXPECT_EQ(d.Extra(0).ChangeKind, c.command < 0 ? orExisting : c.command) << c.name;
        EXPECT_EQ(d.Extra(0).BuyOrSell, 0) << c.name; // wire 1 is a buy
        // Just the "no price" row expects false here, since the price 4100 is sent in the others.
        EXPECT_EQ(rec.PriceDefined, c.withPrice || !c.withSide || !c.withPosition) << c.name;
        EXPECT_EQ(rec.BrokerNumber, 0) << c.name;
        EXPECT_EQ(rec.CrossReference, "XR") << c.name;
        EXPECT_FALSE(d.Extra(0).Has(bofUndisclosedQuantity)) << c.name; // HiddenVolume is not stored
        if (c.withQuantity) {
            EXPECT_EQ(rec.Quantity, 900) << c.name;
        }
        // Each refused record writes exactly one line. Reading the log here also empties it for
        // the next row.
        EXPECT_EQ(LogTexts().size(), c.error[0] ? 1u : 0u) << c.name;
    }
}

TEST_F(TypedListFrameParseTest, OrderBookUpdateNeedsWhatEachCommandNeeds)
{
    struct Case {
        int command; // -1: none
        bool withSide, withQuantity;
        const char* error;
    };
    // A new order (0) needs side and quantity, a change (1) needs the side but not the quantity,
    // and a delete (2) needs neither. A missing command is an error, yet an unknown one such as 9
    // is accepted and marked unsupported.
    const Case cases[] = {
        {0, true, true, ""},
        {0, false, true, "No Buy/Sell Type"},
        {0, true, false, "No Quantity"},
        {1, false, false, "No Buy/Sell Type"},
        {1, true, false, ""},
        {2, false, false, ""},
        {-1, true, true, "No Order Record Type"},
        {9, false, false, ""}, // unsupported: nothing more needed
    };
    for (const Case& c : cases) {
        LMessagePtr<wyv::COrderBookFullUpd> m(wyv::COrderBookFullUpd::createFromAddressText("BHP.EQ.ASX", 1));
        auto list = m->addOrderBookList();
        auto o = list->addEntry();
        o->setOrderPosition(2);
        // Wider than 32 bits, and sent as the long id, so the check below proves that no upper
        // digits are lost.
        o->setLongOrderID(0x1234567890ULL);
        if (c.command >= 0)
            o->setOrderState(static_cast<std::uint8_t>(c.command));
        if (c.withSide)
            o->setBuyOrSell(false);
        if (c.withQuantity)
            o->setOrderVolume(100);
        o->closeGroup();
        // A second, complete delete: checked when the first closes.
        o = list->addEntry();
        o->setOrderPosition(3);
        o->setOrderID(9);
        o->setOrderState(2);
        o->closeGroup();
        list->closeGroup();
        auto object = Parse<TFeedSvc_Wendrix_Message_BuySellOrdersUpdate>(test::SealedBytes(m));
        ASSERT_TRUE(object) << c.command;
        const TDataMessage_Depth& d = *object->Data();
        EXPECT_EQ(d.ErrorText, c.error) << c.command;
        EXPECT_FALSE(object->ShortFull);
        // A failed order aborts the rest: the second record is never read.
        EXPECT_EQ(d.OrderCount(), c.error[0] ? 1 : 2) << c.command;
        EXPECT_EQ(d.Order(0).OrderId, 0x1234567890LL);
        if (c.command == 9) {
            EXPECT_EQ(d.Extra(0).ChangeKind, orUnsupported);
        }
        if (c.command == 0 && !c.error[0]) {
            EXPECT_FALSE(d.Order(0).PriceDefined); // a new order without price
        }
        // The refused rows write to the shared log, so it is emptied without being checked.
        services.TakeLog();
    }
}

// ---- market status, summaries, movers ----

TEST_F(TypedListFrameParseTest, MarketOnlineStatusIsMarkedInvalidByTheFirstMissingField)
{
    struct Case {
        bool online, time, zone;
        std::uint8_t status;
        const char* missing; // "" valid
    };
    // The time zone is required with status 3 but not with status 0, as the first two rows show.
    // In the fourth row both the online state and the time are missing, and only MarketOnline,
    // checked first, is named.
    const Case cases[] = {
        {true, true, false, 0, ""},
        {true, true, false, 3, "MarketTimeZone"},
        {true, true, true, 3, ""},
        {false, false, true, 3, "MarketOnline"},
        {true, false, true, 3, "MarketTime"},
    };
    for (const Case& c : cases) {
        LMessagePtr<wyv::CMarketOnlineStatusQryResp> m(
            wyv::CMarketOnlineStatusQryResp::createFromAddressText(1, "ASX", 1, 0));
        m->setMarketStatus(c.status);
        // The wire value 2 is stored as 1, as the check on MarketOnline below expects.
        if (c.online)
            m->setMarketOnline(2);
        m->setMarketClosed(true);
        if (c.time)
            m->setMarketTime(TTime(Day1));
        if (c.zone)
            m->setMarketTimeZoneId("AUS-East");
        auto object = Parse<TFeedSvc_Wendrix_Message_MarketOnlineStatusResponse>(test::SealedBytes(m));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->Invalid, c.missing[0] != 0) << c.missing;
        // Taken once per case, before the branch, so a line from an invalid message cannot be
        // counted against the next one.
        const auto log = LogTexts();
        if (c.missing[0]) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0], std::string("FeedSvc Wendrix: Message \"MarketOnlineStatusQryResp\" received with no ") +
                                  c.missing + " field");
        } else {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(object->MarketOnline, 1);
            // Status 3 on the wire becomes 2, while 0 stays 0.
            EXPECT_EQ(object->MarketStatus, c.status == 3 ? 2 : 0);
            // HasMarketClosed tells a flag that was sent from one that was left out.
            EXPECT_TRUE(object->MarketClosed && object->HasMarketClosed);
            EXPECT_DOUBLE_EQ(object->MarketTime, DateTimeOf(Day1));
        }
    }
}

TEST_F(TypedListFrameParseTest, OptionSeriesSummaryRefusesIncompleteSides)
{
    struct Case {
        bool callsTrades, puts, summaryTime;
        const char* discarded; // "" accepted
    };
    // A side may be missing altogether, as the puts are in the last row, but a side that is begun
    // must be complete. In the second row the calls have turnover and contracts but no trade
    // count, so the whole message is discarded.
    for (const Case c : {Case{true, true, true, ""}, Case{false, false, true, "incomplete Calls data"},
                         Case{true, false, false, "no CalculatedTime"}, Case{true, false, true, ""}}) {
        LMessagePtr<wyv::COptionSeriesTradeSummaryQryResp> m(
            wyv::COptionSeriesTradeSummaryQryResp::createFromAddressText(1, "BHP.OPT.CLI", 1, 0));
        auto g = m->addTradeSummarySnapshot();
        // The init time is set in each case but does not stand in for the summary time: the third
        // row, which has only this one, is refused.
        g->setInitTime(TTime(Day1));
        if (c.summaryTime)
            g->setSummaryTime(TTime(Day1 + 60));
        // Above the largest signed 32-bit value, 2147483647, so it would turn negative if it were
        // read as one.
        g->setCallsTurnover(4000000000u);
        g->setCallsContracts(20);
        if (c.callsTrades)
            g->setCallsTrades(3);
        if (c.puts) {
            g->setPutsTurnover(1);
            g->setPutsContracts(2);
            g->setPutsTrades(3);
        }
        g->closeGroup();
        // Parse is not used here because it fails the test on a null message, and null is the
        // right answer for the refused rows.
        auto m2 = parser.CheckRawMessage(test::SealedBytes(m));
        const auto log = LogTexts();
        if (c.discarded[0]) {
            EXPECT_EQ(m2, nullptr);
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find(c.discarded), std::string::npos) << log[0];
            // There is no message to examine after a refusal.
            continue;
        }
        ASSERT_NE(m2, nullptr);
        const auto& d = static_cast<TDataMessage_OptionSeriesTradeSummary&>(*m2->DataMessage());
        EXPECT_TRUE(d.ReplacementSnapshot);
        EXPECT_TRUE(d.HasCalls);
        EXPECT_EQ(d.Calls.Turnover, 4000000000LL);
        EXPECT_EQ(d.HasPuts, c.puts);
        // The calculated time is the summary time, 60 seconds after Day1, and not the init time.
        EXPECT_DOUBLE_EQ(d.CalculatedTime, DateTimeOf(Day1 + 60));
    }
}

TEST_F(TypedListFrameParseTest, MoversUpdateGivesListActionsAndNamesItsSide)
{
    // The address decides the side of the list: this one must give calls, so Puts is false below.
    LMessagePtr<wyv::CVolumeMarketMoversUpd> m(wyv::CVolumeMarketMoversUpd::createFromAddressText("cl.mktmvr.cli", 1));
    auto list = m->addVolumeMarketMoversUpdData();
    auto e = list->addEntry();
    e->setListAction(2); // insert
    e->setPosition(1);
    e->setSecurityAddress("BHPXX9.OP.CLI");
    e->setTradedVolume(500);
    e->closeGroup();
    e = list->addEntry();
    // A volume update sends just a position and a volume, and the missing address must not make it
    // an error.
    e->setListAction(3); // volume update
    e->setPosition(4);
    e->setTradedVolume(600);
    e->closeGroup();
    list->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_VolumeMarketMoversUpdate>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& d = *object->Data();
    EXPECT_FALSE(d.Puts);
    EXPECT_FALSE(d.Error);
    EXPECT_FALSE(d.ReplacementSnapshot);
    ASSERT_EQ(d.Count, 2);
    // The stored action is one above the wire value in both entries: insert 2 becomes 3 and volume
    // update 3 becomes 4.
    EXPECT_EQ(d.ListActions[0].Action, 3);
    EXPECT_EQ(d.ListActions[0].Code, "BHPXX9.OP.CLI");
    EXPECT_EQ(d.ListActions[1].Action, 4);
    EXPECT_EQ(d.ListActions[1].Volume, 600);
}

// ---- news, price history, research ----

TEST_F(TypedListFrameParseTest, NewsListGivesOneItemPerEntryWithItsAnnouncers)
{
    LMessagePtr<wyv::CNewsListQryResp> m(wyv::CNewsListQryResp::createFromAddressText(1, "ASX.NEWS", 1, 0));
    auto list = m->addNewsListQryData();
    for (int i = 0; i < 3; ++i) {
        auto e = list->addEntry();
        // The first code has spaces around it and, once trimmed, equals the original announcer.
        // That entry must therefore list BHP once, while the others list RIO first and then BHP.
        e->setNewsCode(i == 0 ? " BHP " : "RIO");
        e->setNewsOriginalAnnouncer("BHP");
        e->setNewsReleaseTime(TTime(Day1 + i));
        e->setNewsPages(2);
        // The refs R0, R1 and R2 differ so that FindByRef can be checked by the index it returns.
        e->setNewsRef(("R" + std::to_string(i)).c_str());
        e->setNewsBrief("Headline");
        e->setNewsMarketSensitive(i == 2 ? "y" : "Y");
        e->setDocMediaType(2);
        e->closeGroup();
    }
    list->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_NewsItemsResponse>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& d = *object->Data();
    EXPECT_TRUE(d.ReplacementSnapshot);
    // No PartialResponse was set on this message, so the list counts as final.
    EXPECT_FALSE(d.Preliminary);
    ASSERT_EQ(d.Items.Count(), 3);
    EXPECT_EQ(d.Items.Item(0).Announcers, (std::vector<std::string>{"BHP"}));
    EXPECT_EQ(d.Items.Item(1).Announcers, (std::vector<std::string>{"RIO", "BHP"}));
    EXPECT_EQ(d.Items.Item(0).Sensitivity, 2);
    EXPECT_EQ(d.Items.Item(2).Sensitivity, 1); // only an upper-case Y counts
    EXPECT_EQ(d.Items.FindByRef("R2"), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(d.Items.Item(i).HasReceivedDateTime);
}

TEST_F(TypedListFrameParseTest, PriceHistoryEndsOldestFirstAndDropsEmptyBars)
{
    LMessagePtr<wyv::CHistoricalPriceQryResp> m(wyv::CHistoricalPriceQryResp::createFromAddressText(1, "BHP", 1, 0));
    auto list = m->addPriceHist();
    // The days are sent newest first, so the oldest-first order checked below has to come from the
    // parser.
    for (int day : {3, 2, 1}) {
        auto e = list->addEntry();
        e->setPriceDate(TTime(Day1 + day * 86400));
        // The opening price carries the day number, which identifies each bar after sorting: day 3
        // is sent as 3000 and stored as 30000, so it must be the last of the three.
        e->setOpeningPrice(1000 * day);
        e->setClosingPrice(1234);
        e->setOpenInterest((1ULL << 32) + 7);
        e->closeGroup();
    }
    auto e = list->addEntry(); // only VWAP: dropped
    e->setPriceDate(TTime(Day1 + 9 * 86400));
    // The average price alone does not make a bar. Four entries are sent and three bars remain.
    e->setVWAP(5);
    e->closeGroup();
    list->closeGroup();
    m->setAllDataReturned(true);
    // As with trades, a partial response of 1 makes the data preliminary, even though
    // AllDataReturned is set too.
    m->setPartialResponse(1, false);
    auto object = Parse<TFeedSvc_Wendrix_Message_HistoricalPriceResponse>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& d = *object->Data();
    EXPECT_TRUE(d.UtcTimes && d.AllDataReturned && d.ReplacementSnapshot && d.Preliminary);
    EXPECT_TRUE(d.Bars.Sorted());
    ASSERT_EQ(d.Bars.Bars().size(), 3u);
    EXPECT_EQ(d.Bars.Bars()[0].Open, 10000); // 1.000 as four places
    EXPECT_EQ(d.Bars.Bars()[2].Open, 30000);
    EXPECT_EQ(d.Bars.Bars()[0].Close, 12340);
    EXPECT_EQ(d.Bars.Bars()[0].OpenInterest, 7u); // the low 32 bits
    // No dilution factor is sent, so each bar starts at 1.0, which leaves prices unchanged when
    // multiplied.
    EXPECT_DOUBLE_EQ(d.Bars.Bars()[0].DilutionFactor, 1.0);
}

TEST_F(TypedListFrameParseTest, ResearchRecordsKeepNaNForWhatIsNotGiven)
{
    LMessagePtr<wyv::CBrokerResearchQryResp> m(wyv::CBrokerResearchQryResp::createFromAddressText(1, "BHP", 1, 0));
    m->setAnalyst("Analyst A");
    auto list = m->addResearchEstimates();
    for (int i = 0; i < 4; ++i) {
        auto e = list->addEntry();
        // Leaving out the profit of the second entry alone shows that a value from the entry
        // before is not carried over: it must be NaN, not 123.456.
        if (i != 1)
            e->setProfit(123456);
        e->setCalcBase('F');
        e->setFrankedPercent(5000000);
        e->closeGroup();
    }
    list->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_BrokerResearchResponse>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& d = *object->Data();
    EXPECT_EQ(d.Analyst, "Analyst A");
    ASSERT_EQ(d.Estimates.size(), 4u);
    EXPECT_DOUBLE_EQ(d.Estimates[0].Profit, 123.456);
    EXPECT_TRUE(std::isnan(d.Estimates[1].Profit));
    EXPECT_TRUE(std::isnan(d.Estimates[0].EBITDA));
    // The missing date is 0, unlike the missing amounts, which are NaN. Code that tests for
    // absence has to treat the two differently.
    EXPECT_EQ(d.Estimates[0].ReportDate, 0);
    // The letter 'F' maps to 3 for the calculation base. Checking the last record also shows that
    // it was stored when the list ended.
    EXPECT_EQ(d.Estimates[3].CalcBase, 3);
    // The percentage has five decimal places on the wire: 5000000 / 100000 = 50.
    EXPECT_DOUBLE_EQ(d.Estimates[3].FrankedPercent, 50.0);
}

// ---- equity properties ----

TEST_F(TypedListFrameParseTest, EquityPropertiesAssignMonthsAndGics)
{
    LMessagePtr<wyv::CEquityPropertyQryResp> m(
        wyv::CEquityPropertyQryResp::createFromAddressText(1, "BHP.EQ.ASX", 1, 0));
    auto g = m->addEquityPropertiesGroup();
    g->setSector(15);
    g->setIndustryGroup(10);
    g->setSecurityType(1);
    g->setTotalClassIssue(5000000000ULL);
    // Months are sent as 1 to 12 and stored from 0, so 3 and 9 become 2 and 8.
    g->setDivMonth1(3);
    g->setDivMonth2(9);
    g->setDivType('F');
    g->setFrankedPercent(10000000);
    g->setShortSellStatus(true);
    g->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_SecurityDataResponse>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& s = *object->Data();
    // Although this is a response, its data must not be marked as replacing the security's other
    // fields.
    EXPECT_FALSE(s.ReplacementSnapshot);
    EXPECT_EQ(s.Get<TMonthArray>(siDividendPaidMonths), (TMonthArray{2, 8}));
    // The wire codes 15 and 10 are not stored as they are but mapped to positions, both 2 here.
    EXPECT_EQ(s.Get<std::uint8_t>(siGicsSector), 2);
    EXPECT_EQ(s.Get<std::uint8_t>(siGicsIndustryGroup), 2);
    EXPECT_EQ(s.Get<std::uint8_t>(siSecurityType), 1);
    EXPECT_EQ(s.Get<std::int64_t>(siTotalClassIssue), 5000000000LL);
    // The dividend type has its own mapping: 'F' is 1 here, while the research records turn the
    // same letter into 3.
    EXPECT_EQ(s.Get<std::uint8_t>(siDivType), 1);
    EXPECT_DOUBLE_EQ(s.Get<double>(siFrankedProportion), 100.0);
    EXPECT_TRUE(s.Get<bool>(siShortSellStatus));

    // Without the group: empty months and the GICS mapping of codes 0 and 0.
    LMessagePtr<wyv::CEquityPropertyQryResp> bare(
        wyv::CEquityPropertyQryResp::createFromAddressText(1, "BHP.EQ.ASX", 1, 0));
    // The assignment destroys the first object, and s was taken from it, so the checks below go
    // through object again and must not use s.
    object = Parse<TFeedSvc_Wendrix_Message_SecurityDataResponse>(test::SealedBytes(bare));
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->Data()->Get<TMonthArray>(siDividendPaidMonths).empty());
    EXPECT_EQ(object->Data()->Get<std::uint8_t>(siGicsSector), 11);
    EXPECT_EQ(object->Data()->Get<std::uint8_t>(siGicsIndustryGroup), 26);
}

// ---- symbols ----

TEST_F(TypedListFrameParseTest, SymbolSnapshotFillsBothArrays)
{
    LMessagePtr<wyv::CSymbolQryResp> m(wyv::CSymbolQryResp::createFromAddressText(1, "EQSM.ASX", 1, 0));
    auto list = m->addSymbols();
    auto e = list->addEntry();
    e->setSecurityCode("BHPXX9");
    e->setSecurityName("BHP CALL");
    e->setSecurityAddress("BHPXX9.OP.CLI");
    // Wire type 3 is stored as 2, and a call, sent as true, is stored as 0.
    e->setSecurityType(3);
    e->setCallOrPut(true);
    e->setContractSize(1000);
    // The strike has three decimal places on the wire and four when stored, so 12345 becomes
    // 123450, both 12.345.
    e->setStrikePrice(12345);
    e->closeGroup();
    e = list->addEntry();
    // A remove needs no more than the code. Its action 2 is stored as 3.
    e->setListAction(2); // remove
    e->setSecurityCode("RIO");
    e->closeGroup();
    list->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_SymbolResponse>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& d = *object->Data();
    // Both arrays are optional in the message, so their presence is asserted before they are read.
    ASSERT_TRUE(d.Symbols && d.ListActions);
    ASSERT_EQ(d.Symbols->Count(), 2);
    EXPECT_EQ(d.ListActions->Action(0), 1); // no ListAction: add
    EXPECT_EQ(d.ListActions->Action(1), 3);
    const auto& s = d.Symbols->Element(0);
    EXPECT_EQ(s.Symbol, "BHPXX9");
    EXPECT_EQ(s.WendrixSecurityType, 2);
    EXPECT_EQ(s.CallOrPut, 0);
    EXPECT_DOUBLE_EQ(s.ContractSize, 1000.0);
    EXPECT_EQ(s.ExercisePrice, 123450);
    // The second entry sent no name, and the field flag has to say so, because an empty name alone
    // would not show it.
    EXPECT_FALSE(d.Symbols->HasField(1, sfWendrixSecurityName));
    // Copies are deep: the forwarders give each item its own.
    auto copy = d.CreateCopy();
    // The copy is made through the base type, hence the cast before its own symbol array can be
    // read.
    EXPECT_EQ(static_cast<TDataMessage_Symbols&>(*copy).Symbols->Element(0).Symbol, "BHPXX9");
}

TEST_F(TypedListFrameParseTest, CombinationLegsGrowAndAreCutToTheirCount)
{
    LMessagePtr<wyv::CCombinationSymbolQryResp> m(
        wyv::CCombinationSymbolQryResp::createFromAddressText(1, "CBSM.CLI", 1, 0));
    auto list = m->addCombinationSymbols();
    auto c = list->addEntry();
    // The symbol group is closed before the legs are opened, and both belong to the same
    // combination entry.
    auto s = c->addSymbolGroup();
    s->setSecurityCode("TMC1");
    s->closeGroup();
    auto legs = c->addSymbolLegs();
    for (int i = 0; i < 5; ++i) {
        auto leg = legs->addEntry();
        leg->setSecurityAddress(i == 4 ? "PLAIN" : "BHP.EQ.ASX");
        // Ratios run from 1 to 5 and the sides alternate starting with a buy, so leg 1 must come
        // back with ratio 2 and side 1, a sell.
        leg->setLegsRatio(static_cast<std::uint16_t>(i + 1));
        leg->setBuyOrSell(i % 2 == 0);
        leg->closeGroup();
    }
    legs->closeGroup();
    c->closeGroup();
    list->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_SymbolResponse>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    ASSERT_TRUE(object->Data()->Symbols);
    auto& legsOut = object->Data()->Symbols->GetTmcLegs(0);
    // Exactly the five legs sent may remain; spare places left from growing the array would make
    // the size larger.
    ASSERT_EQ(legsOut.size(), 5u);
    // A full address is split into symbol and source, giving BHP with source 3. A plain code such
    // as PLAIN has no source part and gets 0.
    EXPECT_EQ(legsOut[0].SymbolAndSource, (TSymbolAndSource{"BHP", 3}));
    EXPECT_EQ(legsOut[4].SymbolAndSource, (TSymbolAndSource{"PLAIN", 0}));
    EXPECT_EQ(legsOut[1].Ratio, 2);
    EXPECT_EQ(legsOut[1].BuyOrSell, 1);
}

// ---- activity, accounts ----

TEST_F(TypedListFrameParseTest, BrokerActivityFlagsTheFiguresEachElementCarries)
{
    LMessagePtr<wyv::CBrokerActivityReportQryResp> m(
        wyv::CBrokerActivityReportQryResp::createFromAddressText(1, "BRK.RPT.ASX", 1, 0));
    auto list = m->addBrokerActivity();
    auto e = list->addEntry();
    e->setSecurityAddress("BHP.EQ.ASX");
    // The variable side is reused for each group, so a group must be closed before the variable is
    // given the next one.
    auto side = e->addBuyActivityGroup();
    side->setNumberOfTrades(4);
    side->setTurnover(123456);
    side->closeGroup();
    e->closeGroup();
    e = list->addEntry();
    e->setSecurityAddress("RIO");
    side = e->addSellActivityGroup();
    // A puts figure marks the item as having options data, but by itself it does not set the buy
    // and sell flag, although it sits in the sell group.
    side->setPutsContracts(7);
    side->closeGroup();
    side = e->addTotalActivityGroup();
    side->setNumberOfTrades(9);
    side->closeGroup();
    e->closeGroup();
    list->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_BrokerActivityReport>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& d = *object->Data();
    EXPECT_FALSE(d.Error);
    EXPECT_TRUE(d.ReplacementSnapshot);
    ASSERT_EQ(d.Items.size(), 2u);
    // Just the part of the address before the first dot is kept as the code, and RIO, which has no
    // dot, is kept whole.
    EXPECT_EQ(d.Items[0].Code, "BHP");
    // Turnover is sent in thousandths, so 123456 is 123.456.
    EXPECT_DOUBLE_EQ(d.Items[0].Buy.Turnover, 123.456);
    EXPECT_TRUE(d.Items[0].ActivityHasBuyAndSell);
    EXPECT_FALSE(d.Items[0].ActivityHasEtos || d.Items[0].ActivityHasTotals);
    EXPECT_EQ(d.Items[1].Code, "RIO");
    EXPECT_EQ(d.Items[1].Sell.PutsContracts, 7);
    // The flags are kept per item: the first has buy and sell figures only, and the second has
    // options and totals only.
    EXPECT_TRUE(d.Items[1].ActivityHasEtos && d.Items[1].ActivityHasTotals);
    EXPECT_FALSE(d.Items[1].ActivityHasBuyAndSell);
    EXPECT_EQ(d.Items[1].TotalNumberOfTrades, 9);
}

TEST_F(TypedListFrameParseTest, AccountSearchNamesAccountsFromTheirKeys)
{
    LMessagePtr<wyv::CSearchAccountQryResp> m(wyv::CSearchAccountQryResp::createFromAddressText(1, "ACC.402", 1, 0));
    auto list = m->addUserAccountList();
    auto a = list->addEntry();
    a->setAccountID("1234");
    a->setAccountSearchKey1("AB");
    a->setAccountSearchKey2("C");
    a->setBrokerPID("402");
    a->setWarrantsTrading('1');
    // The flag counts as set for the character '1', as in the line above, so the byte value 1 must
    // read as false.
    a->setOptionsTrading(1); // the byte 1, not the character
    a->setCrossReference(" X ");
    a->closeGroup();
    a = list->addEntry();
    a->setAccountID("AB12");
    a->setBrokerPID("none");
    a->closeGroup();
    list->closeGroup();
    m->setFullSnapshot(true);
    auto object = Parse<TFeedSvc_Wendrix_Message_SearchAccountResponse>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& d = *object->Data();
    EXPECT_TRUE(d.FullSnapshot);
    ASSERT_EQ(d.Items.size(), 2u);
    // The name is the two search keys joined by a space. Without keys just the space is left,
    // which is what the second account shows.
    EXPECT_EQ(d.Items[0]->Name(), "AB C");
    // A numeric id is padded with zeros to nine digits so that ids sort by value as text; AB12 is
    // not a number and is kept unchanged.
    EXPECT_EQ(d.Items[0]->AccountSortKey(), "000001234");
    EXPECT_EQ(d.Items[0]->BrokerId, 402);
    EXPECT_TRUE(d.Items[0]->WarrantsTrading);
    EXPECT_FALSE(d.Items[0]->OptionsTrading);
    EXPECT_EQ(d.Items[0]->Text(bafCrossReference), "X");
    EXPECT_EQ(d.Items[1]->Name(), " ");
    EXPECT_EQ(d.Items[1]->AccountSortKey(), "AB12");
    // The text "none" is not a number, so the id is -1 and the field is flagged as missing.
    EXPECT_EQ(d.Items[1]->BrokerId, -1);
    EXPECT_FALSE(d.Items[1]->Has(bafBrokerId));
}

TEST_F(TypedListFrameParseTest, HoldingsTakeTheLaterTotalAndTheirOwnAccount)
{
    LMessagePtr<wyv::CHoldingsBySymbolQryResp> m(
        wyv::CHoldingsBySymbolQryResp::createFromAddressText(1, "HOLD.BHP", 1, 0));
    auto list = m->addHoldingsBySymbolList();
    // The third name is unknown and must give market 0 without losing the row; the lower-case
    // names give 1 and 2.
    const char* markets[] = {"cli", "nsx", "XYZ"};
    for (const char* market : markets) {
        auto e = list->addEntry();
        auto h = e->addHoldingData();
        // The holding and its account data carry different ids on purpose, H1 and A1, to show that
        // neither overwrites the other.
        h->setAccountID("H1");
        h->setMarketID(market);
        h->setTotalHolding(10);
        // Both totals fill the same field and the later one replaces the earlier: 20 with four
        // decimal places is 200000.
        h->setLongTotalHolding(20);
        h->setAvailableTrading(5);
        h->closeGroup();
        auto acc = e->addAccountData();
        acc->setAccountID("A1");
        acc->setAccountSearchKey1("K");
        acc->closeGroup();
        e->closeGroup();
    }
    list->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_HoldingsBySymbolResponse>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& d = *object->Data();
    ASSERT_EQ(d.Items.size(), 3u);
    const auto& h = *d.Items[0];
    EXPECT_EQ(h.AccountId, "H1");
    EXPECT_EQ(h.Account->AccountId(), "A1");
    // Only the first search key was sent, so the joining space is left at the end of the name.
    EXPECT_EQ(h.Account->Name(), "K ");
    EXPECT_EQ(h.TotalHolding.Scaled, 200000);
    EXPECT_EQ(h.Count(hfAvailableTrading), 5);
    EXPECT_EQ(d.Items[0]->MarketId, 1);
    EXPECT_EQ(d.Items[1]->MarketId, 2);
    EXPECT_EQ(d.Items[2]->MarketId, 0);
    // The rows hold their accounts through pointers, so the copy has to reach A1 through an
    // account of its own.
    auto copy = d.CreateCopy(); // deep: each row with its own account
    EXPECT_EQ(static_cast<TDataMessage_AdviserHoldings&>(*copy).Items[0]->Account->AccountId(), "A1");
}

TEST_F(TypedListFrameParseTest, AccountLinksKeepTheFirstKeyOfAnElement)
{
    LMessagePtr<wyv::CAccountLinksQryResp> m(wyv::CAccountLinksQryResp::createFromAddressText(1, "LINKS", 1, 0));
    auto list = m->addAccountLinks();
    auto e = list->addEntry();
    e->setAdvisorCode("ab1");
    e->closeGroup();
    e = list->addEntry();
    // This entry has two keys. The broker number comes first and decides the type; the account
    // code after it is ignored with a warning.
    e->setBrokerNumber(12);
    e->setAccountCode("X");
    e->closeGroup();
    e = list->addEntry();
    e->setGroupId(7);
    e->closeGroup();
    e = list->addEntry(); // no key: stays All
    e->closeGroup();
    list->closeGroup();
    auto object = Parse<TFeedSvc_Wendrix_Message_AccountLinksResponse>(test::SealedBytes(m));
    ASSERT_TRUE(object);
    const auto& d = *object->Data();
    ASSERT_EQ(d.Items.size(), 4u);
    EXPECT_EQ(d.Items[0]->Type, baatAdviser);
    // The upper-case form is kept beside the code as sent, since the name below still reads ab1.
    EXPECT_EQ(d.Items[0]->UppercaseCode(), "AB1");
    EXPECT_EQ(d.Items[0]->Name(), "Adviser ab1");
    EXPECT_EQ(d.Items[1]->Type, baatBroker);
    EXPECT_EQ(d.Items[1]->Code(), "12");
    EXPECT_EQ(d.Items[1]->Name(), "Broker 12");
    EXPECT_EQ(d.Items[2]->Name(), "Group 7");
    EXPECT_EQ(d.Items[3]->Type, baatAll);
    // One line for the whole message: the entry with two keys is reported, while the entry with
    // none is accepted silently.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"FeedSvc Wendrix: TMessageTypeParser_AccountLinksQryResp: More "
                                                    "than one field in group.  Second one ignored."}));
}

} // namespace
