// Received gateway messages: the header checks, dispatch to parsers, the
// typed readers and the security and success/fail parsers.
#include "app/kvhub2/feed/codec/WendrixMessageParser.h"
#include "app/kvhub2/feed/codec/WendrixParserFieldLists.h"

#include <gtest/gtest.h>

#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"
#include "tests/app/kvhub2/support/WyvTestSupport.h"

using namespace ulmar;
using ulmar::test::RawMessage;
using ulmar::test::TBodyBuilder;
using ulmar::test::thrownText;

namespace {

// Wire field ids used below.
enum : int {
    fAddress = 1,
    fTransactionId = 3,
    fResultCode = 7,
    fPartialResponse = 61,
    fIncrement = 62,
    fLastPrice = 16,
    fBestBidPrice = 313,
    fBestBidVolume = 314,
    fBestAskPrice = 315,
    fPriceGroup = 361,
    fTopSummary = 363,
    fIndicativePrice = 374,
    fSurplusVolume = 373,
    fStatusNote = 515,
    // A bit per side: 3 clears the bid and the ask row together, 0 clears nothing.
    fClearRow = 531,
    // Sits inside an element of fClearFields and holds the wire id of the field to clear, as a
    // 16-bit number.
    fClearField = 548,
    fClearFields = 555,
};
// Type ids.
enum : int {
    tSuccess = 82,
    tFail = 83,
    tSecurityQryResp = 339,
    tPriceQryResp = 310,
    tPriceUpd = 308,
    tTopSummaryUpd = 320,
    tOrderBookFullUpd = 326,
    tSecurityUpd = 337 // the parent of the security updates: no parser of its own
};

// GoogleTest builds a new fixture for each test, so parser state and log entries can't carry over
// from one test to the next. Within a test both do carry over, which some tests use on purpose.
class WendrixMessageParserTest : public ::testing::Test {
protected:
    // Three outcomes to tell apart: a message, null when the frame is dropped with a log entry, or
    // EMessageParseError when the header or a value is refused.
    std::unique_ptr<TFeedSvc_Wendrix_Message_WyvMessage> Check(const TBytes& bytes)
    {
        return parser.CheckRawMessage(bytes);
    }
    std::string CheckError(const TBytes& bytes)
    {
        return thrownText<EMessageParseError>([&] { Check(bytes); });
    }
    // Taking the log also empties it, so a comparison sees just the entries since the last call.
    // Leftover entries from an earlier step would make a later exact comparison fail.
    std::vector<std::string> LogTexts()
    {
        std::vector<std::string> out;
        for (auto& e : services.TakeLog())
            out.push_back(e.Text);
        return out;
    }
    // The cast is unchecked, so pass only messages whose data is a TDataMessage_Security. The
    // message keeps ownership: the reference must not outlive it, and it can't be used after
    // TakeDataMessage, which leaves null behind.
    TDataMessage_Security& SecurityOf(TFeedSvc_Wendrix_Message_WyvMessage& m)
    {
        return *static_cast<TDataMessage_Security*>(m.DataMessage());
    }

