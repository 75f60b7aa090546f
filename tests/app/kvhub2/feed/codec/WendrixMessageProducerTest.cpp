// Requests of physical subscriptions: golden bytes, optional fields, the
// writer's refusals, and every produced request decoded by the independent
// frame decoder with the main catalogue's field dictionary.
#include "app/kvhub2/feed/codec/WendrixMessageParser.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <fstream>

#include "tests/app/kvhub2/support/WyvTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

using namespace ulmar;
using ulmar::test::thrownText;
using wyv::test::hex;

namespace {

// Each test gets a fresh services object and parser. Tests change ids and settings on the services
// after the parser exists, and the next request picks the new values up.
class WendrixMessageProducerTest : public ::testing::Test {
protected:
    // Pins the session id, so the expected lists can hold "SessionId=0". A test that wants another
    // id sets it before it produces.
    void SetUp() override { services.SetGatewaySessionId(0); }

    // Builds one subscribe request with defaults that add no optional field: a timeOut of -1
    // leaves TimeOut out, and null params suit the plain types. The argument order differs from
    // CreateSubscriptionStream, and the fixed -1 passed there is the zone handle, meaning no zone.
    TBytes Produce(std::uint8_t type, const std::string& code,
                   const TFeedSvc_Wendrix_PhysicalSubscriptionParams* params = nullptr, int timeOut = -1,
                   bool subscribe = true, int history = 0, std::uint32_t seq = 0, std::int32_t transactionId = 1)
    {
        auto stream =
            parser.CreateSubscriptionStream(transactionId, code, type, params, -1, history, subscribe, seq, timeOut);
        // A missing request is recorded as a failure here, and the caller goes on with empty
        // bytes.
        EXPECT_TRUE(stream.has_value());
        return stream.value_or(TBytes());
    }
    // "name=value" of each top-level field of a request, by the codec's own reader.
    std::vector<std::string> Fields(const TBytes& message)
    {
        std::vector<std::string> out;
        // The walk starts behind the header and stops before the last byte, which is the checksum
        // and not part of a field.
        std::size_t p = WyvHeaderSize;
        const std::size_t end = message.size() - 1;
        while (p < end) {
            // Field ids are two bytes, low byte first: 4F 00 is id 79.
            const int id = message[p] | (message[p + 1] << 8);
            p += 2;
            int index = -1;
            EXPECT_TRUE(parser.Defs().FindFieldById(id, index)) << id;
            const auto& f = parser.Defs().Fields[index];
            std::size_t n = static_cast<std::size_t>(f.Size);
            // A negative Size in the dictionary marks a variable-length field, whose length
            // precedes its value. Otherwise Size is the byte count itself and no prefix is sent.
            if (f.Size < 0) {
                // With the top bit set, the prefix is one byte and its low seven bits are the
                // length: 84 means 4, "ASX" and its closing zero.
                if (message[p] & 0x80) {
                    n = message[p] & 0x7F;
                    p += 1;
                } else {
                    // The long prefix is two bytes, high byte first, unlike the ids and numbers:
                    // 01 2C is 300.
                    n = message[p] * 256 + message[p + 1];
                    p += 2;
                }
            }
            // The length counts the closing zero, so the text is taken one byte shorter.
            std::string value;
            if (f.Size < 0)
                value = std::string(message.begin() + static_cast<std::ptrdiff_t>(p),
                                    message.begin() + static_cast<std::ptrdiff_t>(p + n - 1));
            else {
                // Numbers are stored low byte first, so the loop runs from the top byte down: 2C
                // 01 gives 1, then 1 * 256 + 44 = 300. The result is unsigned, so a four-byte -1
                // would read 4294967295.
                std::uint64_t v = 0;
                for (std::size_t i = n; i-- > 0;)
                    v = (v << 8) | message[p + i];
                value = std::to_string(v);
            }
            out.push_back(f.Name + "=" + value);
            p += n;
        }
        return out;
    }

