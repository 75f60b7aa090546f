// The market-data, symbol, research and news classes: their dump texts line for
// line, the values whose printed form depends on the type (signed, unsigned,
// character, float), the capacity limits that callers meet, replies, and reads
// confined to a record's own entry.
#include "tests/da/MainSupport.h"

#include "da/message/MainMessages.h"
#include "da/message/SystemMessages.h"
#include "sys/error/WyvException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace wyv;
using namespace wyv::test;

namespace {

// Pins what the market-data, symbol, research and news classes print, hold and put on the wire.
// Messages are created from an address text or from a request, filled through nested list and
// group writers that close from the inside out, and then dumped, read back or sealed. The dump
// table compares whole texts, so the order of fields, the indentation and the sign of each value
// count. The later tests cover the message capacities, the limits of record readers, replies and
// two complete frames. The registry has to be filled first, because the classes take their type
// from it.
class MarketMessages : public ::testing::Test {
protected:
    void SetUp() override { registerMainFamily(); }
};

// Expected start of a reply's dump: the header line, then the result code, which ends in a bare
// line feed unlike the lines around it. Fits only replies created with result code 1, as
// answered() does.
std::string response(const char* name, unsigned id, const char* address)
{
    return base(name, id, address) + "  ResultCode: SUCCESS\n";
}

// Creates a message of class T, lets fill set its fields and returns the dump at level 0. The
// message is not sealed, so the text shows fields that were just written.
template <typename T>
std::string built(const std::function<void(T&)>& fill, const char* address = "X.EQ.ASX")
{
    auto m = make<T>(T::createFromAddressText(address, 0));
    fill(*m);
    return m->dump(0);
}

// Like built(), for reply classes: these take transaction id 5, result code 1 and sequence number
// 0 as well, so the expected text begins with response().
template <typename T>
std::string answered(const std::function<void(T&)>& fill, const char* address = "X.EQ.ASX")
{
    auto m = make<T>(T::createFromAddressText(5, address, 1, 0));
    fill(*m);
    return m->dump(0);
}

} // namespace