    // Must stay declared before parser, which is built with a reference to it. Members are
    // constructed in this order and destroyed in reverse.
    TServices services;
    TMessageParser parser{services};
};

TEST_F(WendrixMessageParserTest, RegistrationFindsEveryNamedMessage)
{
    // The parser was already constructed by the fixture, so the empty log below also shows that
    // building it reported nothing.
    EXPECT_NO_THROW(CheckSubscribeProducerTable());
    EXPECT_TRUE(LogTexts().empty());
    // Every parser with a class declares only fields its message has.
    for (const auto& rec : MessageParserTypeClassLookup) {
        if (!rec.ParserClass)
            continue;
        int index;
        ASSERT_TRUE(parser.Defs().FindMessageByName(rec.MessageName, index));
        // An empty body is enough to bring the parser into use. Some parsers then log other
        // things, such as a missing address, so the loop below looks only for the "WyvMsg:"
        // entries and lets the rest pass.
        Check(RawMessage(parser.Defs().Messages[index].TypeId, {}));
        for (const auto& text : LogTexts())
            EXPECT_EQ(text.find("WyvMsg:"), std::string::npos) << text;
    }
}

// The types' names and producer rows sit at their types.
// The declared fields of the lists, in the order the parsers declare them.
TEST(ParserFieldListsTest, ListsDeclareTheirFieldsInOrder)
{
    // Turns field ids into names so that a mismatch prints readable text. The span lets lists of
    // different lengths share the helper.
    const auto names = [](std::span<const TFieldDeclaration> list) {
        std::vector<std::string> out;
        for (const auto& f : list)
            out.push_back(TWyvMessageDefs::ParserFieldName(f.ParserFieldId));
        return out;
    };
    // The vectors compare element by element, so a field that is moved fails here just like one
    // that is missing or added.
    EXPECT_EQ(names(fields::ResearchEstimates),
              (std::vector<std::string>{"ReportDate", "CalcBase", "Profit", "AdjProfit", "EarningsPerShare",
                                        "AdjEarningsPerShare", "CurrentDivAmount", "FrankedPercent", "EBITDA",
                                        "NetDebtEquityRatio", "NetInterestCover", "GeneratedCashflow"}));
    EXPECT_EQ(names(fields::PriceHistory),
              (std::vector<std::string>{"PriceDate", "OpeningPrice", "HighPrice", "LowPrice", "ClosingPrice",
                                        "TotalTradedVolume", "DilutionFactor", "TotalTradedValue", "NumberOfTrades",
                                        "VWAP", "OpenInterest", "Volatility"}));
}

TEST_F(WendrixMessageParserTest, SubscriptionTypesByOrdinal)
{
    EXPECT_EQ(SubscriptionTypeName(wyvstQryFail), "QryFail");
    EXPECT_EQ(SubscriptionTypeName(wyvstSecurity), "Security");
    EXPECT_EQ(SubscriptionTypeName(wyvstQuote), "Quote");
    // The count is one past the last ordinal, here 29. The lookup must answer with a fallback text
    // rather than read beyond its table.
    EXPECT_EQ(SubscriptionTypeName(PhysicalSubscriptionTypeCount), "Unnamed Subscription Type: 29");
    EXPECT_STREQ(SubscribeProducerTable[wyvstSecurity].UpdateMessage, "SecurityUpd");
    EXPECT_STREQ(SubscribeProducerTable[wyvstBrokerGroup].RequestMessage, "DABrokerGroupQryReq");
    EXPECT_EQ(TMessageParser::SendPriority(wyvstTrade), 10);
    EXPECT_EQ(TMessageParser::ResponseTimeOut(wyvstNewsItems), 300);
    EXPECT_EQ(TMessageParser::SendPriority(wyvstQuote), 15);
    // Pins a row by its position: inserting or removing a row above it shifts the index and fails
    // here. The next check does the same for the last row.
    EXPECT_STREQ(MessageParserTypeClassLookup[11].MessageName, "OrderBookShortUpd");
    EXPECT_EQ(MessageParserTypeClassLookup[ParserRegistrationCount - 1].SubscriptionType, wyvstHoldingsBySymbol);
}

TEST_F(WendrixMessageParserTest, HeaderFaultsRaiseOrDrop)
{
    // A frame without a body takes 12 bytes, so 11 is one too few. The size is tested before the
    // content, which is why the filler bytes don't matter.
    EXPECT_EQ(CheckError(TBytes(11, 0x99)), "Invalid Message Size: 11");
    TBytes good = RawMessage(tFail, {});
    TBytes bad = good;
    bad[0] = 0x98;
    EXPECT_EQ(CheckError(bad), "Invalid Message Signature: 152");
    // A length field or checksum that the bytes contradict is refused.
    bad = good;
    // Byte 2 is the low byte of the length. The checksum isn't redone, yet the length error is the
    // one reported, so the length is tested before the checksum.
    bad[2] = 13;
    EXPECT_EQ(CheckError(bad), "Invalid Message Length: 13 Received: 12");
    bad = good;
    // In a frame without a body the checksum is the last byte, at index 11. Flipping one bit makes
    // it disagree with the rest.
    bad[11] ^= 0x40;
    // A search limited to position 0 that returns 0 is a "starts with" test; the values that
    // follow in the text are left open.
    EXPECT_EQ(CheckError(bad).rfind("Invalid Message Checksum: ", 0), 0u);

    // An unsupported category is no error: the frame is dropped with null and one log entry. The
    // entry shows the flag byte in decimal, so to_string must see a number, as it does after
    // promotion to int.
    for (std::uint8_t flags : {0x00, 0x04}) {
        EXPECT_EQ(Check(RawMessage(tFail, {}, 0, flags)), nullptr);
        EXPECT_EQ(LogTexts(),
                  std::vector<std::string>{"FeedSvc Wendrix: Received unsupported Message Category.  Flag: " +
                                           std::to_string(flags)});
    }
    // Further bits beside the supported category don't get a frame dropped.
    EXPECT_NE(Check(RawMessage(tFail, {}, 0, 0x82)), nullptr);

    // Two different drops: an id the tables don't know, logged by number, and a known message
    // without a parser, logged by name. Both return null, and the single log comparison below also
    // fixes their order.
    EXPECT_EQ(Check(RawMessage(9999, {})), nullptr);
    EXPECT_EQ(Check(RawMessage(tSecurityUpd, {})), nullptr);
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"FeedSvc Wendrix: Received unsupported Message.  Type: 9999",
                                                    "FeedSvc Wendrix: No parser for received Message.  Name: "
                                                    "SecurityUpd"}));
}