    // Must stay above the parser: members are built in order of declaration, and the parser is
    // constructed from it.
    TServices services;
    TMessageParser parser{services};
};

TEST_F(WendrixMessageProducerTest, MarketOnlineStatusRequestIsByteExact)
{
    // Sequence number 5 and transaction id 9 differ on purpose from the defaults, so each can be
    // told apart in the bytes below.
    const TBytes m = Produce(wyvstMarketOnlineStatus, "ASX", nullptr, -1, true, 0, 5, 9);
    // The header is 11 bytes. Address takes 2 for the id, 1 for the length and 4 for the text;
    // TransactionId 2 + 4; SessionId 2 + 8; Subscribe 2 + 1; the checksum closes with 1. Together
    // that is 38.
    ASSERT_EQ(m.size(), 11u + 7 + 6 + 10 + 3 + 1);
    // Bytes 2 and 3 carry the total length, 26 00 = 38. Bytes 5 and 6 are the message type, 1E 01
    // = 286, and the last four are the sequence number 5, all low byte first.
    EXPECT_EQ(hex(m.data(), 11), "99 00 26 00 02 1E 01 05 00 00 00");
    // The body without header and checksum, hence size less 12. TransactionId is 03 00 with the
    // value 9, SessionId is 4F 00 with eight zero bytes, and Subscribe is 17 00 with 1.
    EXPECT_EQ(hex(m.data() + 11, m.size() - 12),
              "01 00 84 41 53 58 00 03 00 09 00 00 00 4F 00 00 00 00 00 00 00 00 00 17 00 01");
    EXPECT_EQ(m.back(), WyvChecksum(m.data(), m.size()));
}

// Zero is a real time-out and has to reach the gateway; only the negative default means that none
// is given.
TEST_F(WendrixMessageProducerTest, TimeOutIsSentFromZeroUp)
{
    EXPECT_EQ(
        Fields(Produce(wyvstSecurity, "BHP.EQ.ASX", nullptr, 0)),
        (std::vector<std::string>{"Address=BHP.EQ.ASX", "TransactionId=1", "TimeOut=0", "SessionId=0", "Subscribe=1"}));
    // With -1 the count drops from five to four, which fits the list above less TimeOut.
    EXPECT_EQ(Fields(Produce(wyvstSecurity, "BHP.EQ.ASX", nullptr, -1, false)).size(), 4u);
}

// Fields reads the eight bytes low byte first, so the decimal value matches only if the low word
// goes out before the high one. Swapped words would read as 0x0506070801020304.
TEST_F(WendrixMessageProducerTest, SessionIdIsLowWordFirst)
{
    services.SetGatewaySessionId(0x0102030405060708LL);
    // Without a time-out, SessionId is the third field, after Address and TransactionId.
    EXPECT_EQ(Fields(Produce(wyvstSymbol, "EQSM"))[2], "SessionId=72623859790382856");
}

// An unsubscription carries no TransactionId, SessionId or Subscribe. It names the address, and
// the update type where the subscription type has one.
TEST_F(WendrixMessageProducerTest, UnsubscriptionNamesTheUpdateTypeWhenThereIsOne)
{
    auto security = parser.CreateUnsubscriptionStream(3, "BHP.EQ.ASX", wyvstSecurity);
    ASSERT_TRUE(security);
    EXPECT_EQ(Fields(*security), (std::vector<std::string>{"Address=BHP.EQ.ASX", "SubsType=337"})); // 337
    // Byte 7 is the low byte of the header's sequence number, here the first argument.
    EXPECT_EQ((*security)[7], 3);
    // Historical trades give no SubsType, so the address stands alone.
    auto history = parser.CreateUnsubscriptionStream(0, "BHP.EQ.ASX", wyvstHistoricalTrade);
    EXPECT_EQ(Fields(*history), std::vector<std::string>{"Address=BHP.EQ.ASX"});
}

// Each type that sends the plain request has a producer of its own name,
// which builds what the parser sends for that type: the subscribe request,
// or for the queries the same without Subscribe.
TEST_F(WendrixMessageProducerTest, EachPlainTypeHasTheProducerOfItsName)
{
    using Make = std::unique_ptr<TMessageTypeProducer> (*)(TServices&, std::uint8_t, int, const TWyvMessageDefs&);
    // Called with an explicit class, this gives a factory for that producer. The inner lambda
    // captures nothing and so converts to a plain function pointer, which lets one table column
    // hold factories of different classes.
    const auto make = []<class P>() -> Make {
        return [](TServices& s, std::uint8_t type, int index, const TWyvMessageDefs& d) {
            return std::unique_ptr<TMessageTypeProducer>(std::make_unique<P>(s, type, index, d));
        };
    };
    // Subscribe tells subscriptions from one-off queries. Two types may share a class, as the
    // symbol and combination symbol rows do.
    const struct {
        std::uint8_t Type;
        Make Producer;
        bool Subscribe;
    } cases[] = {
        {wyvstMarketOnlineStatus, make.operator()<TMessageTypeProducer_MarketOnlineStatus>(), true},
        {wyvstSymbol, make.operator()<TMessageTypeProducer_Symbol>(), true},
        {wyvstCombinationSymbol, make.operator()<TMessageTypeProducer_Symbol>(), true},
        {wyvstOrderBookShort, make.operator()<TMessageTypeProducer_OrderBookShort>(), true},
        {wyvstOrderBookFull, make.operator()<TMessageTypeProducer_OrderBookFull>(), true},
        {wyvstSecurity, make.operator()<TMessageTypeProducer_Security>(), true},
        {wyvstPrice, make.operator()<TMessageTypeProducer_Price>(), true},
        {wyvstOptionSeriesTradeSummary, make.operator()<TMessageTypeProducer_OptionSeriesTradeSummary>(), true},
        {wyvstVolumeMarketMovers, make.operator()<TMessageTypeProducer_VolumeMarketMovers>(), true},
        {wyvstNewsItems, make.operator()<TMessageTypeProducer_NewsListQryReq>(), true},
        {wyvstEquityProperty, make.operator()<TMessageTypeProducer_EquityProperty>(), true},
        {wyvstBrokerResearch, make.operator()<TMessageTypeProducer_BrokerResearch>(), true},
        {wyvstBrokerRecommendation, make.operator()<TMessageTypeProducer_BrokerRecommendation>(), true},
        {wyvstBrokerGroup, make.operator()<TMessageTypeProducer_BrokerGroup>(), false},
        {wyvstAccountLinks, make.operator()<TMessageTypeProducer_AccountLinks>(), false},
        {wyvstOrderGiver, make.operator()<TMessageTypeProducer_OrderGiver>(), false},
    };
    for (const auto& c : cases) {
        int index = -1;
        // The request's message index comes from the same table the parser is checked against. The
        // unary plus prints the type as a number, since a uint8_t would print as a character.
        ASSERT_TRUE(parser.Defs().FindMessageByName(SubscribeProducerTable[c.Type].RequestMessage, index)) << +c.Type;
        auto own = c.Producer(services, c.Type, index, parser.Defs());
        // Only code and transaction id are set. The comparison below therefore also demands that
        // the remaining defaults of TProduceRequest match those of Produce: no time-out, sequence
        // number 0, subscribing.
        TProduceRequest request;
        request.Code = "BHP.EQ.ASX";
        request.TransactionId = 1;
        const auto built = own->Produce(request);
        ASSERT_TRUE(built) << +c.Type;
        // Whole frames are compared, so header, field order and checksum have to agree too.
        EXPECT_EQ(*built, Produce(c.Type, "BHP.EQ.ASX")) << +c.Type;
        // Produce asks to subscribe for every row, so where Subscribe is absent the producer
        // itself has left it out.
        std::vector<std::string> expected{"Address=BHP.EQ.ASX", "TransactionId=1", "SessionId=0"};
        if (c.Subscribe)
            expected.push_back("Subscribe=1");
        EXPECT_EQ(Fields(*built), expected) << +c.Type;
    }
}

// A history of -1 goes out as depth 0 instead of a negative number.
TEST_F(WendrixMessageProducerTest, TradeRequestSendsNoNegativeDepth)
{
    EXPECT_EQ(Fields(Produce(wyvstTrade, "BHP.EQ.ASX", nullptr, -1, true, -1)),
              (std::vector<std::string>{"Address=BHP.EQ.ASX", "TransactionId=1", "SessionId=0", "Subscribe=1",
                                        "COSDepth=0", "LastTradeID=0"}));
    // 300 needs more than one byte, so a depth cut to its low byte would show up as 44.
    EXPECT_EQ(Fields(Produce(wyvstTrade, "X", nullptr, -1, true, 300))[4], "COSDepth=300");
}

// With empty params the producer still sends both ends of the range; the text filters appear only
// once they are filled.
TEST_F(WendrixMessageProducerTest, NewsHistoryDefaultsItsRange)
{
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_NewsHistory p;
    const auto fields = Fields(Produce(wyvstNewsItemsHistory, "NEWS", &p));
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[3], "NewsReleaseTimeRangeStart=86400"); // 86400
    // The range ends at the coming local midnight.
    const std::time_t now = std::time(nullptr);
    // The expected end counts seconds of local wall-clock time. The zone's offset is added before
    // the division, which cuts to whole days, and one day is added: a local time of 90000 gives (1
    // + 1) * 86400 = 172800.
    std::tm tm{};
    localtime_r(&now, &tm);
    const std::int64_t localNow = static_cast<std::int64_t>(now) + tm.tm_gmtoff;
    const std::int64_t midnight = (localNow / 86400 + 1) * 86400;
    EXPECT_EQ(fields[4], "NewsReleaseTimeRangeEnd=" + std::to_string(midnight));