TEST_F(MarketMessages, DumpsLineForLine)
{
    // The dump is kept as a function, so a message is built only when the loop reaches its row,
    // and what names the row if it fails.
    struct Case {
        const char* what;
        std::function<std::string()> dump;
        std::string expected;
    };
    const Case cases[] = {
        {"symbol reply with one entry",
         [] {
             // UpdSeqNo is set before SecurityCode but printed after it: the dump follows the
             // class's table, not the order of writing.
             return answered<CSymbolQryResp>([](CSymbolQryResp& m) {
                 m.setFullSnapshot(true);
                 LSmartPointer<CSymbolList> list = m.addSymbols();
                 LSmartPointer<CSymbolItem> entry = list->addEntry();
                 entry->setUpdSeqNo(7);
                 entry->setSecurityCode("ABC");
                 // The entry closes before its list, because the length of the list takes in the
                 // length of the entry; only then can the next field follow.
                 entry->closeGroup();
                 list->closeGroup();
             });
         },
         response("SymbolQryResp", 262, "X.EQ.ASX") +
             " SymbolQryResp\r\n  FullSnapshot: 1\r\n  Symbols:     List:\r\n    Group: SymbolItem\r\n"
             "    SecurityCode: ABC\r\n    UpdSeqNo: 7\r\n"},
        {"trade history insert: the base's procedure, then its own fields",
         [] {
             // ProcName belongs to the base class and so appears under the base's type line,
             // before the line AddTradeHistory and the fields of that class.
             return built<CAddTradeHistory>([](CAddTradeHistory& m) {
                 m.setProcName("InsertIntoCOS");
                 m.setTradeVolume(500);
                 m.setTradeID(12);
             });
         },
         base("AddTradeHistory", 277, "X.EQ.ASX") +
             " DAStoredInsertActReq\r\n  ProcName: InsertIntoCOS\r\n AddTradeHistory\r\n  TradeID: 12\r\n"
             "  TradeVolume: 500\r\n"},
        {"activity report: table order whatever the setters' order, a negative time",
         [] {
             return built<CBrokerActivityReportQryReq>([](CBrokerActivityReportQryReq& m) {
                 // Times print as signed numbers, so one before zero keeps its minus sign, while
                 // the broker number 65535 prints as an unsigned 16-bit value.
                 m.setTradeDate(TTime(-2));
                 m.setToTradeDate(TTime(20000));
                 m.setMyBrokerNumber(402);
                 m.setBrokerNumber(65535);
             });
         },
         base("BrokerActivityReportQryReq", 272, "X.EQ.ASX") +
             " BrokerActivityReportQryReq\r\n  BrokerNumber: 65535\r\n  MyBrokerNumber: 402\r\n"
             "  ToTradeDate: 20000\r\n  TradeDate: -2\r\n"},
        {"adjusted short book: the base's type line, its fields, then its own type line",
         [] {
             return built<COrderBookShortAdjustUpd>([](COrderBookShortAdjustUpd& m) {
                 LSmartPointer<COrdersList> list = m.addOrderBookList();
                 LSmartPointer<COrderItem> order = list->addEntry();
                 // 2 to the 63rd does not fit a signed 64-bit number; printed as one it would come
                 // out negative.
                 order->setUndisclosedVolume(1ull << 63);
                 order->setOrderState('A');
                 order->setOrderPrice(-1);
                 order->setOrderPosition(3);
                 order->setBuyOrSell(true);
                 order->closeGroup();
                 list->closeGroup();
                 // Written after the list is closed, so it is a field of the message and prints at
                 // the outer indentation, not as part of an entry.
                 m.setPriceLevelsOnly(true);
             });
         },
         base("OrderBookShortAdjustUpd", 332, "X.EQ.ASX") +
             " OrderBookShortUpd\r\n  OrderBookList:     List:\r\n    Group: OrderItem\r\n    BuyOrSell: 1\r\n"
             "    OrderPosition: 3\r\n    OrderPrice: -1\r\n    OrderState: A\r\n"
             "    UndisclosedVolume: 9223372036854775808\r\n  PriceLevelsOnly: 1\r\n OrderBookShortAdjustUpd\r\n"},
        {"full short book without fields", [] { return built<COrderBookShortFullUpd>([](COrderBookShortFullUpd&) {}); },
         base("OrderBookShortFullUpd", 341, "X.EQ.ASX") + " OrderBookShortUpd\r\n OrderBookShortFullUpd\r\n"},
        {"full-only book through the full book's accessors, an empty list",
         [] {
             return built<COrderBookFullOnlyUpd>([](COrderBookFullOnlyUpd& m) {
                 // Opens and closes the list without an entry. The field is then present but
                 // empty, so the dump shows "List:" with no group below it, where a list never
                 // added would print nothing.
                 m.addOrderBookList()->closeGroup();
                 m.setPriceLevelsOnly(false);
             });
         },
         base("OrderBookFullOnlyUpd", 331, "X.EQ.ASX") +
             " OrderBookFullUpd\r\n  OrderBookList:     List:\r\n  PriceLevelsOnly: 0\r\n OrderBookFullOnlyUpd\r\n"},
        {"price history entry: float, signed and unsigned 64-bit values",
         [] {
             return answered<CHistoricalPriceQryResp>([](CHistoricalPriceQryResp& m) {
                 LSmartPointer<CPriceHistList> list = m.addPriceHist();
                 LSmartPointer<CPriceHistItem> day = list->addEntry();
                 // This value and the INT64_MIN below consist of the same eight bytes; only the
                 // type of the field decides whether a minus sign is printed.
                 day->setTotalTradedBuyVolume(1ull << 63);
                 day->setTotalTradedBuyValue(INT64_MIN);
                 // A half is exact in binary, so the printed text does not depend on rounding.
                 day->setDilutionFactor(0.5f);
                 day->closeGroup();
                 list->closeGroup();
                 m.setTimeZoneId("AEST");
             });
         },
         response("HistoricalPriceQryResp", 370, "X.EQ.ASX") +
             " HistoricalPriceQryResp\r\n  PriceHist:     List:\r\n    Group: PriceHistItem\r\n"
             "    DilutionFactor: 0.5\r\n    TotalTradedBuyValue: -9223372036854775808\r\n"
             "    TotalTradedBuyVolume: 9223372036854775808\r\n  TimeZoneId: AEST\r\n"},
        {"price history insert after its procedure line",
         [] {
             // Shares its base with CAddTradeHistory: again the procedure line comes first, then
             // the class's own.
             return built<CAddPriceHistory>([](CAddPriceHistory& m) {
                 m.setProcName("AddPriceHistory");
                 m.setLastPrice(1234);
             });
         },
         base("AddPriceHistory", 8383, "X.EQ.ASX") +
             " DAStoredInsertActReq\r\n  ProcName: AddPriceHistory\r\n AddPriceHistory\r\n  LastPrice: 1234\r\n"},
        {"trade event without its trade", [] { return built<CTradeUpd>([](CTradeUpd&) {}); },
         base("TradeUpd", 311, "X.EQ.ASX") + " TradeUpd\r\n"},
        {"trade event: codes as characters after the attributes",
         [] {
             return built<CTradeUpd>([](CTradeUpd& m) {
                 LSmartPointer<CTradeItem> trade = m.addTradeGroup();
                 // Written in the order F, A, attributes; printed in the order attributes, A, F.
                 // The codes appear as letters, not as numbers.
                 trade->setTradeConditionCodeF('F');
                 trade->setTradeConditionCodeA('A');
                 trade->setTradeAttributes("XT");
                 // All four bytes are FF here and in the trade id below: the signed volume prints
                 // -1, the unsigned id 4294967295.
                 trade->setTradeVolume(-1);
                 trade->setTradeID(0xFFFFFFFFu);
                 trade->closeGroup();
             });
         },
         base("TradeUpd", 311, "X.EQ.ASX") +
             " TradeUpd\r\n  TradeGroup:     Group: TradeItem\r\n    TradeAttributes: XT\r\n"
             "    TradeConditionCodeA: A\r\n    TradeConditionCodeF: F\r\n    TradeID: 4294967295\r\n"
             "    TradeVolume: -1\r\n"},
        {"price update: both type lines, then the record",
         [] {
             return built<CPriceUpd>([](CPriceUpd& m) {
                 LSmartPointer<CPriceItem> price = m.addPriceGroup();
                 // Floats print with six significant digits, so a million turns into 1e+06.
                 price->setTheoreticalVega(1e6f);
                 price->setTheoreticalDelta(0.5f);
                 price->setSurplusVolume(-5);
                 price->setSecurityStatus('A');
                 // The largest unsigned 64-bit value; read as signed it would print as -1.
                 price->setOpenInterest(UINT64_MAX);
                 price->setLastTradedTime(TTime(-1));
                 price->setClosingPrice(12345);
                 price->closeGroup();
             });
         },
         base("PriceUpd", 308, "X.EQ.ASX") +
             " SecurityUpd\r\n PriceUpd\r\n  PriceGroup:     Group: PriceItem\r\n    ClosingPrice: 12345\r\n"
             "    LastTradedTime: -1\r\n    OpenInterest: 18446744073709551615\r\n    SecurityStatus: A\r\n"
             "    SurplusVolume: -5\r\n    TheoreticalDelta: 0.5\r\n    TheoreticalVega: 1e+06\r\n"},
        {"clear fields list at level 1",
         [] {
             // Builds its message by hand because built() would dump the whole of it; here only
             // the list is wanted, at another level.
             auto m = make<CPriceUpd>(CPriceUpd::createFromAddressText("X.EQ.ASX", 0));
             LSmartPointer<CClearFieldList> list = m->addClearFields();
             // The ids are values of the field ClearField, so they print as numbers and are not
             // turned into field names.
             for (uint16_t id : {16, 551}) {
                 LSmartPointer<CClearFieldItem> entry = list->addEntry();
                 entry->setClearField(id);
                 entry->closeGroup();
             }
             list->closeGroup();
             // Reads the list back through a new reader. Level 1 indents by four spaces, where
             // level 0 would give two.
             return m->getClearFields()->dump(1);
         },
         "    List:\r\n    Group: ClearFieldItem\r\n    ClearField: 16\r\n    Group: ClearFieldItem\r\n"
         "    ClearField: 551\r\n"},
        {"top of book: a clear row of '1' and of 1",
         [] {
             return built<COrderBookTopSummaryUpd>([](COrderBookTopSummaryUpd& m) {
                 LSmartPointer<COrderBookTopSummaryItem> top = m.addOrderBookTopSummaryGroup();
                 // The smallest 32-bit value is treated like any other price; it does not stand
                 // for a missing one.
                 top->setBestBidPrice(INT32_MIN);
                 top->setBestAsksVolumeUndisclosedInd(true);
                 // 49 is the code of the character '1', and the field prints as a character, so
                 // the dump shows 1.
                 top->setClearRow(49);
                 top->closeGroup();
                 // A second group under the same field can be written, but the dump shows the
                 // first one only: the expected text has a single ClearRow line.
                 LSmartPointer<COrderBookTopSummaryItem> second = m.addOrderBookTopSummaryGroup();
                 second->setClearRow(1);
                 second->closeGroup();
             });
         },
         base("OrderBookTopSummaryUpd", 320, "X.EQ.ASX") +
             " SecurityUpd\r\n OrderBookTopSummaryUpd\r\n  OrderBookTopSummaryGroup:     Group: "
             "OrderBookTopSummaryItem\r\n"
             "    BestAsksVolumeUndisclosedInd: 1\r\n    BestBidPrice: -2147483648\r\n    ClearRow: 1\r\n"},
        {"security reply: the summary before the price, whatever the order added",
         [] {
             auto request = make<CSecurityQryReq>(CSecurityQryReq::createFromAddressText("BHP.EQ.ASX", 0));
             // The reply takes its address and transaction id from the request, so the request has
             // to exist until this call.
             auto m = make<CSecurityQryResp>(CSecurityQryResp::createResponseTo(request, 1, 0));
             // The price goes in first, yet the expected text has it last, after the summary.
             LSmartPointer<CPriceItem> price = m->addPriceGroup();
             price->setLastPrice(4100);
             price->closeGroup();
             LSmartPointer<COrderBookTopSummaryItem> top = m->addOrderBookTopSummaryGroup();
             top->setBestBidPrice(4090);
             top->closeGroup();
             return m->dump(0);
         },
         response("SecurityQryResp", 339, "BHP.EQ.ASX") +
             " SecurityQryResp\r\n  OrderBookTopSummaryGroup:     Group: OrderBookTopSummaryItem\r\n"
             "    BestBidPrice: 4090\r\n  PriceGroup:     Group: PriceItem\r\n    LastPrice: 4100\r\n"},
        {"equity properties with the name only",
         [] {
             return built<CEquityPropertyUpd>([](CEquityPropertyUpd& m) {
                 LSmartPointer<CEquityPropertiesItem> record = m.addEquityPropertiesGroup();
                 // Fields that were not set leave no line at all, not even an empty one.
                 record->setSecurityName("BHP GROUP");
                 record->closeGroup();
             });
         },
         base("EquityPropertyUpd", 350, "X.EQ.ASX") +
             " EquityPropertyUpd\r\n  EquityPropertiesGroup:     Group: EquityPropertiesItem\r\n"
             "    SecurityName: BHP GROUP\r\n"},
        {"equity properties: nested volatility, flags, sign and size of the numbers",
         [] {
             return built<CEquityPropertyUpd>([](CEquityPropertyUpd& m) {
                 LSmartPointer<CEquityPropertiesItem> record = m.addEquityPropertiesGroup();
                 // The largest unsigned 32-bit value, next to a negative percentage below: each
                 // field keeps the sign of its own type.
                 record->setAssetBacking(0xFFFFFFFFu);
                 record->setFrankedPercent(-3);
                 record->setIndexParticipation(true);
                 record->setSector('A');
                 record->setSecurityType(65535);
                 // The volatility group lies inside the record, so it must be closed before the
                 // record is; its lines are indented one step further.
                 LSmartPointer<CVolatilityItem> volatility = record->addVolatilityGroup();
                 volatility->setVolatilityOneWeek(0.25f);
                 volatility->closeGroup();
                 record->closeGroup();
             });
         },
         base("EquityPropertyUpd", 350, "X.EQ.ASX") +
             " EquityPropertyUpd\r\n  EquityPropertiesGroup:     Group: EquityPropertiesItem\r\n"
             "    AssetBacking: 4294967295\r\n    FrankedPercent: -3\r\n    IndexParticipation: 1\r\n"
             "    Sector: A\r\n    SecurityType: 65535\r\n    VolatilityGroup:       Group: VolatilityItem\r\n"
             "      VolatilityOneWeek: 0.25\r\n"},
        {"equity symbol update: the configuration lines first",
         [] {
             // Passes an address of its own instead of the default, so the expected header has to
             // name the same one.
             return built<CEquitySymbolUpd>(
                 [](CEquitySymbolUpd& m) {
                     // Belongs to the configuration base class and prints under the line
                     // ConfigMessage, before the line of the class itself.
                     m.setConfigAddress("SYM.CFG.ASX");
                     LSmartPointer<CSymbolItem> symbol = m.addSymbolGroup();
                     symbol->setStrikePrice(-100);
                     // A printable code appears as its letter; the market movers case below shows
                     // the same kind of field with a byte that is not printable.
                     symbol->setListAction('A');
                     symbol->closeGroup();
                 },
                 "BHP.EQ.ASX");
         },
         base("EquitySymbolUpd", 304, "BHP.EQ.ASX") + " ConfigMessage\r\n  ConfigAddress: SYM.CFG.ASX\r\n "
                                                      "EquitySymbolUpd\r\n  SymbolGroup:     Group: SymbolItem\r\n"
                                                      "    ListAction: A\r\n    StrikePrice: -100\r\n"},
        {"combination without legs",
         [] {
             return built<CCombinationSymbolUpd>([](CCombinationSymbolUpd& m) {
                 LSmartPointer<CCombinationSymbolItem> combination = m.addCombinationSymbolGroup();
                 // An empty list within a group: the field prints with "List:" and nothing
                 // follows, with the deeper indentation of the nested level.
                 combination->addSymbolLegs()->closeGroup();
                 combination->closeGroup();
             });
         },
         base("CombinationSymbolUpd", 388, "X.EQ.ASX") +
             " ConfigMessage\r\n CombinationSymbolUpd\r\n  CombinationSymbolGroup:     Group: CombinationSymbolItem\r\n"
             "    SymbolLegs:       List:\r\n"},
        {"option class data: one 8-byte pattern unsigned and signed",
         [] {
             return built<COptionSeriesClassDataUpd>([](COptionSeriesClassDataUpd& m) {
                 m.setTradeTime(TTime(-1));
                 m.setTradePrice(-1);
                 m.setSellBrokerNumber(2);
                 // The same eight FF bytes as ClassValue below, which prints as
                 // 18446744073709551615 because its type is unsigned.
                 m.setLongTradeVolume(-1);
                 m.setClassValue(UINT64_MAX);
                 m.setClassName("BHPC");
                 m.setBuyBrokerNumber(1);
             });
         },
         base("OptionSeriesClassDataUpd", 291, "X.EQ.ASX") +
             " OptionSeriesClassDataUpd\r\n  BuyBrokerNumber: 1\r\n  ClassName: BHPC\r\n"
             "  ClassValue: 18446744073709551615\r\n  LongTradeVolume: -1\r\n  SellBrokerNumber: 2\r\n"
             "  TradePrice: -1\r\n  TradeTime: -1\r\n"},
        {"market movers: a list action is the byte itself",
         [] {
             return built<CVolumeMarketMoversUpd>([](CVolumeMarketMoversUpd& m) {
                 LSmartPointer<CVolumeMarketMoversUpdList> list = m.addVolumeMarketMoversUpdData();
                 LSmartPointer<CVolumeMarketMoversUpdEntry> entry = list->addEntry();
                 entry->setPosition(1);
                 // The value is the byte 2, not the character '2'. It has no printable form, so
                 // the dump writes it as \x02.
                 entry->setListAction(2);
                 entry->closeGroup();
                 list->closeGroup();
             });
         },
         base("VolumeMarketMoversUpd", 294, "X.EQ.ASX") +
             " VolumeMarketMoversUpd\r\n  VolumeMarketMoversUpdData:     List:\r\n"
             "    Group: VolumeMarketMoversUpdEntry\r\n    ListAction: \\x02\r\n    Position: 1\r\n"},
        {"news history insert: the procedure line, no key",
         [] {
             return built<CAddNewsHistoryActReq>([](CAddNewsHistoryActReq& m) {
                 m.setProcName("AddNews");
                 // The smallest 32-bit time keeps its sign and all its digits.
                 m.setNewsReleaseTime(TTime(INT32_MIN));
                 m.setDocMediaType('A');
             });
         },
         base("AddNewsHistoryActReq", 317, "X.EQ.ASX") +
             " DAStoredInsertActReq\r\n  ProcName: AddNews\r\n AddNewsHistoryActReq\r\n  DocMediaType: A\r\n"
             "  NewsReleaseTime: -2147483648\r\n"},
        {"recommendation reply without a broker line",
         [] {
             // Only two fields are set, so no line for a broker appears between the type line and
             // the action.
             return answered<CBrokerRecommendationQryResp>([](CBrokerRecommendationQryResp& m) {
                 m.setTargetPrice(INT32_MIN);
                 m.setRecommendTradeAction('B');
             });
         },
         response("BrokerRecommendationQryResp", 375, "X.EQ.ASX") +
             " BrokerRecommendationQryResp\r\n  RecommendTradeAction: B\r\n  TargetPrice: -2147483648\r\n"},
        {"research query: the broker it asks about",
         [] { return built<CBrokerResearchQryReq>([](CBrokerResearchQryReq& m) { m.setBrokerNumber(65535); }); },
         base("BrokerResearchQryReq", 376, "X.EQ.ASX") + " BrokerResearchQryReq\r\n  BrokerNumber: 65535\r\n"},
        {"research estimate: EBITDA before EarningsPerShare",
         [] {
             // The names stand in byte order: in "EBITDA" the capital B comes before the small a
             // of "EarningsPerShare". An order that ignored case would swap the two lines.
             return built<CBrokerResearchUpd>([](CBrokerResearchUpd& m) {
                 LSmartPointer<CResearchEstimatesList> list = m.addResearchEstimates();
                 LSmartPointer<CResearchEstimatesItem> estimate = list->addEntry();
                 // With only the top bit set, an unsigned value prints 2147483648; a signed one
                 // would print the negative of it.
                 estimate->setEarningsPerShare(0x80000000u);
                 estimate->setEBITDA(-7);
                 estimate->setCalcBase('B');
                 estimate->closeGroup();
                 list->closeGroup();
             });
         },
         base("BrokerResearchUpd", 378, "X.EQ.ASX") +
             " BrokerResearchUpd\r\n  ResearchEstimates:     List:\r\n    Group: ResearchEstimatesItem\r\n"
             "    CalcBase: B\r\n    EBITDA: -7\r\n    EarningsPerShare: 2147483648\r\n"},
        {"clear market state: the byte itself",
         [] { return built<CClearMarketInfoUpd>([](CClearMarketInfoUpd& m) { m.setClearMarketState(3); }); },
         base("ClearMarketInfoUpd", 257, "X.EQ.ASX") + " ClearMarketInfoUpd\r\n  ClearMarketState: \\x03\r\n"},
        {"quote action: a volume past 2 to the 63rd",
         [] { return built<CQuoteActReq>([](CQuoteActReq& m) { m.setLongOrderVolume((1ull << 63) + 1); }); },
         base("QuoteActReq", 405, "X.EQ.ASX") + " QuoteActReq\r\n  LongOrderVolume: 9223372036854775809\r\n"},
        {"signal request: its type line alone",
         [] { return built<CRTDBisReadyForRecoveryReq>([](CRTDBisReadyForRecoveryReq&) {}); },
         base("RTDBisReadyForRecoveryReq", 303, "X.EQ.ASX") + " RTDBisReadyForRecoveryReq\r\n"},
        {"stored-query reply without its list",
         [] { return answered<CWarrantPropertiesQryResp>([](CWarrantPropertiesQryResp&) {}); },
         response("WarrantPropertiesQryResp", 401, "X.EQ.ASX") + " DAStoredQueryResp\r\n WarrantPropertiesQryResp\r\n"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(c.dump(), c.expected) << c.what;
}

TEST_F(MarketMessages, ClearMarketStateIsTheFirstByteOfFour)
{
    auto m = make<CClearMarketInfoUpd>(CClearMarketInfoUpd::createFromAddressText("MKT.CLR.ASX", 0));
    // The field is four bytes wide though the setter takes one character: 'C' (0x43) goes into the
    // first byte and the other three are zero.
    m->setClearMarketState('C');
    EXPECT_EQ(m->getClearMarketState(), 'C');
    const std::vector<std::pair<uint16_t, std::string>> fields = wireFields(*m);
    // The address and the state. Ends the test if one is missing, since the next line reads the
    // second element.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1], (std::pair<uint16_t, std::string>{325, "43 00 00 00"}));

    auto received = make<CClearMarketInfoUpd>(CClearMarketInfoUpd::createFromAddressText("MKT.CLR.ASX", 0));
    // Written raw to get past the one-byte setter: 258 is 0x0102, stored as 02 01 00 00, so the
    // getter sees 2 and drops the 1 in the second byte.
    const uint32_t state = 258;
    received->putField(325, &state);
    uint8_t read = 0;
    ASSERT_TRUE(received->tryGetClearMarketState(read));
    EXPECT_EQ(read, 2);
    auto none = make<CClearMarketInfoUpd>(CClearMarketInfoUpd::createFromAddressText("MKT.CLR.ASX", 0));
    // A marker value: a failing tryGet returns false and must leave the caller's variable alone,
    // so 9 has to survive.
    read = 9;
    EXPECT_FALSE(none->tryGetClearMarketState(read));
    EXPECT_EQ(read, 9);
    // The plain getter has no way to report a missing field except by throwing.
    EXPECT_THROW(none->getClearMarketState(), CMessageFieldException);
}

TEST_F(MarketMessages, CapacitiesBoundWhatCallersBuild)
{
    // 38 bytes: the address field and the transaction id, nothing more.
    EXPECT_NO_THROW(
        make<CRawOrderBookQryReq>(CRawOrderBookQryReq::createFromAddressText(std::string(28, 'a').c_str(), 0)));
    // An address costs two bytes of id, one of length, its characters and a closing zero; the
    // transaction id costs six. With 28 characters that is 32 + 6 = 38, and one more character
    // makes 39. The throw comes from the creation itself.
    EXPECT_THROW(CRawOrderBookQryReq::createFromAddressText(std::string(29, 'a').c_str(), 0), CWyvMessageError);

    // 60 bytes: three fields, the transaction id and an address of 37 characters.
    for (const auto& [length, fits] : {std::pair{37, true}, std::pair{38, false}}) {
        // An address of 37 characters takes 41 bytes and the transaction id 6, which leaves 13 of
        // 60. The three fields need 3, 4 and 6 bytes and fill it exactly; with 38 characters the
        // last one is a byte too long.
        auto m = make<CSymbolQryReq>(CSymbolQryReq::createFromAddressText(std::string(length, 's').c_str(), 0));
        m->setNeedMktSpecificSymbolCode(true);
        m->setSecurityType(1);
        if (fits)
            EXPECT_NO_THROW(m->setUpdSeqNo(9));
        else
            EXPECT_THROW(m->setUpdSeqNo(9), CWyvMessageError);
        // A field that does not fit fails on its own: what was written before it can still be
        // read.
        EXPECT_TRUE(m->hasSecurityType());
    }

    // The research reply holds 35 complete estimates; the one after fails and
    // leaves the rest in place.
    auto request = make<CBrokerResearchQryReq>(CBrokerResearchQryReq::createFromAddressText("BHP.RSCH.ASX", 0));
    const uint32_t original = 77;
    // Gives the request an original transaction id, which the reply copies. It takes up room in
    // the reply and serves afterwards as proof that earlier fields are intact.
    request->putField(CResponseMessage::FIELD_ORIGINAL_TRANSACTION_ID, &original);
    auto reply = make<CBrokerResearchQryResp>(CBrokerResearchQryResp::createResponseTo(request, 1, 0));
    // Also takes up room, so the number of estimates that fit depends on this text.
    reply->setAnalyst("J. Smith");
    LSmartPointer<CResearchEstimatesList> list = reply->addResearchEstimates();
    // Sets the twelve fields of an estimate, so each entry is equally large and the count below is
    // exact.
    auto complete = [](CResearchEstimatesItem& e) {
        e.setAdjEarningsPerShare(1);
        e.setAdjProfit(2);
        e.setCalcBase('B');
        e.setCurrentDivAmount(3);
        e.setEBITDA(4);
        e.setEarningsPerShare(5);
        e.setFrankedPercent(6);
        e.setGeneratedCashflow(7);
        e.setNetDebtEquityRatio(8);
        e.setNetInterestCover(9);
        e.setProfit(10);
        e.setReportDate(TTime(11));
    };
    // Declared outside the try block so that the count survives the exception.
    int added = 0;
    try {
        // The bound of 40 only ends the loop if nothing throws. The counter moves on after
        // closeGroup(), so an entry that fails halfway is not counted.
        for (; added < 40; ++added) {
            LSmartPointer<CResearchEstimatesItem> e = list->addEntry();
            complete(*e);
            e->closeGroup();
        }
    } catch (const CWyvMessageError&) {
    }
    EXPECT_EQ(added, 35);
    // The reply is still readable although the last entry was left unfinished.
    EXPECT_EQ(reply->getOriginalTransactionId(), original);

    // A price reply holds a whole price record.
    auto price = make<CPriceQryResp>(CPriceQryResp::createFromAddressText(5, "BHP.EQ.ASX", 1, 0));
    LSmartPointer<CPriceItem> record = price->addPriceGroup();
    // Any field that does not fit would throw. The numbers have fixed sizes, but the two texts
    // take as much room as they are long, so the check covers texts of these lengths.
    EXPECT_NO_THROW({
        record->setClosingPrice(1);
        record->setEquilibriumVolume(2);
        record->setHighPrice(3);
        record->setIndicativePrice(4);
        record->setLastPrice(5);
        record->setLastPriceMovement('+');
        record->setLastTradedTime(TTime(6));
        record->setLowPrice(7);
        record->setNumberOfTrades(8);
        record->setOpenInterest(9);
        record->setOpeningPrice(10);
        record->setQuotationBasis("CUM DIVIDEND");
        record->setSecurityStatus('T');
        record->setSettlementPrice(11);
        record->setStatusNote("TRADING HALT LIFTED");
        record->setSurplusVolume(-12);
        record->setTheoreticalDelta(0.1f);
        record->setTheoreticalGamma(0.2f);
        record->setTheoreticalPrice(13);
        record->setTheoreticalRho(0.3f);
        record->setTheoreticalTheta(0.4f);
        record->setTheoreticalVega(0.5f);
        record->setTotalTradedVolume(14);
        record->setTurnover(15);
        record->setVWAP(16);
        record->closeGroup();
    });
}

TEST_F(MarketMessages, RecordsReadOnlyTheirOwnEntry)
{
    // A volatility group outside the record is not the record's.
    auto m = make<CEquityPropertyUpd>(CEquityPropertyUpd::createFromAddressText("BHP.EQ.ASX", 0));
    LSmartPointer<CEquityPropertiesItem> record = m->addEquityPropertiesGroup();
    record->setSecurityName("BHP");
    record->closeGroup();
    // Written straight into the message's buffer after the record was closed, so the group stands
    // beside the record and not within it.
    LSmartPointer<CVolatilityItem> stray = CVolatilityItem::createForWrite(m.buffer(), 8435);
    stray->setOverallVolatility(1.0f);
    stray->closeGroup();
    LSmartPointer<CVolatilityItem> none;
    // The reader of the record looks only at the record's own bytes. A search through the whole
    // message would find the stray group.
    EXPECT_FALSE(m->getEquityPropertiesGroup()->tryGetVolatilityGroup(none));
    // A failed tryGet leaves the smart pointer empty.
    EXPECT_FALSE(none);

    // The symbol inside a combination entry, not one that stands beside it.
    auto update = make<CCombinationSymbolUpd>(CCombinationSymbolUpd::createFromAddressText("C.EQ.ASX", 0));
    LSmartPointer<CCombinationSymbolItem> combination = update->addCombinationSymbolGroup();
    // Written while the combination is still open, which is what makes it part of that entry.
    LSmartPointer<CSymbolItem> inner = combination->addSymbolGroup();
    inner->setSecurityCode("INNER");
    inner->closeGroup();
    combination->closeGroup();
    // The same kind of record, added to the message after the combination was closed; its
    // different code tells which of the two is found below.
    LSmartPointer<CSymbolItem> outer = CSymbolItem::createForWrite(update.buffer(), 1033);
    outer->setSecurityCode("OUTER");
    outer->closeGroup();
    EXPECT_STREQ(update->getCombinationSymbolGroup()->getSymbolGroup()->getSecurityCode(), "INNER");

    // Rows under another list field are not the typed list.
    auto rates = make<CIntRatePropertiesQryResp>(CIntRatePropertiesQryResp::createFromAddressText(5, "R", 1, 0));
    // Has the right entry type but is filed under an id that the typed getter does not look for:
    // the field id decides, not the shape of the content.
    LSmartPointer<CEquityPropertiesList> elsewhere = CEquityPropertiesList::createForWrite(rates.buffer(), 8433);
    elsewhere->addEntry()->closeGroup();
    elsewhere->closeGroup();
    LSmartPointer<CEquityPropertiesList> list;
    EXPECT_FALSE(rates->tryGetEquityPropertiesQryData(list));
    // As with single values, a missing list makes tryGet return false and the plain getter throw.
    EXPECT_THROW(rates->getEquityPropertiesQryData(), CMessageFieldException);

    // A list reader dumps what is left after its cursor.
    auto news = make<CNewsListQryResp>(CNewsListQryResp::createFromAddressText(5, "N", 1, 0));
    LSmartPointer<CNewsListList> headlines = news->addNewsListQryData();
    for (const char* code : {"ONE", "TWO"}) {
        LSmartPointer<CNewsListEntry> entry = headlines->addEntry();
        entry->setNewsCode(code);
        entry->closeGroup();
    }
    headlines->closeGroup();
    // A new reader starts before the first entry, whatever the writer above did.
    LSmartPointer<CNewsListList> reader = news->getNewsListQryData();
    // Moves the cursor past ONE, so only TWO is left for the dump.
    ASSERT_TRUE(reader->nextEntry());
    EXPECT_EQ(reader->dump(0), "  List:\r\n  Group: NewsListEntry\r\n  NewsCode: TWO\r\n");
    // Only one of the two entries was fetched, yet none is left: dump() moves the same cursor to
    // the end. Code that needs the entries after a dump has to get a new reader.
    EXPECT_FALSE(reader->nextEntry());
    EXPECT_FALSE(reader->hasMoreEntries());
}

TEST_F(MarketMessages, RepliesCopyTheOriginalTransactionOnlyWhenTheRequestHasOne)
{
    // The same steps with and without the optional field; in the second round the reply must not
    // gain a field that the request lacked.
    for (const bool withOriginal : {true, false}) {
        auto request = make<COrderBookFullQryReq>(COrderBookFullQryReq::createFromAddressText("BHP.EQ.ASX", 0));
        const uint32_t original = 4242;
        if (withOriginal)
            request->putField(CResponseMessage::FIELD_ORIGINAL_TRANSACTION_ID, &original);
        // Passes result code 2 and sequence number 6; address and transaction id come from the
        // request.
        auto reply = make<COrderBookFullQryResp>(COrderBookFullQryResp::createResponseTo(request, 2, 6));
        EXPECT_STREQ(reply->getAddress(), "BHP.EQ.ASX");
        EXPECT_EQ(reply->getTransactionId(), request->getTransactionId());
        EXPECT_EQ(reply->getResultCode(), 2);
        EXPECT_EQ(reply->hasField(CResponseMessage::FIELD_ORIGINAL_TRANSACTION_ID), withOriginal);
        // Creating a reply adds no list, so all three ways of asking for it report that it is
        // missing.
        EXPECT_FALSE(reply->hasOrderBookList());
        LSmartPointer<COrdersList> list;
        EXPECT_FALSE(reply->tryGetOrderBookList(list));
        EXPECT_THROW(reply->getOrderBookList(), CMessageFieldException);
    }
    // The catalogue files the class's factory for the response type, and the
    // request names its update and response types.
    const CMessageTypeRegistry& registry = *CMessageTypeRegistry::instance();
    LMessagePtr<CWyvMessage> empty(registry.getResponseFactory(COrderBookFullQryResp::TYPE_ID)(5, "B", 1, 0));
    // The cast is right only because the factory was asked for this class's type id. It selects
    // the class's own dump, which adds the type line that the general response dump lacks.
    EXPECT_EQ(static_cast<const COrderBookFullQryResp&>(*empty).dump(0),
              response("OrderBookFullQryResp", 328, "B") + " OrderBookFullQryResp\r\n");
    EXPECT_EQ(registry.getRelatedType(COrderBookFullQryReq::TYPE_ID).getId(), COrderBookFullUpd::TYPE_ID);
    EXPECT_TRUE(COrderBookFullOnlyUpd::getType().isA(COrderBookFullUpd::getType()));
    // The dump of this class opens with the line OrderBookShortUpd, yet the catalogue places the
    // type under the full book: a class's base and its catalogue parent are separate relations.
    EXPECT_TRUE(COrderBookShortFullUpd::getType().isA(COrderBookFullUpd::getType()));
}

TEST_F(MarketMessages, FramesPinnedByteForByte)
{
    auto state = make<CClearMarketInfoUpd>(CClearMarketInfoUpd::createFromAddressText("M", 0));
    state->setClearMarketState('C');
    // Sets the final length and the last byte, so the frame is compared only after this. Its 23
    // bytes appear as 17 in the length.
    state->seal();
    EXPECT_EQ(hex(state->bytes(), state->getLength()),
              "99 00 17 00 02 01 01 00 00 00 00 01 00 82 4D 00 45 01 43 00 00 00 C9");

    // A list field and its entry carry big-endian two-byte lengths; the entry has no id.
    auto book = make<COrderBookShortUpd>(COrderBookShortUpd::createFromAddressText("M", 0));
    LSmartPointer<COrdersList> list = book->addOrderBookList();
    LSmartPointer<COrderItem> order = list->addEntry();
    // Set before the volume and also first in the frame: on the wire fields keep the order of
    // writing, unlike in a dump.
    order->setOrderPrice(-1);
    order->setOrderVolume(5);
    order->closeGroup();
    // By now both lengths are known. Price and volume take 6 bytes each, so the entry's length is
    // 00 0C (12); with its own two length bytes the entry fills 14, which is the list's 00 0E.
    list->closeGroup();
    // Follows the closed list, so its three bytes, 32 01 01, are not counted in the list's length.
    book->setPriceLevelsOnly(true);
    book->seal();
    EXPECT_EQ(hex(book->bytes(), book->getLength()),
              "99 00 26 00 02 43 01 00 00 00 00 01 00 82 4D 00 5F 01 00 0E 00 0C 12 01 FF FF FF FF 26 00 05 00 00 00 "
              "32 01 01 D2");
}