TEST_F(WendrixMessageParserTest, SequenceNumberIsLittleEndian)
{
    // 256 is sent as 00 01 00 00. Read in the wrong byte order it would come out as 65536, so the
    // value shows up a swap that 0 could not.
    auto m = Check(RawMessage(tSuccess, {}, 256));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->SequenceNumber, 256u);
    // Only the highest byte is set, and it comes last, at index 10, directly before the checksum.
    // This proves that all four bytes take part.
    TBytes raw = RawMessage(tSuccess, {}, 1u << 24);
    EXPECT_EQ(raw[10], 1);
    EXPECT_EQ(Check(raw)->SequenceNumber, 1u << 24);
}

TEST_F(WendrixMessageParserTest, SuccessAndFailCarryTheOutcome)
{
    // Both message types get the same body, so the differing Success flag can come only from the
    // type and not from the result code.
    const TBytes body = TBodyBuilder().Text(fAddress, "X").U32(fTransactionId, 77).U8(fResultCode, 4).Bytes();
    for (auto [type, success] : {std::pair{tSuccess, true}, std::pair{tFail, false}}) {
        auto m = Check(RawMessage(type, body));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Kind, fmkSuccessFailResponse);
        auto* r = static_cast<TFeedSvc_Wendrix_Message_ResponseMessage*>(m.get());
        EXPECT_EQ(r->TransactionId, 77);
        EXPECT_EQ(r->ResultCode, 4);
        // Ownership moves to the caller here. The second call further down must give null, or two
        // owners would hold the same data.
        auto data = m->TakeDataMessage();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(static_cast<TDataMessage_SuccessFail&>(*data).Success, success);
        EXPECT_TRUE(data->ReplacementSnapshot);
        EXPECT_EQ(m->TakeDataMessage(), nullptr); // taken once
    }
}

TEST_F(WendrixMessageParserTest, SecurityResponseWithoutAddressIsDiscarded)
{
    // The transaction id is present, so the missing address alone causes the discard. It is logged
    // and answered with null, not raised.
    EXPECT_EQ(Check(RawMessage(tSecurityQryResp, TBodyBuilder().U32(fTransactionId, 1).Bytes())), nullptr);
    EXPECT_EQ(LogTexts(),
              std::vector<std::string>{
                  "FeedSvc Wendrix: Received Message \"SecurityQryResp\" with no PhysicalCode - Discarded"});
}