    // NewsCode goes in front of the range and moves both ends one place on, to 4 and 5; the
    // pattern and the source mask follow them. The headline word is wrapped in % on both sides.
    p.Announcer = "BHP";
    p.HeadlineWord = "gold";
    // Sources numbers its bits differently from the wire: bits 2 and 7, which is 132, have to be
    // translated to the mask 17, bits 0 and 4.
    p.Sources = (1 << 2) | (1 << 7);
    const auto full = Fields(Produce(wyvstNewsItemsHistory, "NEWS", &p));
    EXPECT_EQ(full[3], "NewsCode=BHP");
    EXPECT_EQ(full[6], "NewsSearchPattern=%gold%");
    EXPECT_EQ(full[7], "NewsSourcesMask=17");
}

// These requests take values from the services as well as from the params: the broker id completes
// the address and fills BrokerNumber, and the user id fills WyvUserId.
TEST_F(WendrixMessageProducerTest, AccountSearchAndQuote)
{
    services.SetBrokerId(402);
    services.SetGatewayUserId(7);
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_SearchAccount s;
    s.SearchText = "SMI";
    // Sent one higher, as AccountSearchField=2.
    s.SearchField = 1;
    s.SearchMode = 9; // out of range: reported, sent as 1
    const auto fields = Fields(Produce(wyvstSearchAccount, "ACC.SRCH.", &s));
    EXPECT_EQ(fields[0], "Address=ACC.SRCH.402");
    // The first three fields are skipped; from there on the order is checked too.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 3, fields.end()),
              (std::vector<std::string>{"WyvUserId=7", "AccountSearchString=SMI", "AccountSearchField=2",
                                        "AccountSearchMode=1", "BrokerNumber=402"}));
    // The single log entry is for the search mode; nothing else in this request is reported.
    EXPECT_EQ(services.TakeLog().size(), 1u);

    // A zero volume is not sent, which leaves BuyOrSell as the last field. With a volume of 1000,
    // LongOrderVolume comes last.
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_Quote sell(false, 0, 1);
    const auto quote = Fields(Produce(wyvstQuote, "BHP.EQ.ASX", &sell));
    EXPECT_EQ(quote.back(), "BuyOrSell=0");
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_Quote buy(true, 1000, 0);
    EXPECT_EQ(Fields(Produce(wyvstQuote, "BHP.EQ.ASX", &buy)).back(), "LongOrderVolume=1000");
}

// The params can hold an excluded symbol, but the dictionary has no field of that name, so the
// writer throws once one is set and no request results.
TEST_F(WendrixMessageProducerTest, HoldingsWithAnExcludedSymbolAreRefused)
{
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_2Strings2SymbolSources p;
    p.Symbol = "BHP";
    EXPECT_EQ(Fields(Produce(wyvstHoldingsBySymbol, "HLD", &p)).back(), "Symbol=BHP");
    p.ExcludedSymbol = "RIO";
    const std::string text = thrownText<EMessageParseError>(
        [&] { parser.CreateSubscriptionStream(1, "HLD", wyvstHoldingsBySymbol, &p, -1, 0, true, 0, -1); });
    // Only the beginning of the message is compared; what follows the field name is left open.
    EXPECT_EQ(text.rfind("WriteField: Could not find Field \"ExcludedSymbol\"", 0), 0u) << text;
}

// Two different refusals: an option series quietly yields no request, while a type that no
// producer builds is a programming error and throws.
TEST_F(WendrixMessageProducerTest, OptionSeriesHasNoRequestAndUnbuiltTypesAssert)
{
    EXPECT_FALSE(parser.CreateSubscriptionStream(1, "X", wyvstOptionSeries, nullptr, -1, 0, true, 0, -1));
    EXPECT_THROW(parser.CreateSubscriptionStream(1, "X", wyvstSuccess, nullptr, -1, 0, true, 0, -1), EAssertionFailed);
}