TEST_F(WendrixMessageParserTest, SecurityResponseIsAReplacementSnapshot)
{
    // Prices travel as whole thousandths. 1234 is 1.234, which a currency with four decimals holds
    // as 12340; the last price 2500 is read as the double 2.5.
    const TBodyBuilder top = TBodyBuilder().U32(fBestBidPrice, 1234).U64(fBestBidVolume, 500);
    const TBodyBuilder price = TBodyBuilder().U32(fLastPrice, 2500).Text(fStatusNote, "OK");
    auto m = Check(RawMessage(tSecurityQryResp, TBodyBuilder()
                                                    .Text(fAddress, "BHP.EQ.ASX")
                                                    .U32(fTransactionId, 3)
                                                    .U8(fPartialResponse, 2)
                                                    .U8(fIncrement, 1)
                                                    .Group(fTopSummary, top)
                                                    .Group(fPriceGroup, price)
                                                    .Bytes()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Kind, fmkSecurityDataResponse);
    EXPECT_EQ(m->Address, "BHP.EQ.ASX");
    EXPECT_EQ(m->SubscriptionType, wyvstSecurity);
    auto* q = static_cast<TFeedSvc_Wendrix_Message_QueryResponse*>(m.get());
    // Wire value 2 maps to 3, since the reader's results start at 1 for wire value 0. This is the
    // value that IsLastPart accepts.
    EXPECT_EQ(q->PartialResponse, 3);
    EXPECT_TRUE(q->IsLastPart());
    auto& s = SecurityOf(*m);
    EXPECT_TRUE(s.ReplacementSnapshot);
    EXPECT_TRUE(s.ReplacementIncrement);
    EXPECT_EQ(s.Get<TCurrency>(siBestBuyPrice).Scaled, 12340);
    EXPECT_EQ(s.Get<std::int64_t>(siBuyQuantity), 500);
    EXPECT_DOUBLE_EQ(s.Get<double>(siLast), 2.5);
    EXPECT_EQ(s.Get<std::string>(siStatusNote), "OK");
    // The order type isn't sent but derived from the bid price, which is present. No ask came in,
    // so the sell side stays unassigned instead of getting a default.
    EXPECT_EQ(s.Get<std::uint8_t>(siBestBuyOrderType), 1);
    EXPECT_FALSE(s.Assigned().Contains(siBestSellOrderType));
}

TEST_F(WendrixMessageParserTest, TopSummaryClearsRowsAndDerivesOrderTypes)
{
    // Hands back the data without its message: m is destroyed when the lambda returns, so the data
    // has to be taken out first.
    auto parse = [&](const TBodyBuilder& top) {
        auto m = Check(RawMessage(tTopSummaryUpd, TBodyBuilder().Text(fAddress, "A").Group(fTopSummary, top).Bytes()));
        EXPECT_NE(m, nullptr);
        return std::unique_ptr<TDataMessage>(m->TakeDataMessage().release());
    };
    // Returns a plain pointer into data owned by the argument. With a temporary, as in
    // sec(parse(...))->..., it is valid only until the end of that full expression, so don't store
    // it.
    auto sec = [](const std::unique_ptr<TDataMessage>& d) { return static_cast<TDataMessage_Security*>(d.get()); };

    // Clearing both rows must also clear the two derived order types, or they would go on
    // describing prices that are gone.
    auto both = parse(TBodyBuilder().U8(fClearRow, 3));
    for (auto id : {siBestBuyPrice, siBuyQuantity, siBestBidsNumber, siBestBidsQuantityUndisclosed,
                    siLastPriceBuyVolume, siBestSellPrice, siSellQuantity, siBestAsksNumber,
                    siBestAsksQuantityUndisclosed, siLastPriceSellVolume, siBestBuyOrderType, siBestSellOrderType})
        EXPECT_TRUE(sec(both)->Cleared().Contains(id)) << int(id);
    EXPECT_TRUE(sec(parse(TBodyBuilder().U8(fClearRow, 0)))->Changed().Empty());

    // A volume without a price gives order type 0; adding even the smallest price, 1 for 0.001,
    // gives 1.
    EXPECT_EQ(sec(parse(TBodyBuilder().U64(fBestBidVolume, 9)))->Get<std::uint8_t>(siBestBuyOrderType), 0);
    EXPECT_EQ(
        sec(parse(TBodyBuilder().U64(fBestBidVolume, 9).U32(fBestBidPrice, 1)))->Get<std::uint8_t>(siBestBuyOrderType),
        1);
    // Unlike the security response, an update only changes the fields it carries and must not be
    // taken as a full replacement.
    EXPECT_FALSE(sec(parse(TBodyBuilder().U64(fBestBidVolume, 9)))->ReplacementSnapshot);
}

TEST_F(WendrixMessageParserTest, PriceUpdateClearsByFieldKeyAndKeepsZeroesOut)
{
    // ClearFields (555) is a repeated group: one value holding its elements,
    // each a group value with its own size prefix.
    auto message = [&](const std::vector<int>& keys, std::uint32_t indicative) {
        TBytes elements;
        for (int k : keys) {
            const TBytes e = TBodyBuilder().U16(fClearField, static_cast<std::uint16_t>(k)).Bytes();
            // The prefix has its high bit set and the size in the lower seven bits, so this form
            // holds only for elements under 128 bytes.
            elements.push_back(static_cast<std::uint8_t>(0x80 | e.size()));
            elements.insert(elements.end(), e.begin(), e.end());
        }
        // The clear list goes in ahead of the price group, so the clear is already known when the
        // price value is read.
        return RawMessage(tPriceUpd, TBodyBuilder()
                                         .Text(fAddress, "A")
                                         .Var(fClearFields, elements)
                                         .Group(fPriceGroup, TBodyBuilder().U32(fIndicativePrice, indicative))
                                         .Bytes());
    };
    // The zero that follows the clear isn't stored: the field ends up cleared and not assigned.
    // Storing it would turn "no price" into a price of 0.
    auto m = Check(message({fIndicativePrice}, 0));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(SecurityOf(*m).Cleared().Contains(siIndicativePrice));
    EXPECT_FALSE(SecurityOf(*m).Assigned().Contains(siIndicativePrice));
    // A value other than zero after the same clear is stored: 5 thousandths become 50 in a
    // currency with four decimals.
    m = Check(message({fIndicativePrice}, 5));
    EXPECT_EQ(SecurityOf(*m).Get<TCurrency>(siIndicativePrice).Scaled, 50);
    // Drops entries from the two messages above, so that the exact comparison below sees only the
    // next one.
    services.TakeLog();
    // A key that can't be mapped to a parser field is logged and skipped; the message isn't
    // refused for it.
    m = Check(message({fBestBidPrice}, 5));
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Could not convert FieldId to ParserFieldId: 313"});
}

TEST_F(WendrixMessageParserTest, PriceResponseAppliesTheZeroRuleToLastPriceOnlyAfterAClear)
{
    auto m = Check(
        RawMessage(tPriceQryResp, TBodyBuilder()
                                      .Text(fAddress, "A")
                                      .Group(fPriceGroup, TBodyBuilder().U32(fLastPrice, 0).U64(fSurplusVolume, 0))
                                      .Bytes()));
    ASSERT_NE(m, nullptr);
    // Nothing was cleared first, so the zeroes are stored.
    EXPECT_DOUBLE_EQ(SecurityOf(*m).Get<double>(siLast), 0.0);
    EXPECT_EQ(SecurityOf(*m).Get<std::int64_t>(siSurplusVolume), 0);
    // A price response covers only part of the security's fields here and, unlike the security
    // response, isn't marked as a replacement.
    EXPECT_FALSE(SecurityOf(*m).ReplacementSnapshot);
}

TEST_F(WendrixMessageParserTest, AMalformedMessageNamesItselfAndTheNextOneParses)
{
    TBytes cut = RawMessage(tSecurityQryResp, TBodyBuilder().Text(fAddress, "A").U32(fTransactionId, 1).Bytes());
    // Lie about the last value's end: TransactionId loses a byte, length and checksum redone.
    cut.erase(cut.end() - 2);
    // Length and checksum must agree with the shortened bytes, or the header checks would refuse
    // the frame before the body is read. One length byte is enough because the frame is under 256
    // bytes. The checksum comes second because it is computed from the finished frame.
    cut[2] = static_cast<std::uint8_t>(cut.size());
    cut.back() = WyvChecksum(cut.data(), cut.size());
    const std::string text = CheckError(cut);
    EXPECT_EQ(text.rfind("Value crosses Field/Element Boundary.", 0), 0u) << text;
    EXPECT_NE(text.find(" Message: \"SecurityQryResp\" "), std::string::npos) << text;

    // The same parser is used again after the exception. Address "B" shows that nothing from the
    // broken message, which had "A", was kept.
    auto m = Check(RawMessage(tSecurityQryResp, TBodyBuilder().Text(fAddress, "B").Bytes()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Address, "B");
}

// ---- typed readers ----

class ReaderTest : public ::testing::Test {
protected:
    // The tables must be loaded before a message can be looked up. The readers are the same for
    // any message type; the one chosen here matters only because some texts name it. If the lookup
    // fails, the fatal assertion ends SetUp and GoogleTest skips the test body, so the unset index
    // is never used.
    void SetUp() override
    {
        defs.LoadTables();
        int index;
        ASSERT_TRUE(defs.FindMessageByName("SuccessResponse", index));
        reader = std::make_unique<TMessageTypeParser_SuccessResponse>(services, wyvstSuccess, index, defs);
    }
    // Declared before defs and reader, which are built with references to it, and so destroyed
    // after them.
    TServices services;
    TWyvMessageDefs defs{services};
    std::unique_ptr<TMessageTypeParser> reader;
};

TEST_F(ReaderTest, SizesAreChecked)
{
    // Two bytes fit neither reader. The arguments after the bytes are the start offset and the
    // size of the value, and it is the size that gets checked.
    const TBytes two = {1, 0};
    EXPECT_EQ(thrownText<EMessageParseError>([&] { reader->ParseTBool(two, 0, 2); }),
              "Invalid Length of TBool field in Message: \"SuccessResponse\"  Size: 2");
    EXPECT_EQ(thrownText<EMessageParseError>([&] { reader->ParseLongInt(two, 0, 2); }),
              "Invalid Length of LongInt field in Message.  Size: 2");
}

TEST_F(ReaderTest, NumbersAndTimes)
{
    // Times arrive as seconds since 1970 and come out as day numbers: 0 seconds is 25569.0. The
    // next value, -86400 seconds, must be exactly one day less, which works only if the four bytes
    // are read as signed.
    const TBytes zero = {0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(reader->ParseTTime(zero, 0, 4), 25569.0);
    const TBytes dayBefore = TBodyBuilder::Le(static_cast<std::uint32_t>(-86400), 4);
    EXPECT_DOUBLE_EQ(reader->ParseTTime(dayBefore, 0, 4), 25568.0);
    // Prices are signed too: -1500 thousandths give -1.5, or -15000 in a currency with four
    // decimals. The cast to unsigned keeps the bit pattern.
    const TBytes price = TBodyBuilder::Le(static_cast<std::uint32_t>(-1500), 4);
    EXPECT_DOUBLE_EQ(reader->ParseTPrice(price, 0, 4), -1.5);
    EXPECT_EQ(reader->ParseTPriceAsCurrency(price, 0, 4).Scaled, -15000);
    // The terminating zero isn't part of the text. Starting on that zero, or reading a size of 0,
    // gives an empty string and no error.
    const TBytes text = {'A', 'B', 0};
    EXPECT_EQ(reader->ParseTCChar(text, 0, 3), "AB");
    EXPECT_EQ(reader->ParseTCChar(text, 2, 1), "");
    EXPECT_EQ(reader->ParseTCChar(text, 0, 0), "");
    // Too large for a signed 64-bit result, so it comes out negative and is logged. The count of
    // one also shows that the earlier reads in this test logged nothing.
    const TBytes top = TBodyBuilder::Le(0x8000000000000001ull, 8);
    EXPECT_LT(reader->ParseTUInt64(top, 0, 8), 0);
    EXPECT_EQ(services.TakeLog().size(), 1u);
}

TEST_F(ReaderTest, EnumerationTables)
{
    struct Case {
        // The enumeration readers share this signature, which lets one table drive them all
        // through a member pointer.
        std::uint8_t (TMessageTypeParser::*read)(const TBytes&, int, int) const;
        std::uint8_t wire;
        int result; // -1: raises
        bool logged;
    };
    using P = TMessageTypeParser;
    // Wire codes have gaps, so results aren't the wire value itself: condition code 14 is unknown,
    // hence 15 gives 14, and by 26 the difference is two. Unknown codes are handled per reader:
    // some log and fall back to a default, others raise. Condition code 255 gives the same result
    // as the unknown 14 but is expected, so it isn't logged.
    const Case cases[] = {
        {&P::ParseTConditionCode, 13, 13, false},   {&P::ParseTConditionCode, 14, ccNoValue, true},
        {&P::ParseTConditionCode, 15, 14, false},   {&P::ParseTConditionCode, 26, 24, false},
        {&P::ParseTConditionCode, 75, 48, false},   {&P::ParseTConditionCode, 255, ccNoValue, false},
        {&P::ParseTMarketStatus, 2, 1, false},      {&P::ParseTMarketStatus, 26, 21, false},
        {&P::ParseTMarketStatus, 10, 0, true},      {&P::ParseTSecurityStatus, 24, 20, false},
        {&P::ParseTPartialResponse, 0, 1, false},   {&P::ParseTPartialResponse, 3, -1, false},
        {&P::ParseTLastPriceMovement, 3, 0, false}, {&P::ParseTLastPriceMovement, 0, -1, false},
        {&P::ParseTOnlineStatus, 5, 4, false},      {&P::ParseTNewsSource, 7, 9, false},
        {&P::ParseTTradeState, 4, 5, false},        {&P::ParseTTradeState, 8, 4, true},
        {&P::ParseTOrderCommandType, 10, 4, false}, {&P::ParseTOrderCommandType, 11, 4, true},
        {&P::ParseTSide, 'G', 16, false},           {&P::ParseTSide, 'H', 0, true},
        {&P::ParseTCalcBase, 'E', 4, false},        {&P::ParseMonth, 13, 0, true},
        {&P::ParseTResultCode, 9, 0, false},        {&P::ParseBuyOrSell, 1, 0, false},
    };
    for (const Case& c : cases) {
        const TBytes v = {c.wire};
        if (c.result < 0) {
            // The wire value is converted to int for the failure text because a uint8_t would
            // print as a character.
            EXPECT_THROW((reader.get()->*c.read)(v, 0, 1), EMessageParseError) << int(c.wire);
        } else {
            EXPECT_EQ((reader.get()->*c.read)(v, 0, 1), c.result) << int(c.wire);
        }
        // Emptied after every case, so the counts don't add up. Cases that raise expect no log
        // entry.
        EXPECT_EQ(services.TakeLog().size(), c.logged ? 1u : 0u) << int(c.wire);
    }
}

TEST_F(ReaderTest, TradeAttributesAndGics)
{
    // A blank ends the list: in "C S" the S is no longer read. An unknown letter voids the whole
    // list, so "CQ" loses its valid C as well, and the log names the letter by its code, 81.
    const TBytes cs = {'C', 'S'}, cBlank = {'C', ' ', 'S'}, cq = {'C', 'Q'};
    EXPECT_EQ(reader->ParseTradeAttributes(cs, 0, 2), (TTradeAttributes{taBuyCancelRequest, taShortSell}));
    EXPECT_EQ(reader->ParseTradeAttributes(cBlank, 0, 3), (TTradeAttributes{taBuyCancelRequest}));
    EXPECT_TRUE(reader->ParseTradeAttributes(cq, 0, 2).empty());
    const auto log = services.TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].Text.find("Value: 81  - TradeAttributes ignored"), std::string::npos);

    using G = std::pair<std::uint8_t, std::uint8_t>;
    // The result is a pair of sector and industry group. An unknown group keeps its sector and
    // gets group 0, as in 25/60 giving 4 and 0, while the unknown sector 12 gives 0 for both even
    // though group 10 exists elsewhere. 0/0 has a pair of its own, 11 and 26.
    EXPECT_EQ(TMessageTypeParser::GicsFromSectorAndIndustryGroup(35, 10), G(6, 14));
    EXPECT_EQ(TMessageTypeParser::GicsFromSectorAndIndustryGroup(0, 0), G(11, 26));
    EXPECT_EQ(TMessageTypeParser::GicsFromSectorAndIndustryGroup(99, 10), G(11, 0));
    EXPECT_EQ(TMessageTypeParser::GicsFromSectorAndIndustryGroup(25, 50), G(4, 10));
    EXPECT_EQ(TMessageTypeParser::GicsFromSectorAndIndustryGroup(25, 60), G(4, 0));
    EXPECT_EQ(TMessageTypeParser::GicsFromSectorAndIndustryGroup(12, 10), G(0, 0));
    EXPECT_EQ(TMessageTypeParser::CodeBeforeDot("BHP.EQ.ASX"), "BHP");
    // Without a dot the whole text is the code, not an empty string.
    EXPECT_EQ(TMessageTypeParser::CodeBeforeDot("BHP"), "BHP");
}

} // namespace