TEST_F(WendrixMessageProducerTest, DatesBefore1970AreRefused)
{
    // Day 25569 is 1 January 1970, so 25570 is 86400 seconds, 0x00015180, sent low byte first.
    // Half a day before the epoch would be negative and throws.
    EXPECT_EQ(hex(TMessageTypeProducer::ProduceTTime(25570.0).data(), 4), "80 51 01 00");
    EXPECT_THROW(TMessageTypeProducer::ProduceTTime(25568.5), EUlmarConnectionException);
}

// Compare orders by kind first and looks at values only within one kind, so params of different
// classes can be sorted together.
TEST(PhysicalSubscriptionParamsTest, CompareByKindThenValues)
{
    using P = TFeedSvc_Wendrix_PhysicalSubscriptionParams;
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_NewsHistory a, b;
    a.Announcer = "A";
    b.Announcer = "B";
    EXPECT_LT(P::Compare(a, b), 0);
    EXPECT_FALSE(P::SameParams(a, b));
    b.Announcer = "A";
    EXPECT_TRUE(P::SameParams(a, b));
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_Null null;
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate date(0);
    EXPECT_LT(P::Compare(null, date), 0); // kind 0 before kind 5
    EXPECT_TRUE(P::SameParams(*date.Clone(), date));
    // The two differ only in the last argument, so the comparison must reach it to tell them
    // apart.
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_Quote q1(true, 5, 0), q2(true, 5, 1);
    EXPECT_EQ(q1.KindId(), 3);
    EXPECT_LT(P::Compare(q1, q2), 0);
}

// Runs argv with stdout into a file; the exit status.
int RunTool(const std::vector<std::string>& argv, const std::string& out)
{
    // The child only redirects and executes. It leaves through _exit, so it never runs the test
    // program's exit handlers or returns into the tests.
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* f = std::freopen(out.c_str(), "w", stdout);
        if (!f)
            ::_exit(126);
        // execv wants mutable pointers closed by a null. They point into argv's own strings, which
        // outlive the call; args[0] is used as a path, without a search through PATH.
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool ended by a signal has no exit status and gives -1. 126 means the output file could
    // not be opened, 127 that the tool could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(WendrixMessageProducerTest, EveryRequestDecodesWithTheMainDictionary)
{
    services.SetGatewayUserId(7);
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_NewsHistory news;
    news.Announcer = "BHP";
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_SearchAccount search;
    search.SearchText = "S";
    search.AccountId = "A1";
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_2Strings2SymbolSources holdings;
    holdings.Symbol = "BHP";
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_Quote quote(true, 10, 0);
    // No date and no range here: a dated request would need a zone, and Produce passes none.
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate today(0);
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes noRange;
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_PriceHistory history;
    history.SymbolSource = 3;
    history.Interval = 2;
    history.From = 45000.0;
    TBytes frames;
    int count = 0;
    // Table rows without a producer class are skipped, so a type that gains one is covered here
    // without further edits, unless it needs params of its own.
    for (int type = 3; type <= 28; ++type) {
        if (!SubscribeProducerTable[type].ProducerClass)
            continue;
        const TFeedSvc_Wendrix_PhysicalSubscriptionParams* p = nullptr;
        if (type == wyvstNewsItemsHistory)
            p = &news;
        if (type == wyvstSearchAccount)
            p = &search;
        if (type == wyvstHoldingsBySymbol)
            p = &holdings;
        if (type == wyvstQuote)
            p = &quote;
        if (type == wyvstHistoricalTrade)
            p = &today;
        if (type == wyvstBrokerActivityReport || type == wyvstStockActivityReport)
            p = &noRange;
        if (type == wyvstHistoricalPrice)
            p = &history;
        // A broker activity report is addressed by the broker's number.
        const std::string code = type == wyvstBrokerActivityReport ? "402" : "BHP.EQ.ASX";
        // Time-out 30 and history 5 are searched for in the decoded text below; the type doubles
        // as the sequence number.
        const TBytes m = Produce(static_cast<std::uint8_t>(type), code, p, 30, true, 5, type);
        frames.insert(frames.end(), m.begin(), m.end());
        auto un = parser.CreateUnsubscriptionStream(1, "BHP.EQ.ASX", static_cast<std::uint8_t>(type));
        frames.insert(frames.end(), un->begin(), un->end());
        // One subscription and one unsubscription frame per type.
        count += 2;
    }
    const std::string dir = wyv::test::freshFolder("kvhub2-producers");
    {
        // The inner block closes the file, and so flushes it, before the decoder opens it.
        std::ofstream f(dir + "/frames.bin", std::ios::binary);
        f.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
    }
    const char* python = std::getenv("WYV_PYTHON");
    const char* source = std::getenv("WYV_SOURCE_DIR");
    ASSERT_TRUE(python && source);
    const std::string data = std::string(source) + "/src/da/message/data/";
    ASSERT_EQ(0, RunTool({python, std::string(source) + "/tests/tools/wyvdecode.py", dir + "/frames.bin",
                          data + "system_fields.csv", data + "main_fields.csv"},
                         dir + "/decoded.txt"));
    const std::string decoded = wyv::test::readFile(dir + "/decoded.txt");
    // The decoder writes one line starting with "frame " for each frame. Both the number of frames
    // and the number of good checksums must equal what was produced, so a frame swallowed by a
    // wrong length is noticed.
    int frameLines = 0, ok = 0;
    std::istringstream lines(decoded);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("frame ", 0) == 0) {
            ++frameLines;
            ok += l.find("checksum=ok") != std::string::npos;
        }
    EXPECT_EQ(frameLines, count);
    EXPECT_EQ(ok, count);
    // Samples of decoded values from the different params. SymbolSource 3 shows as "ASX" and
    // Interval 2 as 900 seconds; FromDate is checked for presence only.
    for (const char* line :
         {"Address = \"BHP.EQ.ASX\"", "TimeOut = 30", "COSDepth = 5", "NewsCode = \"BHP\"",
          "AccountSearchString = \"S\"", "AccountID = \"A1\"", "LongOrderVolume = 10", "SubsType = 337",
          "BrokerNumber = 402", "Address = \"BRK.RPT.ASX\"", "SecurityAddress = \"BHP.EQ.ASX\"",
          "SecurityExchange = \"ASX\"", "PriceHistoryPeriod = 900", "FromDate = "})
        EXPECT_NE(decoded.find(line), std::string::npos) << line;
}

} // namespace
